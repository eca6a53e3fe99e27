#!/usr/bin/env python3
"""The metrics document of the Windows build, from the real counters of the machine it runs on
(under Wine here): every figure Windows has, in the units and meaning of the Linux document, and
the order of the process rows. With --helpers, two helpers spinning at about 100 % and 50 % of a
CPU: over a run of requests, the mean CPU the document gives each must be within 20 % of what
Linux's /proc/<pid>/stat counted for that process over the same requests, the spinner must head
sort=cpu, and each core's mean within 10 points of what /proc/stat counted for it. Every run must
exit with 0 and write nothing on standard error."""
import argparse
import json
import os
import re
import resource
import subprocess
import sys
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


def follows_the_real_use(runner, launcher, folder):
    with Helpers(launcher, folder) as helpers:
        deadline = time.time() + 30
        while True:
            _, doc = fetch(runner, "action=metrics&sort=cpu&top=4096")
            names = [p["name"] for p in doc["processes"]]
            if all(names.count(h) == 1 for h in HELPERS):
                break
            assert time.time() < deadline, f"helpers not listed: {sorted(names)}"
            time.sleep(0.2)
        tick = os.sysconf("SC_CLK_TCK")
        shares = {h: [] for h in HELPERS}
        linux_ticks = {h: 0 for h in HELPERS}
        cores = {c: [] for c in linux_cpus()}
        linux_core = {c: [0, 0] for c in linux_cpus()}
        wall = 0.0
        probe = 0.0  # CPU seconds of the program's own runs, which the window leaves out
        first = []
        for _ in range(REQUESTS):
            cpus_before = linux_cpus()
            ticks_before = [linux_process_ticks(p.pid) for p in helpers.procs]
            start, used = time.monotonic(), resource.getrusage(resource.RUSAGE_CHILDREN)
            body, doc = fetch(runner, "action=metrics&sort=cpu&top=4096")
            wall += time.monotonic() - start
            done = resource.getrusage(resource.RUSAGE_CHILDREN)
            probe += done.ru_utime + done.ru_stime - used.ru_utime - used.ru_stime
            ticks_after = [linux_process_ticks(p.pid) for p in helpers.procs]
            cpus_after = linux_cpus()
            check_document(body, doc, "cpu", 4096)
            for i, h in enumerate(HELPERS):
                shares[h].append(next(p["cpu"] for p in doc["processes"] if p["name"] == h))
                linux_ticks[h] += ticks_after[i] - ticks_before[i]
            for c in cores:
                cores[c].append(next(x["pct"] for x in doc["cores"] if x["core"] == c))
                linux_core[c][0] += cpus_after[c][0] - cpus_before[c][0]
                linux_core[c][1] += cpus_after[c][1] - cpus_before[c][1]
            first.append(doc["processes"][0]["name"])
        # The window holds only the program's wait, while Linux counted over the whole runs, in
        # which the program itself took a CPU for `probe` seconds: at most that long it kept a
        # helper from one. So the helper's share in the windows lies between what Linux counted
        # over the runs and that over the runs less the program's own time.
        means = {h: sum(v) / len(v) for h, v in shares.items()}
        for h in HELPERS:
            low = linux_ticks[h] / tick / wall * 100
            high = linux_ticks[h] / tick / max(wall - probe, wall / 2) * 100
            print(f"     {h}: mean {means[h]:.1f} % over {REQUESTS} requests ({shares[h]}), "
                  f"Linux counted {low:.1f} % over the same {wall:.2f} s ({high:.1f} % without the program's own "
                  f"{probe:.2f} s)")
            assert 0.8 * low <= means[h] <= 1.2 * high, f"{h}: {means[h]:.1f} %, Linux {low:.1f} to {high:.1f} %"
        print(f"     first by CPU: {first}")
        assert means["spin.exe"] > means["half_cpu.exe"], means
        assert first.count("spin.exe") > REQUESTS // 2, f"the spinner did not head sort=cpu: {first}"
        # Linux counted the program's own run too (starting, reading, ending), on whichever core
        # it ran; the window holds only its wait: each core's figure may lie up to that much
        # below Linux's count.
        for c in sorted(cores):
            mean = sum(cores[c]) / len(cores[c])
            busy, total = linux_core[c]
            high = 100.0 * busy / total if total else 0.0
            low = max(0.0, 100.0 * (busy - probe * tick) / total) if total else 0.0
            print(f"     core {c}: mean {mean:.1f} %, Linux counted {high:.1f} % "
                  f"({low:.1f} % without the program's own {probe:.2f} s)")
            assert low - 10 <= mean <= high + 10, f"core {c}: {mean:.1f} %, Linux {low:.1f} to {high:.1f} %"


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
