"""Hanging mounts on a real kernel: four FUSE mounts whose daemon (tests/tools/hanging_fuse.cpp)
never answers statfs, mounted before three healthy tmpfs mounts, in a private mount and pid
namespace. Run directly and through lighttpd (the Kiv stand-in), the exposition must come whole
within Prometheus's default scrape timeout, with the hanging mounts as device errors and the
healthy ones with their figures, and after six scrapes at most one stuck child per hanging mount
may be left. Killing the daemon at the end aborts its connections, which ends the stuck children;
the namespace's end takes the rest. Before them, a run that may start no process: the FUSE mounts,
which only a child may ask, are unknown, the tmpfs mounts, asked directly, are read. Needs root and
/dev/fuse; says so and skips without.

usage: hanging_mounts.py --binary PLUGIN --daemon HANGING_FUSE
"""
import argparse
import os
import pwd
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "http"))
from ravlen_tests import Cases, stop_group  # noqa: E402
from stand_in import StandIn  # noqa: E402

HANGING = 4
HEALTHY = 3
SCRAPE_TIMEOUT = 10  # Prometheus's default
QUERY = "action=metrics&format=prometheus"


def child_name(device, fstype, mountpoint):
    """The name the program's statvfs child bears while it asks this mount."""
    h = 2166136261
    for part in (device, fstype, mountpoint):
        for b in part.encode() + b"\0":
            h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return "ravlen/%08x" % h


def stuck_children():
    """comm -> count of this namespace's processes in state D (none but the statvfs children should be)."""
    found = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat", "rb") as f:
                stat = f.read().decode(errors="replace")
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        state = stat[stat.rindex(")") + 2]
        if state == "D":
            found[name] = found.get(name, 0) + 1
    return found


def series(text, family, mountpoint):
    return re.findall(rf'^{family}{{[^}}]*mountpoint="{re.escape(mountpoint)}"}} (\S+)$', text, re.M)


def check_answer(text, hanging, healthy):
    # Whole: every collector's outcome is there, and the answer ends with a whole sample line.
    assert re.search(r'^node_scrape_collector_success\{collector="os"\} [01]$', text, re.M), "the answer is not whole"
    assert re.search(r'^[a-z_]+(\{[^\n]*\})? \S+\n\Z', text, re.M), "the answer is not whole"
    assert 'node_scrape_collector_success{collector="filesystem"} 1\n' in text, "the filesystem collector failed"
    for m in hanging:
        assert series(text, "node_filesystem_device_error", m) == ["1"], f"{m}: not a device error"
        assert series(text, "node_filesystem_size_bytes", m) == [], f"{m}: has figures"
    for m in healthy:
        assert series(text, "node_filesystem_device_error", m) == ["0"], f"{m}: a device error"
        assert series(text, "node_filesystem_size_bytes", m) == ["1048576"], f"{m}: no size"


def inside(args):
    cases = Cases()
    base = tempfile.mkdtemp(prefix="ravlen-hang-", dir="/tmp")
    os.chmod(base, 0o755)  # the unprivileged run reaches the mounts too
    hanging = [os.path.join(base, f"hang{i}") for i in range(HANGING)]
    healthy = [os.path.join(base, f"ok{i}") for i in range(HEALTHY)]
    for d in hanging + healthy:
        os.mkdir(d)
    try:
        daemon = subprocess.Popen([args.daemon] + hanging, stdout=subprocess.PIPE, start_new_session=True)
    except BaseException:
        shutil.rmtree(base)
        raise
    try:
        if daemon.stdout.readline() != b"ready\n":
            raise RuntimeError("the FUSE daemon did not start")
        for d in healthy:
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", d], check=True)
        expected_names = {child_name("hangfs", "fuse.hangfs", m) for m in hanging}

        env = {"GATEWAY_INTERFACE": "CGI/1.1", "QUERY_STRING": QUERY, "PATH": "/usr/bin:/bin"}
        timings = []

        def direct():
            start = time.monotonic()
            run = subprocess.run([args.binary], env=env, capture_output=True, timeout=SCRAPE_TIMEOUT)
            timings.append(("direct", time.monotonic() - start))
            assert run.returncode == 0, f"exit status {run.returncode}"
            check_answer(run.stdout.decode(), hanging, healthy)

        def no_process_to_spare():
            # An unprivileged user held to one process, as a cgroup's pids.max 1 would hold the
            # program: no child can start, so nothing is known of the FUSE mounts and none is
            # blamed; the collector says it failed. The leak checker of a sanitizer build needs a
            # process of its own at exit.
            def drop():
                nobody = pwd.getpwnam("nobody")
                os.setgroups([])
                os.setgid(nobody.pw_gid)
                os.setuid(nobody.pw_uid)
                resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))

            run = subprocess.run([args.binary], env=dict(env, ASAN_OPTIONS="detect_leaks=0"), preexec_fn=drop,
                                 capture_output=True, timeout=SCRAPE_TIMEOUT)
            assert run.returncode == 0 and run.stderr == b"", f"exit status {run.returncode}, {run.stderr[:300]!r}"
            text = run.stdout.decode()
            assert 'node_scrape_collector_success{collector="filesystem"} 0\n' in text, "the filesystem collector"
            assert 'node_scrape_collector_success{collector="cpu"} 1\n' in text, "the cpu collector failed"
            for m in hanging:
                assert series(text, "node_filesystem_device_error", m) == [], f"{m}: reported"
            for m in healthy:
                assert series(text, "node_filesystem_device_error", m) == ["0"], f"{m}: a device error"
                assert series(text, "node_filesystem_size_bytes", m) == ["1048576"], f"{m}: no size"

        cases.check("no process may start: the FUSE mounts unknown, the tmpfs mounts read", no_process_to_spare)
        cases.check("direct: the answer comes, hanging mounts failed, healthy ones read", direct)

        with StandIn(args.binary, state_parent=base) as url:
            def scrape(n):
                start = time.monotonic()
                with urllib.request.urlopen(f"{url}/plugin_ravlen?{QUERY}", timeout=SCRAPE_TIMEOUT) as r:
                    body = r.read().decode()
                    status = r.status
                timings.append((f"scrape {n}", time.monotonic() - start))
                assert status == 200, f"status {status}"
                check_answer(body, hanging, healthy)

            for n in range(1, 6):
                cases.check(f"through lighttpd, scrape {n}: whole within {SCRAPE_TIMEOUT} s", scrape, n)

        def piled_up():
            left = stuck_children()
            assert set(left) <= expected_names, f"stuck children of other names: {left}"
            assert all(count == 1 for count in left.values()), f"more than one per mount: {left}"

        cases.check("after six scrapes: at most one stuck child per hanging mount", piled_up)
        print("  stuck children:", len(stuck_children()), "of", HANGING, "hanging mounts;",
              ", ".join(f"{what} {seconds:.2f} s" for what, seconds in timings))
    finally:
        stop_group(daemon, timeout=5)
        daemon.stdout.close()
        deadline = time.monotonic() + 10
        while stuck_children() and time.monotonic() < deadline:
            time.sleep(0.05)

        def none_left():
            assert not stuck_children(), f"left: {stuck_children()}"

        cases.check("killing the daemon ends every stuck child", none_left)
        for d in healthy + hanging:
            subprocess.run(["umount", "-l", d], stderr=subprocess.DEVNULL)
        shutil.rmtree(base, ignore_errors=True)
    cases.summary()
    cases.exit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--daemon", required=True)
    parser.add_argument("--inside", action="store_true")
    args = parser.parse_args()
    if args.inside:
        inside(args)
        return
    if os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
        print("skipped: needs root and /dev/fuse")
        return
    # Pid 1 of the new namespace is this script again; its end ends every process in it.
    proc = subprocess.Popen(["unshare", "--mount", "--pid", "--fork", "--mount-proc", sys.executable,
                             os.path.abspath(__file__), "--inside", "--binary", os.path.abspath(args.binary),
                             "--daemon", os.path.abspath(args.daemon)], start_new_session=True)
    try:
        status = proc.wait(timeout=300)
    except subprocess.TimeoutExpired:
        print("FAIL the check did not end within 300 s")
        status = 1
    finally:
        stop_group(proc, timeout=5)
    sys.exit(status)


if __name__ == "__main__":
    main()
