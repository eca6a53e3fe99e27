#!/usr/bin/env python3
"""The families of Debian's prometheus-node-exporter on this machine, against the program's default
answer (action=metrics&format=prometheus): every family the exporter's default collectors give
here, less those of EXCLUDED (each with its reason), must be in the program's answer with the same
type and the same label names.

The exporter (installed by scripts/install.sh, its service held back) is started on a free
loopback port with its default collectors, scraped once and stopped, whatever happens."""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from ravlen_tests import free_port, stop_group  # noqa: E402

EXPORTER = "/usr/bin/prometheus-node-exporter"
QUERY = "action=metrics&format=prometheus"

# Families of the exporter that the program does not write, by name or by prefix ("*"), each with
# its reason.
EXCLUDED = {
    "go_*": "the exporter's Go runtime; the program is no Go program",
    "process_*": "the exporter's own process; the program lives for one request",
    "promhttp_*": "the exporter's HTTP handler; the program is run by a web server",
    "node_exporter_build_info": "the exporter's build; the program writes ravlen_build_info "
                                "(and the shipped rules record node_exporter_build_info from it)",
    "node_textfile_scrape_error": "the text-file collector reads files operators drop in a folder; "
                                  "the program reads only the kernel's figures",
    "node_disk_info": "its labels come from udev's database under /run/udev, not the kernel's files",
    "node_time_zone_offset_seconds": "the zone of the exporter's own environment; a CGI program's is "
                                     "the web server's",
}

SAMPLE = re.compile(r'([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? \S+')
LABEL_NAME = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="(?:[^"\\]|\\.)*",?')


def families(text):
    """{family: (type, set of label names)} of an exposition."""
    out = {}
    for line in text.split("\n"):
        if line.startswith("# TYPE "):
            _, _, name, kind = line.split()
            out[name] = (kind, set())
        elif line and not line.startswith("#"):
            m = SAMPLE.fullmatch(line)
            assert m, f"not a sample line: {line!r}"
            name = m.group(1)
            for suffix in ("_bucket", "_sum", "_count"):
                if name not in out and name.endswith(suffix) and name[: -len(suffix)] in out:
                    name = name[: -len(suffix)]
            out.setdefault(name, ("untyped", set()))[1].update(LABEL_NAME.findall(m.group(2) or ""))
    return out


def excluded(name):
    return any(name == e or (e.endswith("*") and name.startswith(e[:-1])) for e in EXCLUDED)


def exporter_text():
    port = free_port()
    with tempfile.TemporaryFile() as log:
        proc = subprocess.Popen([EXPORTER, f"--web.listen-address=127.0.0.1:{port}"], stdout=log, stderr=log,
                                env={"PATH": "/usr/bin:/bin", "LANG": "C"}, start_new_session=True)
        try:
            deadline = time.monotonic() + 30
            while True:
                try:
                    with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=30) as r:
                        return r.read().decode()
                except OSError:
                    if proc.poll() is not None or time.monotonic() > deadline:
                        log.seek(0)
                        sys.exit(f"node_exporter did not answer: {log.read().decode(errors='replace')[-2000:]}")
                    time.sleep(0.1)
        finally:
            stop_group(proc)


def our_text(binary):
    out = subprocess.run([binary], env={"QUERY_STRING": QUERY, "PATH": "/usr/bin:/bin"}, stdout=subprocess.PIPE,
                         check=True).stdout.decode()
    head, sep, body = out.partition("\r\n\r\n")
    assert sep and "text/plain; version=0.0.4" in head, head
    return body


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--binary", required=True)
    args = ap.parse_args()
    if not os.access(EXPORTER, os.X_OK):
        sys.exit(f"{EXPORTER} is not installed (Debian package prometheus-node-exporter; scripts/install.sh)")
    theirs, ours = families(exporter_text()), families(our_text(args.binary))
    problems = []
    compared = 0
    for name, (kind, labels) in sorted(theirs.items()):
        if excluded(name):
            continue
        compared += 1
        if name not in ours:
            problems.append(f"missing {name} ({kind}, labels {sorted(labels)})")
            continue
        our_kind, our_labels = ours[name]
        if our_kind != kind:
            problems.append(f"{name}: type {our_kind}, the exporter's {kind}")
        if our_labels != labels:
            problems.append(f"{name}: labels {sorted(our_labels)}, the exporter's {sorted(labels)}")
    for p in problems:
        print("FAIL", p)
    print(f"{compared} families of the exporter compared, {len(theirs) - compared} excluded, "
          f"{len(problems)} problems")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
