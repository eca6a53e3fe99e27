#!/usr/bin/env python3
"""The metrics document of the Windows build, from the real counters of the machine it runs on
(under Wine here): every figure Windows has, in the units and meaning of the Linux document, and
the order of the process rows. With --helpers, two helpers spinning at about 100 % and 50 % of a
CPU: over a run of requests, the mean CPU the document gives each must be within 20 % of what
Linux's /proc/<pid>/stat counted for that process over the same requests, the spinner must head
sort=cpu, and each core's mean within 10 points of what /proc/stat counted for it, Linux's counts
taken over each request's window, which the check sees from outside as the program's 80 ms
sleep. Every run must
exit with 0 and write nothing on standard error."""
import argparse
import json
import os
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from ravlen_tests import JSON_HEADER, VERSION, Cases, Runner, body_of  # noqa: E402

# Members whose exact text this build fixes, as they stand in the document.
FIXED_TEXT = [
    b'{"ok":true,"action":"metrics","plugin":"plugin_ravlen","version":"' + VERSION.encode() +
    b'","platform":"windows","host":"',
    b',"load":{"available":false,"load1":0.00,"load5":0.00,"load15":0.00},"proc_count":',
]
ROW = re.compile(rb'\{"pid":(-?\d+),"name":"(?:[^"\\]|\\.)*","cpu":([0-9.]+),"rss_kb":(-?\d+),"state":"(.)"\}')
HELPERS = ("spin.exe", "half_cpu.exe")
REQUESTS = 10


def fetch(runner, query):
    body = body_of(runner.answer(env={"QUERY_STRING": query}), JSON_HEADER)
    assert body.endswith(b"\n") and body.count(b"\n") == 1, f"not one line: {body[:200]!r}"
    return body, json.loads(body.decode("utf-8", "replace"))


def linux_cpus():
    """Per CPU of /proc/stat: (busy, all) in ticks; busy is all less idle and iowait."""
    with open("/proc/stat") as f:
        out = {}
        for m in re.finditer(r"^cpu(\d+) (.*)$", f.read(), re.M):
            v = [int(x) for x in m.group(2).split()[:8]]
            out[int(m.group(1))] = (sum(v) - v[3] - v[4], sum(v))
        return out


def linux_process_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def check_document(body, doc, sort, top):
    for piece in FIXED_TEXT:
        assert piece in body, f"missing {piece!r} in {body[:400]!r}"
    assert doc["ok"] is True and doc["platform"] == "windows", doc
    assert doc["host"] != "", "no host name"
    assert doc["cpu_model"].strip() == doc["cpu_model"] != "", f"processor model {doc['cpu_model']!r}"
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", doc["utc"]), doc["utc"]
    assert 0.0 <= doc["cpu_pct"] <= 100.0, doc["cpu_pct"]
    cpus = sorted(linux_cpus())
    assert doc["ncores"] == len(cpus) and [c["core"] for c in doc["cores"]] == cpus, (doc["cores"], cpus)
    assert all(0.0 <= c["pct"] <= 100.0 for c in doc["cores"]), doc["cores"]
    mem, swap = doc["mem"], doc["swap"]
    assert mem["total_kb"] > 0 and mem["used_kb"] > 0 and mem["free_kb"] > 0, mem
    assert mem["used_kb"] + mem["free_kb"] == mem["total_kb"], mem
    assert 0 <= mem["cached_kb"] <= mem["total_kb"], mem
    assert 0.0 < mem["pct"] <= 100.0, mem
    # Swap is the page files, never the commit charge: the commit limit holds all of physical
    # memory, so a "swap" at least as large as the memory would be the old figure.
    assert 0 <= swap["used_kb"] <= swap["total_kb"] < mem["total_kb"], swap
    assert doc["uptime_sec"] > 0, doc["uptime_sec"]
    assert doc["sort"] == sort, doc["sort"]

    rows = ROW.findall(body)
    assert len(rows) == len(doc["processes"]) == doc["top"], "process rows do not parse"
    assert doc["proc_count"] > 0, "no processes"
    assert doc["top"] == min(doc["proc_count"], top), (doc["top"], doc["proc_count"], top)
    assert all(p["pid"] != 0 for p in doc["processes"]), "the idle process is not a process"
    for pid, cpu, rss, state in rows:
        assert state in b"RST", f"row {pid}: state {state!r}"
        assert 0 <= float(cpu) <= 100.0 * doc["ncores"], f"row {pid}: cpu {cpu!r}"
    key = (lambda p: (p["rss_kb"], p["cpu"])) if sort == "mem" else (lambda p: (p["cpu"], p["rss_kb"]))
    keys = [key(p) for p in doc["processes"]]
    assert keys == sorted(keys, reverse=True), f"rows not in {sort} order: {keys}"
    # Disks are not read on Windows: absent, never empty or zero. Volumes and interfaces, once read,
    # come with their figures.
    assert "disks" not in doc, doc.get("disks")
    for m in doc.get("mounts", []):
        assert re.fullmatch(r"[A-Z]:\\", m["mountpoint"]) and (m.get("error") is True or
                                                               m["used_bytes"] <= m["size_bytes"]), m
    for n in doc.get("nets", []):
        assert n["name"] and n["rx_bytes"] >= 0 and n["tx_bytes"] >= 0, n
    assert ("mounts" in doc or "nets" in doc) <= ("uptime_ms" in doc), "counters without their stamp"


class Helpers:
    """The two helpers, under the same launcher as the program, killed on leaving."""

    def __init__(self, launcher, folder):
        self.procs = [subprocess.Popen(launcher + [os.path.join(folder, name), "90"], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for name in HELPERS]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.kill()
            p.wait()


def schedstat_ns(pid):
    """The run time the kernel counted for the process's main thread, in nanoseconds."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def watched_request(runner, query, helpers):
    """One request, with the program's main thread watched from here: its CPU window is the one
    stretch of at least 70 ms in which it sleeps once it runs as plugin_ravlen.exe (Wine's start
    has stretches of its own under the launcher's name). Returns the answer and, for that stretch,
    what Linux counted: each helper's run time in ns, each CPU's (busy, all) ticks, and its
    length in seconds; None for the stretch when it was not seen."""
    cmd, env = runner._command((), {"QUERY_STRING": query})
    proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    samples = []  # (time, asleep as the program, helpers' run time, per-CPU counts)
    out = []
    reader = threading.Thread(target=lambda: out.append(proc.communicate(timeout=60)))
    reader.start()
    while reader.is_alive():
        try:
            with open(f"/proc/{proc.pid}/task/{proc.pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(f"/proc/{proc.pid}/comm") as f:
                ours = f.read().startswith("plugin_ravlen")
            samples.append((time.monotonic(), state == "S" and ours, [schedstat_ns(p.pid) for p in helpers.procs],
                            linux_cpus()))
        except (OSError, ValueError, IndexError):
            pass  # the program ended between two reads
        time.sleep(0.001)
    reader.join()
    stdout, stderr = out[0]
    assert proc.returncode == 0 and stderr == b"", f"exit status {proc.returncode}, standard error {stderr[:300]!r}"
    window = None
    start = None
    for i, (t, asleep, _, _) in enumerate(samples):
        if asleep and start is None:
            start = i
        elif not asleep and start is not None:
            if t - samples[start][0] >= 0.07:
                window = (samples[start], samples[i])
            start = None
    if window is None:
        return stdout, None
    (t0, _, run0, cpus0), (t1, _, run1, cpus1) = window
    cores = {c: (cpus1[c][0] - cpus0[c][0], cpus1[c][1] - cpus0[c][1]) for c in cpus1 if c in cpus0}
    return stdout, ([b - a for a, b in zip(run0, run1)], cores, t1 - t0)


def follows_the_real_use(runner, launcher, folder):
    """The document's figures against what Linux counted over the same windows, watched from here:
    each helper's mean share within 20 % of Linux's, the spinner heading sort=cpu, each core's mean
    within 10 points. A request whose window was not seen (the watcher starved of CPU) is not
    compared; at least REQUESTS windows must be seen, of at most twice as many requests."""
    with Helpers(launcher, folder) as helpers:
        deadline = time.time() + 30
        while True:
            _, doc = fetch(runner, "action=metrics&sort=cpu&top=4096")
            names = [p["name"] for p in doc["processes"]]
            if all(names.count(h) == 1 for h in HELPERS):
                break
            assert time.time() < deadline, f"helpers not listed: {sorted(names)}"
            time.sleep(0.2)
        shares = {h: [] for h in HELPERS}
        linux = {h: [] for h in HELPERS}
        cores, linux_cores = {}, {}
        first = []
        for _ in range(2 * REQUESTS):
            if len(first) == REQUESTS:
                break
            out, seen = watched_request(runner, "action=metrics&sort=cpu&top=4096", helpers)
            body = body_of(out, JSON_HEADER)
            doc = json.loads(body.decode("utf-8", "replace"))
            check_document(body, doc, "cpu", 4096)
            if seen is None:
                continue
            run_ns, counted, seconds = seen
            for i, h in enumerate(HELPERS):
                shares[h].append(next(p["cpu"] for p in doc["processes"] if p["name"] == h))
                linux[h].append(run_ns[i] / 1e9 / seconds * 100)
            for c in doc["cores"]:
                cores.setdefault(c["core"], []).append(c["pct"])
                busy, total = counted.get(c["core"], (0, 0))
                linux_cores.setdefault(c["core"], [0, 0])
                linux_cores[c["core"]][0] += busy
                linux_cores[c["core"]][1] += total
            first.append(doc["processes"][0]["name"])
        assert len(first) == REQUESTS, f"the window was seen in {len(first)} of {2 * REQUESTS} requests"
        for h in HELPERS:
            mean, counted = sum(shares[h]) / REQUESTS, sum(linux[h]) / REQUESTS
            print(f"     {h}: mean {mean:.1f} % over {REQUESTS} windows ({shares[h]}), "
                  f"Linux counted {counted:.1f} % ({[round(x, 1) for x in linux[h]]})")
            assert abs(mean - counted) <= 0.2 * counted, f"{h}: {mean:.1f} %, Linux {counted:.1f} %"
        print(f"     first by CPU: {first}")
        assert first.count("spin.exe") > REQUESTS // 2, f"the spinner did not head sort=cpu: {first}"
        for c in sorted(cores):
            mean = sum(cores[c]) / len(cores[c])
            busy, total = linux_cores[c]
            counted = 100.0 * busy / total if total else 0.0
            print(f"     core {c}: mean {mean:.1f} %, Linux counted {counted:.1f} % over the same windows")
            assert abs(mean - counted) <= 10, f"core {c}: {mean:.1f} %, Linux {counted:.1f} %"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--launcher", default="")
    ap.add_argument("--helpers", help="the folder of spin.exe and half_cpu.exe")
    a = ap.parse_args()
    runner = Runner(a.binary, a.launcher.split())

    def check_query(query, sort, top):
        body, doc = fetch(runner, query)
        check_document(body, doc, sort, top)
        if top == 4096:
            names = {p["name"].lower() for p in doc["processes"]}
            assert "services.exe" in names, f"services.exe not among {sorted(names)}"
            own = [p for p in doc["processes"] if p["name"].lower() == "plugin_ravlen.exe"]
            assert own and all(p["rss_kb"] > 0 for p in own), f"own working set not read: {own}"

    results = Cases()
    for query, sort, top in (("action=metrics&sort=mem&top=4096", "mem", 4096),
                             ("format=json&top=4096", "cpu", 4096),
                             ("action=metrics", "cpu", 25),
                             ("action=metrics&sort=mem&top=3", "mem", 3)):
        results.check(query, check_query, query, sort, top)
    if a.helpers:
        results.check("the helpers' CPU and the cores follow what Linux counted", follows_the_real_use, runner,
                      a.launcher.split(), a.helpers)
    results.exit()


if __name__ == "__main__":
    main()
