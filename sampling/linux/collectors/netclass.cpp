// netclass: each network interface's properties, from the files of its folder under the sys
// root's class/net: numbers (MTU, speed, carrier, flags, ...), the operational state and the
// texts of node_network_info, and the packets it dropped for want of a protocol handler.
#include <fcntl.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "sampling/linux/collectors/collector_env.h"
#include "sampling/linux/proc_files.h"
#include "sampling/linux/proc_text.h"

namespace {

enum family {
    ADDRESS_ASSIGN_TYPE, CARRIER, CARRIER_CHANGES, CARRIER_DOWN_CHANGES, CARRIER_UP_CHANGES, DEVICE_ID, DORMANT,
    FLAGS, IFACE_ID, IFACE_LINK, IFACE_LINK_MODE, MTU, NAME_ASSIGN_TYPE, NET_DEV_GROUP, PROTOCOL_TYPE,
    TRANSMIT_QUEUE_LENGTH, SPEED, NOHANDLER, INFO, UP
};

#define DEVICE_FAMILY(name, type, help) {name, type, help, {"device"}, false}

const family_row FAMILIES[] = {
    DEVICE_FAMILY("node_network_address_assign_type", "gauge", "How the interface's address was assigned (addr_assign_type)."),
    DEVICE_FAMILY("node_network_carrier", "gauge", "1 when the interface has a carrier."),
    DEVICE_FAMILY("node_network_carrier_changes_total", "counter", "Times the interface's carrier changed."),
    DEVICE_FAMILY("node_network_carrier_down_changes_total", "counter", "Times the interface's carrier went down."),
    DEVICE_FAMILY("node_network_carrier_up_changes_total", "counter", "Times the interface's carrier came up."),
    DEVICE_FAMILY("node_network_device_id", "gauge", "The interface's dev_id among those sharing its address."),
    DEVICE_FAMILY("node_network_dormant", "gauge", "1 when the interface is dormant."),
    DEVICE_FAMILY("node_network_flags", "gauge", "The interface's flags (IFF_*)."),
    DEVICE_FAMILY("node_network_iface_id", "gauge", "The interface's index."),
    DEVICE_FAMILY("node_network_iface_link", "gauge", "The index of the interface this one is linked to."),
    DEVICE_FAMILY("node_network_iface_link_mode", "gauge", "The interface's link mode."),
    DEVICE_FAMILY("node_network_mtu_bytes", "gauge", "The interface's MTU, in bytes."),
    DEVICE_FAMILY("node_network_name_assign_type", "gauge", "How the interface's name was assigned."),
    DEVICE_FAMILY("node_network_net_dev_group", "gauge", "The interface's group."),
    DEVICE_FAMILY("node_network_protocol_type", "gauge", "The interface's hardware type (ARPHRD_*)."),
    DEVICE_FAMILY("node_network_transmit_queue_length", "gauge", "The interface's transmit queue length, in packets."),
    DEVICE_FAMILY("node_network_speed_bytes", "gauge", "The interface's link speed, in bytes per second."),
    DEVICE_FAMILY("node_network_receive_nohandler_total", "counter",
                  "Packets the interface received that no protocol handler took."),
    {"node_network_info", "gauge", "The interface's addresses, duplex, alias and state, as labels; the value is 1.",
     {"address", "broadcast", "device", "duplex", "ifalias", "operstate"}, false},
    DEVICE_FAMILY("node_network_up", "gauge", "1 when the interface's operational state is up."),
};

#undef DEVICE_FAMILY

}  // namespace

// The files of an interface's folder, in the order of the texts handed to interface_series.
enum interface_file {
    FILE_ADDR_ASSIGN_TYPE, FILE_CARRIER, FILE_CARRIER_CHANGES, FILE_CARRIER_DOWN, FILE_CARRIER_UP, FILE_DEV_ID,
    FILE_DORMANT, FILE_FLAGS, FILE_IFINDEX, FILE_IFLINK, FILE_LINK_MODE, FILE_MTU, FILE_NAME_ASSIGN_TYPE,
    FILE_NETDEV_GROUP, FILE_TYPE, FILE_TX_QUEUE_LEN, FILE_SPEED, FILE_RX_NOHANDLER, FILE_ADDRESS, FILE_BROADCAST,
    FILE_DUPLEX, FILE_IFALIAS, FILE_OPERSTATE, INTERFACE_FILES
};

extern const int INTERFACE_FILE_COUNT = INTERFACE_FILES;
extern const char* const INTERFACE_FILE_PATHS[INTERFACE_FILES] = {
    "addr_assign_type", "carrier", "carrier_changes", "carrier_down_count", "carrier_up_count", "dev_id",
    "dormant", "flags", "ifindex", "iflink", "link_mode", "mtu", "name_assign_type", "netdev_group", "type",
    "tx_queue_len", "speed", "statistics/rx_nohandler", "address", "broadcast", "duplex", "ifalias", "operstate"};

// A file's text, or null where it could not be read (a carrier of an interface that is down).
struct interface_text {
    const char* text;
    size_t len;
};

namespace {

// A number as sysfs writes it: decimal, or hex after "0x", optionally negative, then a line feed.
bool read_number(const interface_text& t, int64_t* value) {
    if (!t.text) return false;
    const char* p = t.text;
    const char* end = t.text + t.len;
    while (end > p && (end[-1] == '\n' || end[-1] == ' ')) end--;
    const bool negative = p < end && *p == '-';
    if (negative) p++;
    const bool hex = end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (hex) p += 2;
    if (p == end) return false;
    uint64_t v = 0;
    for (; p < end; p++) {
        const char ch = *p;
        const int d = ch >= '0' && ch <= '9' ? ch - '0'
                      : hex && ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                      : hex && ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
        const unsigned base = hex ? 16 : 10;
        if (d < 0 || v > (static_cast<uint64_t>(INT64_MAX) - static_cast<unsigned>(d)) / base) return false;
        v = v * base + static_cast<unsigned>(d);
    }
    *value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// The text up to its line feed, in `out`.
const char* one_line(const interface_text& t, char* out, size_t cap) {
    if (!t.text) {
        out[0] = '\0';
        return out;
    }
    copy_trimmed_line(text_cursor{t.text, t.text + t.len}, out, cap);
    return out;
}

}  // namespace

// The series of interface `device` from the texts of its files (INTERFACE_FILES of them).
void interface_series(const char* device, const interface_text* texts, series_sink* out) {
    struct number_family {
        interface_file file;
        family f;
    };
    static const number_family numbers[] = {
        {FILE_ADDR_ASSIGN_TYPE, ADDRESS_ASSIGN_TYPE}, {FILE_CARRIER, CARRIER},
        {FILE_CARRIER_CHANGES, CARRIER_CHANGES},      {FILE_CARRIER_DOWN, CARRIER_DOWN_CHANGES},
        {FILE_CARRIER_UP, CARRIER_UP_CHANGES},        {FILE_DEV_ID, DEVICE_ID},
        {FILE_DORMANT, DORMANT},                      {FILE_FLAGS, FLAGS},
        {FILE_IFINDEX, IFACE_ID},                     {FILE_IFLINK, IFACE_LINK},
        {FILE_LINK_MODE, IFACE_LINK_MODE},            {FILE_MTU, MTU},
        {FILE_NAME_ASSIGN_TYPE, NAME_ASSIGN_TYPE},    {FILE_NETDEV_GROUP, NET_DEV_GROUP},
        {FILE_TYPE, PROTOCOL_TYPE},                   {FILE_TX_QUEUE_LEN, TRANSMIT_QUEUE_LENGTH},
    };
    for (const number_family& n : numbers) {
        int64_t v;
        if (read_number(texts[n.file], &v)) put_value(out, n.f, static_cast<double>(v), {device});
    }
    int64_t speed;
    // Mbit/s; -1 where the driver does not know, written as it comes.
    if (read_number(texts[FILE_SPEED], &speed)) put_value(out, SPEED, static_cast<double>(speed) * 125000.0, {device});
    int64_t nohandler;
    // The loopback interface is left out, as of the interfaces' other counters.
    if (strcmp(device, "lo") != 0 && read_number(texts[FILE_RX_NOHANDLER], &nohandler) && nohandler >= 0) {
        put_count(out, NOHANDLER, static_cast<uint64_t>(nohandler), {device});
    }
    char address[128], broadcast[128], duplex[32], alias[256], state[32];
    put_count(out, INFO, 1,
              {one_line(texts[FILE_ADDRESS], address, sizeof address),
               one_line(texts[FILE_BROADCAST], broadcast, sizeof broadcast), device,
               one_line(texts[FILE_DUPLEX], duplex, sizeof duplex), one_line(texts[FILE_IFALIAS], alias, sizeof alias),
               one_line(texts[FILE_OPERSTATE], state, sizeof state)});
    if (texts[FILE_OPERSTATE].text) put_count(out, UP, strcmp(state, "up") == 0 ? 1 : 0, {device});
}

namespace {

struct dirent64_header {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Reads the files of the interface folder `dir` and writes its series.
void read_interface(int dir_fd, const char* device, series_sink* out) {
    static char texts[INTERFACE_FILES][320];  // static: a CGI server may give the program a small stack
    interface_text files[INTERFACE_FILES];
    for (int i = 0; i < INTERFACE_FILES; i++) {
        const long n = read_small(dir_fd, INTERFACE_FILE_PATHS[i], texts[i], sizeof texts[i]);
        files[i] = n >= 0 ? interface_text{texts[i], static_cast<size_t>(n)} : interface_text{nullptr, 0};
    }
    interface_series(device, files, out);
}

constexpr int MAX_INTERFACES = 4096;
constexpr size_t NAME_CAP = 16;  // the kernel's names are at most 15 bytes

// The folder's entries but "." and "..", at most MAX_INTERFACES; -1 when it cannot be listed.
int list_names(int dir_fd, char (*names)[NAME_CAP]) {
    alignas(8) static char buf[32768];
    int count = 0;
    for (;;) {
        const long n = syscall(SYS_getdents64, dir_fd, buf, sizeof buf);
        if (n < 0) return -1;
        if (n == 0) return count;
        for (long off = 0; off < n;) {
            const dirent64_header* d = reinterpret_cast<const dirent64_header*>(buf + off);
            off += d->d_reclen;
            if (d->d_name[0] == '.' || strlen(d->d_name) >= NAME_CAP || count == MAX_INTERFACES) continue;
            memcpy(names[count++], d->d_name, NAME_CAP);
        }
    }
}

// Sorts the first `count` names by their bytes, so that the interfaces come in one order on every
// file system (shell sort: no heap, which the C library's qsort may take).
void sort_names(char (*names)[NAME_CAP], int count) {
    for (int gap = count / 2; gap > 0; gap /= 2) {
        for (int i = gap; i < count; i++) {
            for (int j = i; j >= gap && strcmp(names[j - gap], names[j]) > 0; j -= gap) {
                char t[NAME_CAP];
                memcpy(t, names[j], NAME_CAP);
                memcpy(names[j], names[j - gap], NAME_CAP);
                memcpy(names[j - gap], t, NAME_CAP);
            }
        }
    }
}

collector_state read_netclass(const collector_env& env, series_sink* out) {
    if (env.sys_fd < 0) return COLLECTOR_FAILED;
    const int net = openat(env.sys_fd, "class/net", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (net < 0) return COLLECTOR_FAILED;
    static char names[MAX_INTERFACES][NAME_CAP];
    const int count = list_names(net, names);
    sort_names(names, count);
    for (int i = 0; i < count; i++) {
        // Interfaces are folders (links to them); a file such as bonding_masters is passed over.
        const int dir = openat(net, names[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) continue;
        read_interface(dir, names[i], out);
        close(dir);
    }
    close(net);
    return count < 0 ? COLLECTOR_FAILED : COLLECTOR_OK;
}

}  // namespace

extern constexpr collector_def netclass_collector = {nullptr, 0, read_netclass, FAMILIES, count_of(FAMILIES)};
