/*
 * Writes the series of the Windows families from the reading's win figures. Each writer gets its
 * family row and the shared family_out, through which series_start puts the HELP and TYPE lines
 * before the first series. A figure writer returns at once when its source did not answer, and the
 * row's source field picks which figure it writes. The collector writer instead reports every
 * source that was asked as 1 or 0.
 */
#include "api/exposition_windows.h"

#include <stdio.h>

#include "cgi/exposition_text.h"
#include "cgi/response.h"

namespace {

// The collectors' names, by win_source, as the Linux build names its sources.
const char* const COLLECTOR_NAMES[WIN_SOURCES] = {"cpu", "meminfo", "filesystem", "netdev", "time", "processes"};

}  // namespace

void win_cpu_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    const windows_figures& w = r.win;
    if (!win_answered(w, WIN_SOURCE_CPU)) return;
    // Each processor gives three series, idle, system and user, labelled by its index. The loop is
    // also bounded by WIN_MAX_CPUS, so a larger ncores writes only the stored entries.
    for (int32_t i = 0; i < w.ncpus && i < WIN_MAX_CPUS; i++) {
        const struct {
            const char* mode;
            uint64_t count;
        } modes[] = {{"idle", w.cpus[i].idle}, {"system", w.cpus[i].system}, {"user", w.cpus[i].user}};
        for (const auto& m : modes) {
            series_start(out);
            printf("{cpu=\"%ld\",mode=\"%s\"}", static_cast<long>(i), m.mode);
            series_value(cpu_seconds(r, m.count));
        }
    }
}

void win_meminfo_series(const node_reading& r, int, const exposition_family& f, family_out*) {
    const windows_figures& w = r.win;
    if (!win_answered(w, WIN_SOURCE_MEMORY)) return;
    // These go through keyed_series rather than series_start because the row is a prefix row. Each
    // name gets its own HELP and TYPE lines, and the shared family_out is not used.
    keyed_series(f, "node_memory_MemTotal_bytes", "The node's memory figure MemTotal_bytes.",
                 static_cast<double>(w.mem_total_bytes));
    keyed_series(f, "node_memory_MemAvailable_bytes", "The node's memory figure MemAvailable_bytes.",
                 static_cast<double>(w.mem_available_bytes));
}

void win_memory_series(const node_reading& r, int, const exposition_family& f, family_out* out) {
    const windows_figures& w = r.win;
    if (!win_answered(w, WIN_SOURCE_MEMORY)) return;
    // The array follows the order of win_memory_figure, so source WIN_COMMIT (3) picks
    // commit_bytes.
    const uint64_t figures[] = {w.mem_total_bytes, w.mem_available_bytes, w.commit_limit_bytes, w.commit_bytes};
    series_start(out);
    series_value(static_cast<double>(figures[f.source]));
}

void win_volume_series(const node_reading& r, int, const exposition_family& f, family_out* out) {
    const windows_figures& w = r.win;
    if (!win_answered(w, WIN_SOURCE_FILESYSTEM)) return;
    for (int32_t i = 0; i < w.nvolumes && i < WIN_MAX_VOLUMES; i++) {
        const win_volume& v = w.volumes[i];
        double value = 0;
        switch (f.source) {
            case WIN_VOLUME_SIZE: value = static_cast<double>(v.size_bytes); break;
            case WIN_VOLUME_FREE: value = static_cast<double>(v.free_bytes); break;
            case WIN_VOLUME_AVAIL: value = static_cast<double>(v.avail_bytes); break;
            case WIN_VOLUME_READONLY: value = v.readonly ? 1 : 0; break;
            default: value = v.device_error ? 1 : 0; break;
        }
        // A volume with a device error has no space figures, so size, free and avail skip it
        // instead of writing zeros. The readonly flag and the error flag (the default case) are
        // still written for every volume.
        if (v.device_error && f.source <= WIN_VOLUME_AVAIL) continue;  // no figures, not zeros
        series_start(out);
        mount_labels(v.device, v.fstype, v.mountpoint);
        series_value(value);
    }
}

void win_network_series(const node_reading& r, int, const exposition_family& f, family_out* out) {
    const windows_figures& w = r.win;
    if (!win_answered(w, WIN_SOURCE_NETWORK)) return;
    for (int32_t i = 0; i < w.ninterfaces && i < WIN_MAX_INTERFACES; i++) {
        series_start(out);
        series_one_label("device", w.interfaces[i].device);
        // The counter array is indexed by the row's source, so each network family writes one
        // counter for every interface.
        series_value(static_cast<double>(w.interfaces[i].count[f.source]));
    }
}

void win_boot_time_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    if (!win_answered(r.win, WIN_SOURCE_TIME)) return;
    series_start(out);
    series_value(static_cast<double>(r.win.boot_time));
}

void win_time_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    if (!win_answered(r.win, WIN_SOURCE_TIME)) return;
    series_start(out);
    series_value(r.win.now);
}

void win_collector_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    for (int s = 0; s < WIN_SOURCES; s++) {
        // Bit s of tried is set for each source that was asked. With tried 0b101 only cpu and
        // filesystem get a series, each 1 if its source answered and 0 if not.
        if (!(r.win.tried & (1u << s))) continue;
        series_start(out);
        series_one_label("collector", COLLECTOR_NAMES[s]);
        series_value(win_answered(r.win, static_cast<win_source>(s)) ? 1 : 0);
    }
}
