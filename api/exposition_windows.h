#pragma once
#include "api/exposition_family.h"

// The writers of the Windows families (the reading's `win` figures), for the family table. Each
// writes nothing where its source did not answer, and so nothing at all on another platform.

// The processors' seconds in the modes idle, system and user.
void win_cpu_series(const node_reading& r, int shown, const exposition_family& f, family_out* out);

// The physical memory as the Linux build's node_memory_MemTotal_bytes and node_memory_MemAvailable_bytes
// (for the row of the memory families, which writes one family per figure).
void win_meminfo_series(const node_reading& r, int shown, const exposition_family& f, family_out* out);

// Figure `f.source` of win_memory_figure.
enum win_memory_figure { WIN_MEM_TOTAL, WIN_MEM_AVAILABLE, WIN_COMMIT_LIMIT, WIN_COMMIT };
void win_memory_series(const node_reading& r, int shown, const exposition_family& f, family_out* out);

// Figure `f.source` of win_volume_figure for each volume: the space figures for volumes that gave
// them, the flags for every volume.
enum win_volume_figure { WIN_VOLUME_SIZE, WIN_VOLUME_FREE, WIN_VOLUME_AVAIL, WIN_VOLUME_READONLY, WIN_VOLUME_ERROR };
void win_volume_series(const node_reading& r, int shown, const exposition_family& f, family_out* out);

// Counter `f.source` (win_net_counter) of each interface.
void win_network_series(const node_reading& r, int shown, const exposition_family& f, family_out* out);

void win_boot_time_series(const node_reading& r, int shown, const exposition_family& f, family_out* out);
void win_time_series(const node_reading& r, int shown, const exposition_family& f, family_out* out);

// 1 or 0 for each source that was asked.
void win_collector_series(const node_reading& r, int shown, const exposition_family& f, family_out* out);
