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

DISK_EXCLUDED = re.compile(r"^(ram|loop|fd|(h|s|v|xv)d[a-z]|nvme\d+n\d+p)\d+$")
# The lints the node exporter's own names fail too, kept for its dashboards: the kernel's
# camelCase keys (meminfo, the protocol counters, the socket figures) and the entropy in bits.
NODE_EXPORTER_NAMES = re.compile(r"(node_(memory|netstat|sockstat)_\w+ metric names should be written in 'snake_case' "
                                 r"not 'camelCase'|node_entropy_\w+_bits use base unit \"bytes\" instead of \"bits\")")
SAMPLE = re.compile(r'([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)",?')
LINUX_MODES = {"user", "nice", "system", "idle", "iowait", "irq", "softirq", "steal"}
# The Linux families every machine has, and those whose kernel source may be missing.
ALWAYS = ["node_cpu_seconds_total", "node_memory_MemTotal_bytes", "node_load1", "node_load5", "node_load15",
          "node_boot_time_seconds", "node_context_switches_total", "node_intr_total", "node_forks_total",
          "node_procs_running", "node_procs_blocked", "node_filesystem_size_bytes", "node_filesystem_free_bytes",
          "node_filesystem_avail_bytes", "node_filesystem_files", "node_filesystem_files_free",
          "node_filesystem_readonly", "node_filesystem_device_error", "node_vmstat_pgfault", "node_vmstat_pgmajfault",
          "node_vmstat_pgpgin", "node_vmstat_pgpgout", "node_vmstat_pswpin", "node_vmstat_pswpout",
          "node_vmstat_oom_kill", "node_filefd_allocated", "node_filefd_maximum", "node_time_seconds",
          "node_uname_info", "node_os_info", "node_scrape_collector_success", "node_scrape_collector_duration_seconds"]
WHERE_PRESENT = [("node_pressure_cpu_waiting_seconds_total", "/proc/pressure/cpu"),
                 ("node_pressure_memory_waiting_seconds_total", "/proc/pressure/memory"),
                 ("node_pressure_io_waiting_seconds_total", "/proc/pressure/io"),
                 ("node_nf_conntrack_entries", "/proc/sys/net/netfilter/nf_conntrack_count"),
                 ("node_nf_conntrack_entries_limit", "/proc/sys/net/netfilter/nf_conntrack_max")]
CR_NAME = "cr\rname"  # a process name (comm) of the checks' own


def unescape(value):
    return re.sub(r'\\(.)', lambda m: {"n": "\n"}.get(m.group(1), m.group(1)), value)


def parse(text):
    """{family: [(labels, value)]}, checking HELP and TYPE ahead of each family's samples. Lines
    end in a line feed alone: a carriage return is legal inside a label value (a process name)."""
    families, declared = {}, {}
    assert text.endswith("\n"), f"no line feed at the end: {text[-80:]!r}"
    for line in text[:-1].split("\n"):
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
        # Its only accepted complaints are the lints on names the node exporter's carry too; a parse
        # error or any other complaint fails.
        complaints = [line for line in p.stdout.decode(errors="replace").splitlines()
                      if not NODE_EXPORTER_NAMES.fullmatch(line)]
        assert p.returncode == 0 or (p.stdout and not complaints), f"promtool check metrics: {complaints}"
        return text, parse(text)

    def machine_families(self, fam, with_processes=False):
        if self.platform == "linux":
            self.linux_families(fam, with_processes)
        else:
            self.windows_families(fam)

    def linux_families(self, fam, with_processes):
        """The node's families under the node exporter's names, each whose source this machine has."""
        build = fam["ravlen_build_info"]
        assert build == [({"version": VERSION, "platform": "linux"}, 1)], build
        for family in ALWAYS:
            assert family in fam, f"{family} missing"
        for family, source in WHERE_PRESENT:
            assert (family in fam) == os.path.exists(source), f"{family} and {source}"
        with open("/proc/stat") as f:
            stat = f.read()
        cpu = fam["node_cpu_seconds_total"]
        assert all(v >= 0 for _, v in cpu), cpu
        assert len({labels["cpu"] for labels, _ in cpu}) == len(re.findall(r"^cpu\d+ ", stat, re.M)), cpu
        assert {labels["mode"] for labels, _ in cpu} <= LINUX_MODES
        boot = fam["node_boot_time_seconds"][0][1]
        assert boot == float(re.search(r"^btime (\d+)", stat, re.M).group(1)), boot
        with open("/proc/meminfo") as f:
            keys = [line.split(":")[0].replace("(", "_").replace(")", "") for line in f]
        memory = {name for name in fam if name.startswith("node_memory_")}
        assert len(memory) == len(keys), sorted(set(keys) - {m[12:].removesuffix("_bytes") for m in memory})
        total = fam["node_memory_MemTotal_bytes"][0][1]
        assert 0 < fam["node_memory_MemAvailable_bytes"][0][1] <= total
        root = [labels for labels, _ in fam["node_filesystem_size_bytes"] if labels["mountpoint"] == "/"]
        assert len(root) == 1 and set(root[0]) == {"device", "fstype", "mountpoint"}, root
        assert not any(labels["mountpoint"].startswith(("/proc", "/sys", "/dev"))
                       for labels, _ in fam["node_filesystem_readonly"])
        assert "lo" not in {labels["device"] for labels, _ in fam.get("node_network_receive_bytes_total", [])}
        assert fam["node_uname_info"][0][0]["sysname"] == "Linux"
        assert abs(fam["node_time_seconds"][0][1] - time.time()) < 60
        success = {labels["collector"]: v for labels, v in fam["node_scrape_collector_success"]}
        assert success and all(v == 1 for v in success.values()), success
        assert set(success) == {labels["collector"] for labels, _ in fam["node_scrape_collector_duration_seconds"]}
        # The process counts cost a walk over every process: only with top=N.
        assert ("ravlen_processes" in fam) == with_processes, "process counts only with top"
        if with_processes:
            assert all(len(labels["state"]) == 1 for labels, _ in fam["ravlen_processes"])

    def windows_families(self, fam):
        """The build's identity without a host label; the machine's figures are checked against
        the machine, and their types and labels against the Linux build's, in windows_exposition.py."""
        build = fam["ravlen_build_info"]
        assert build == [({"version": VERSION, "platform": "windows"}, 1)], build
        assert "ravlen_info" not in fam and "ravlen_processes" not in fam, sorted(fam)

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
        with big_sleeper() as self.sleeper, big_sleeper(name=CR_NAME) as self.cr_named:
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
        if self.platform == "linux":
            results.check("a process whose name holds a carriage return", lambda: self.carriage_return_name(
                self.fetch("action=metrics&format=prometheus&top=4096&sort=mem")[1]))
            results.check("with four file descriptors, each source that could not be read says so",
                          self.without_descriptors)

    def plain(self, fam):
        self.machine_families(fam)
        if self.platform == "linux":
            self.disks_and_network(fam)
        assert not any(name.startswith("ravlen_process_") for name in fam), "per-process series without top"

    def top(self, fam, n, by_mem):
        self.machine_families(fam, with_processes=True)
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

    def carriage_return_name(self, fam):
        """A process whose name holds a carriage return, as any process of the machine may: its
        series carry the name unchanged, and the answer still parses line by line."""
        names = {int(labels["pid"]): labels["name"] for labels, _ in fam["ravlen_process_resident_memory_bytes"]}
        assert names.get(self.cr_named.pid) == CR_NAME, f"{self.cr_named.pid}: {names.get(self.cr_named.pid)!r}"

    def disks_and_network(self, fam):
        """A disk family per whole device the kernel lists, a network family per interface but lo."""
        with open("/proc/diskstats") as f:
            whole = {line.split()[2] for line in f if not DISK_EXCLUDED.match(line.split()[2])}
        assert {labels["device"] for labels, _ in fam.get("node_disk_reads_completed_total", [])} == whole
        with open("/proc/net/dev") as f:
            nets = {line.split(":")[0].strip() for line in f if ":" in line} - {"lo"}
        assert {labels["device"] for labels, _ in fam.get("node_network_receive_bytes_total", [])} == nets

    def without_descriptors(self):
        """A server may start its CGI programs with few descriptors: the sources that could not be
        opened are failures in node_scrape_collector_success and their families are left out, in
        an answer that is whole and well-formed."""
        limited = Runner(self.runner.binary, ["prlimit", "--nofile=4", "--"])
        text = body_of(limited.answer(env={"QUERY_STRING": "action=metrics&format=prometheus"}),
                       EXPOSITION_HEADER).decode("utf-8")
        fam = parse(text)
        success = {labels["collector"]: v for labels, v in fam["node_scrape_collector_success"]}
        for collector, families in (("meminfo", "node_memory_"), ("cpu", "node_cpu_seconds_total"),
                                    ("loadavg", "node_load"), ("filesystem", "node_filesystem_")):
            assert success.get(collector) == 0, (collector, success)
            assert not any(name.startswith(families) for name in fam), (collector, sorted(fam))
        assert fam["ravlen_build_info"][0][1] == 1

    def counters_only_grow(self):
        cpu = "node_cpu_seconds_total"
        first = dict((tuple(sorted(l.items())), v) for l, v in self.fetch("action=metrics&format=prometheus")[1][cpu])
        second = self.fetch("action=metrics&format=prometheus")[1][cpu]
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
