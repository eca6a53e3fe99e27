"""The exposition when the program may start no process (RLIMIT_NPROC 1 for an unprivileged user,
as a cgroup's pids.max 1 does): the statvfs children cannot start, so the filesystem collector
fails and no mount is reported (none was asked, so none is called broken); the other collectors
are read as usual.

usage: no_fork.py --binary PLUGIN
"""
import argparse
import os
import pwd
import re
import resource
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from ravlen_tests import EXPOSITION_HEADER, Cases, body_of  # noqa: E402

# The leak checker of a sanitizer build needs a process of its own at exit: without one it fails.
ENV = {"GATEWAY_INTERFACE": "CGI/1.1", "QUERY_STRING": "action=metrics&format=prometheus", "PATH": "/usr/bin:/bin",
       "ASAN_OPTIONS": "detect_leaks=0"}


def run(binary, limit_processes):
    def drop():
        if os.geteuid() == 0:  # root is not held to the limit
            nobody = pwd.getpwnam("nobody")
            os.setgroups([])
            os.setgid(nobody.pw_gid)
            os.setuid(nobody.pw_uid)
        if limit_processes:
            resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))

    p = subprocess.run([binary], env=ENV, preexec_fn=drop, capture_output=True, timeout=60)
    assert p.returncode == 0, f"exit status {p.returncode}, standard error {p.stderr[:300]!r}"
    assert p.stderr == b"", f"standard error {p.stderr[:300]!r}"
    return body_of(p.stdout, EXPOSITION_HEADER).decode()


def success(body):
    return dict(re.findall(r'^node_scrape_collector_success\{collector="([a-z]+)"\} ([01])$', body, re.M))


def check_no_fork(binary):
    body = run(binary, True)
    got = success(body)
    assert got.get("filesystem") == "0", f"filesystem collector {got.get('filesystem')}"
    assert got.get("cpu") == "1" and got.get("meminfo") == "1", f"collectors {got}"
    mounts = re.findall(r"^node_filesystem_\w+\{.*$", body, re.M)
    assert mounts == [], f"mounts reported: {mounts[:3]}"


def check_with_fork(binary):
    body = run(binary, False)
    assert success(body).get("filesystem") == "1", "filesystem collector failed"
    assert re.search(r'^node_filesystem_device_error\{.*\} 0$', body, re.M), "no mount answered"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args = parser.parse_args()
    cases = Cases()
    cases.check("no process may start: the filesystem collector fails, no mount is blamed", check_no_fork,
                args.binary)
    cases.check("the same user without the limit: the mounts answer", check_with_fork, args.binary)
    cases.summary()
    cases.exit()


if __name__ == "__main__":
    main()
