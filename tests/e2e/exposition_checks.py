#!/usr/bin/env python3
"""The metrics action in the Prometheus text format, from the real counters of the machine the
program runs on (Linux, or Windows under Wine with --launcher): every answer passes
`promtool check metrics`, holds the families its platform measures and none that it does not,
and its per-process series are the largest processes in order."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from ravlen_tests import EXPOSITION_HEADER, VERSION, Cases, Runner, big_sleeper, body_of  # noqa: E402

SAMPLE = re.compile(r'([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)",?')
CAMEL_CASE = re.compile(r"node_memory_\w+ metric names should be written in 'snake_case' not 'camelCase'")
LINUX_MODES = {"user", "nice", "system", "idle", "iowait", "irq", "softirq", "steal"}


def unescape(value):
    return re.sub(r'\\(.)', lambda m: {"n": "\n"}.get(m.group(1), m.group(1)), value)


def parse(text):
    """{family: [(labels, value)]}, checking HELP and TYPE ahead of each family's samples."""
    families, declared = {}, {}
    for line in text.splitlines():
        if line.startswith("# HELP ") or line.startswith("# TYPE "):
            parts = line.split(" ", 3)
            declared.setdefault(parts[2], set()).add(parts[1])
            continue
        m = SAMPLE.fullmatch(line)
        assert m, f"not a sample line: {line!r}"
        name, labels, value = m.groups()
        assert declared.get(name) == {"HELP", "TYPE"}, f"{name} without HELP and TYPE before it"
        pairs = LABEL.findall(labels or "")
        assert "".join(f'{k}="{v}",' for k, v in pairs).rstrip(",") == (labels or ""), f"labels: {labels!r}"
        families.setdefault(name, []).append(({k: unescape(v) for k, v in pairs}, float(value)))
    assert set(declared) == set(families), f"families without samples: {set(declared) - set(families)}"
    return families


class Checks:
    def __init__(self, runner, platform, promtool):
        self.runner, self.platform, self.promtool = runner, platform, promtool

    def fetch(self, query):
        text = body_of(self.runner.answer(env={"QUERY_STRING": query}), EXPOSITION_HEADER).decode("utf-8")
        p = subprocess.run([self.promtool, "check", "metrics"], input=text.encode(), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        # The only lint allowed: the memory families' camelCase, the names their users know.
        problems = [line for line in p.stdout.decode(errors="replace").splitlines() if not CAMEL_CASE.fullmatch(line)]
        assert p.returncode in (0, 3) and not problems, f"promtool check metrics: {problems}"
        return text, parse(text)

    def machine_families(self, fam):
        info = fam["ravlen_info"]
        assert len(info) == 1 and info[0][1] == 1, info
        ident = info[0][0]
        assert ident["version"] == VERSION and ident["platform"] == self.platform, ident
        assert ident.get("host"), "no host name"
        if self.platform == "windows":
            # Windows' machine families are checked against the machine in windows_exposition.py.
            return
        cpu = fam["ravlen_cpu_seconds_total"]
        assert all(v >= 0 for _, v in cpu), cpu
        total = fam["ravlen_memory_total_bytes"][0][1]
        available = fam["ravlen_memory_available_bytes"][0][1]
        assert 0 < available <= total, (available, total)
        boot = fam["ravlen_boot_time_seconds"][0][1]
        assert 946684800 < boot < time.time(), boot
        assert sum(v for _, v in fam["ravlen_processes"]) > 0
        if self.platform == "linux":
            cpus = {labels["cpu"] for labels, _ in cpu}
            with open("/proc/stat") as f:
                stat = f.read()
            assert len(cpus) == len(re.findall(r"^cpu\d+ ", stat, re.M)), cpus
            assert {labels["mode"] for labels, _ in cpu} <= LINUX_MODES
            assert boot == float(re.search(r"^btime (\d+)", stat, re.M).group(1)), boot
            for name in ("ravlen_memory_cached_bytes", "ravlen_load1", "ravlen_load5", "ravlen_load15"):
                assert name in fam, name
            assert all(len(labels["state"]) == 1 for labels, _ in fam["ravlen_processes"])
            assert ident.get("cpu_model"), "no CPU model"

    def process_families(self, fam, top, by_mem):
        cpu = fam["ravlen_process_cpu_seconds_total"]
        resident = fam["ravlen_process_resident_memory_bytes"]
        assert 0 < len(resident) <= top and len(cpu) <= top, (len(cpu), len(resident))
        for labels, _ in cpu + resident:
            assert set(labels) == {"pid", "name"} and labels["pid"].isdigit(), labels
        ranked = resident if by_mem else cpu
        values = [v for _, v in ranked]
        assert values == sorted(values, reverse=True), f"not largest first: {values}"
        return cpu, resident

    def run(self, results):
        # On Linux a sleeping child holding 64 MiB, which a table of the 4096 largest holds
        # whatever the number of processes.
        if self.platform != "linux":
            self.sleeper = None
            return self.run_cases(results)
        with big_sleeper() as self.sleeper:
            return self.run_cases(results)

    def run_cases(self, results):
        cases = [
            ("action=metrics&format=prometheus", self.plain),
            ("action=metrics&format=prometheus&top=5&sort=mem", lambda f: self.top(f, 5, True)),
            ("action=metrics&format=prometheus&top=5", lambda f: self.top(f, 5, False)),
            ("action=metrics&format=prometheus&top=4096&sort=mem", self.own_process),
        ]
        for query, check in cases:
            results.check(query, lambda q, c: c(self.fetch(q)[1]), query, check)
        results.check("counters do not go back between two scrapes", self.counters_only_grow)

    def plain(self, fam):
        self.machine_families(fam)
        assert not any(name.startswith("ravlen_process_") for name in fam), "per-process series without top"

    def top(self, fam, n, by_mem):
        self.machine_families(fam)
        self.process_families(fam, n, by_mem)

    def own_process(self, fam):
        _, resident = self.process_families(fam, 4096, True)
        own = "plugin_ravlen" if self.platform == "linux" else "plugin_ravlen.exe"
        names = {labels["name"].lower() for labels, _ in resident}
        # The table holds the 4096 largest: the program itself, small, is sure to be among them
        # only where the node has no more processes than that.
        # Windows reports no process count: there, fewer rows than the table holds are the whole list.
        if "ravlen_processes" in fam:
            whole = sum(v for _, v in fam["ravlen_processes"]) <= 4096
        else:
            whole = len(resident) < 4096
        if whole:
            assert own in names, f"{own} not among {sorted(names)[:20]}"
        if self.platform == "windows":
            assert "services.exe" in names, sorted(names)
        else:
            by_pid = {int(labels["pid"]): v for labels, v in resident}
            assert by_pid.get(self.sleeper.pid, 0) >= 64 << 20, f"the 64 MiB sleeper: {by_pid.get(self.sleeper.pid)}"

    def counters_only_grow(self):
        family = "ravlen_cpu_seconds_total" if self.platform == "linux" else "node_cpu_seconds_total"
        first = dict((tuple(sorted(l.items())), v) for l, v in self.fetch("action=metrics&format=prometheus")[1][family])
        second = self.fetch("action=metrics&format=prometheus")[1][family]
        for labels, v in second:
            key = tuple(sorted(labels.items()))
            assert v >= first[key], (labels, first[key], v)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--platform", default="linux")
    ap.add_argument("--launcher", default="")
    a = ap.parse_args()
    promtool = shutil.which("promtool")
    if not promtool:
        print("promtool is not installed (Debian package prometheus; scripts/install.sh installs it)")
        sys.exit(1)
    results = Cases()
    Checks(Runner(a.binary, a.launcher.split()), a.platform, promtool).run(results)
    results.exit()


if __name__ == "__main__":
    main()
