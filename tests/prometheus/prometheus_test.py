#!/usr/bin/env python3
"""A real Prometheus server scrapes the plugin through the Kiv stand-in.

The stand-in (lighttpd, tests/http/stand_in.py) runs with a node password; a Prometheus server
(Debian's /usr/bin/prometheus) runs from a configuration generated here, on a free loopback port,
with its storage in the work directory, and scrapes every second three jobs: the direct route and
the hub route with the right bearer credentials, and the direct route with a wrong one. Through
its HTTP API the test then waits for up == 1 on both good jobs with a few scrapes each, a non-empty
rate of the CPU counter from both, and up == 0 with a 401 on the wrong one. Both servers are always
stopped; everything written stays in the work directory.

The server also evaluates the shipped alerting and recording rules, every second: both good jobs
must be listed under node_exporter_build_info, as ravlen's, for the dashboards that list nodes by it.
One alert is made to fire on purpose: as root the whole test runs in a private mount namespace
(unshare -m, so nothing is seen outside it), where a small tmpfs filled past the threshold must
raise the file-system alert (pending: its "for" is longer than the test) and the root file system
must not; without root that case is skipped with a message.

usage: prometheus_test.py PLUGIN_BINARY WORK_DIR"""
import json
import os
import shutil
import subprocess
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

RULES = os.path.join(HERE, "..", "..", "packaging", "prometheus", "ravlen-rules.yml")
IN_NAMESPACE = "RAVLEN_TEST_MOUNT_NAMESPACE"
FULL_MIB = 1  # the small file system, filled to 95 %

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
    return ("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n  evaluation_interval: 1s\n"
            f"rule_files:\n  - {os.path.abspath(RULES)}\nscrape_configs:\n" +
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


def alerts(server, name):
    """The mount points of the alerts of `name`, pending or firing, from the direct job."""
    return {a["labels"].get("mountpoint") for a in api(server, "alerts")["alerts"]
            if a["labels"]["alertname"] == name and a["labels"].get("job") == "direct"}


def fill_small_filesystem(work):
    """A tmpfs of FULL_MIB MiB in `work`, 95 % full; None without the private namespace."""
    if os.environ.get(IN_NAMESPACE) != "1":
        return None
    point = os.path.join(work, "full")
    os.makedirs(point)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={FULL_MIB}m", "tmpfs", point], check=True)
    with open(os.path.join(point, "filler"), "wb") as f:
        f.write(b"x" * (FULL_MIB * 1024 * 1024 * 95 // 100))
    return point


def in_private_mount_namespace():
    """As root, runs this test again in a private mount namespace; returns its exit status, or None
    when it cannot (not root, or no unshare), so that the test runs here without the full mount."""
    if os.environ.get(IN_NAMESPACE) or os.geteuid() != 0 or not shutil.which("unshare"):
        return None
    env = dict(os.environ, **{IN_NAMESPACE: "1"})
    return subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable] + sys.argv,
                          env=env).returncode


def main():
    status = in_private_mount_namespace()
    if status is not None:
        sys.exit(status)
    binary, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    results = Cases()
    full = fill_small_filesystem(work)
    with StandIn(binary, PASSWORD, state_parent=work) as url:
        with prometheus_server(work, urllib.parse.urlparse(url).netloc) as prometheus:
            checks = [
                ("both good jobs up after a few scrapes",
                 lambda: (query(prometheus, "up") == {"direct": 1, "hub": 1, "wrong_password": 0} and
                          query(prometheus, "count_over_time(up[1m]) >= 3").keys() >= {"direct", "hub"})
                 or query(prometheus, "up")),
                ("a non-empty CPU rate from both routes",
                 lambda: query(prometheus, "sum by (job) (rate(node_cpu_seconds_total[10s]))").keys()
                 >= {"direct", "hub"} or query(prometheus, "sum by (job) (rate(node_cpu_seconds_total[10s]))")),
                ("the wrong password refused with 401",
                 lambda: any(t["labels"]["job"] == "wrong_password" and t["health"] == "down" and
                             "401" in t.get("lastError", "")
                             for t in api(prometheus, "targets")["activeTargets"])),
                ("the node's identity from the hub route",
                 lambda: query(prometheus, 'ravlen_build_info{job="hub",version="' + VERSION + '"}').keys() == {"hub"}),
                ("the recording rules evaluate on the scraped families",
                 lambda: query(prometheus, 'instance:node_filesystem_avail:ratio{job="direct",mountpoint="/"}')
                 .keys() == {"direct"} and query(prometheus, "instance:node_cpus:count").keys() >= {"direct", "hub"}),
                ("both jobs listed under node_exporter's build info, as ravlen's",
                 lambda: query(prometheus, 'node_exporter_build_info{exporter="ravlen"}').keys() >= {"direct", "hub"}
                 or query(prometheus, "node_exporter_build_info")),
                ("every source read: no source-failing alert",
                 lambda: query(prometheus, 'min by (job) (node_scrape_collector_success{job="direct"})')
                 == {"direct": 1} and not alerts(prometheus, "RavlenSourceFailing")),
            ]
            for what, test in checks:
                results.check(what, wait_for, test, prometheus)
            if full is None:
                print("skip the full file system's alert: it needs root for a private mount namespace (unshare -m)")
            else:
                results.check("a file system filled past the threshold raises its alert, the root one does not",
                              wait_for, lambda: alerts(prometheus, "RavlenFilesystemAlmostFull") == {full}
                              or alerts(prometheus, "RavlenFilesystemAlmostFull"), prometheus)
    results.exit()


if __name__ == "__main__":
    main()
