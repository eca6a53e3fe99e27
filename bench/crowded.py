#!/usr/bin/env python3
"""The metrics request on a crowded node: latency and CPU time at about 4,000 and 10,000 idle
processes against the floor of a request at that count (bench/floor_window.cpp: the pids listed,
every process's CPU-time clock read before and after an 80 ms wait, every stat file read once,
then every mount's space and the disk and network counters).
Goal: at most 1.10 x the floor in latency. Prints one markdown table; nothing is checked.

The idle processes are started here and always killed before it returns. Programs take turns
in every round, so that a machine shared with other work weighs on all of them alike."""
import argparse
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure import Filler, Kind, Tools, ms, process_count  # noqa: E402

GOAL = 1.10


def kinds(tools, baseline):
    plugin = [tools.plugin]
    k = {
        "floor": Kind("floor", [os.path.join(os.path.dirname(tools.runner), "floor_window")]),
        "cpu": Kind("cpu", plugin, {"QUERY_STRING": "action=metrics"}),
        "mem": Kind("mem", plugin, {"QUERY_STRING": "action=metrics&sort=mem"}),
    }
    if baseline:
        k["before"] = Kind("before", [baseline], {"QUERY_STRING": "action=metrics"})
    return k


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", required=True)
    ap.add_argument("--baseline", help="an older build of plugin_ravlen to measure alongside")
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--counts", default="4000,10000")
    args = ap.parse_args()
    tools = Tools(os.path.abspath(args.build), os.path.dirname(os.path.abspath(__file__)))

    def stop(signum, _frame):
        raise SystemExit(128 + signum)
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, stop)

    rows = ["| What | Processes | Median wall | Fastest | Median CPU | Against the floor | Goal | Goal met |",
            "|---|---|---|---|---|---|---|---|"]
    filler = Filler(tools)
    try:
        for target in (int(c) for c in args.counts.split(",")):
            print(f"idle processes up to {target} ...", file=sys.stderr)
            filler.fill_to(target)
            measured = kinds(tools, args.baseline)
            before = process_count()
            for kind in measured.values():
                kind.run(tools, 1)  # warm the page cache; forgotten
                kind.wall_ms, kind.cpu_ms = [], []
            for _ in range(args.rounds):
                for kind in measured.values():
                    kind.run(tools, 1)
            n = round((before + process_count()) / 2)
            floor = measured["floor"]
            rows.append(f"| floor: list, clocks, 80 ms, clocks, stat walk, mounts, disks, nets | {n} | {ms(floor.median())} | "
                        f"{ms(floor.fastest())} | {ms(floor.median_cpu())} | 1.00 × floor |  |  |")
            for key, what in (("cpu", "metrics request, sort=cpu"), ("mem", "metrics request, sort=mem"),
                              ("before", "metrics request, the build before")):
                if key not in measured:
                    continue
                k = measured[key]
                wall, cpu = k.median() / floor.median(), k.median_cpu() / floor.median_cpu()
                goal = f"≤ {GOAL:.2f} × floor = {GOAL * floor.median():.1f} ms" if key != "before" else ""
                met = ("met" if wall <= GOAL else "**missed**") if key != "before" else ""
                rows.append(f"| {what} | {n} | {ms(k.median())} | {ms(k.fastest())} | {ms(k.median_cpu())} | "
                            f"wall {wall:.3f} ×, CPU {cpu:.2f} × | {goal} | {met} |")
    finally:
        filler.kill()
    print("\n".join(rows))


if __name__ == "__main__":
    main()
