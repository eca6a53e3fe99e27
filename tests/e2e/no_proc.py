"""The exposition without a readable /proc: every collector whose source lies under it says it
failed (node_scrape_collector_success 0), and the figures read elsewhere (the clock, uname) are
there as usual. The fixture program with a proc root that does not exist, compared byte for byte;
the real program with three and with four free descriptors (prlimit: /proc itself, or every file
under it, cannot be opened) and, as root, in a chroot that holds nothing but the program.

usage: no_proc.py --binary PLUGIN --fixture-binary PLUGIN_FIXTURE
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from ravlen_tests import EXPOSITION_HEADER, VERSION, Cases, Runner, body_of  # noqa: E402

QUERY = {"GATEWAY_INTERFACE": "CGI/1.1", "QUERY_STRING": "action=metrics&format=prometheus&top=5"}
UNDER_PROC = ["cpu", "stat", "meminfo", "loadavg", "filesystem", "diskstats", "netdev", "pressure", "vmstat",
              "filefd", "conntrack"]
# The clock and uname(2) need no file; os-release lies outside /proc but needs a descriptor too.
ELSEWHERE = {"time": 1, "uname": 1, "os": 0}
# The collectors of one file each, in the order they are written, with their outcome on this
# machine: every one reads under the proc or the sys root but timex, which asks adjtimex(2). (The
# fixture program reads the clock's figures from a file of its tree, so there timex fails too.)
REGISTERED = {"arp": 0, "clocksource": 0, "conntrack_stat": 0, "entropy": 0, "netclass": 0, "netstat": 0,
              "selinux": 0, "sockstat": 0, "softnet": 0, "timex": 1, "udp_queues": 0}
FAMILIES = ["ravlen_build_info", "node_time_seconds", "node_uname_info", "node_scrape_collector_duration_seconds",
            "node_scrape_collector_success"]


def expected_fixture_body():
    collectors = UNDER_PROC + list(ELSEWHERE) + list(REGISTERED)
    lines = [
        "# HELP ravlen_build_info The plugin's version and the platform it was built for.",
        "# TYPE ravlen_build_info gauge",
        f'ravlen_build_info{{version="{VERSION}",platform="linux"}} 1',
        "# HELP node_time_seconds The node's clock, in seconds since 1970-01-01 UTC.",
        "# TYPE node_time_seconds gauge",
        "node_time_seconds 1700000123.5",
        "# HELP node_uname_info The kernel's names of the node from uname(2), as labels; the value is 1.",
        "# TYPE node_uname_info gauge",
        'node_uname_info{domainname="(none)",machine="x86_64",nodename="fixture-node",release="6.1.0-fixture",'
        'sysname="Linux",version="#1 SMP PREEMPT_DYNAMIC"} 1',
        "# HELP node_scrape_collector_duration_seconds Seconds spent reading each source in this scrape.",
        "# TYPE node_scrape_collector_duration_seconds gauge",
    ] + [f'node_scrape_collector_duration_seconds{{collector="{c}"}} 0' for c in collectors] + [
        "# HELP node_scrape_collector_success 1 when the source was read in this scrape, 0 when it failed.",
        "# TYPE node_scrape_collector_success gauge",
    ] + [f'node_scrape_collector_success{{collector="{c}"}} {ELSEWHERE.get(c, 0)}' for c in collectors]
    return ("\n".join(lines) + "\n").encode()


def answer(runner, env):
    r = runner.run((), env)
    assert r.status == 0, f"exit status {r.status}, standard error: {r.err[:400]!r}"
    assert r.err == b"", f"standard error: {r.err[:200]!r}"
    return body_of(r.out, EXPOSITION_HEADER).decode()


def check_fixture(binary):
    body = answer(Runner(binary), dict(QUERY, RAVLEN_PROC_ROOT="/nonexistent/proc")).encode()
    assert body == expected_fixture_body(), f"got:\n{body.decode()}"


def check_real(runner):
    body = answer(runner, QUERY)
    families = []
    for line in body.splitlines():
        name = re.match(r"[a-z_]+", line).group(0) if not line.startswith("#") else None
        if name and name not in families:
            families.append(name)
    assert [f for f in families if not f.startswith("node_timex_")] == FAMILIES, f"families {families}"
    success = dict(re.findall(r'^node_scrape_collector_success\{collector="([a-z_]+)"\} ([01])$', body, re.M))
    expected = {c: "0" for c in UNDER_PROC}
    expected.update({c: str(v) for c, v in ELSEWHERE.items()})
    expected.update({c: str(v) for c, v in REGISTERED.items()})
    assert success == expected, f"success {success}"


def dynamic(binary):
    """Whether the program needs the dynamic loader (the sanitizer build): then it cannot start with
    three descriptors, nor in an empty chroot."""
    headers = subprocess.run(["readelf", "-lW", binary], capture_output=True, text=True).stdout
    return "INTERP" in headers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--fixture-binary", required=True)
    args = parser.parse_args()
    cases = Cases()
    cases.check("fixture program, no proc root: every collector under it failed", check_fixture,
                args.fixture_binary)
    loaded = dynamic(args.binary)
    for free in (3, 4):
        if free == 3 and loaded:
            print("skipped: 3 descriptors (the dynamic loader needs one more)")
            continue
        cases.check(f"{free} descriptors: every collector under /proc failed", check_real,
                    Runner(args.binary, launcher=("prlimit", f"--nofile={free}")))
    if loaded:
        print("skipped: the chroot (a dynamically linked program)")
    elif os.geteuid() == 0:
        root = tempfile.mkdtemp(prefix="ravlen-chroot-")
        try:
            shutil.copy(args.binary, os.path.join(root, "plugin_ravlen"))
            cases.check("a chroot without /proc: every collector under it failed", check_real,
                        Runner("/plugin_ravlen", launcher=("chroot", root)))
        finally:
            shutil.rmtree(root)
    else:
        print("skipped: the chroot (needs root)")
    cases.summary()
    cases.exit()


if __name__ == "__main__":
    main()
