#!/usr/bin/env python3
"""The whole program on each fixture proc tree, compared byte for byte with committed goldens.

The fixture program is the plugin built with entry points of its own: it reads the tree named by
RAVLEN_PROC_ROOT with fixed clocks and a fixed stamp. For each tree in tests/fixtures/proc it
answers the metrics document and the exposition (with every process row); the whole responses,
header blocks included, must equal tests/fixtures/golden/<tree>/metrics.txt and exposition.txt.
The goldens hold the placeholder @VERSION@ where the program writes the build's version, so that
a new version needs no new goldens.

RAVLEN_UPDATE_GOLDENS=1 writes the goldens from the program's answers instead (review the diff).
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from ravlen_tests import VERSION, Cases, Runner  # noqa: E402

QUERIES = {
    "metrics.txt": "action=metrics",
    "exposition.txt": "action=metrics&format=prometheus&top=4096",
}
# Where the documents carry the version: the metrics document's member and the info series' label.
VERSION_PLACES = (b'"version":"%s"', b'version="%s"')


def without_version(out):
    for place in VERSION_PLACES:
        out = out.replace(place % VERSION.encode(), place % b"@VERSION@")
    return out


def first_difference(got, want):
    for i, (a, b) in enumerate(zip(got.split(b"\n"), want.split(b"\n"))):
        if a != b:
            return f"line {i + 1}: got {a[:300]!r}, golden {b[:300]!r}"
    return f"lengths {len(got)} and {len(want)}"


def check_tree(runner, root, golden_dir, update):
    for golden, query in QUERIES.items():
        got = without_version(runner.answer(env={"RAVLEN_PROC_ROOT": root, "QUERY_STRING": query}))
        path = os.path.join(golden_dir, golden)
        if update:
            os.makedirs(golden_dir, exist_ok=True)
            with open(path, "wb") as f:
                f.write(got)
            continue
        assert os.path.exists(path), f"no golden {path} (RAVLEN_UPDATE_GOLDENS=1 writes it)"
        with open(path, "rb") as f:
            want = f.read()
        assert got == want, f"{golden} differs from its golden, {first_difference(got, want)}"


def check_has_tree(root):
    assert os.path.isdir(root), f"no fixture tree {root} for its goldens"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--fixtures", required=True)
    args = parser.parse_args()
    update = os.environ.get("RAVLEN_UPDATE_GOLDENS") == "1"
    trees = os.path.join(args.fixtures, "proc")
    goldens = os.path.join(args.fixtures, "golden")
    runner = Runner(args.binary)
    cases = Cases()
    for tree in sorted(os.listdir(trees)):
        cases.check(tree, check_tree, runner, os.path.join(trees, tree), os.path.join(goldens, tree), update)
    if not update:
        for tree in sorted(os.listdir(goldens)):
            cases.check(f"golden {tree} has its tree", check_has_tree, os.path.join(trees, tree))
    cases.summary()
    cases.exit()


if __name__ == "__main__":
    main()
