#!/usr/bin/env python3
"""The Windows build's exposition from the real counters of the machine it runs on (under Wine
here): the Linux build's families where the meaning is the same, with the same types and labels;
none of the Linux families whose meaning Windows does not have; per-process and per-core
counters that follow the real use, measured on the Linux side over the same interval."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
sys.path.insert(0, HERE)
from ravlen_tests import EXPOSITION_HEADER, Cases, Runner, body_of  # noqa: E402
from exposition_checks import NODE_EXPORTER_NAMES, parse  # noqa: E402

QUERY = "action=metrics&format=prometheus&top=4096"
# The families every Windows answer holds, with their label names.
REQUIRED = {
    "ravlen_build_info": {"version", "platform"},
    "node_cpu_seconds_total": {"cpu", "mode"},
    "node_memory_MemTotal_bytes": set(),
    "node_memory_MemAvailable_bytes": set(),
    "ravlen_windows_commit_limit_bytes": set(),
    "ravlen_windows_commit_bytes": set(),
    "node_filesystem_size_bytes": {"device", "fstype", "mountpoint"},
    "node_filesystem_free_bytes": {"device", "fstype", "mountpoint"},
    "node_filesystem_avail_bytes": {"device", "fstype", "mountpoint"},
    "node_filesystem_readonly": {"device", "fstype", "mountpoint"},
    "node_filesystem_device_error": {"device", "fstype", "mountpoint"},
    "node_network_receive_bytes_total": {"device"},
    "node_network_transmit_bytes_total": {"device"},
    "node_boot_time_seconds": set(),
    "node_time_seconds": set(),
    "node_scrape_collector_success": {"collector"},
    "node_uname_info": {"domainname", "machine", "nodename", "release", "sysname", "version"},
    "node_os_info": {"build_id", "id", "id_like", "image_id", "image_version", "name", "pretty_name", "variant",
                     "variant_id", "version", "version_codename", "version_id"},
    "ravlen_process_cpu_seconds_total": {"pid", "name"},
    "ravlen_process_resident_memory_bytes": {"pid", "name"},
}
# Figures Windows does not have, the page file, which is not swap, and the 1.0.1 names.
ABSENT = re.compile(r"load|pressure|swap|Swap|ravlen_processes$|ravlen_cpu_|ravlen_memory_|ravlen_info|node_procs_")
HELPERS = ("spin.exe", "half_cpu.exe")


def proc_stat_cpus():
    with open("/proc/stat") as f:
        return re.findall(r"^cpu(\d+) ", f.read(), re.M)


def linux_core_seconds():
    """Per core, the seconds of /proc/stat's first eight columns (guest time is inside user)."""
    tick = os.sysconf("SC_CLK_TCK")
    with open("/proc/stat") as f:
        return {m.group(1): sum(int(c) for c in m.group(2).split()[:8]) / tick
                for m in re.finditer(r"^cpu(\d+) (.*)$", f.read(), re.M)}


def linux_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Checks:
    def __init__(self, runner, promtool, linux_runner, helpers, launcher):
        self.runner, self.promtool, self.linux_runner = runner, promtool, linux_runner
        self.helpers, self.launcher = helpers, launcher

    def scrape(self, runner=None, query=QUERY, with_help=False):
        out = (runner or self.runner).answer(env={"QUERY_STRING": query})
        text = body_of(out, EXPOSITION_HEADER).decode("utf-8")
        p = subprocess.run([self.promtool, "check", "metrics"], input=text.encode(), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        # The only lint allowed: the memory families' camelCase, which their Linux names carry too.
        problems = [line for line in p.stdout.decode(errors="replace").splitlines() if not NODE_EXPORTER_NAMES.fullmatch(line)]
        assert p.returncode in (0, 3) and not problems, f"promtool check metrics: {problems}"
        types = dict(re.findall(r"^# TYPE (\S+) (\S+)$", text, re.M))
        if with_help:
            return parse(text), types, dict(re.findall(r"^# HELP (\S+) (.*)$", text, re.M))
        return parse(text), types

    def families(self):
        fam, _ = self.scrape()
        for name, labels in REQUIRED.items():
            assert name in fam, f"{name} missing"
            for series_labels, _ in fam[name]:
                assert set(series_labels) == labels, (name, series_labels)
        for name in fam:
            assert not ABSENT.search(name), f"{name} is not a Windows figure"
        cpus = {labels["cpu"] for labels, _ in fam["node_cpu_seconds_total"]}
        assert cpus == set(proc_stat_cpus()), (cpus, proc_stat_cpus())
        assert {labels["mode"] for labels, _ in fam["node_cpu_seconds_total"]} == {"idle", "system", "user"}
        mounts = {labels["mountpoint"] for labels, _ in fam["node_filesystem_size_bytes"]}
        assert "C:\\" in mounts and all(re.fullmatch(r"[A-Z]:\\", m) for m in mounts), mounts
        for labels, v in fam["node_filesystem_avail_bytes"]:
            size = dict((l["mountpoint"], x) for l, x in fam["node_filesystem_size_bytes"])[labels["mountpoint"]]
            assert 0 <= v <= size and size > 0, (labels, v, size)
        total = fam["node_memory_MemTotal_bytes"][0][1]
        assert 0 < fam["node_memory_MemAvailable_bytes"][0][1] <= total
        assert fam["ravlen_windows_commit_bytes"][0][1] <= fam["ravlen_windows_commit_limit_bytes"][0][1]
        with open("/proc/net/dev") as f:
            interfaces = {line.split(":")[0].strip() for line in f.read().splitlines()[2:]} - {"lo"}
        assert {l["device"] for l, _ in fam["node_network_receive_bytes_total"]} == interfaces, interfaces
        collectors = {l["collector"]: v for l, v in fam["node_scrape_collector_success"]}
        assert collectors == {c: 1 for c in ("cpu", "meminfo", "filesystem", "netdev", "time", "uname", "os",
                                             "processes")}, collectors
        uname = fam["node_uname_info"][0][0]
        assert uname["sysname"] == "Windows" and uname["nodename"] and uname["machine"] == "x86_64", uname
        assert re.fullmatch(r"\d+\.\d+\.\d+", uname["release"]), uname
        os_info = fam["node_os_info"][0][0]
        assert os_info["id"] == "windows" and os_info["pretty_name"], os_info
        assert abs(fam["node_time_seconds"][0][1] - time.time()) < 5
        with open("/proc/stat") as f:
            btime = int(re.search(r"^btime (\d+)", f.read(), re.M).group(1))
        assert abs(fam["node_boot_time_seconds"][0][1] - btime) <= 2, (fam["node_boot_time_seconds"], btime)

    def same_as_linux(self):
        """The families of Windows are the Linux build's, one row each: every family Windows writes
        under a shared name the Linux build writes too on this machine, with the same type, help
        text and label names, and label values (modes) that Linux uses; only the commit figures
        have Windows' own names. So one dashboard query serves both."""
        win, win_types, win_help = self.scrape(with_help=True)
        lin, lin_types, lin_help = self.scrape(self.linux_runner, with_help=True)
        own = sorted(n for n in win if n.startswith("ravlen_windows_"))
        assert own == ["ravlen_windows_commit_bytes", "ravlen_windows_commit_limit_bytes"], own
        missing = sorted(n for n in win if n not in lin and n not in own)
        assert not missing, f"Windows families the Linux build does not write: {missing}"
        assert {n for n in REQUIRED if not n.startswith("ravlen_windows_")} <= set(lin), sorted(set(REQUIRED) - set(lin))
        for name in win:
            if name in own:
                continue
            assert win_types[name] == lin_types[name], (name, win_types[name], lin_types[name])
            assert win_help[name] == lin_help[name], (name, win_help[name], lin_help[name])
            win_labels = {frozenset(l) for l, _ in win[name]}
            lin_labels = {frozenset(l) for l, _ in lin[name]}
            assert win_labels == lin_labels, (name, win_labels, lin_labels)
        win_modes = {l["mode"] for l, _ in win["node_cpu_seconds_total"]}
        lin_modes = {l["mode"] for l, _ in lin["node_cpu_seconds_total"]}
        assert win_modes <= lin_modes, (win_modes, lin_modes)
        assert win["ravlen_build_info"][0][0] == dict(lin["ravlen_build_info"][0][0], platform="windows")

    def follows_the_real_use(self):
        procs = [subprocess.Popen(self.launcher + [os.path.join(self.helpers, name), "60"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for name in HELPERS]
        try:
            self._measure(procs)
        finally:
            for p in procs:
                p.kill()
                p.wait()

    def _reading(self, procs):
        cores_before = linux_core_seconds()
        fam, _ = self.scrape()
        cores_after = linux_core_seconds()
        # Read on the Linux side at once: the program read its figures just before it ended.
        linux = [linux_cpu_seconds(p.pid) for p in procs]
        return fam, linux, (cores_before, cores_after)

    def _measure(self, procs):
        deadline = time.time() + 20
        while True:
            fam, _, _ = self._reading(procs)
            names = [l["name"] for l, _ in fam["ravlen_process_cpu_seconds_total"]]
            if all(names.count(h) == 1 for h in HELPERS):
                break
            assert time.time() < deadline, f"helpers not listed: {sorted(names)}"
            time.sleep(0.2)
        first, linux1, window1 = self._reading(procs)
        time.sleep(1.5)
        second, linux2, window2 = self._reading(procs)
        interval = second["node_time_seconds"][0][1] - first["node_time_seconds"][0][1]
        assert interval >= 1, interval

        def by_process(fam):
            return {(l["pid"], l["name"]): v for l, v in fam["ravlen_process_cpu_seconds_total"]}

        a, b = by_process(first), by_process(second)
        for key in set(a) & set(b):
            assert b[key] >= a[key], f"{key} went back: {a[key]} then {b[key]}"
        for i, name in enumerate(HELPERS):
            grown = next(b[k] - a[k] for k in b if k[1] == name and k in a)
            linux_grown = linux2[i] - linux1[i]
            diff = abs(grown - linux_grown) / interval * 100
            print(f"     {name}: {grown:.2f} s against {linux_grown:.2f} s on Linux over {interval:.2f} s")
            assert diff <= 10, f"{name}: {grown:.3f} s, Linux {linux_grown:.3f} s over {interval:.3f} s"
        assert next(b[k] - a[k] for k in b if k[1] == "spin.exe" and k in a) > 0, "the spinning helper used no CPU"

        def per_core(fam):
            cores = {}
            for l, v in fam["node_cpu_seconds_total"]:
                cores[l["cpu"]] = cores.get(l["cpu"], 0) + v
            return cores

        c1, c2 = per_core(first), per_core(second)
        grown = {cpu: c2[cpu] - c1[cpu] for cpu in c1}
        print("     per core: " + ", ".join(f"cpu {c} {g:.2f} s" for c, g in sorted(grown.items())) +
              f" over {interval:.2f} s")
        # Wine gives a processor's times from /proc/stat (every column), whose total for a core
        # can fall behind the wall clock on a busy virtual machine (seen: 1.33 s over 1.56 s), so
        # the growth is held to what Linux counted for that core. Each scrape read the times at some moment while it ran
        # (under Wine a run takes a good part of a second on a loaded machine): the growth lies
        # between the count from the end of the first run to the start of the second and the
        # count from the start of the first to the end of the second; 10 % either side of that.
        for cpu, g in sorted(grown.items()):
            shortest = window2[0][cpu] - window1[1][cpu]
            longest = window2[1][cpu] - window1[0][cpu]
            print(f"     cpu {cpu}: Linux counted between {shortest:.2f} s and {longest:.2f} s")
            assert 0.9 * shortest <= g <= 1.1 * longest, \
                f"cpu {cpu}: {g:.3f} s, Linux counted between {shortest:.3f} s and {longest:.3f} s"

    def run(self, results):
        results.check("families, labels and promtool", self.families)
        results.check("the Linux build's families, types, help and labels", self.same_as_linux)
        results.check("per-process and per-core seconds follow the real use", self.follows_the_real_use)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--launcher", default="")
    ap.add_argument("--helpers", required=True, help="the folder of spin.exe and half_cpu.exe")
    ap.add_argument("--linux-binary", required=True, help="the Linux build, to compare families with")
    a = ap.parse_args()
    promtool = shutil.which("promtool")
    if not promtool:
        print("promtool is not installed (Debian package prometheus; scripts/install.sh installs it)")
        sys.exit(1)
    linux = Runner(a.linux_binary)
    results = Cases()
    Checks(Runner(a.binary, a.launcher.split()), promtool, linux, a.helpers, a.launcher.split()).run(results)
    results.exit()


if __name__ == "__main__":
    main()
