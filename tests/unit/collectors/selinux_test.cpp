// selinux: off where fs/selinux/enforce is absent, its mode where it is there.
#include "collector_cases.h"

// Takes the enforce file's bytes, null when the file is absent, and returns what the rows' gave
// column expects: false, with nothing written, when the mode cannot be read.
bool selinux_series(const char* enforce, size_t len, series_sink* out);

namespace {

struct SelinuxCase {
    const char* what;
    const char* enforce;  // null: absent
    // The return value selinux_series must give for this row.
    bool gave;
    std::string expected;
};

void PrintTo(const SelinuxCase& c, std::ostream* os) { *os << c.what; }

class Selinux : public testing::TestWithParam<SelinuxCase> {};

TEST_P(Selinux, EnabledAndMode) {
    int index = 0;
    // Looks the definition up by its registered name; the index it sets is what the sink needs to
    // write into that collector's table.
    const registered_collector* rc = collector_named("selinux", &index);
    ASSERT_TRUE(rc);
    collector_sink out(*rc->def, index);
    const char* e = GetParam().enforce;
    // A null enforce stands for the absent file, so its length is 0 and strlen is never called on
    // null.
    EXPECT_EQ(selinux_series(e, e ? strlen(e) : 0, &out.sink), GetParam().gave);
    EXPECT_EQ(rendered(*out.table, *rc->def), GetParam().expected);
}

// Absent means off and reports only enabled 0; "0" without a line feed still reads as permissive,
// while "x" fails and writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, Selinux,
    testing::Values(SelinuxCase{"absent: off", nullptr, true, "node_selinux_enabled 0\n"},
                    SelinuxCase{"enforcing", "1\n", true, "node_selinux_enabled 1\nnode_selinux_current_mode 1\n"},
                    SelinuxCase{"permissive", "0", true, "node_selinux_enabled 1\nnode_selinux_current_mode 0\n"},
                    SelinuxCase{"unreadable mode", "x\n", false, ""}),
    [](const testing::TestParamInfo<SelinuxCase>& row) { return case_name(row.index, row.param.what); });

}  // namespace
