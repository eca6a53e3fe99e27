#!/usr/bin/env python3
"""The driver of bench/wine_metrics.sh: metrics requests of the Windows build under Wine, of the
build before it and of the Linux build, taking turns, at Wine's own process count and with idle
Windows processes added; median wall time of each and the ratio to the Linux build's; peak
resident memory of each request's process (GNU time's %M: Wine's own libraries included); the
program's static storage, which Windows commits at load, and the bytes the process list asks
for, which the request commits for each list. Prints a table and writes it into results.md."""
import argparse
import datetime
import json
import os
import re
import statistics
import subprocess
import sys
import time

SECTION = "## The Windows build under Wine (bench/wine_metrics.sh)"


def timed(argv, env):
    """Wall ms, peak RSS KiB of one request, spawn to reap, its answer to /dev/null."""
    start = time.monotonic()
    p = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    wall = (time.monotonic() - start) * 1000
    return wall, int(p.stderr.decode().strip().splitlines()[-1])


def windows_processes(wine, exe, env):
    out = subprocess.run([wine, exe], env=dict(env, QUERY_STRING="action=metrics&top=1"), stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    return json.loads(out.split(b"\r\n\r\n", 1)[-1].split(b"\n\n", 1)[-1])["proc_count"]


def static_storage_kib(exe):
    """.data and .bss of the program: storage Windows commits when it loads the program."""
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", exe], stdout=subprocess.PIPE, check=True).stdout.decode()
    total = 0
    for m in re.finditer(r"^\s*\d+\s+\.(data|bss)\s+([0-9a-f]+)", out, re.M):
        total += int(m.group(2), 16)
    return total // 1024


def measure(kinds, rounds):
    figures = {k: ([], []) for k in kinds}
    for _ in range(rounds):
        for label, argv, env in kinds.values():
            wall, rss = timed(argv, env)
            figures[label][0].append(wall)
            figures[label][1].append(rss)
    return figures


def main():
    ap = argparse.ArgumentParser()
    for name in ("wine", "windows", "baseline", "baseline-rev", "linux", "tools", "results"):
        ap.add_argument("--" + name, required=True)
    ap.add_argument("--fill", type=int, default=2000)
    ap.add_argument("--rounds", type=int, default=7)
    a = ap.parse_args()
    env = {k: v for k, v in os.environ.items() if k.startswith("WINE") or k in ("PATH", "HOME")}
    query = dict(env, QUERY_STRING="action=metrics")
    kinds = {
        "Windows build": ("Windows build", [a.wine, a.windows], query),
        "Linux build": ("Linux build", [a.linux], {"QUERY_STRING": "action=metrics"}),
        "Windows build before": ("Windows build before", [a.wine, a.baseline], query),
    }
    list_size = os.path.join(a.tools, "wine_list_size.exe")
    rows = []
    idle = []
    try:
        for fill in (0, a.fill):
            while len(idle) < fill:
                idle.append(subprocess.Popen([a.wine, os.path.join(a.tools, "wine_idle.exe"), "1800"],
                                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL))
                if len(idle) % 50 == 0:
                    time.sleep(1)  # let the new processes settle before starting more
            deadline = time.time() + 600
            while fill and windows_processes(a.wine, a.windows, env) < fill:
                assert time.time() < deadline, "the idle processes did not start"
                time.sleep(2)
            count = windows_processes(a.wine, a.windows, env)
            wanted = int(subprocess.run([a.wine, list_size], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, check=True).stdout.decode().split()[0])
            figures = measure(kinds, a.rounds)
            linux = statistics.median(figures["Linux build"][0])
            for label in kinds:
                walls, rss = figures[label]
                rows.append((label, count, statistics.median(walls), min(walls), statistics.median(walls) / linux,
                             max(rss), wanted))
                print(f"{label:22} {count:5} processes: median {statistics.median(walls):7.1f} ms "
                      f"({statistics.median(walls) / linux:4.2f} x Linux), peak RSS {max(rss)} KiB", flush=True)
    finally:
        for p in idle:
            p.kill()
        for p in idle:
            p.wait()

    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    lines = [SECTION, "",
             f"Run of {stamp}: {os.cpu_count()} cores, {a.rounds} rounds, the three programs taking turns in each; "
             f"the build before is {a.baseline_rev}. Processes are those of Wine's own list (the Windows build's "
             f"`proc_count`), with idle Windows processes added for the second count; the Linux build sees those "
             f"and the machine's own. Wall time is spawn to reap of one request, Wine's start included. Peak RSS "
             f"is GNU time's %M of the request's process (Wine's own libraries included). Static storage is the "
             f"program's .data and .bss, which Windows commits at load; the process list is what "
             f"NtQuerySystemInformation asked for at that count, committed for each of the request's two lists "
             f"(one at a time) and given back.", "",
             "| Program | Processes | Median wall | Fastest | Ratio to the Linux build | Peak RSS KiB | Static storage KiB | Process list KiB | Goal |",
             "|---|---|---|---|---|---|---|---|---|"]
    statics = {"Windows build": static_storage_kib(a.windows), "Windows build before": static_storage_kib(a.baseline),
               "Linux build": None}
    for label, count, median, fastest, ratio, rss, wanted in rows:
        goal = ""
        if label == "Windows build" and count >= a.fill:
            goal = f"≤ 2 × Linux: {'met' if ratio <= 2 else 'not met'}"
        static = statics[label]
        lists = f"{wanted // 1024}" if label == "Windows build" else ("16384 (fixed)" if label == "Windows build before" else "")
        lines.append(f"| {label} | {count} | {median:.1f} ms | {fastest:.1f} ms | {ratio:.2f} × | {rss} | "
                     f"{static if static is not None else ''} | {lists} | {goal} |")
    section = "\n".join(lines) + "\n"
    print(section)
    with open(a.results, encoding="utf-8") as f:
        text = f.read()
    start = text.find(SECTION)
    if start >= 0:
        end = text.find("\n## ", start + len(SECTION))
        text = text[:start] + section + ("\n" + text[end + 1:] if end >= 0 else "")
    else:
        at = text.find("\n## Earlier runs")
        text = text[:at + 1] + section + "\n" + text[at + 1:] if at >= 0 else text + "\n" + section
    with open(a.results, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    sys.exit(main())
