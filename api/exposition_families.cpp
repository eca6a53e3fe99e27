// The families of the exposition, one row each, and the writers of their series.
#include <stdio.h>

#include "api/exposition_family.h"
#include "api/exposition_windows.h"
#include "cgi/constants.h"
#include "cgi/exposition_text.h"
#include "cgi/response.h"

namespace {

// The modes of the CPU family, by name, in the order written. Windows' kernel time includes its
// idle time, so its "kernel" series is the kernel time less the idle time: the modes of a row add
// up to its whole time.
struct cpu_mode_series {
    const char* name;
    cpu_mode mode;
    int less;  // a mode subtracted from it, or -1
};

const cpu_mode_series CPU_MODE_SERIES[] = {
    {"user", CPU_USER, -1},   {"nice", CPU_NICE, -1},       {"system", CPU_SYSTEM, -1},
    {"idle", CPU_IDLE, -1},   {"iowait", CPU_IOWAIT, -1},   {"irq", CPU_IRQ, -1},
    {"softirq", CPU_SOFTIRQ, -1}, {"steal", CPU_STEAL, -1}, {"kernel", CPU_KERNEL, CPU_IDLE},
};

void info_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    series_start(out);
    write_text("{version=\"" PLUGIN_VERSION "\",platform=");
    label_value_str(r.platform);
    // An empty label is the same as no label; unknown names are left out.
    if (r.host[0]) {
        write_text(",host=");
        label_value_str(r.host);
    }
    if (r.cpu_model[0]) {
        write_text(",cpu_model=");
        label_value_str(r.cpu_model);
    }
    write_text("}");
    series_value(1);
}

void cpu_row_series(const node_reading& r, const cpu_counts& row, family_out* out) {
    for (const cpu_mode_series& m : CPU_MODE_SERIES) {
        if (!(row.read & (1u << m.mode))) continue;
        uint64_t count = row.count[m.mode];
        if (m.less >= 0) count = count > row.count[m.less] ? count - row.count[m.less] : 0;
        series_start(out);
        if (row.cpu == CPU_WHOLE_MACHINE) {
            printf("{mode=\"%s\"}", m.name);
        } else {
            printf("{cpu=\"%ld\",mode=\"%s\"}", static_cast<long>(row.cpu), m.name);
        }
        series_value(cpu_seconds(r, count));
    }
}

// Per CPU where the platform gives them; otherwise the whole machine, with no cpu label.
void cpu_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    const int n = r.ncpus < MAX_CORES ? r.ncpus : MAX_CORES;
    for (int i = 0; i < n; i++) cpu_row_series(r, r.cpus[i], out);
    if (n == 0 && (r.read & READ_CPU_TOTAL)) cpu_row_series(r, r.cpu_total, out);
}

bool memory_read(const node_reading& r, int figure) { return (r.memory_read & (1u << figure)) != 0; }

void memory_series(const node_reading& r, int, const exposition_family& f, family_out* out) {
    if (!memory_read(r, f.source)) return;
    series_start(out);
    series_value(static_cast<double>(r.memory_bytes[f.source]));
}

// The page cache together with reclaimable kernel slabs, as the dashboard's cached figure.
void cached_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    if (!memory_read(r, MEM_CACHED)) return;
    double bytes = static_cast<double>(r.memory_bytes[MEM_CACHED]);
    if (memory_read(r, MEM_RECLAIMABLE)) bytes += static_cast<double>(r.memory_bytes[MEM_RECLAIMABLE]);
    series_start(out);
    series_value(bytes);
}

void boot_time_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    if (!(r.read & READ_BOOT_TIME)) return;
    series_start(out);
    series_value(static_cast<double>(r.boot_time));
}

void load_series(const node_reading& r, int, const exposition_family& f, family_out* out) {
    if (!(r.read & READ_LOAD)) return;
    series_start(out);
    series_value(r.load[f.source]);
}

void state_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    if (!(r.read & READ_PROC_STATES)) return;
    if (r.procs_in_state[0] > 0) {
        series_start(out);
        series_value(r.procs_in_state[0]);
    }
    for (int state = 1; state < PROC_STATE_SLOTS; state++) {
        if (r.procs_in_state[state] <= 0) continue;
        const char letter[2] = {static_cast<char>(state), '\0'};
        series_start(out);
        write_text("{state=");
        label_value_str(letter);
        write_text("}");
        series_value(r.procs_in_state[state]);
    }
}

// The shown process rows whose figure `source` (a proc_figure bit) was read.
void process_series(const node_reading& r, int shown, const exposition_family& f, family_out* out) {
    for (int i = 0; i < shown; i++) {
        const proc_row& row = r.processes[i];
        if (!(row.read & f.source)) continue;
        series_start(out);
        printf("{pid=\"%ld\",name=", static_cast<long>(row.pid));
        label_value_str(row.name);
        write_text("}");
        series_value(f.source == PROC_READ_CPU ? row.cpu : row.resident_bytes);
    }
}

const exposition_family FAMILIES[] = {
    {"ravlen_info", "gauge", "Identity of the node: plugin version, platform, host name and CPU model.", "",
     "version,platform,host,cpu_model", info_series, 0},
    {"ravlen_cpu_seconds_total", "counter",
     "Seconds the CPUs spent in each mode since boot; a row without cpu covers the whole machine.", "seconds",
     "cpu,mode", cpu_series, 0},
    {"ravlen_memory_total_bytes", "gauge", "Physical memory, total.", "bytes", "", memory_series, MEM_TOTAL},
    {"ravlen_memory_available_bytes", "gauge", "Physical memory available to new work without swapping.", "bytes", "",
     memory_series, MEM_AVAILABLE},
    {"ravlen_memory_cached_bytes", "gauge", "Memory used as cache: page cache and reclaimable kernel slabs.", "bytes",
     "", cached_series, MEM_CACHED},
    {"ravlen_swap_total_bytes", "gauge", "Swap space (the page file on Windows), total.", "bytes", "", memory_series,
     SWAP_TOTAL},
    {"ravlen_swap_free_bytes", "gauge", "Swap space (the page file on Windows), free.", "bytes", "", memory_series,
     SWAP_FREE},
    {"ravlen_boot_time_seconds", "gauge", "When the machine started, in seconds since 1970 UTC.", "seconds", "",
     boot_time_series, 0},
    {"ravlen_load1", "gauge", "Load average over 1 minute.", "", "", load_series, 0},
    {"ravlen_load5", "gauge", "Load average over 5 minutes.", "", "", load_series, 1},
    {"ravlen_load15", "gauge", "Load average over 15 minutes.", "", "", load_series, 2},
    {"ravlen_processes", "gauge", "Processes on the node, by scheduling state where the platform reports one.", "",
     "state", state_series, 0},
    {"ravlen_process_cpu_seconds_total", "counter", "CPU seconds used by the process since it started.", "seconds",
     "pid,name", process_series, PROC_READ_CPU},
    {"ravlen_process_resident_memory_bytes", "gauge", "Resident memory (working set) of the process.", "bytes",
     "pid,name", process_series, PROC_READ_RESIDENT},

    // Windows (api/exposition_windows.cpp): the Linux build's names where the meaning is the same,
    // and the commit charge under names of its own, since it is not swap.
    {"node_cpu_seconds_total", "counter", "Seconds the CPUs spent in each mode since boot.", "seconds", "cpu,mode",
     win_cpu_series, 0},
    {"node_memory_MemTotal_bytes", "gauge", "Physical memory, total.", "bytes", "", win_memory_series, WIN_MEM_TOTAL},
    {"node_memory_MemAvailable_bytes", "gauge", "Physical memory available to new work without paging out.", "bytes",
     "", win_memory_series, WIN_MEM_AVAILABLE},
    {"ravlen_windows_commit_limit_bytes", "gauge",
     "Memory that can be committed: physical memory and page files together.", "bytes", "", win_memory_series,
     WIN_COMMIT_LIMIT},
    {"ravlen_windows_commit_bytes", "gauge", "Memory committed now, in physical memory or page files.", "bytes", "",
     win_memory_series, WIN_COMMIT},
    {"node_filesystem_size_bytes", "gauge", "Size of the file system.", "bytes", "device,fstype,mountpoint",
     win_volume_series, WIN_VOLUME_SIZE},
    {"node_filesystem_free_bytes", "gauge", "Free space of the file system.", "bytes", "device,fstype,mountpoint",
     win_volume_series, WIN_VOLUME_FREE},
    {"node_filesystem_avail_bytes", "gauge", "Free space of the file system available to this program's user.",
     "bytes", "device,fstype,mountpoint", win_volume_series, WIN_VOLUME_AVAIL},
    {"node_filesystem_readonly", "gauge", "1 when the file system is read-only.", "", "device,fstype,mountpoint",
     win_volume_series, WIN_VOLUME_READONLY},
    {"node_filesystem_device_error", "gauge", "1 when the file system gave no space figures.", "",
     "device,fstype,mountpoint", win_volume_series, WIN_VOLUME_ERROR},
    {"node_network_receive_bytes_total", "counter", "Bytes received by the interface.", "bytes", "device",
     win_network_series, WIN_NET_RECEIVE_BYTES},
    {"node_network_receive_packets_total", "counter", "Packets received by the interface.", "", "device",
     win_network_series, WIN_NET_RECEIVE_PACKETS},
    {"node_network_receive_errs_total", "counter", "Received packets with errors.", "", "device", win_network_series,
     WIN_NET_RECEIVE_ERRS},
    {"node_network_receive_drop_total", "counter", "Received packets dropped without an error.", "", "device",
     win_network_series, WIN_NET_RECEIVE_DROP},
    {"node_network_transmit_bytes_total", "counter", "Bytes sent by the interface.", "bytes", "device",
     win_network_series, WIN_NET_TRANSMIT_BYTES},
    {"node_network_transmit_packets_total", "counter", "Packets sent by the interface.", "", "device",
     win_network_series, WIN_NET_TRANSMIT_PACKETS},
    {"node_network_transmit_errs_total", "counter", "Packets not sent because of errors.", "", "device",
     win_network_series, WIN_NET_TRANSMIT_ERRS},
    {"node_network_transmit_drop_total", "counter", "Packets to send dropped without an error.", "", "device",
     win_network_series, WIN_NET_TRANSMIT_DROP},
    {"node_boot_time_seconds", "gauge", "When the machine started, in seconds since 1970 UTC.", "seconds", "",
     win_boot_time_series, 0},
    {"node_time_seconds", "gauge", "The machine's clock, in seconds since 1970 UTC.", "seconds", "", win_time_series,
     0},
    {"node_scrape_collector_success", "gauge", "1 when the source of the collector's figures answered, else 0.", "",
     "collector", win_collector_series, 0},
};

}  // namespace

const exposition_family* exposition_families(int* count) {
    *count = static_cast<int>(sizeof FAMILIES / sizeof FAMILIES[0]);
    return FAMILIES;
}
