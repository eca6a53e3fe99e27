#!/usr/bin/env python3
"""The dashboard of the Windows build in Debian's chromium, served by the Kiv stand-in (lighttpd
running the build under Wine as its CGI program), while a helper spins at 100 % of a CPU: the
process table must name the spinner first with a CPU figure above zero, and the per-core tiles
must be drawn. The screenshot lands in the folder given. Starts the stand-in on a free loopback
port and the helper, and ends both."""
import argparse
import json
import os
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "lib"))
from ravlen_tests import Cases, Server, free_port  # noqa: E402

HELPER = "spin.exe"


def wrapper(folder, wine, exe):
    """A CGI program for the stand-in that runs the Windows build under Wine: lighttpd gives its
    CGI programs the request's variables only, so Wine's own come from here."""
    path = os.path.join(folder, "plugin_ravlen")
    keep = {k: v for k, v in os.environ.items() if k.startswith("WINE") or k in ("HOME", "PATH")}
    lines = ["#!/bin/sh"] + [f"export {k}='{v}'" for k, v in sorted(keep.items())]
    lines.append(f"exec '{wine}' '{exe}' \"$@\"")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(path, stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)
    return path


def dashboard(wine, exe, helpers, screenshots):
    os.makedirs(screenshots, exist_ok=True)
    spinner = subprocess.Popen([wine, os.path.join(helpers, HELPER), "120"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        with tempfile.TemporaryDirectory(prefix="ravlen-windows-stand-in-") as state:
            program = wrapper(state, wine, os.path.abspath(exe))
            port = free_port()
            origin = f"http://127.0.0.1:{port}"
            with Server("stand-in", [os.path.join(REPO, "host", "run.sh"), program, os.path.join(state, "host"),
                                     str(port)], origin + "/", log=os.path.join(state, "stand-in.log")):
                shot = os.path.join(screenshots, "windows-dashboard.png")
                p = subprocess.run(["node", os.path.join(HERE, "dashboard.js"), origin + "/plugin_ravlen", shot, HELPER],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=REPO)
                seen = json.loads(p.stdout.decode().strip().splitlines()[-1])
                print(f"     the page showed {seen}; screenshot {shot}")
                assert p.returncode == 0, f"the dashboard did not show the spinner first with its CPU and core tiles: " \
                                          f"{seen} {p.stderr.decode()[-500:]}"
    finally:
        spinner.kill()
        spinner.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--launcher", required=True)
    ap.add_argument("--helpers", required=True)
    ap.add_argument("--screenshots", required=True)
    a = ap.parse_args()
    results = Cases()
    results.check("the dashboard under Wine: the spinner first, its CPU and the core tiles", dashboard, a.launcher,
                  a.binary, a.helpers, a.screenshots)
    results.exit()


if __name__ == "__main__":
    main()
