#!/usr/bin/env python3
"""CPU time of a default scrape (action=metrics&format=prometheus) through lighttpd, beside
Debian's prometheus-node-exporter and beside a floor program that reads exactly the files the
scrape opens and answers nothing (floor_scrape_files: the files as strace saw the scrape open
them).

The plugin and the floor run as CGI programs of one lighttpd on a free loopback port; the CPU of a
scrape is the growth of lighttpd's own time and its reaped children's (utime, stime, cutime,
cstime of /proc/<pid>/stat) over the rounds, divided by them. node_exporter's is the growth of
its own time. The three are scraped in interleaved rounds, so that drift on a shared machine
spreads over all alike; each figure is the median of its rounds' per-scrape means.

With --crowded N it runs itself again in a private mount and network namespace (root only) with
N tmpfs mounts and N interfaces (veth pairs), and lighttpd and node_exporter started there.
With --fill N the process table is first filled to N processes with idle children of the bench
build (bench/idle_child, beside the floor program), killed at the end.
Figures, not a test: it prints a markdown table (and appends it to --out)."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

EXPORTER = "/usr/bin/prometheus-node-exporter"
QUERY = "action=metrics&format=prometheus"
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import measure  # noqa: E402  (the idle filler, the process count, ports, ticks and stopping)


def fetch(url):
    with urllib.request.urlopen(url, timeout=30) as r:
        return r.read()


def wait_answer(url, proc, name):
    deadline = time.monotonic() + 30
    while True:
        try:
            return fetch(url)
        except OSError:
            if proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"{name} did not answer")
            time.sleep(0.05)


def traced(plugin, state):
    """Runs one default scrape under strace (children included); returns the trace's path."""
    trace = os.path.join(state, "strace.txt")
    subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat,open", "-e", "signal=none", "-o", trace, plugin],
                   env={"QUERY_STRING": QUERY, "PATH": "/usr/bin:/bin"}, stdout=subprocess.DEVNULL, check=True)
    return trace


def resolve(trace):
    """The regular files the trace opened, with paths relative to a directory handle ("stat"
    under /proc, "mtu" under an interface) resolved through the handle they name."""
    fds = {}
    out = []
    with open(trace) as f:
        for line in f:
            if '"' not in line or "= -1" in line:
                continue
            call = line.split(None, 1)[1]
            path = call.split('"')[1]
            base = call.split("(", 1)[1].split(",", 1)[0].strip()
            result = call.rsplit("=", 1)[1].strip().split()[0]
            if path.startswith("/"):
                full = path
            elif base == "AT_FDCWD":
                full = os.path.join(os.getcwd(), path)
            else:
                full = os.path.join(fds.get(base, "?"), path)
            full = os.path.normpath(full)
            if result.isdigit():
                fds[result] = full
            if "O_DIRECTORY" not in call and "?" not in full:
                out.append(full)
    return out


def lighttpd_conf(state, port, plugin, floor, listfile):
    conf = os.path.join(state, "lighttpd.conf")
    with open(conf, "w") as f:
        f.write(f'''server.modules = ("mod_alias", "mod_setenv", "mod_cgi")
server.bind = "127.0.0.1"
server.port = {port}
server.document-root = "{state}"
server.errorlog = "{state}/error.log"
alias.url = ("/plugin_ravlen" => "{plugin}", "/floor" => "{floor}")
cgi.assign = ("" => "")
setenv.add-environment = ("FLOOR_LIST" => "{listfile}")
''')
    return conf


def crowd(n):
    """In this namespace: n tmpfs mounts under a fresh folder, n interfaces as veth pairs."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # /sys shows the namespace of whoever mounted it: this one's interfaces need a mount of its own.
    subprocess.run(["mount", "-t", "sysfs", "sysfs", "/sys"], check=True)
    base = tempfile.mkdtemp(prefix="ravlen-crowd-")
    crowd.base = base
    for i in range(n):
        d = os.path.join(base, f"m{i}")
        os.mkdir(d)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "none", d], check=True)
    for i in range(n // 2):
        subprocess.run(["ip", "link", "add", f"va{i}", "type", "veth", "peer", "name", f"vb{i}"], check=True)


def uncrowd(n):
    """Unmounts the mounts crowd() made and removes their folders (the namespace's interfaces go
    with it)."""
    base = getattr(crowd, "base", None)
    if not base:
        return
    for i in range(n):
        subprocess.run(["umount", os.path.join(base, f"m{i}")], stderr=subprocess.DEVNULL)
    shutil.rmtree(base, ignore_errors=True)


def measure_scrapes(args):
    state = tempfile.mkdtemp(prefix="ravlen-scrape-cpu-")
    files = resolve(traced(args.plugin, state))
    listfile = os.path.join(state, "files.txt")
    with open(listfile, "w") as f:
        f.write("\n".join(files) + "\n")
    lport, eport = measure.free_port(), measure.free_port()
    conf = lighttpd_conf(state, lport, os.path.abspath(args.plugin), os.path.abspath(args.floor), listfile)
    lighttpd = exporter = None
    try:
        lighttpd = subprocess.Popen(["lighttpd", "-D", "-f", conf], start_new_session=True,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        exporter = subprocess.Popen([EXPORTER, f"--web.listen-address=127.0.0.1:{eport}"], start_new_session=True,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    env={"PATH": "/usr/bin:/bin", "LANG": "C"})
        plugin_url = f"http://127.0.0.1:{lport}/plugin_ravlen?{QUERY}"
        floor_url = f"http://127.0.0.1:{lport}/floor"
        exporter_url = f"http://127.0.0.1:{eport}/metrics"
        body = wait_answer(plugin_url, lighttpd, "lighttpd")
        wait_answer(exporter_url, exporter, "node_exporter")
        series = sum(1 for line in body.split(b"\n") if line and not line.startswith(b"#"))
        hz = os.sysconf("SC_CLK_TCK")
        # CPU ms per scrape: of the CGI program alone, and with lighttpd's own share.
        per = {"plugin": [], "plugin_server": [], "floor": [], "floor_server": [], "exporter": []}
        for _ in range(3):  # warm up
            fetch(plugin_url), fetch(floor_url), fetch(exporter_url)
        for _ in range(args.rounds):
            for name, url, pid in (("plugin", plugin_url, lighttpd.pid), ("floor", floor_url, lighttpd.pid),
                                   ("exporter", exporter_url, exporter.pid)):
                own, children = measure.cpu_ticks(pid)
                for _ in range(args.scrapes):
                    fetch(url)
                own2, children2 = measure.cpu_ticks(pid)
                scale = 1000 / hz / args.scrapes
                if name == "exporter":
                    per[name].append((own2 - own) * scale)
                else:
                    per[name].append((children2 - children) * scale)
                    per[name + "_server"].append((children2 - children + own2 - own) * scale)
        mounts = sum(1 for _ in open("/proc/self/mountinfo"))
        interfaces = len(os.listdir("/sys/class/net"))
        processes = measure.process_count()
    finally:
        measure.stop_group(lighttpd)
        measure.stop_group(exporter)
        shutil.rmtree(state, ignore_errors=True)
    return {k: statistics.median(v) for k, v in per.items()}, len(files), series, mounts, interfaces, processes


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--plugin", required=True)
    ap.add_argument("--floor", required=True)
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--scrapes", type=int, default=20, help="scrapes per round of each")
    ap.add_argument("--crowded", type=int, default=0, help="mounts and interfaces to add in a private namespace")
    ap.add_argument("--fill", type=int, default=0, help="processes to fill the table to with idle children")
    ap.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--out")
    args = ap.parse_args()
    if args.crowded and not args.inside:
        cmd = ["unshare", "--mount", "--net", "--propagation", "private", sys.executable, os.path.abspath(__file__),
               "--inside"] + sys.argv[1:]
        sys.exit(subprocess.run(cmd).returncode)
    filler = measure.Filler(measure.Tools(os.path.dirname(os.path.dirname(os.path.abspath(args.floor))), HERE))
    try:
        if args.inside:
            crowd(args.crowded)
        if args.fill:
            filler.fill_to(args.fill)
        cpu, nfiles, series, mounts, interfaces, processes = measure_scrapes(args)
    finally:
        filler.kill()
        if args.inside:
            uncrowd(args.crowded)
    line = (f"| {processes} | {mounts} | {interfaces} | {nfiles} | {series} | {cpu['plugin']:.2f} ({cpu['plugin_server']:.2f}) | "
            f"{cpu['floor']:.2f} ({cpu['floor_server']:.2f}) | {cpu['exporter']:.2f} | "
            f"{cpu['plugin'] / cpu['exporter']:.2f} ({cpu['plugin_server'] / cpu['exporter']:.2f}) | "
            f"{cpu['plugin'] / cpu['floor']:.2f} ({cpu['plugin_server'] / cpu['floor_server']:.2f}) |")
    header = ("| processes | mounts | interfaces | files opened | series | plugin CPU ms (with lighttpd's) | floor CPU ms (with "
              "lighttpd's) | node_exporter CPU ms | plugin / node_exporter | plugin / floor |\n"
              "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    print(header)
    print(line)
    if args.out:
        with open(args.out, "a") as f:
            f.write(line + "\n")


if __name__ == "__main__":
    main()
