/*
 * Builds the JSON document for a metrics request from one system snapshot. json_metrics samples
 * into a static record, stamps the UTC time, ranks the processes to learn how many rows are shown,
 * and writes the header block and then the document. The document writes its fixed members in a
 * set order and then the optional tables through write_counters. A failed sample gives only an
 * error object.
 */
#include "api/metrics.h"

#include <stdio.h>

#include "api/clock.h"
#include "cgi/constants.h"
#include "cgi/response.h"
#include "sampling/ranking.h"

// A list of named byte counters, in and out: the disks' or the interfaces'.
static void write_io_list(const char* opening, const io_bytes* rows, int n, const char* in_key, const char* out_key) {
    // The opening text carries the leading comma and the "[". Each row after the first is preceded
    // by a comma, and with n of 0 the result is an empty list such as ,"disks":[].
    write_text(opening);
    for (int i = 0; i < n; i++) {
        write_text(i ? ",{\"name\":" : "{\"name\":");
        json_str(rows[i].name);
        printf(",\"%s\":%llu,\"%s\":%llu}", in_key, static_cast<unsigned long long>(rows[i].in_bytes), out_key,
               static_cast<unsigned long long>(rows[i].out_bytes));
    }
    write_text("]");
}

// The state letter as printed: a byte that would break the JSON string shows as "?".
static char state_char(char state) {
    // Only printable ASCII above the space byte passes, apart from the quote and the backslash. So
    // 'R' stays as it is, while a NUL or a space becomes '?', which keeps the one-character string
    // valid JSON.
    const unsigned char c = static_cast<unsigned char>(state);
    return c > 0x20 && c < 0x7F && c != '"' && c != '\\' ? state : '?';
}

// Each table the platform read, after the members every build has; one it did not read is absent.
static void write_counters(const sys_snapshot* snap) {
    // Each member appears only when its flag is set, so a platform without that table leaves the
    // key out instead of writing an empty list.
    if (snap->counters_stamped) printf(",\"uptime_ms\":%lld", static_cast<long long>(snap->counters_ms));
    if (snap->mounts_read) {
        write_text(",\"mounts\":[");
        for (int i = 0; i < snap->nmounts; i++) {
            const fs_space& m = snap->mounts[i];
            write_text(i ? ",{\"mountpoint\":" : "{\"mountpoint\":");
            json_str(m.mountpoint);
            write_text(",\"fstype\":");
            json_str(m.fstype);
            // A mount whose space was not answered gets "error":true in place of its three byte
            // figures.
            if (m.answered) {
                printf(",\"size_bytes\":%llu,\"used_bytes\":%llu,\"avail_bytes\":%llu}",
                       static_cast<unsigned long long>(m.size_bytes), static_cast<unsigned long long>(m.used_bytes),
                       static_cast<unsigned long long>(m.avail_bytes));
            } else {
                write_text(",\"error\":true}");
            }
        }
        write_text("]");
    }
    if (snap->disks_read) write_io_list(",\"disks\":[", snap->disks, snap->ndisks, "read_bytes", "written_bytes");
    if (snap->nets_read) write_io_list(",\"nets\":[", snap->nets, snap->nnets, "rx_bytes", "tx_bytes");
}

void write_metrics_document(const sys_snapshot* snap, const char* stamp, int shown, bool sort_by_mem) {
    // After a failed sample only the error object is written, and nothing else in the snapshot is
    // read.
    if (!snap->ok) {
        write_text("{\"ok\":false,\"error\":\"sample_failed\",\"message\":\"could not read local system counters on this "
                   "node\"}\n");
        return;
    }
    write_text("{\"ok\":true,\"action\":\"metrics\",\"plugin\":\"" PLUGIN_ID "\",\"version\":\"" PLUGIN_VERSION "\"");
    write_text(",\"platform\":");
    json_str(snap->platform);
    write_text(",\"host\":");
    json_str(snap->host);
    write_text(",\"cpu_model\":");
    json_str(snap->cpu_model);
    write_text(",\"utc\":");
    json_str(stamp);
    printf(",\"cpu_pct\":%.1f,\"ncores\":%d,\"cores\":", snap->cpu_pct, snap->ncores);
    write_text("[");
    // The core rows are capped at MAX_CORES even when ncores is larger, while ncores itself is
    // written as reported.
    const int ncores = snap->ncores < MAX_CORES ? snap->ncores : MAX_CORES;
    for (int i = 0; i < ncores; i++) {
        printf("%s{\"core\":%d,\"pct\":%.1f}", i ? "," : "", snap->cores[i].core, snap->cores[i].pct);
    }
    write_text("]");
    printf(",\"mem\":{\"total_kb\":%.0f,\"used_kb\":%.0f,\"free_kb\":%.0f,\"cached_kb\":%.0f,\"pct\":%.1f}",
           snap->mem_total_kb, snap->mem_used_kb, snap->mem_free_kb, snap->mem_cached_kb,
           share_pct(snap->mem_used_kb, snap->mem_total_kb));
    printf(",\"swap\":{\"total_kb\":%.0f,\"used_kb\":%.0f,\"pct\":%.1f}", snap->swap_total_kb, snap->swap_used_kb,
           share_pct(snap->swap_used_kb, snap->swap_total_kb));
    printf(",\"uptime_sec\":%.0f,\"load\":{\"available\":%s,\"load1\":%.2f,\"load5\":%.2f,\"load15\":%.2f}",
           snap->uptime_sec, snap->load_available ? "true" : "false", snap->load1, snap->load5, snap->load15);
    // Every process of the node, not only the rows kept; a sampler that counts none gives its rows.
    const int32_t procs = snap->proc_total > snap->proc_count ? snap->proc_total : snap->proc_count;
    printf(",\"proc_count\":%d,\"top\":%d,\"sort\":", procs, shown);
    json_str(sort_by_mem ? "mem" : "cpu");
    write_text(",\"processes\":[");
    // shown comes from rank_processes, so the first shown rows of processes are the ranked ones
    // written here.
    for (int i = 0; i < shown; i++) {
        const proc_row* p = &snap->processes[i];
        printf("%s{\"pid\":%ld,\"name\":", i ? "," : "", static_cast<long>(p->pid));
        json_str(p->name);
        printf(",\"cpu\":%.1f,\"rss_kb\":%ld,\"state\":\"%c\"}", p->cpu, static_cast<long>(p->rss_kb),
               state_char(p->state));
    }
    write_text("]");
    write_counters(snap);
    write_text("}\n");
}

void json_metrics(bool sort_by_mem, int top) {
    // One record per run, in static storage: it is far too large for the stack and never
    // belongs on the heap.
    static sys_snapshot snap;
    // Ranking needs the sampled rows, and the header block goes out only after sampling and
    // ranking, right before the document. The static record is shared by every call in the
    // process.
    sample_system(&snap, sort_by_mem);
    char stamp[40];
    utc_stamp(stamp);
    const int shown = rank_processes(&snap, sort_by_mem, top);
    json_header();
    write_metrics_document(&snap, stamp, shown, sort_by_mem);
}
