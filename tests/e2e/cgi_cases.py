#!/usr/bin/env python3
"""End-to-end cases through the real program: each case spawns it with a controlled
environment and compares what it writes, byte for byte where the text is fixed.

Every case also requires exit status 0 and nothing at all on standard error.
With --launcher (for instance "wine") the same table runs against another build."""
import argparse
import fcntl
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from ravlen_tests import (DESCRIPTOR, EXPOSITION_HEADER, HTML_HEADER, JSON_HEADER, NOT_FOUND,  # noqa: E402
                          UNAUTHORIZED, USAGE, VERSION, VERSION_LINE, Cases, Runner, body_of)

BACK_LINK = b"<div class='top'><a href='/'"


def unknown(requested_json):
    return JSON_HEADER + (b'{"ok":false,"error":"unknown_action","supported":["metrics","info"],"requested":'
                          + requested_json + b"}\n")


def one_json_document(out):
    body = body_of(out)
    assert body.endswith(b"\n") and body.count(b"\n") == 1, f"not one line: {body[:200]!r}"
    return json.loads(body.decode("utf-8"))


def is_page(out, embedded):
    assert out.startswith(HTML_HEADER), f"not a page: {out[:120]!r}"
    assert (BACK_LINK in out) == (not embedded), "back link present" if embedded else "back link missing"


def cases(platform):
    """(name, args, env, check) where check is the exact bytes or a function of the output."""
    pw = {"KIV_PASSWORD": "s3cret"}
    info_re = re.compile(
        rb'\{"ok":true,"action":"info","plugin":"plugin_ravlen","version":"' + re.escape(VERSION.encode()) +
        rb'","platform":"' + platform.encode() + rb'","pid":[1-9][0-9]*,"utc":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ",'
        rb'"node_auth":(true|false),"supported":\["metrics","info"\],"zero_network":true,'
        rb'"samples_cpu_delta_ms":80\}\n')

    def info(node_auth):
        def check(out):
            m = info_re.fullmatch(body_of(out))
            assert m, f"info document differs: {out!r}"
            assert m.group(1) == node_auth, f"node_auth is {m.group(1)!r}"
        return check

    def json_side(out):
        one_json_document(out)

    def page(embedded):
        return lambda out: is_page(out, embedded)

    def metrics_doc(out):
        doc = one_json_document(out)
        assert doc.get("action") == "metrics" or doc.get("error") == "sample_failed", doc

    def exposition(with_processes):
        def check(out):
            body = body_of(out, EXPOSITION_HEADER).decode("utf-8")
            # Both platforms write the node's families under the node exporter's names.
            assert body.startswith("# HELP ravlen_build_info ") and body.endswith("\n"), body[:200]
            assert "\n# TYPE node_cpu_seconds_total counter\n" in body, body[:400]
            assert ("ravlen_process_" in body) == with_processes, "per-process series only with top"
        return check

    return [
        # Flags and the descriptor request come before the gate.
        ("version", ["--version"], {}, VERSION_LINE),
        ("help", ["--help"], {}, USAGE),
        ("meta", ["--meta"], {}, DESCRIPTOR),
        ("help before meta", ["--help", "--meta"], {}, USAGE),
        ("unknown flag then version", ["--foo", "--version"], {}, VERSION_LINE),
        ("flags not guarded", ["--version"], pw, VERSION_LINE),
        ("descriptor variable empty", [], dict(pw, QZ_PLUGIN_META=""), DESCRIPTOR),
        ("descriptor variable with query", [], {"QZ_PLUGIN_META": "x", "QUERY_STRING": "action=info"}, DESCRIPTOR),
        ("one argument with a space", ["--help --meta"], {}, page(False)),
        ("flag in capitals ignored", ["--META"], {}, page(False)),
        ("flag with value ignored", ["--meta=1"], {}, page(False)),
        ("single dash ignored", ["-meta"], {}, page(False)),
        # Routing and embed.
        ("no query: standalone page", [], {}, page(False)),
        ("empty query: standalone page", [], {"QUERY_STRING": ""}, page(False)),
        ("action before embed", [], {"QUERY_STRING": "action=info&embed=1"}, info(b"false")),
        ("substring route", [], {"QUERY_STRING": "transaction=5"}, metrics_doc),
        ("format=jsonp routes to JSON", [], {"QUERY_STRING": "format=jsonp"}, metrics_doc),
        ("format=JSON is the page", [], {"QUERY_STRING": "format=JSON"}, page(False)),
        ("encoded action is the page", [], {"QUERY_STRING": "action%3Dinfo"}, page(False)),
        *[(f"embedded: {q}", [], {"QUERY_STRING": q}, page(True))
          for q in ("embed=1", "embed=true", "x=2&embed=true", "embed=%31", "embed=tru%65", "embed=1&embed=0")],
        *[(f"standalone: {q}", [], {"QUERY_STRING": q}, page(False))
          for q in ("embed=TRUE", "embed=", "embed", "embed=1x", "xembed=1", "embed=0&embed=1", "embed=yes")],
        # Actions.
        ("info", [], {"QUERY_STRING": "action=info"}, info(b"false")),
        ("info ignores top and sort", [], {"QUERY_STRING": "action=info&top=abc&sort=zzz"}, info(b"false")),
        ("info with empty password", [], {"QUERY_STRING": "action=info", "KIV_PASSWORD": ""}, info(b"false")),
        ("info with password", [], dict(pw, QUERY_STRING="action=info&pwd=s3cret"), info(b"true")),
        ("format=json is metrics", [], {"QUERY_STRING": "format=json"}, metrics_doc),
        ("empty action is metrics", [], {"QUERY_STRING": "action="}, metrics_doc),
        ("METRICS is unknown", [], {"QUERY_STRING": "action=METRICS"}, unknown(b'"METRICS"')),
        ("info2 is unknown", [], {"QUERY_STRING": "action=info2"}, unknown(b'"info2"')),
        ("quote echoed escaped", [], {"QUERY_STRING": "action=x%22y"}, unknown(b'"x\\"y"')),
        ("action cut to 63 bytes", [], {"QUERY_STRING": "action=" + "a" * 70}, unknown(b'"' + b"a" * 63 + b'"')),
        ("invalid UTF-8 echoed as U+FFFD", [], {"QUERY_STRING": "action=%FF%C3%A9%C3"},
         unknown('"\ufffdé\ufffd"'.encode())),
        ("control bytes escaped", [], {"QUERY_STRING": "action=%01%0A%1b"}, unknown(b'"\\u0001\\n\\u001b"')),
        ("NUL ends the value", [], {"QUERY_STRING": "action=ab%00cd"}, unknown(b'"ab"')),
        # The Prometheus text format on the metrics action; every other request keeps its answer.
        ("prometheus", [], {"QUERY_STRING": "action=metrics&format=prometheus"}, exposition(False)),
        ("prometheus with an empty action", [], {"QUERY_STRING": "format=prometheus&action="}, exposition(False)),
        ("prometheus on the hub route", [], {"QUERY_STRING": "plugin=42?action=metrics&format=prometheus&sort=mem"},
         exposition(False)),
        ("prometheus with top", [], {"QUERY_STRING": "action=metrics&format=prometheus&top=3"}, exposition(True)),
        ("prometheus with a bad top", [], {"QUERY_STRING": "action=metrics&format=prometheus&top=abc"},
         exposition(True)),
        ("prometheus with an empty top", [], {"QUERY_STRING": "action=metrics&format=prometheus&top="},
         exposition(False)),
        ("format=prometheus alone is the page", [], {"QUERY_STRING": "format=prometheus"}, page(False)),
        ("format=json stays JSON", [], {"QUERY_STRING": "action=metrics&format=json"}, metrics_doc),
        ("unknown format is JSON", [], {"QUERY_STRING": "action=metrics&format=openmetrics"}, metrics_doc),
        ("format in capitals is JSON", [], {"QUERY_STRING": "action=metrics&format=PROMETHEUS"}, metrics_doc),
        ("format cut to 15 bytes is JSON", [], {"QUERY_STRING": "action=metrics&format=prometheusprometheus"},
         metrics_doc),
        ("info ignores format", [], {"QUERY_STRING": "action=info&format=prometheus"}, info(b"false")),
        ("unknown action ignores format", [], {"QUERY_STRING": "action=nope&format=prometheus"}, unknown(b'"nope"')),
        ("gate: bearer admits the exposition", [],
         dict(pw, QUERY_STRING="action=metrics&format=prometheus", HTTP_AUTHORIZATION="Bearer s3cret"),
         exposition(False)),
        ("gate: exposition refused without a carrier", [], dict(pw, QUERY_STRING="action=metrics&format=prometheus"),
         UNAUTHORIZED),
        ("gate: exposition refused with a wrong bearer", [],
         dict(pw, QUERY_STRING="action=metrics&format=prometheus", HTTP_AUTHORIZATION="Bearer s3cre"), UNAUTHORIZED),
        # The gate.
        ("gate: no carrier", [], pw, UNAUTHORIZED),
        ("gate: no carrier, JSON side", [], dict(pw, QUERY_STRING="action=info"), UNAUTHORIZED),
        ("gate: header", [], dict(pw, HTTP_X_KIV_PASSWORD="s3cret"), page(False)),
        ("gate: empty header, right pwd", [], dict(pw, HTTP_X_KIV_PASSWORD="", QUERY_STRING="pwd=s3cret"), page(False)),
        ("gate: wrong header, right pwd", [], dict(pw, HTTP_X_KIV_PASSWORD="x", QUERY_STRING="pwd=s3cret"), page(False)),
        ("gate: right header, wrong pwd", [], dict(pw, HTTP_X_KIV_PASSWORD="s3cret", QUERY_STRING="pwd=x"), page(False)),
        ("gate: header with trailing space", [], dict(pw, HTTP_X_KIV_PASSWORD="s3cret "), UNAUTHORIZED),
        ("gate: header in other case", [], dict(pw, HTTP_X_KIV_PASSWORD="S3CRET"), UNAUTHORIZED),
        ("gate: header prefix only", [], dict(pw, HTTP_X_KIV_PASSWORD="s3cre"), UNAUTHORIZED),
        *[(f"gate: bearer {v!r}", [], dict(pw, HTTP_AUTHORIZATION=v), page(False))
          for v in ("Bearer s3cret", "  Bearer   s3cret", "Bearer      s3cret")],
        *[(f"gate: bearer refused {v!r}", [], dict(pw, HTTP_AUTHORIZATION=v), UNAUTHORIZED)
          for v in ("bearer s3cret", "BEARER s3cret", "Bearer\ts3cret", "\tBearer s3cret", "Bearer s3cret ",
                    "Basic czNjcmV0", "s3cret", "Bearer")],
        ("gate: pwd decoded", [], {"KIV_PASSWORD": "a b&c", "QUERY_STRING": "pwd=a+b%26c"}, page(False)),
        ("gate: first pwd counts", [], dict(pw, QUERY_STRING="pwd=x&pwd=s3cret"), UNAUTHORIZED),
        ("gate: pwd after leading ?", [], dict(pw, QUERY_STRING="?pwd=s3cret"), UNAUTHORIZED),
        ("gate: pwd cut to 255 raw bytes", [], {"KIV_PASSWORD": "p" * 255, "QUERY_STRING": "pwd=" + "p" * 300},
         page(False)),
        ("gate: long password only by header", [], {"KIV_PASSWORD": "p" * 256, "QUERY_STRING": "pwd=" + "p" * 256},
         UNAUTHORIZED),
        ("gate: pwd admits the JSON side", [], dict(pw, QUERY_STRING="action=info&pwd=s3cret"), info(b"true")),
        ("gate: empty password admits all", [], {"KIV_PASSWORD": "", "QUERY_STRING": "action=nope"},
         unknown(b'"nope"')),
        # A path below the program ("/plugin_ravlen/x" arrives as PATH_INFO "/x") is not found,
        # before the gate and whatever the password; flags and the descriptor request still come first.
        *[(f"path below the program: {info!r}, {name}", [], dict(env, PATH_INFO=info), NOT_FOUND)
          for info in ("/", "/x", "//", "/plugin_ravlen")
          for name, env in (("no password", {"QUERY_STRING": "action=metrics&format=prometheus"}),
                            ("no carrier", dict(pw, QUERY_STRING="action=metrics")),
                            ("right carrier", dict(pw, QUERY_STRING="action=info&pwd=s3cret")),
                            ("the page", dict(pw, HTTP_X_KIV_PASSWORD="s3cret")))],
        ("path below the program, run by a server", ["--version"],
         dict(pw, GATEWAY_INTERFACE="CGI/1.1", PATH_INFO="/x", QUERY_STRING="--version"), NOT_FOUND),
        ("empty PATH_INFO is no path", [], {"PATH_INFO": "", "QUERY_STRING": "action=info"}, info(b"false")),
        ("empty PATH_INFO, guarded", [], dict(pw, PATH_INFO=""), UNAUTHORIZED),
        ("flags before the path", ["--version"], {"PATH_INFO": "/x"}, VERSION_LINE),
        ("descriptor before the path", [], {"QZ_PLUGIN_META": "", "PATH_INFO": "/x"}, DESCRIPTOR),
        # Run by a web server (GATEWAY_INTERFACE set), arguments are not flags: a CGI server passes
        # a query without "=" as arguments as well, and the request gets its usual answer.
        *[(f"CGI request ?{q}", [q], {"GATEWAY_INTERFACE": "CGI/1.1", "QUERY_STRING": q}, page(False))
          for q in ("--version", "--meta", "--help")],
        ("CGI request ?--version guarded", ["--version"],
         dict(pw, GATEWAY_INTERFACE="CGI/1.1", QUERY_STRING="--version"), UNAUTHORIZED),
        ("CGI request with an empty GATEWAY_INTERFACE", ["--meta"], {"GATEWAY_INTERFACE": "", "QUERY_STRING": "--meta"},
         page(False)),
        ("CGI request: flag argument, JSON query", ["--help"],
         {"GATEWAY_INTERFACE": "CGI/1.1", "QUERY_STRING": "action=info"}, info(b"false")),
    ]


def hostile_cases():
    """Linux-only: bytes that a Windows environment block cannot carry unchanged."""
    big = "action=info&x=" + "y" * (100 * 1024)
    return [
        ("100 KiB query", [], {"QUERY_STRING": big}, None),
        ("invalid UTF-8 everywhere", [b"\xff\xfe", b"--\x80"],
         {"QUERY_STRING": b"embed=\xff\x01\x7f", "HTTP_X_KIV_PASSWORD": b"\xc3", "HTTP_AUTHORIZATION": b"Bearer \xff",
          "KIV_PASSWORD": b"\xe9t\xe9"}, UNAUTHORIZED),
        ("raw invalid bytes in action", [], {"QUERY_STRING": b"action=\xc3\x28\xa0\xa1\xe2\x82"},
         unknown(b'"\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"')),
        ("broken escapes", [], {"QUERY_STRING": "action=%%%G%4"}, unknown(b'"%%%G%4"')),
    ]


def closed_pipe_cases():
    """Linux-only: a reader that goes away must not change the exit status."""
    return [
        ("closed pipe: version", ["--version"], {}, 0),
        ("closed pipe: help", ["--help"], {}, 0),
        ("closed pipe: page", [], {}, 0),
        ("closed pipe: page after one byte", [], {}, 1),
        ("closed pipe: info", [], {"QUERY_STRING": "action=info"}, 0),
        ("closed pipe: 401", [], {"KIV_PASSWORD": "s3cret"}, 0),
        ("closed pipe: metrics after one byte", [], {"QUERY_STRING": "action=metrics&top=4096"}, 1),
    ]


def environ_cases():
    """Linux-only: the node password in the environment of a running request."""
    return [("another program of the same user cannot read the password from /proc/<pid>/environ",
             check_environ_hidden, ())]


F_SETPIPE_SZ = 1031


def check_environ_hidden(runner):
    """The program runs as an unprivileged user (nobody, when the check runs as root), held up
    writing the page into a pipe of one page that is not read; a process of that same user then
    tries to read its environment, which holds KIV_PASSWORD. A process of that user that did not
    guard itself (`sleep`, with the same environment) shows that the reader could."""
    as_user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] if os.geteuid() == 0 else []
    env = {"KIV_PASSWORD": "s3cret", "HTTP_X_KIV_PASSWORD": "s3cret", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}

    def environ_of(pid):
        p = subprocess.run(as_user + ["cat", f"/proc/{pid}/environ"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=30)
        return b"refused" if p.returncode and b"Permission denied" in p.stderr else p.stdout + p.stderr

    unguarded = subprocess.Popen(as_user + ["sleep", "30"], env=env)
    r, w = os.pipe()
    try:
        fcntl.fcntl(w, F_SETPIPE_SZ, 4096)
        program = subprocess.Popen(as_user + [runner.binary], env=env, stdout=w, stderr=subprocess.PIPE)
        os.close(w)
        w = None
        # One byte read: the program runs and is held up on its next write until the pipe is read.
        first = os.read(r, 1)
        seen = environ_of(program.pid)
        control = environ_of(unguarded.pid)
        rest = b""
        while True:
            chunk = os.read(r, 65536)
            if not chunk:
                break
            rest += chunk
        err = program.communicate(timeout=60)[1]
    finally:
        if w is not None:
            os.close(w)
        os.close(r)
        unguarded.kill()
        unguarded.wait()
    assert b"KIV_PASSWORD=s3cret" in control, f"the reader cannot read an unguarded process either: {control[:200]!r}"
    assert seen == b"refused", f"the program's environment was read: {seen[:200]!r}"
    assert program.returncode == 0 and err == b"", f"exit status {program.returncode}, standard error {err[:200]!r}"
    is_page(first + rest, embedded=False)


def check_answer(runner, args, env, check):
    out = runner.answer(args, env)
    if isinstance(check, bytes):
        assert out == check, f"expected {check[:300]!r}\n     got {out[:300]!r}"
    elif check is None:
        one_json_document(out)
    else:
        check(out)


def check_closed_pipe(runner, args, env, read_first):
    status, err = runner.into_closed_pipe(args, env, read_first)
    assert status == 0 and err == b"", f"exit status {status}, standard error {err[:200]!r}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--platform", default="linux")
    ap.add_argument("--launcher", default="", help="command that runs the binary, e.g. wine")
    ap.add_argument("--jobs", type=int, default=1, help="cases run at once (for a slow launcher such as valgrind)")
    a = ap.parse_args()
    runner = Runner(a.binary, a.launcher.split())
    table = [(name, check_answer, (runner, args, env, check))
             for name, args, env, check in cases(a.platform) + (hostile_cases() if not a.launcher else [])]
    table += [(name, check_closed_pipe, (runner, args, env, read_first))
              for name, args, env, read_first in (closed_pipe_cases() if not a.launcher else [])]
    table += [(name, check, (runner, *args)) for name, check, args in (environ_cases() if not a.launcher else [])]
    results = Cases()
    results.check_all(table, a.jobs)
    results.summary()
    results.exit()


if __name__ == "__main__":
    main()
