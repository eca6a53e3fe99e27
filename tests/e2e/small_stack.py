#!/usr/bin/env python3
"""Every road of the program under the smallest stack a CGI server may set: each request runs
with RLIMIT_STACK at 64 KiB (prlimit) and must answer in full, with exit status 0 and nothing on
standard error. Answers whose text is fixed are compared byte for byte with the same request run
without the limit; the sampled documents are checked to be whole (strict JSON, one line; every
exposition family declared and filled)."""
import argparse
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cgi_cases import EXPOSITION_HEADER, JSON_HEADER, UNAUTHORIZED, Runner, body_of  # noqa: E402
from exposition_checks import parse  # noqa: E402

STACK = 65536


def strict_json(out):
    body = body_of(out, JSON_HEADER)
    assert body.endswith(b"\n") and body.count(b"\n") == 1, f"not one line: {body[-80:]!r}"

    def no_constants(name):
        raise AssertionError(f"{name} is not JSON")
    return json.loads(body.decode("utf-8"), parse_constant=no_constants)


def metrics(top, sort):
    def check(out):
        doc = strict_json(out)
        assert doc["ok"] is True and doc["action"] == "metrics", doc
        assert doc["sort"] == sort and doc["top"] == min(top, doc["proc_count"]) == len(doc["processes"]), doc["top"]
        assert 0 < doc["proc_count"] <= 4096, doc["proc_count"]
        key = ("rss_kb", "cpu") if sort == "mem" else ("cpu",)
        rows = [tuple(p[k] for k in key) for p in doc["processes"]]
        assert rows == sorted(rows, reverse=True), "not largest first"
    return check


def exposition(top):
    def check(out):
        families = parse(body_of(out, EXPOSITION_HEADER).decode("utf-8"))
        assert "ravlen_info" in families and "ravlen_cpu_seconds_total" in families, sorted(families)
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


def same_as_without_limit(runner, args, env):
    def check(out):
        assert out == runner.answer(args, env), "differs from the answer without the limit"
    return check


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    a = ap.parse_args()
    small = Runner(a.binary, ["prlimit", f"--stack={STACK}", "--"], "linux")
    plain = Runner(a.binary, [], "linux")

    # The limit really holds in the program's place: prlimit sets it on what it runs.
    limits = subprocess.run(["prlimit", f"--stack={STACK}", "--", "cat", "/proc/self/limits"],
                            stdout=subprocess.PIPE, check=True, text=True).stdout
    stack_line = next(line for line in limits.splitlines() if line.startswith("Max stack size"))
    assert stack_line.split()[3:5] == [str(STACK), str(STACK)], stack_line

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
    cases = [(name, args, env, same_as_without_limit(plain, args, env)) for name, args, env in fixed]
    cases += [
        ("401 of a metrics request", [], {"KIV_PASSWORD": "s3cret", "QUERY_STRING": "format=json"}, equals(UNAUTHORIZED)),
        ("info", [], {"QUERY_STRING": "action=info"}, info),
        ("metrics", [], {"QUERY_STRING": "action=metrics"}, metrics(25, "cpu")),
        ("metrics format=json", [], {"QUERY_STRING": "format=json"}, metrics(25, "cpu")),
        ("metrics behind the gate", [], dict(pw, QUERY_STRING="action=metrics&top=3"), metrics(3, "cpu")),
        ("metrics sort=mem top=4096", [], {"QUERY_STRING": "action=metrics&sort=mem&top=4096"}, metrics(4096, "mem")),
        ("metrics sort=cpu top=4096", [], {"QUERY_STRING": "action=metrics&sort=cpu&top=4096"}, metrics(4096, "cpu")),
        ("metrics top=1", [], {"QUERY_STRING": "action=metrics&top=1"}, metrics(1, "cpu")),
        ("exposition", [], {"QUERY_STRING": "action=metrics&format=prometheus"}, exposition(0)),
        ("exposition top=5", [], {"QUERY_STRING": "action=metrics&format=prometheus&top=5"}, exposition(5)),
        ("exposition top=4096 sort=mem", [], {"QUERY_STRING": "action=metrics&format=prometheus&top=4096&sort=mem"},
         exposition(4096)),
    ]
    failures = 0
    for name, args, env, check in cases:
        try:
            check(small.answer(args, env))
            print(f"ok   {name}")
        except (AssertionError, KeyError, ValueError) as e:
            failures += 1
            print(f"FAIL {name}: {e!r}"[:2000])
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
