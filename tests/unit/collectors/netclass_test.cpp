// netclass: an interface's files under class/net as its series.
#include "collector_cases.h"

#include <vector>

// The collector's own: its files by path, in the order of the texts its writer takes.
extern const int INTERFACE_FILE_COUNT;
// The collector's interface file names, indexed alike with the texts given to interface_series;
// the test finds each case's path here to place its text.
extern const char* const INTERFACE_FILE_PATHS[];
// One file's text and its length; a null text stands for a file that could not be read.
struct interface_text {
    const char* text;
    size_t len;
};
// Writes the series of `device` from `texts`, one per entry of INTERFACE_FILE_PATHS, into `out`.
void interface_series(const char* device, const interface_text* texts, series_sink* out);

namespace {

// A device name and the files that can be read for it; every other file of the list is given as
// unreadable.
struct NetclassCase {
    const char* what;
    const char* device;
    std::vector<std::pair<const char*, const char*>> files;  // by path; the others unreadable
    std::string expected;
};

void PrintTo(const NetclassCase& c, std::ostream* os) { *os << c.what; }

class Netclass : public testing::TestWithParam<NetclassCase> {};

// Every text starts as unreadable; each of the case's files is put at the index of its path, and a
// path the collector does not have fails the case rather than passing silently as unreadable.
TEST_P(Netclass, SeriesOfTheFilesRead) {
    int index = 0;
    const registered_collector* rc = collector_named("netclass", &index);
    ASSERT_TRUE(rc);
    std::vector<interface_text> texts(static_cast<size_t>(INTERFACE_FILE_COUNT), interface_text{nullptr, 0});
    for (const auto& file : GetParam().files) {
        bool known = false;
        for (size_t i = 0; i < texts.size(); i++) {
            if (strcmp(INTERFACE_FILE_PATHS[i], file.first) != 0) continue;
            texts[i] = {file.second, strlen(file.second)};
            known = true;
        }
        ASSERT_TRUE(known) << file.first;
    }
    collector_sink out(*rc->def, index);
    interface_series(GetParam().device, texts.data(), &out.sink);
    EXPECT_EQ(rendered(*out.table, *rc->def), GetParam().expected);
}

// The info row as written when no text file is read: it still appears, with each label empty
// except the device.
const char* const NO_INFO = "node_network_info{address=\"\",broadcast=\"\",device=\"eth0\",duplex=\"\",ifalias=\"\",operstate=\"\"} 1\n";

// The writer's order is fixed, not the files': flags "0x1003" is read as hex, 4099; speed in Mb/s
// times 125000 gives 1000 → 125000000 bytes, and -1 → -125000 as it comes. node_network_up follows
// only a read operstate and is 1 for "up" alone. "15x0", "0x", a number of 20 digits, an empty
// line and a negative counter each give no series. lo gets no nohandler counter even when its file
// reads 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Netclass,
    testing::Values(
        NetclassCase{"numbers decimal and hex, speed in bytes", "eth0",
                     {{"mtu", "1500\n"}, {"flags", "0x1003\n"}, {"dev_id", "0x0\n"}, {"speed", "1000\n"},
                      {"statistics/rx_nohandler", "17\n"}, {"carrier_changes", "2\n"}},
                     "node_network_carrier_changes_total{device=\"eth0\"} 2\nnode_network_device_id{device=\"eth0\"} 0\n"
                     "node_network_flags{device=\"eth0\"} 4099\nnode_network_mtu_bytes{device=\"eth0\"} 1500\n"
                     "node_network_speed_bytes{device=\"eth0\"} 125000000\n"
                     "node_network_receive_nohandler_total{device=\"eth0\"} 17\n" + std::string(NO_INFO)},
        NetclassCase{"an unknown speed is written as it comes", "eth0", {{"speed", "-1\n"}},
                     "node_network_speed_bytes{device=\"eth0\"} -125000\n" + std::string(NO_INFO)},
        NetclassCase{"the texts as labels, up from the state", "eth0",
                     {{"address", "52:54:00:12:34:56\n"}, {"broadcast", "ff:ff:ff:ff:ff:ff\n"}, {"duplex", "full\n"},
                      {"ifalias", "uplink \"a\"\n"}, {"operstate", "up\n"}},
                     "node_network_info{address=\"52:54:00:12:34:56\",broadcast=\"ff:ff:ff:ff:ff:ff\",device=\"eth0\","
                     "duplex=\"full\",ifalias=\"uplink \"a\"\",operstate=\"up\"} 1\nnode_network_up{device=\"eth0\"} 1\n"},
        NetclassCase{"dormant is not up", "eth0", {{"operstate", "dormant\n"}},
                     "node_network_info{address=\"\",broadcast=\"\",device=\"eth0\",duplex=\"\",ifalias=\"\","
                     "operstate=\"dormant\"} 1\nnode_network_up{device=\"eth0\"} 0\n"},
        NetclassCase{"malformed numbers are left out", "eth0",
                     {{"mtu", "15x0\n"}, {"flags", "0x\n"}, {"ifindex", "99999999999999999999\n"}, {"type", "\n"},
                      {"statistics/rx_nohandler", "-3\n"}},
                     NO_INFO},
        NetclassCase{"lo has no nohandler counter", "lo", {{"statistics/rx_nohandler", "0\n"}, {"mtu", "65536\n"}},
                     "node_network_mtu_bytes{device=\"lo\"} 65536\nnode_network_info{address=\"\",broadcast=\"\","
                     "device=\"lo\",duplex=\"\",ifalias=\"\",operstate=\"\"} 1\n"}),
    [](const testing::TestParamInfo<NetclassCase>& row) { return case_name(row.index, row.param.what); });

}  // namespace
