#!/usr/bin/env python3
"""The whole program on each fixture proc tree, compared byte for byte with committed goldens.

The fixture program is the plugin built with entry points of its own: it reads the tree named by
RAVLEN_PROC_ROOT with fixed clocks and a fixed stamp. For each tree in tests/fixtures/proc it
answers the metrics document and the exposition (with every process row); the whole responses,
header blocks included, must equal tests/fixtures/golden/<tree>/metrics.txt and exposition.txt.

RAVLEN_UPDATE_GOLDENS=1 writes the goldens from the program's answers instead (review the diff).
"""
import argparse
import os
import subprocess
import sys

QUERIES = {
    "metrics.txt": "action=metrics",
    "exposition.txt": "action=metrics&format=prometheus&top=4096",
}


def answer(binary, root, query):
    env = {"PATH": "/usr/bin:/bin", "RAVLEN_PROC_ROOT": root, "QUERY_STRING": query}
    run = subprocess.run([binary], env=env, capture_output=True, timeout=60)
    assert run.returncode == 0 and run.stderr == b"", (root, query, run.returncode, run.stderr)
    return run.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--fixtures", required=True)
    args = parser.parse_args()
    update = os.environ.get("RAVLEN_UPDATE_GOLDENS") == "1"
    trees = os.path.join(args.fixtures, "proc")
    failures = 0
    for tree in sorted(os.listdir(trees)):
        golden_dir = os.path.join(args.fixtures, "golden", tree)
        for golden, query in QUERIES.items():
            got = answer(args.binary, os.path.join(trees, tree), query)
            path = os.path.join(golden_dir, golden)
            if update:
                os.makedirs(golden_dir, exist_ok=True)
                with open(path, "wb") as f:
                    f.write(got)
                print(f"wrote {tree}/{golden}")
                continue
            try:
                with open(path, "rb") as f:
                    want = f.read()
            except FileNotFoundError:
                want = None
            if got == want:
                print(f"ok   {tree}/{golden}")
                continue
            failures += 1
            print(f"FAIL {tree}/{golden}: differs from the golden (RAVLEN_UPDATE_GOLDENS=1 rewrites it)")
            if want is not None:
                for i, (a, b) in enumerate(zip(got.split(b"\n"), want.split(b"\n"))):
                    if a != b:
                        print(f"  line {i + 1}\n    got  {a!r}\n    want {b!r}")
                        break
    for tree in sorted(os.listdir(os.path.join(args.fixtures, "golden"))) if not update else []:
        if not os.path.isdir(os.path.join(trees, tree)):
            failures += 1
            print(f"FAIL golden/{tree} has no fixture tree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
