#!/usr/bin/env python3
"""A real Prometheus server scrapes the plugin through the Kiv stand-in.

The stand-in (lighttpd, tests/http/stand_in.py) runs with a node password; a Prometheus server
(Debian's /usr/bin/prometheus) runs from a configuration generated here, on a free loopback port,
with its storage in the work directory, and scrapes every second three jobs: the direct route and
the hub route with the right bearer credentials, and the direct route with a wrong one. Through
its HTTP API the test then waits for up == 1 on both good jobs with a few scrapes each, a non-empty
rate of the CPU counter from both, and up == 0 with a 401 on the wrong one. Both servers are always
stopped; everything written stays in the work directory.

usage: prometheus_test.py PLUGIN_BINARY WORK_DIR"""
import json
import os
import shutil
import sys
import time
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "http"))
from ravlen_tests import VERSION, Cases, Server, free_port  # noqa: E402
from stand_in import StandIn  # noqa: E402

PASSWORD = 'scrape "me" \\ please'
DEADLINE_S = 90

JOB = """\
  - job_name: {name}
    metrics_path: {path}
    params:
{params}      action: [metrics]
      format: [prometheus]
    authorization:
      credentials_file: {password_file}
    static_configs:
      - targets: ["{target}"]
"""


def scrape_config(target, password_file, wrong_file):
    """Scrape every second: the direct and hub routes with the password, the direct one without."""
    jobs = [("direct", "/plugin_ravlen", "", password_file),
            ("hub", "/plugins", '      plugin: ["42"]\n', password_file),
            ("wrong_password", "/plugin_ravlen", "", wrong_file)]
    return ("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n" +
            "".join(JOB.format(name=n, path=p, params=extra, password_file=f, target=target)
                    for n, p, extra, f in jobs))


def write_secret(work, name, text):
    path = os.path.join(work, name)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(text)
    return path


def prometheus_server(work, target):
    """The server on a free loopback port, from a configuration and with its storage in `work`."""
    config = os.path.join(work, "prometheus.yml")
    with open(config, "w") as f:
        f.write(scrape_config(target, write_secret(work, "password", PASSWORD),
                              write_secret(work, "wrong-password", PASSWORD + "x")))
    url = f"http://127.0.0.1:{free_port()}"
    server = Server("prometheus",
                    ["/usr/bin/prometheus", f"--config.file={config}", f"--storage.tsdb.path={work}/data",
                     f"--web.listen-address={urllib.parse.urlparse(url).netloc}", "--log.level=warn"],
                    url + "/-/ready", log=os.path.join(work, "prometheus.log"), timeout=30, stop_timeout=20, cwd=work)
    server.url = url
    return server


def api(server, path, **params):
    url = f"{server.url}/api/v1/{path}"
    if params:
        url += "?" + urllib.parse.urlencode(params)
    with urllib.request.urlopen(url, timeout=10) as r:
        doc = json.load(r)
    assert doc["status"] == "success", doc
    return doc["data"]


def query(server, expr):
    """{job: value} of an instant vector."""
    return {s["metric"].get("job", ""): float(s["value"][1]) for s in api(server, "query", query=expr)["result"]}


def wait_for(test, server):
    """Asks `test` until it answers True; fails with its last answer and the targets' health."""
    deadline = time.monotonic() + DEADLINE_S
    last = None
    while time.monotonic() < deadline:
        last = test()
        if last is True:
            return
        time.sleep(0.5)
    targets = "".join(f"\n     {t['labels'].get('job')}: {t['health']} {t['scrapeUrl']} {t.get('lastError', '')}"
                      for t in api(server, "targets")["activeTargets"])
    raise AssertionError(f"last answer {last!r}{targets}")


def main():
    binary, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    results = Cases()
    with StandIn(binary, PASSWORD, state_parent=work) as url:
        with prometheus_server(work, urllib.parse.urlparse(url).netloc) as prometheus:
            checks = [
                ("both good jobs up after a few scrapes",
                 lambda: (query(prometheus, "up") == {"direct": 1, "hub": 1, "wrong_password": 0} and
                          query(prometheus, "count_over_time(up[1m]) >= 3").keys() >= {"direct", "hub"})
                 or query(prometheus, "up")),
                ("a non-empty CPU rate from both routes",
                 lambda: query(prometheus, "sum by (job) (rate(ravlen_cpu_seconds_total[10s]))").keys()
                 >= {"direct", "hub"} or query(prometheus, "sum by (job) (rate(ravlen_cpu_seconds_total[10s]))")),
                ("the wrong password refused with 401",
                 lambda: any(t["labels"]["job"] == "wrong_password" and t["health"] == "down" and
                             "401" in t.get("lastError", "")
                             for t in api(prometheus, "targets")["activeTargets"])),
                ("the node's identity from the hub route",
                 lambda: query(prometheus, 'ravlen_info{job="hub",version="' + VERSION + '"}').keys() == {"hub"}),
            ]
            for what, test in checks:
                results.check(what, wait_for, test, prometheus)
    results.exit()


if __name__ == "__main__":
    main()
