#!/usr/bin/env python3
"""Every road of the program under the smallest stack a CGI server may set: each request runs
with RLIMIT_STACK at 64 KiB (prlimit) and must answer in full, with exit status 0 and nothing on
standard error. Answers whose text is fixed are compared byte for byte with the same request run
without the limit; the sampled documents of this machine are checked to be whole (strict JSON, one
line; every exposition family declared and filled). The fixture program, whose clocks and stamp
are fixed, answers both documents on a fixture tree byte for byte as it does without the limit."""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from ravlen_tests import EXPOSITION_HEADER, JSON_HEADER, UNAUTHORIZED, Cases, Runner, body_of  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from exposition_checks import parse  # noqa: E402
from metrics_checks import strict_document  # noqa: E402

STACK = 65536
LIMIT = ["prlimit", f"--stack={STACK}", "--"]


def strict_json(out):
    return strict_document(body_of(out, JSON_HEADER))


def metrics(top, sort):
    def check(out):
        doc = strict_json(out)
        assert doc["ok"] is True and doc["action"] == "metrics", doc
        assert doc["sort"] == sort and doc["top"] == min(top, doc["proc_count"]) == len(doc["processes"]), doc["top"]
        assert 0 < doc["proc_count"] <= 4096, doc["proc_count"]
        key = ("rss_kb", "cpu") if sort == "mem" else ("cpu",)  # cpu is printed rounded
        rows = [tuple(p[k] for k in key) for p in doc["processes"]]
        assert rows == sorted(rows, reverse=True), "not largest first"
    return check


def exposition(top):
    def check(out):
        families = parse(body_of(out, EXPOSITION_HEADER).decode("utf-8"))
        assert "ravlen_build_info" in families and "node_cpu_seconds_total" in families, sorted(families)
        rows = families.get("ravlen_process_resident_memory_bytes", [])
        assert (0 < len(rows) <= top) if top else not rows, len(rows)
    return check


def info(out):
    doc = strict_json(out)
    assert doc["ok"] is True and doc["action"] == "info", doc


def equals(expected):
    def check(out):
        assert out == expected, out[:200]
    return check


def same_as_without_limit(plain, args, env):
    def check(out):
        assert out == plain.answer(args, env), "differs from the answer without the limit"
    return check


def limit_holds():
    """prlimit really sets the limit on what it runs."""
    limits = subprocess.run(LIMIT + ["cat", "/proc/self/limits"], stdout=subprocess.PIPE, check=True,
                            text=True).stdout
    stack_line = next(line for line in limits.splitlines() if line.startswith("Max stack size"))
    assert stack_line.split()[3:5] == [str(STACK), str(STACK)], stack_line


def run_case(runner, args, env, check):
    check(runner.answer(args, env))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--fixture-binary", required=True)
    ap.add_argument("--fixtures", required=True)
    a = ap.parse_args()
    small, plain = Runner(a.binary, LIMIT), Runner(a.binary)
    fixture_small, fixture_plain = Runner(a.fixture_binary, LIMIT), Runner(a.fixture_binary)

    pw = {"KIV_PASSWORD": "s3cret", "HTTP_X_KIV_PASSWORD": "s3cret"}
    fixed = [
        ("--meta", ["--meta"], {}),
        ("--version", ["--version"], {}),
        ("--help", ["--help"], {}),
        ("descriptor variable", [], {"QZ_PLUGIN_META": "1"}),
        ("page", [], {}),
        ("embedded page", [], {"QUERY_STRING": "embed=1"}),
        ("page behind the gate", [], dict(pw)),
        ("401 of the page", [], {"KIV_PASSWORD": "s3cret"}),
        ("unknown action", [], {"QUERY_STRING": "action=reboot"}),
    ]
    table = [(name, small, args, env, same_as_without_limit(plain, args, env)) for name, args, env in fixed]
    table += [
        ("401 of a metrics request", small, [], {"KIV_PASSWORD": "s3cret", "QUERY_STRING": "format=json"},
         equals(UNAUTHORIZED)),
        ("info", small, [], {"QUERY_STRING": "action=info"}, info),
        ("metrics", small, [], {"QUERY_STRING": "action=metrics"}, metrics(25, "cpu")),
        ("metrics format=json", small, [], {"QUERY_STRING": "format=json"}, metrics(25, "cpu")),
        ("metrics behind the gate", small, [], dict(pw, QUERY_STRING="action=metrics&top=3"), metrics(3, "cpu")),
        ("metrics sort=mem top=4096", small, [], {"QUERY_STRING": "action=metrics&sort=mem&top=4096"},
         metrics(4096, "mem")),
        ("metrics sort=cpu top=4096", small, [], {"QUERY_STRING": "action=metrics&sort=cpu&top=4096"},
         metrics(4096, "cpu")),
        ("metrics top=1", small, [], {"QUERY_STRING": "action=metrics&top=1"}, metrics(1, "cpu")),
        ("exposition", small, [], {"QUERY_STRING": "action=metrics&format=prometheus"}, exposition(0)),
        ("exposition top=5", small, [], {"QUERY_STRING": "action=metrics&format=prometheus&top=5"}, exposition(5)),
        ("exposition top=4096 sort=mem", small, [],
         {"QUERY_STRING": "action=metrics&format=prometheus&top=4096&sort=mem"}, exposition(4096)),
    ]
    tree = os.path.join(a.fixtures, "normal")
    for query in ("action=metrics&sort=mem&top=4096", "action=metrics&format=prometheus",
                  "action=metrics&format=prometheus&top=4096&sort=mem"):
        env = {"RAVLEN_PROC_ROOT": tree, "QUERY_STRING": query}
        table.append((f"fixture tree {query}", fixture_small, [], env, same_as_without_limit(fixture_plain, [], env)))

    cases = Cases()
    cases.check("the limit holds in the program's place", limit_holds)
    for name, runner, args, env, check in table:
        cases.check(name, run_case, runner, args, env, check)
    cases.summary()
    cases.exit()


if __name__ == "__main__":
    main()
