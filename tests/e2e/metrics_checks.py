#!/usr/bin/env python3
"""End-to-end checks of the metrics action on Linux.

1. Each fixture proc tree, sampled by the fixture tool, gives a document that a strict JSON
   parser accepts (names with bytes that are not UTF-8 come out as U+FFFD).
2. The real program on this machine answers with this machine's own figures: host name, cores,
   memory and swap as /proc/meminfo and `free` show them, load averages, uptime, and the process
   table in the requested order and length."""
import argparse
import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from ravlen_tests import JSON_HEADER, Cases, Runner, big_sleeper, body_of  # noqa: E402


def strict_document(body):
    assert body.endswith(b"\n") and body.count(b"\n") == 1, f"not exactly one LF, at the end: {body[-80:]!r}"

    def no_constants(name):
        raise AssertionError(f"{name} is not JSON")
    return json.loads(body.decode("utf-8", errors="strict"), parse_constant=no_constants)


def fixture_document(tool, root, *args):
    return strict_document(Runner(tool).answer([root, *args]))


def metrics(binary, query):
    out = Runner(binary).answer(env={"QUERY_STRING": query})
    doc = strict_document(body_of(out, JSON_HEADER))
    assert doc["ok"] is True and doc["action"] == "metrics", doc
    return doc


def meminfo():
    values = {}
    with open("/proc/meminfo") as f:
        for line in f:
            key, _, rest = line.partition(":")
            values[key] = int(rest.split()[0])
    return values


def loadavg():
    with open("/proc/loadavg") as f:
        return [float(x) for x in f.read().split()[:3]]


def uptime():
    with open("/proc/uptime") as f:
        return float(f.read().split()[0])


def check_fixtures(tool, fixtures):
    for name in sorted(os.listdir(fixtures)):
        for args in ((), ("mem", "3")):
            doc = fixture_document(tool, os.path.join(fixtures, name), *args)
            assert doc["top"] == len(doc["processes"]), (name, doc)
            if doc["ok"]:
                assert doc["platform"] == "linux"
    odd = fixture_document(tool, os.path.join(fixtures, "odd_names"), "cpu", "4096")
    names = {p["pid"]: p["name"] for p in odd["processes"]}
    states = {p["pid"]: p["state"] for p in odd["processes"]}
    assert odd["host"] == "odd\ufffd-node", odd["host"]
    assert names[103] == "bad\ufffd\ufffdbytes", names[103]
    assert names[102] == "line\nfeed" and names[101] == "a) (b) S 1" and names[104] == 'quote"back\\slash', names
    assert states[105] == "?" and states[100] == "S", states
    broken = fixture_document(tool, os.path.join(fixtures, "broken"))
    assert broken["ok"] is True and broken["load"]["available"] is False and broken["host"] == "", broken


def ordered(rows, keys):
    tuples = [tuple(r[k] for k in keys) for r in rows]
    return all(a >= b for a, b in zip(tuples, tuples[1:]))


def check_machine(binary):
    with open("/proc/sys/kernel/hostname") as f:
        host = f.read().strip()
    with open("/proc/stat") as f:
        core_ids = [int(m.group(1)) for m in re.finditer(r"^cpu(\d+) ", f.read(), re.M)][:256]
    before_load, before_up = loadavg(), uptime()
    doc = metrics(binary, "action=metrics")
    after_load, after_up = loadavg(), uptime()
    mem = meminfo()

    assert doc["platform"] == "linux"
    assert doc["host"] == host, (doc["host"], host)
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", doc["utc"]), doc["utc"]
    assert doc["ncores"] == len(core_ids) == len(doc["cores"]), (doc["ncores"], core_ids)
    assert [c["core"] for c in doc["cores"]] == core_ids
    assert 0 <= doc["cpu_pct"] <= 100 and all(0 <= c["pct"] <= 100 for c in doc["cores"]), doc["cores"]
    with open("/proc/cpuinfo") as f:
        model = re.search(r"^model name\s*:\s*(.*?)\s*$", f.read(), re.M)
    if model:
        assert doc["cpu_model"] == model.group(1)[:127], doc["cpu_model"]

    m, total = doc["mem"], mem["MemTotal"]
    slack = total * 0.02
    assert m["total_kb"] == total, (m, total)
    assert abs(m["free_kb"] - mem.get("MemAvailable", mem["MemFree"])) <= slack, (m, mem)
    assert m["used_kb"] == m["total_kb"] - m["free_kb"], m
    assert abs(m["cached_kb"] - (mem["Cached"] + mem.get("SReclaimable", 0))) <= slack, m
    assert abs(m["pct"] - m["used_kb"] * 100.0 / total) <= 0.051, m
    s = doc["swap"]
    assert s["total_kb"] == mem["SwapTotal"], s
    assert abs(s["used_kb"] - (mem["SwapTotal"] - mem["SwapFree"])) <= max(slack, 1), s
    free_out = subprocess.run(["free", "-k"], stdout=subprocess.PIPE, check=True, text=True).stdout
    free_mem = next(line.split() for line in free_out.splitlines() if line.startswith("Mem:"))
    free_swap = next(line.split() for line in free_out.splitlines() if line.startswith("Swap:"))
    assert int(free_mem[1]) == m["total_kb"] and abs(int(free_mem[6]) - m["free_kb"]) <= slack, (free_mem, m)
    assert int(free_swap[1]) == s["total_kb"], (free_swap, s)

    load = doc["load"]
    assert load["available"] is True
    for key, a, b in zip(("load1", "load5", "load15"), before_load, after_load):
        assert min(a, b) - 0.006 <= load[key] <= max(a, b) + 0.006, (key, load, before_load, after_load)
    assert round(before_up) - 1 <= doc["uptime_sec"] <= round(after_up) + 1, (doc["uptime_sec"], before_up)

    pids = [int(d) for d in os.listdir("/proc") if d.isdigit()]
    assert abs(doc["proc_count"] - len(pids)) <= max(20, len(pids) // 5), (doc["proc_count"], len(pids))
    assert doc["sort"] == "cpu" and doc["top"] == min(25, doc["proc_count"]) == len(doc["processes"]), doc["top"]
    # Two figures printed alike may differ in the record (0.04 and 0.0 both print 0.0), so the
    # memory tie-break does not show in the printed order.
    assert ordered(doc["processes"], ("cpu",))
    for p in doc["processes"]:
        assert p["pid"] > 0 and p["rss_kb"] >= 0 and p["cpu"] >= 0 and len(p["state"]) == 1, p


def net_dev():
    with open("/proc/net/dev") as f:
        rows = [line.split(":", 1) for line in f.read().splitlines()[2:]]
    return {name.strip(): (int(rest.split()[0]), int(rest.split()[8])) for name, rest in rows}


def diskstats():
    with open("/proc/diskstats") as f:
        rows = [line.split() for line in f]
    return {r[2]: (int(r[5]) * 512, int(r[9]) * 512) for r in rows}


def exposition_mounts(binary):
    out = Runner(binary).answer(env={"QUERY_STRING": "action=metrics&format=prometheus"}).decode()
    return set(re.findall(r'^node_filesystem_size_bytes\{[^}]*mountpoint="([^"]*)"', out, re.M))


def check_counters(binary):
    """Mounts, whole disks and interfaces as the machine's own df, /proc/diskstats and /proc/net/dev
    show them over the same interval; the mounts the exposition reports, no other."""
    up0, net0, disk0 = uptime(), net_dev(), diskstats()
    doc = metrics(binary, "action=metrics")
    up1, net1, disk1 = uptime(), net_dev(), diskstats()
    keys = list(doc)
    assert keys[keys.index("processes") + 1:] == ["uptime_ms", "mounts", "disks", "nets"], keys
    assert up0 * 1000 - 10 <= doc["uptime_ms"] <= up1 * 1000 + 10, (up0, doc["uptime_ms"], up1)

    assert {m["mountpoint"] for m in doc["mounts"]} == exposition_mounts(binary), doc["mounts"]
    df = subprocess.run(["df", "-B1", "--output=target,size,used,avail"] + [m["mountpoint"] for m in doc["mounts"]],
                        stdout=subprocess.PIPE, check=True, text=True).stdout.splitlines()[1:]
    df_rows = {r.rsplit(None, 3)[0]: [int(x) for x in r.rsplit(None, 3)[1:]] for r in df}
    for m in doc["mounts"]:
        size, used, avail = df_rows[m["mountpoint"]]
        slack = max(size // 100, 64 << 20)  # files come and go between the two readings
        assert m["size_bytes"] == size and abs(m["used_bytes"] - used) <= slack, (m, df_rows)
        assert abs(m["avail_bytes"] - avail) <= slack and m["fstype"], (m, df_rows)

    assert doc["disks"], "no whole disk on this machine"
    for d in doc["disks"]:
        (r0, w0), (r1, w1) = disk0[d["name"]], disk1[d["name"]]
        assert r0 <= d["read_bytes"] <= r1 and w0 <= d["written_bytes"] <= w1, (d, disk0[d["name"]], disk1[d["name"]])
    assert {n["name"] for n in doc["nets"]} == set(net1) - {"lo"}, (doc["nets"], net1)
    for n in doc["nets"]:
        (rx0, tx0), (rx1, tx1) = net0[n["name"]], net1[n["name"]]
        assert rx0 <= n["rx_bytes"] <= rx1 and tx0 <= n["tx_bytes"] <= tx1, (n, net0[n["name"]], net1[n["name"]])


def check_ranking_and_top(binary):
    by_mem = metrics(binary, "action=metrics&sort=mem&top=4096")
    assert by_mem["sort"] == "mem" and by_mem["top"] == min(4096, by_mem["proc_count"]) == len(by_mem["processes"])
    assert ordered(by_mem["processes"], ("rss_kb", "cpu"))
    for query, expected in (("top=3", 3), ("top=1", 1), ("top=4097", 25), ("top=0", 25), ("top=abc", 25),
                            ("top=7x", 7)):
        doc = metrics(binary, "format=json&" + query)
        assert doc["top"] == min(expected, doc["proc_count"]) == len(doc["processes"]), (query, doc["top"])
    assert metrics(binary, "action=metrics&sort=MEM")["sort"] == "cpu"


# The program's CPU window: it stamps each process's two clock readings at least this far apart.
WINDOW_S = 0.080
# The kernel reads a process's CPU clock by the scheduler clock of the CPU it runs on, and two
# CPUs' scheduler clocks may stand up to a kernel tick apart (3.8 ms seen here, at 250 Hz): a
# spinner's CPU time then grows faster than the monotonic clock over a short span. One user-space
# clock tick (10 ms) covers a kernel tick at any rate of 100 Hz or more, for the program's two
# readings and the check's two together.
CLOCK_SLACK_S = 0.010


def cpu_clock_ns(pid):
    """CPU time of process `pid`, all its threads and the slice now running, from its CPU-time
    clock (the process clock id of clock_getcpuclockid: CPUCLOCK_SCHED of the pid)."""
    return time.clock_gettime_ns(((~pid) << 3) | 2)


def busy_figure_bounds(used_ns, span_ns):
    """The range a one-thread process's CPU figure must lie in, given what it used over a span
    (one request, from before the program started to after it ended) that holds the window.
    The program stamps each of its two readings of the process's clock just before it takes it,
    the first stamp before the window opens and the second after it closes, at least WINDOW_S
    later; the figure is what the clock moved by between the readings over the time between the
    stamps.
    Upper: the clock moves by at most what the process used over the span.
    Lower: one thread uses at most one CPU, so between the readings the clock lacks at most the
    span's time the process was off the CPU; and a stamp stands apart from its reading by at
    most the span's time outside the window (the program being held up in between)."""
    off = (span_ns - used_ns) / 1e9
    outside_window = span_ns / 1e9 - WINDOW_S
    upper = 100.0 * (used_ns / 1e9 + CLOCK_SLACK_S) / WINDOW_S
    lower = 100.0 * (1 - (off + outside_window + CLOCK_SLACK_S) / WINDOW_S)
    return max(0.0, lower), upper


def check_own_busy_and_idle_process(binary):
    """A child spinning with no sleep reads what it really used inside the window, and a child
    asleep reads exactly 0.0, in each of ten requests. The spinner's figure is judged against its
    own CPU clock read before the request and after it: on a busy machine it may get little of a
    CPU, and the bounds follow what it got (see busy_figure_bounds). The program's own row and
    the spinner's use CPU in the window, so they rank among the first 4096 however many idle
    processes the machine has; the sleeper holds memory for the same reason."""
    busy = subprocess.Popen([sys.executable, "-c", "import time\nend = time.time() + 30\nwhile time.time() < end: pass"])
    try:
        with big_sleeper() as idle:
            time.sleep(0.3)
            rounds = []
            for _ in range(10):
                start, used_before = time.monotonic_ns(), cpu_clock_ns(busy.pid)
                p = subprocess.Popen([binary], env={"QUERY_STRING": "action=metrics&top=4096"}, stdout=subprocess.PIPE)
                out, _ = p.communicate(timeout=60)
                used, span = cpu_clock_ns(busy.pid) - used_before, time.monotonic_ns() - start
                doc = strict_document(out[len(JSON_HEADER):])
                rows = {r["pid"]: r for r in doc["processes"]}
                assert rows[p.pid]["name"] == "plugin_ravlen" and rows[p.pid]["state"] == "R", rows.get(p.pid)
                assert rows[busy.pid]["rss_kb"] > 0, rows.get(busy.pid)
                assert rows[idle.pid]["cpu"] == 0.0 and rows[idle.pid]["state"] == "S", rows.get(idle.pid)
                assert rows[idle.pid]["rss_kb"] >= 64 << 10, rows.get(idle.pid)
                lower, upper = busy_figure_bounds(used, span)
                figure = rows[busy.pid]["cpu"]
                # The figure is printed to 0.1.
                rounds.append((figure, round(lower, 1), round(upper, 1), lower - 0.05 <= figure <= upper + 0.05))
            assert all(r[3] for r in rounds), f"(figure, lower, upper, within) of each request: {rounds}"
            print(f"     the spinner's figure and its bounds from its own CPU clock: {[r[:3] for r in rounds]}")
    finally:
        busy.kill()
        busy.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--fixture-tool", required=True)
    ap.add_argument("--fixtures", required=True)
    a = ap.parse_args()
    checks = [("fixture trees give strict JSON", lambda: check_fixtures(a.fixture_tool, a.fixtures)),
              ("this machine's figures", lambda: check_machine(a.binary)),
              ("sort and top", lambda: check_ranking_and_top(a.binary)),
              ("mounts, disks and interfaces", lambda: check_counters(a.binary)),
              ("own, busy and idle processes", lambda: check_own_busy_and_idle_process(a.binary))]
    results = Cases()
    for name, check in checks:
        results.check(name, check)
    results.exit()


if __name__ == "__main__":
    main()
