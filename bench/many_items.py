"""The exposition on a host with many mounts and interfaces: a default scrape with the machine's
own, then with 500 tmpfs mounts more, then with 300 veth interfaces besides, in a private mount
and network namespace (root), so the machine is left as it was. Median wall and CPU time of whole
runs, spawn to reap, each against the scrape without them; peak RSS (VmHWM at exit); and how many
mounts and interfaces the answer carries. Figures, not a test.

usage: python3 bench/many_items.py --build build/bench [--baseline OTHER/plugin_ravlen] [--rounds 41]
                                   [--out bench/results.md]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

MOUNTS = 500
INTERFACES = 300
ENV = {"PATH": "/usr/bin:/bin", "GATEWAY_INTERFACE": "CGI/1.1", "QUERY_STRING": "action=metrics&format=prometheus"}


def runs(spawner, plugin, count, hwm=False):
    argv = [spawner] + (["--hwm"] if hwm else []) + [str(count), plugin]
    out = subprocess.run(argv, env=ENV, check=True, stdout=subprocess.PIPE).stdout.decode()
    rows = [tuple(int(x) for x in line.split()) for line in out.splitlines()]
    if any(row[3] != 0 for row in rows):
        raise RuntimeError(f"{plugin}: a run failed")
    return rows


def measure(spawner, plugin, rounds):
    wall, cpu = [], []
    for _ in range(rounds):  # one run at a time, so that every setup sees the same load in turn
        wall_ns, _, cpu_us, _ = runs(spawner, plugin, 1)[0]
        wall.append(wall_ns / 1e6)
        cpu.append(cpu_us / 1e3)
    peak = max(row[1] for row in runs(spawner, plugin, 3, hwm=True))
    answer = subprocess.run([plugin], env=ENV, check=True, stdout=subprocess.PIPE).stdout.decode()
    mounts = len(re.findall(r"^node_filesystem_device_error\{", answer, re.M))
    nets = len(re.findall(r"^node_network_receive_bytes_total\{", answer, re.M))
    left = dict(re.findall(r'^ravlen_scrape_items_left_out\{collector="(\w+)"\} (\d+)', answer, re.M))
    return {"wall": statistics.median(wall), "cpu": statistics.median(cpu), "rss": peak, "mounts": mounts,
            "nets": nets, "left": left}


def inside(args):
    programs = [("this build", os.path.join(args.build, "plugin_ravlen"))]
    if args.baseline:
        programs.append(("the build before", args.baseline))
    spawner = os.path.join(args.build, "bench", "spawn_runs")
    base = tempfile.mkdtemp(prefix="ravlen-bench-mounts-", dir="/tmp")
    figures = {}
    try:
        setups = [("the machine's own", lambda: None),
                  (f"+{MOUNTS} tmpfs mounts", lambda: add_mounts(base)),
                  (f"+{MOUNTS} mounts, +{INTERFACES} interfaces", add_interfaces)]
        for setup, prepare in setups:
            prepare()
            for name, plugin in programs:
                figures[(setup, name)] = measure(spawner, plugin, args.rounds)
    finally:
        for i in range(MOUNTS):
            subprocess.run(["umount", os.path.join(base, f"m{i}")], stderr=subprocess.DEVNULL)
        subprocess.run(["rm", "-rf", "--one-file-system", base])
    lines = [f"## Many mounts and interfaces (bench/many_items.py, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, "
             f"{os.cpu_count()} CPUs, {args.rounds} runs each, interleaved by setup)", "",
             "Each setup adds to the one before. Ratios are against the same program's scrape of the machine's "
             "own mounts and interfaces; the build before reported at most 128 mounts and 64 interfaces.", "",
             "| Program | Setup | Median wall | Ratio | Median CPU | Ratio | Peak RSS KiB | Mounts | Interfaces | Left out |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for name, _ in programs:
        plain = figures[(setups[0][0], name)]
        for setup, _ in setups:
            f = figures[(setup, name)]
            left = ", ".join(f"{k} {v}" for k, v in f["left"].items()) or "none"
            lines.append(f"| {name} | {setup} | {f['wall']:.2f} ms | {f['wall'] / plain['wall']:.2f} x | "
                         f"{f['cpu']:.2f} ms | {f['cpu'] / plain['cpu']:.2f} x | {f['rss']} | {f['mounts']} | "
                         f"{f['nets']} | {left} |")
    text = "\n".join(lines) + "\n"
    print(text)
    if args.out:
        with open(args.out) as f:
            old = f.read()
        at = old.find("\n## Earlier runs")
        new = old[:at + 1] + text + "\n" + old[at + 1:] if at >= 0 else old + "\n" + text
        with open(args.out, "w") as f:
            f.write(new)


def add_mounts(base):
    for i in range(MOUNTS):
        d = os.path.join(base, f"m{i}")
        os.mkdir(d)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", d], check=True)


def add_interfaces():
    # veth pairs: two interfaces each (dummy interfaces need a module not every kernel has)
    batch = "".join(f"link add va{i} type veth peer name vb{i}\n" for i in range(INTERFACES // 2))
    subprocess.run(["ip", "-batch", "-"], input=batch.encode(), check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("--rounds", type=int, default=41)
    parser.add_argument("--out")
    parser.add_argument("--inside", action="store_true")
    args = parser.parse_args()
    if args.inside:
        inside(args)
        return
    if os.geteuid() != 0:
        sys.exit("needs root: it mounts and adds interfaces in namespaces of its own")
    argv = [sys.executable, os.path.abspath(__file__), "--inside", "--build", os.path.abspath(args.build),
            "--rounds", str(args.rounds)]
    if args.baseline:
        argv += ["--baseline", os.path.abspath(args.baseline)]
    if args.out:
        argv += ["--out", os.path.abspath(args.out)]
    sys.exit(subprocess.run(["unshare", "--mount", "--net"] + argv).returncode)


if __name__ == "__main__":
    main()
