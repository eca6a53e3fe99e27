#!/usr/bin/env python3
"""The exposition request side by side with Debian's prometheus-node-exporter, the reference
exporter of the field: CPU time and latency of a default scrape and memory, at the machine's own
process count and with the process table filled with idle processes.

node_exporter is a server: it is started here on a free loopback port with its default
collectors, scraped over HTTP, and always stopped before this script ends. Its CPU time per
scrape is the growth of its utime + stime (all threads, ended ones included) over the rounds,
divided by them; its memory is its resident set between scrapes (VmRSS) and its peak (VmHWM).
Our program runs once per scrape: spawn to reap through spawn_runs, CPU time from its rusage, its
peak from VmHWM at exit, and nothing resident between scrapes.

It prints a markdown table and, with --out, appends it to that file. The families of both
outputs are compared too: FAMILIES lists the node_exporter families the exposition is to carry,
and the table says which of them each output has, so that the run means something before and
after they are added."""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402  (the spawn runner, the idle filler, the process count, ports and ticks)

EXPORTER = "/usr/bin/prometheus-node-exporter"
PACKAGE = "prometheus-node-exporter"
QUERY = "action=metrics&format=prometheus"

# The families the exposition is to carry under node_exporter's names; one each is enough to show
# that a source is there.
FAMILIES = [
    "node_cpu_seconds_total", "node_memory_MemTotal_bytes", "node_memory_HugePages_Total", "node_load1",
    "node_boot_time_seconds", "node_context_switches_total", "node_intr_total", "node_forks_total",
    "node_procs_running", "node_procs_blocked", "node_filesystem_avail_bytes", "node_filesystem_device_error",
    "node_disk_read_bytes_total", "node_disk_io_time_seconds_total", "node_network_receive_bytes_total",
    "node_network_transmit_errs_total", "node_pressure_cpu_waiting_seconds_total", "node_vmstat_pgfault",
    "node_filefd_allocated", "node_nf_conntrack_entries", "node_time_seconds", "node_uname_info", "node_os_info",
    "node_netstat_Tcp_CurrEstab", "node_sockstat_TCP_inuse", "node_softnet_processed_total",
    "node_entropy_available_bits", "node_udp_queues", "node_arp_entries", "node_network_speed_bytes",
    "node_network_receive_nohandler_total", "node_timex_offset_seconds", "node_nf_conntrack_stat_found",
    "node_time_clocksource_current_info", "node_selinux_enabled", "node_os_version",
    "node_scrape_collector_success",
]


def installed():
    out = subprocess.run(["dpkg-query", "-W", "-f=${Status}", PACKAGE], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout.decode()
    return "install ok installed" in out


def install():
    """Installs the package from Debian with its service held back, as scripts/install.sh does."""
    if installed():
        return
    if os.geteuid() != 0:
        sys.exit(f"{PACKAGE} is not installed; run this once as root to install it")
    print(f"installing {PACKAGE} ...", file=sys.stderr)
    held = False
    if not os.path.exists("/usr/sbin/policy-rc.d"):
        with open("/usr/sbin/policy-rc.d", "w") as f:
            f.write("#!/bin/sh\nexit 101\n")
        os.chmod("/usr/sbin/policy-rc.d", 0o755)
        held = True
    try:
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", PACKAGE], env=env,
                       check=True, stdout=subprocess.DEVNULL)
    finally:
        if held:
            os.remove("/usr/sbin/policy-rc.d")


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return -1


class Exporter:
    """node_exporter on a free loopback port, in a process group of its own."""

    def __init__(self):
        self.port = measure.free_port()
        self.url = f"http://127.0.0.1:{self.port}/metrics"
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([EXPORTER, f"--web.listen-address=127.0.0.1:{self.port}"],
                                     stdout=self.log, stderr=self.log, env=measure.base_env(),
                                     start_new_session=True)
        deadline = time.monotonic() + 30
        while True:
            try:
                self.scrape()
                return
            except OSError:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    self.stop()
                    raise RuntimeError("node_exporter did not start")
                time.sleep(0.1)

    def scrape(self):
        with urllib.request.urlopen(self.url, timeout=30) as r:
            return r.read()

    def measure(self, rounds):
        """Latencies (ms) of `rounds` scrapes, CPU ms per scrape, resident and peak KiB."""
        wall = []
        ticks = measure.cpu_ticks(self.proc.pid)[0]
        for _ in range(rounds):
            start = time.monotonic_ns()
            self.scrape()
            wall.append((time.monotonic_ns() - start) / 1e6)
        cpu_ms = (measure.cpu_ticks(self.proc.pid)[0] - ticks) * 1000 / os.sysconf("SC_CLK_TCK") / rounds
        return wall, cpu_ms, status_kb(self.proc.pid, "VmRSS"), status_kb(self.proc.pid, "VmHWM")

    def stop(self):
        measure.stop_group(self.proc)
        self.log.close()


def families(text):
    return {line.split()[2] for line in text.decode(errors="replace").splitlines() if line.startswith("# TYPE ")}


def ours(tools, rounds):
    kind = measure.Kind("prom", [tools.plugin], {"QUERY_STRING": QUERY})
    kind.run(tools, rounds)
    kind.run_traced(tools, min(rounds, 5))
    return kind.wall_ms, kind.median_cpu(), 0, kind.peak_rss()


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", required=True, help="the release build directory (bench/run.sh builds build/bench)")
    ap.add_argument("--rounds", type=int, default=50, help="scrapes of each program per process count")
    ap.add_argument("--fill", type=int, default=4000, help="process count of the filled rows (0: none)")
    ap.add_argument("--out", help="markdown file to append the table to")
    args = ap.parse_args()
    tools = measure.Tools(os.path.abspath(args.build), os.path.dirname(os.path.abspath(__file__)))
    install()

    def stop(signum, _frame):
        raise SystemExit(128 + signum)
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, stop)

    exporter, filler = None, measure.Filler(tools)
    rows = []
    try:
        exporter = Exporter()
        theirs_text = exporter.scrape()
        our_text = subprocess.run([tools.plugin], env=dict(measure.base_env(), QUERY_STRING=QUERY),
                                  stdout=subprocess.PIPE, check=True).stdout
        theirs_families, our_families = families(theirs_text), families(our_text)
        counts = [("own", None)] + ([("filled", args.fill)] if args.fill else [])
        for label, target in counts:
            if target:
                filler.fill_to(target)
            n = measure.process_count()
            for _ in range(3):  # warm both up
                exporter.scrape()
            print(f"{label}: {n} processes, {args.rounds} scrapes each ...", file=sys.stderr)
            theirs = exporter.measure(args.rounds)
            mine = ours(tools, args.rounds)
            rows.append((n, theirs, mine))
    finally:
        filler.kill()
        if exporter:
            exporter.stop()

    lines = [
        f"### Default scrape against node_exporter ({time.strftime('%Y-%m-%d')}, {os.cpu_count()} CPUs, "
        f"{args.rounds} scrapes)",
        "",
        "| processes | program | median latency ms | CPU ms per scrape | ratio of CPU | resident between scrapes KiB | peak KiB |",
        "|---:|---|---:|---:|---:|---:|---:|",
    ]
    for n, theirs, mine in rows:
        for name, (wall, cpu, rss, hwm) in (("node_exporter", theirs), ("plugin_ravlen", mine)):
            ratio = cpu / theirs[1] if theirs[1] else float("nan")
            lines.append(f"| {n} | {name} | {statistics.median(wall):.2f} | {cpu:.2f} | {ratio:.2f} | {rss} | {hwm} |")
    # A family that node_exporter does not give on this machine either (conntrack without its
    # module, pressure on an old kernel) is not counted against us.
    here = [f for f in FAMILIES if f in theirs_families]
    missing = [f for f in here if f not in our_families]
    lines += [
        "",
        f"Families: node_exporter {len(theirs_families)}, plugin_ravlen {len(our_families)}; of the "
        f"{len(here)} node families to carry that node_exporter gives here, plugin_ravlen has {len(here) - len(missing)}"
        + (f" (missing: {', '.join(missing)})" if missing else "") + ".",
        "node_exporter's CPU time is counted in clock ticks over all the rounds; it includes its own "
        "background work between scrapes.",
        "",
    ]
    text = "\n".join(lines)
    print(text)
    if args.out:
        with open(args.out, "a") as f:
            f.write("\n" + text)


if __name__ == "__main__":
    main()
