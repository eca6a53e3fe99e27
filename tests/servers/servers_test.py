#!/usr/bin/env python3
"""The installed package served by Debian's lighttpd, Apache 2 and nginx with fcgiwrap.

Runs as root inside a private mount namespace (scripts/test.d/65-servers.sh starts it there with
`unshare --mount --propagation private`), where:
  - /usr/lib/cgi-bin is the throwaway root's, where dpkg installed the package;
  - /etc/lighttpd, /etc/apache2 and /etc/nginx are throwaway copies of the machine's stock
    configuration with the package's configurations added as dpkg would add them;
  - /var/lib/apache2 (where a2enmod and a2enconf keep their records) is a throwaway copy;
  - /run and the servers' log and cache folders are empty throwaway folders.
Nothing of it outlives the namespace. In each copy only the listening address is changed (to a
free loopback port); then the README's own commands enable the package's configuration and set the
node password (each command is looked up in the README, so that the two cannot drift apart).

For each server: the routes answer with their content types and this build's version, a query
without "=" (which Apache passes as arguments) never gets a 500, the CGI program runs as www-data,
chromium shows live figures on /plugin_ravlen, and with the node password set as the README says
and the server reloaded, a missing or wrong password gets 401 and each carrier gets 200; the
password reaches the program on every URL the server runs it for, and none of them answers 200
without it (a path after the program's name included), also with Debian's own CGI configuration
enabled (lighttpd's cgi module; Apache's serve-cgi-bin is on by default).

RAVLEN_VERSION is the version of the package under test (scripts/test.d/65-servers.sh takes it from
that build's CMakeCache.txt)."""
import argparse
import contextlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
from ravlen_tests import (EXPOSITION_TYPE, HTML_TYPE, JSON_TYPE, REPO, UNAUTHORIZED_BODY, VERSION,  # noqa: E402
                          Cases, Server, free_port, get, stop_group)

README = os.path.join(REPO, "README.md")
PASSWORD = "the node password"  # the README's own placeholder, spaces and all


def readme_commands(*commands):
    """The commands, each as the README gives it (after "sudo "), for running here as root."""
    text = open(README).read()
    for c in commands:
        assert ("sudo " + c) in text, f"the README does not give the command: sudo {c}"
    return commands


class Log:
    def __init__(self, path):
        self.path = path
        self.file = open(path, "ab")

    def run(self, command):
        self.file.write(f"$ {command}\n".encode())
        self.file.flush()
        p = subprocess.run(["bash", "-c", command], stdout=self.file, stderr=subprocess.STDOUT)
        if p.returncode != 0:
            raise RuntimeError(f"{command!r} failed with status {p.returncode}; see {self.path}")

    def tail(self):
        self.file.flush()
        with open(self.path, "rb") as f:
            return f.read()[-2000:].decode(errors="replace")


def edit(path, pattern, replacement, count=1):
    text = open(path).read()
    new, n = re.subn(pattern, replacement, text, flags=re.M)
    assert n == count, f"{path}: {n} matches of {pattern!r}, expected {count}"
    with open(path, "w") as f:
        f.write(new)


def users_of(pids=(), parent=None):
    """User names of the processes `pids`, or of the children of `parent`."""
    select = ["--ppid", str(parent)] if parent else ["-p", ",".join(map(str, pids))]
    out = subprocess.run(["ps", *select, "-o", "user="], stdout=subprocess.PIPE, text=True).stdout
    return out.split()


# ---- the namespace ----

def bind_copy(source, target):
    """Binds a throwaway copy of `source` (a folder, or an empty one like it) over it."""
    os.makedirs(os.path.dirname(target), exist_ok=True)
    st = os.stat(source)
    os.mkdir(target)
    os.chown(target, st.st_uid, st.st_gid)
    os.chmod(target, st.st_mode & 0o7777)
    subprocess.run(["mount", "--bind", target, source], check=True)


def prepare_namespace(troot, state):
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=755", "tmpfs", "/run"], check=True)
    os.mkdir("/run/lock", 0o1777)
    os.chmod("/run/lock", 0o1777)
    subprocess.run(["mount", "--bind", os.path.join(troot, "usr/lib/cgi-bin"), "/usr/lib/cgi-bin"], check=True)
    os.makedirs(os.path.join(state, "etc"))
    for d in ("lighttpd", "apache2", "nginx"):
        copy = os.path.join(state, "etc", d)
        subprocess.run(["cp", "-a", f"/etc/{d}", copy], check=True)
        # The package's configuration, where dpkg put it in the throwaway root.
        packaged = os.path.join(troot, "etc", d)
        subprocess.run(["cp", "-a", packaged + "/.", copy], check=True)
        subprocess.run(["mount", "--bind", copy, f"/etc/{d}"], check=True)
    # a2enmod and a2enconf keep what the administrator enabled below /var/lib/apache2.
    subprocess.run(["cp", "-a", "/var/lib/apache2", os.path.join(state, "var-lib-apache2")], check=True)
    subprocess.run(["mount", "--bind", os.path.join(state, "var-lib-apache2"), "/var/lib/apache2"], check=True)
    for d in ("/var/log/lighttpd", "/var/log/apache2", "/var/log/nginx", "/var/cache/lighttpd", "/var/lib/nginx"):
        if os.path.isdir(d):
            bind_copy(d, os.path.join(state, "var", d.strip("/").replace("/", "-")))
    # lighttpd's stock configuration names an uploads folder below its cache folder.
    os.makedirs("/var/cache/lighttpd/uploads", exist_ok=True)
    shutil.chown("/var/cache/lighttpd/uploads", "www-data", "www-data")


# ---- the servers ----

class WebServer:
    name = ""
    cgi_process = ""     # the process that starts the CGI program: it must run as www-data
    access_log = None

    def __init__(self, state):
        self.state = os.path.join(state, self.name)
        os.makedirs(self.state)
        self.log = Log(os.path.join(self.state, "commands.log"))
        self.port = free_port()
        self.origin = f"http://127.0.0.1:{self.port}"
        self.procs = []      # every process started, each in a session of its own
        self.server = None   # the one that answers HTTP
        self.stack = contextlib.ExitStack()

    def serve(self, argv):
        """Starts the HTTP server in the foreground and waits until it answers (any status)."""
        self.server = self.stack.enter_context(
            Server(self.name, argv, self.origin + "/", log=self.log.path, any_status=True, timeout=20))
        self.procs.append(self.server.proc)

    def spawn(self, argv, **popen):
        """Starts a helper process; it is stopped with the server."""
        p = subprocess.Popen(argv, stdout=self.log.file, stderr=subprocess.STDOUT, start_new_session=True, **popen)
        self.stack.callback(stop_group, p)
        self.procs.append(p)
        return p

    def run_readme(self, *commands):
        """Runs the commands as the README gives them (see readme_commands)."""
        for c in readme_commands(*commands):
            self.log.run(c)

    def stop(self):
        """The server's own way to stop, where it has one besides ending its process."""

    def reload_and_wait(self):
        """Reloads the configuration; the server must keep running and answer again."""
        self.reload()
        time.sleep(0.5)
        for p in self.procs:
            assert p.poll() is None, f"{p.args[0]} ended on the reload: {self.log.tail()}"
        self.server.wait_ready("did not answer after the reload")

    def stop_all(self):
        """The server's own stop first, where it has one; then whatever is left, helpers last."""
        try:
            self.stop()
        except (RuntimeError, OSError, subprocess.SubprocessError):
            pass
        self.stack.close()


class Lighttpd(WebServer):
    name = "lighttpd"
    cgi_process = "lighttpd"
    conf = "/etc/lighttpd/lighttpd.conf"

    def listen_on_loopback(self):
        edit(self.conf, r"^server\.port\s*=\s*80$", f'server.bind = "127.0.0.1"\nserver.port = {self.port}')
        # The IPv6 socket on the same port on every address: left out.
        edit(self.conf, r'^include_shell "/usr/share/lighttpd/use-ipv6\.pl.*$', "")

    def enable(self):
        self.run_readme("lighty-enable-mod ravlen")

    def start(self):
        self.log.run(f"lighttpd -tt -f {self.conf}")
        self.serve(["lighttpd", "-D", "-f", self.conf])

    def reload(self):
        self.server.proc.send_signal(signal.SIGUSR1)  # what `systemctl reload lighttpd` sends

    def enable_stock_cgi(self):
        """Debian's own cgi module (10-cgi.conf: every file below /cgi-bin/ is a CGI program)."""
        self.log.run("lighty-enable-mod cgi")
        self.log.run(f"lighttpd -tt -f {self.conf}")

    def cgi_users(self):
        return users_of([self.server.proc.pid])  # it gives up root for www-data itself

    def set_password(self):
        path = "/etc/lighttpd/conf-available/25-ravlen-password.conf"
        self.run_readme(
            f"install -m 0640 -o root -g www-data /dev/null {path}",
            f"tee {path} >/dev/null <<'EOF'\n"
            '$HTTP["url"] =~ "^/(cgi-bin/)?plugin_ravlen(/|$)" {\n'
            f'  setenv.set-environment = ("KIV_PASSWORD" => "{PASSWORD}")\n'
            "}\nEOF",
            "lighty-enable-mod ravlen-password",
            f"lighttpd -tt -f {self.conf}")


class Apache(WebServer):
    name = "apache2"
    cgi_process = "apache2"
    access_log = "/var/log/apache2/access.log"

    def listen_on_loopback(self):
        edit("/etc/apache2/ports.conf", r"^Listen 80$", f"Listen 127.0.0.1:{self.port}")
        edit("/etc/apache2/sites-available/000-default.conf", r"^<VirtualHost \*:80>$", f"<VirtualHost *:{self.port}>")

    def enable(self):
        self.run_readme("a2enmod cgid", "a2enconf ravlen", "apache2ctl configtest")

    def start(self):
        # apache2ctl's own start, in the foreground; `apache2ctl stop` ends it.
        self.serve(["apache2ctl", "-DFOREGROUND"])

    def reload(self):
        self.log.run("apache2ctl graceful")  # what `systemctl reload apache2` runs

    def stock_cgi(self):
        # Debian enables serve-cgi-bin.conf (ScriptAlias /cgi-bin/ /usr/lib/cgi-bin/) by default.
        assert os.path.exists("/etc/apache2/conf-enabled/serve-cgi-bin.conf"), "serve-cgi-bin is not enabled"

    def cgi_users(self):
        # The workers and mod_cgid's daemon, which starts the CGI programs; the parent stays root.
        with open("/run/apache2/apache2.pid") as f:
            return users_of(parent=int(f.read()))

    def stop(self):
        if self.server and self.server.proc and self.server.proc.poll() is None:
            self.log.run("apache2ctl stop")
            self.server.proc.wait(timeout=15)

    def set_password(self):
        path = "/etc/apache2/conf-available/ravlen-password.conf"
        self.run_readme(
            f"install -m 0600 /dev/null {path}",
            f"tee {path} >/dev/null <<'EOF'\n"
            '<Directory "/usr/lib/cgi-bin">\n'
            '  <Files "plugin_ravlen">\n'
            f'    SetEnv KIV_PASSWORD "{PASSWORD}"\n'
            "  </Files>\n"
            "</Directory>\nEOF",
            "a2enconf ravlen-password",
            "apache2ctl configtest")


class Nginx(WebServer):
    name = "nginx"
    cgi_process = "fcgiwrap"
    access_log = "/var/log/nginx/access.log"
    site = "/etc/nginx/sites-available/default"

    def listen_on_loopback(self):
        edit(self.site, r"^\tlisten 80 default_server;$", f"\tlisten 127.0.0.1:{self.port} default_server;")
        edit(self.site, r"^\tlisten \[::\]:80 default_server;\n", "")

    def enable(self):
        self.run_readme(r"sed -i 's|^\tserver_name _;$|&\n\tinclude snippets/ravlen.conf;|' " + self.site, "nginx -t")

    def start(self):
        # fcgiwrap as Debian's units run it: the socket unit makes /run/fcgiwrap.socket (owner and
        # group www-data, mode 0660) and hands it to fcgiwrap, running as www-data, as its fd 0.
        path = "/run/fcgiwrap.socket"
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(path)
        shutil.chown(path, "www-data", "www-data")
        os.chmod(path, 0o660)
        listener.listen(16)
        self.spawn(["setpriv", "--reuid=www-data", "--regid=www-data", "--init-groups", "/usr/sbin/fcgiwrap", "-f"],
                   stdin=listener.fileno())
        listener.close()
        self.serve(["nginx", "-g", "daemon off; master_process on;"])

    def reload(self):
        self.log.run("nginx -s reload")  # what `systemctl reload nginx` runs

    def cgi_users(self):
        return users_of([self.procs[0].pid])  # fcgiwrap starts the CGI programs

    def set_password(self):
        path = "/etc/nginx/ravlen-password.conf"
        self.run_readme(
            f"install -m 0600 /dev/null {path}",
            f"tee {path} >/dev/null <<'EOF'\n"
            f'fastcgi_param KIV_PASSWORD "{PASSWORD}";\n'
            "EOF",
            "nginx -t")


SERVERS = {"lighttpd": Lighttpd, "apache2": Apache, "nginx": Nginx}


# ---- the checks ----

def expect(server, path, status, ctype, headers=None):
    got_status, got_headers, body = get(server.origin + path, headers)
    got_type = got_headers.get("Content-Type")
    assert got_status == status, f"{path}: status {got_status}, expected {status}: {body[:200]!r}"
    assert got_type == ctype, f"{path}: Content-Type {got_type!r}, expected {ctype!r}"
    return body


def check_routes(server):
    for route in ("/plugin_ravlen", "/cgi-bin/plugin_ravlen"):
        info = json.loads(expect(server, route + "?action=info", 200, JSON_TYPE))
        assert info["ok"] and info["action"] == "info" and info["node_auth"] is False, info
        assert info["version"] == VERSION, f"version {info['version']!r}, this build is {VERSION!r}"
        doc = json.loads(expect(server, route + "?action=metrics", 200, JSON_TYPE))
        assert doc.get("action") == "metrics", str(doc)[:200]
        text = expect(server, route + "?action=metrics&format=prometheus", 200, EXPOSITION_TYPE).decode()
        assert text.startswith("# HELP ravlen_build_info "), text[:200]
        page = expect(server, route, 200, HTML_TYPE)
        assert page.startswith(b"<!DOCTYPE html>"), page[:100]


def check_flag_queries(server, status, ctype, body=None):
    for route in ("/plugin_ravlen", "/cgi-bin/plugin_ravlen"):
        for q in ("--version", "--meta", "--help"):
            got = expect(server, f"{route}?{q}", status, ctype)
            assert body is None or got == body, f"{route}?{q}: {got[:200]!r}"


def check_cgi_user(server):
    for p in server.procs:
        assert p.poll() is None, f"{p.args[0]} has ended: {server.log.tail()}"
    users = server.cgi_users()
    assert users and set(users) == {"www-data"}, f"{server.cgi_process} runs as {users}"


def check_browser(server, shots):
    os.makedirs(shots, exist_ok=True)
    shot = os.path.join(shots, f"{server.name}.png")
    p = subprocess.run(["node", os.path.join(HERE, "dashboard.js"), server.origin + "/plugin_ravlen", shot],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120, cwd=REPO)
    assert p.returncode == 0, f"no live figures: {p.stdout.strip()[-1500:]}"


def check_guarded(server):
    route = server.origin + "/plugin_ravlen?action=info"
    for headers in ({}, {"X-Kiv-Password": "wrong"}, {"Authorization": "Bearer wrong"}):
        status, got_headers, body = get(route, headers)
        ctype = got_headers.get("Content-Type")
        assert (status, ctype, body) == (401, JSON_TYPE, UNAUTHORIZED_BODY), \
            f"{headers}: {status} {ctype} {body[:200]!r}"
    status, _, _ = get(route + "&pwd=wrong")
    assert status == 401, f"wrong pwd: {status}"
    carriers = {
        "X-Kiv-Password": ("/plugin_ravlen?action=info", {"X-Kiv-Password": PASSWORD}),
        "Bearer": ("/plugin_ravlen?action=info", {"Authorization": "Bearer " + PASSWORD}),
        "pwd": ("/plugin_ravlen?action=info&pwd=" + urllib.parse.quote_plus(PASSWORD), {}),
        "Bearer, Prometheus' request": ("/plugin_ravlen?action=metrics&format=prometheus",
                                        {"Authorization": "Bearer " + PASSWORD}),
        "X-Kiv-Password on /cgi-bin/": ("/cgi-bin/plugin_ravlen?action=info", {"X-Kiv-Password": PASSWORD}),
    }
    for name, (path, headers) in carriers.items():
        status, _, body = get(server.origin + path, headers)
        assert status == 200, f"{name}: status {status}: {body[:200]!r}"
        if "action=info" in path:
            assert json.loads(body)["node_auth"] is True, f"{name}: {body[:200]!r}"


# Spellings of a URL that a server may map to the program: with a path after its name (which
# reaches the program as PATH_INFO), and other spellings of the two routes.
BELOW_THE_PROGRAM = ("/plugin_ravlen/", "/plugin_ravlen/x", "/plugin_ravlen//", "/plugin_ravlen%2F",
                     "/cgi-bin/plugin_ravlen/", "/cgi-bin/plugin_ravlen/x", "/cgi-bin/plugin_ravlen%2F")
OTHER_SPELLINGS = ("//plugin_ravlen", "/cgi-bin//plugin_ravlen", "/cgi-bin/./plugin_ravlen", "/cgi-bin/%70lugin_ravlen",
                   "/cgi-bin/x/../plugin_ravlen")
PROBE = f"""#!/bin/sh
if [ "$KIV_PASSWORD" = "{PASSWORD}" ]; then password=set; else password=missing; fi
printf 'Content-Type: text/plain\\r\\n\\r\\npassword %s, PATH_INFO %s\\n' "$password" "$PATH_INFO"
"""


def check_password_reaches_every_run(server):
    """The password setting is bound to the program, not to one spelling of its URL: with a probe
    in the program's place (a script that says whether KIV_PASSWORD holds the password), every
    spelling the server runs it for gets the password."""
    probe = os.path.join(server.state, "probe")
    with open(probe, "w") as f:
        f.write(PROBE)
    os.chmod(probe, 0o755)
    program = "/usr/lib/cgi-bin/plugin_ravlen"
    subprocess.run(["mount", "--bind", probe, program], check=True)
    try:
        answers = {path: get(server.origin + path + "?action=info")[::2]
                   for path in ("/plugin_ravlen", "/cgi-bin/plugin_ravlen") + BELOW_THE_PROGRAM + OTHER_SPELLINGS}
    finally:
        subprocess.run(["umount", program], check=True)
    for route in ("/plugin_ravlen", "/cgi-bin/plugin_ravlen"):
        assert answers[route][0] == 200, f"the probe did not run on {route}: {answers[route]}"
    ran = {path: body.decode(errors="replace").strip() for path, (status, body) in answers.items() if status == 200}
    missing = {path: said for path, said in ran.items() if not said.startswith("password set,")}
    assert not missing, f"runs of the program without the password: {missing}"
    print(f"     the program runs for {len(ran)} of {len(answers)} spellings, each with the password: {sorted(ran)}")


def check_no_figure_without_password(server):
    """Without the password no spelling of the program's URL answers 200: a path after the
    program's name gets the program's 404 (or the server's), any other spelling 401 or the
    server's 404."""
    answered = {}
    for path in BELOW_THE_PROGRAM + OTHER_SPELLINGS:
        for query in ("?action=metrics", "?action=metrics&format=prometheus", "?action=info", ""):
            status, _, body = get(server.origin + path + query)
            assert status != 200, f"{path}{query} answered 200 without the password: {body[:200]!r}"
            answered.setdefault(status, set()).add(path)
    print(f"     statuses: {dict((s, sorted(p)) for s, p in sorted(answered.items()))}")


def check_access_log(server):
    """The query carrier is written to the access log; the header carriers are not."""
    with open(server.access_log, "rb") as f:
        log = f.read()
    assert urllib.parse.quote_plus(PASSWORD).encode() in log, "the pwd= request is not in the access log"
    assert PASSWORD.encode() not in log, "a header carrier's password is in the access log"


def run_server(cases, kind, state, shots):
    server = SERVERS[kind](state)

    def check(name, fn, *args):
        ok = cases.check(f"{kind}: {name}", fn, *args)
        sys.stdout.flush()
        return ok

    try:
        if not check("stock configuration on a loopback port, package configuration enabled",
                     lambda: (server.listen_on_loopback(), server.enable(), server.start())):
            return
        check("info, metrics, exposition and page on both routes", check_routes, server)
        check("?--version, ?--meta, ?--help answer the page", check_flag_queries, server, 200, HTML_TYPE)
        check("the CGI program runs as www-data", check_cgi_user, server)
        check("chromium shows live figures on /plugin_ravlen", check_browser, server, shots)
        if not check("node password set as the README says; the reload keeps the server up",
                     lambda: (server.set_password(), server.reload_and_wait())):
            return
        check("missing and wrong passwords get 401, each carrier 200", check_guarded, server)
        check("?--version, ?--meta, ?--help without the password get 401", check_flag_queries, server,
              401, JSON_TYPE, UNAUTHORIZED_BODY)
        check("the password reaches the program on every URL that runs it", check_password_reaches_every_run, server)
        check("no URL that runs the program answers 200 without the password", check_no_figure_without_password,
              server)
        if hasattr(server, "enable_stock_cgi"):
            if check("Debian's cgi module enabled as well; the reload keeps the server up",
                     lambda: (server.enable_stock_cgi(), server.reload_and_wait())):
                check("with Debian's cgi module: the password reaches every run", check_password_reaches_every_run,
                      server)
                check("with Debian's cgi module: no 200 without the password", check_no_figure_without_password,
                      server)
        if hasattr(server, "stock_cgi"):
            check("Debian's serve-cgi-bin is enabled (the checks above ran with it)", server.stock_cgi)
        if server.access_log:
            check("pwd= reaches the access log, the headers do not", check_access_log, server)
    finally:
        server.stop_all()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True, help="the throwaway root the package is installed in")
    ap.add_argument("--state", required=True, help="an empty folder for copies, logs and screenshots")
    ap.add_argument("--shots", required=True, help="where the screenshots go")
    ap.add_argument("servers", nargs="*", default=list(SERVERS))
    a = ap.parse_args()
    prepare_namespace(a.root, a.state)
    cases = Cases()
    for kind in a.servers:
        run_server(cases, kind, a.state, a.shots)
    cases.summary()
    cases.exit()


if __name__ == "__main__":
    main()
