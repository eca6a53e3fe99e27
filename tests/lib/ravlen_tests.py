"""What the Python checks share: the program's fixed texts, a runner for the program, the ok/FAIL
case loop, and starting and stopping servers. A check imports it with

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
    from ravlen_tests import Cases, Runner, ...

Fixed texts (bytes, exactly as the program writes them; kept in figures.json next to this file):
    VERSION            the build's version, from the environment variable RAVLEN_VERSION, which
                       CTest sets from project() in CMakeLists.txt and the scripts in
                       scripts/test.d take from their build's CMakeCache.txt
    VERSION_LINE       what --version prints
    JSON_HEADER, HTML_HEADER, EXPOSITION_HEADER   the header blocks, blank line included
    DESCRIPTOR, USAGE  what --meta and --help print
    UNAUTHORIZED_BODY  the refusal's body; UNAUTHORIZED is the whole CGI response
    NOT_FOUND_BODY     the body of the answer to a path below the program (PATH_INFO); NOT_FOUND
                       is the whole CGI response
    JSON_TYPE, HTML_TYPE, EXPOSITION_TYPE   the Content-Type values of those header blocks, as
                       a web server passes them on (str)

Running the program:
    runner = Runner(binary, launcher=())      launcher: a command list the binary runs under
    runner.run(args, env) -> Run(out, err, status)   env holds only what the case gives, plus the
                                                     launcher's own variables (PATH, WINE*, HOME)
    runner.answer(args, env) -> out           asserts exit status 0 and an empty standard error; under
                                              Wine only, a run that exits with 1 is run once more
    runner.into_closed_pipe(args, env, read_first) -> (status, err)
    body_of(out, header=JSON_HEADER) -> out less its header block, asserting the header

The case loop:
    cases = Cases()
    cases.check(name, fn, *args)   runs fn(*args) and prints "ok   name", or "FAIL name: why" on
                                   any exception (an assertion's message, otherwise its repr);
                                   returns whether it passed
    cases.check_all(table, jobs=1) the same for each (name, fn, args) of table, `jobs` cases at a
                                   time (threads: for checks that wait on programs they run); the
                                   lines come out in the table's order
    cases.summary()                prints "N of M cases passed"
    cases.exit()                   exits with 1 when any case failed, else 0

Processes of the checks' own:
    with big_sleeper() as child: ...   a child asleep holding 64 MiB resident, killed on leaving:
                                       by CPU it ranks first among the idle processes, by memory
                                       among the largest, so it is among a table of the 4096
                                       largest whatever the number of processes on the machine
    big_sleeper(name="...")            the same, named so in its comm (Linux: prctl PR_SET_NAME,
                                       up to 15 bytes), ready only once named

Servers:
    free_port() -> a free TCP port on 127.0.0.1
    with Server(name, command, ready_url, log=path) as server: ...
        starts `command` in a session of its own with its output in `log`, waits until
        ready_url answers (any_status=True: any HTTP status counts), and on leaving, at exit
        and on SIGTERM, SIGINT or SIGHUP stops the whole session: TERM, then KILL
        server.wait_ready()   waits again until ready_url answers (after a reload, say)
    stop_group(proc, timeout=10)   the same stop for any Popen started with start_new_session
    get(url, headers=None) -> (status, headers, body) of one GET, whatever the status
"""
import atexit
import concurrent.futures
import json
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))

with open(os.path.join(HERE, "figures.json"), encoding="utf-8") as _f:
    _FIGURES = {k: v.encode() for k, v in json.load(_f).items()}

JSON_HEADER = _FIGURES["json_header"]
HTML_HEADER = _FIGURES["html_header"]
EXPOSITION_HEADER = _FIGURES["exposition_header"]
DESCRIPTOR = _FIGURES["descriptor"]
USAGE = _FIGURES["usage"]
UNAUTHORIZED_BODY = _FIGURES["unauthorized_body"]
UNAUTHORIZED = b"Status: 401 Unauthorized\r\n" + JSON_HEADER + UNAUTHORIZED_BODY
NOT_FOUND_BODY = _FIGURES["not_found_body"]
NOT_FOUND = b"Status: 404 Not Found\r\n" + JSON_HEADER + NOT_FOUND_BODY


def _content_type(header):
    for line in header.decode().split("\r\n"):
        if line.startswith("Content-Type: "):
            return line[len("Content-Type: "):]
    raise ValueError(f"no Content-Type in {header!r}")


JSON_TYPE = _content_type(JSON_HEADER)
HTML_TYPE = _content_type(HTML_HEADER)
EXPOSITION_TYPE = _content_type(EXPOSITION_HEADER)


def _build_version():
    version = os.environ.get("RAVLEN_VERSION", "")
    if not version:
        sys.exit("RAVLEN_VERSION is not set: run the check through ctest, or set it to the version of the "
                 "build under test (CMAKE_PROJECT_VERSION in its CMakeCache.txt)")
    return version


VERSION = _build_version()
VERSION_LINE = b"plugin_ravlen " + VERSION.encode() + b"\n"


# ---- running the program ----

class Run:
    def __init__(self, out, err, status):
        self.out, self.err, self.status = out, err, status


def _bytes(value):
    return value.encode() if isinstance(value, str) else value


class Runner:
    # Only what a launcher itself needs is passed through; the rest of a run's environment is the case's own.
    PASSED_THROUGH = ("PATH", "WINEPREFIX", "WINEDEBUG", "WINESERVER", "WINEARCH", "HOME", "WINEDLLOVERRIDES")

    def __init__(self, binary, launcher=()):
        self.binary, self.launcher = binary, list(launcher)
        self.base_env = {name.encode(): os.environ[name].encode() for name in self.PASSED_THROUGH
                         if name in os.environ}

    def _command(self, args, env):
        full_env = dict(self.base_env)
        full_env.update({_bytes(k): _bytes(v) for k, v in (env or {}).items()})
        return self.launcher + [self.binary] + [_bytes(a) for a in args], full_env

    def run(self, args=(), env=None):
        cmd, full_env = self._command(args, env)
        p = subprocess.run(cmd, env=full_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return Run(p.stdout, p.stderr, p.returncode)

    def answer(self, args=(), env=None):
        """Standard output of a run that must exit with 0 and write nothing on standard error."""
        r = self.run(args, env)
        if r.status == 1 and self.under_wine():
            # The program's main returns 0 on every road; under Wine a 1 comes from Wine itself
            # failing to start a process (seen once in many thousand runs). Said, and run again.
            # No other launcher gets a second run: a 1 from valgrind or prlimit is a finding.
            print(f"     Wine exited with 1 (standard error {r.err[:400]!r}); running the case again")
            r = self.run(args, env)
        assert r.status == 0, f"exit status {r.status}, standard error: {r.err[:400]!r}"
        assert r.err == b"", f"standard error: {r.err[:200]!r}"
        return r.out

    def under_wine(self):
        return bool(self.launcher) and os.path.basename(self.launcher[0]).startswith("wine")

    def into_closed_pipe(self, args=(), env=None, read_first=0):
        """Exit status and standard error of a run whose standard output is a pipe the reader
        closes after reading `read_first` bytes (0: closed before the program starts). The child
        gets the default SIGPIPE disposition, as under a shell or a web server."""
        cmd, full_env = self._command(args, env)
        r, w = os.pipe()
        if not read_first:
            os.close(r)
        p = subprocess.Popen(cmd, env=full_env, stdout=w, stderr=subprocess.PIPE)
        os.close(w)
        if read_first:
            os.read(r, read_first)
            os.close(r)
        err = p.communicate(timeout=60)[1]
        return p.returncode, err


def body_of(out, header=JSON_HEADER):
    assert out.startswith(header), f"response does not start with the expected header block: {out[:120]!r}"
    return out[len(header):]


# ---- the case loop ----

class Cases:
    def __init__(self):
        self.count, self.failures = 0, 0

    def check(self, name, fn, *args):
        return self._record(name, _outcome(fn, args))

    def check_all(self, table, jobs=1):
        with concurrent.futures.ThreadPoolExecutor(max(1, jobs)) as pool:
            outcomes = pool.map(lambda row: _outcome(row[1], row[2]), table)
            for (name, _, _), why in zip(table, outcomes):
                self._record(name, why)

    def _record(self, name, why):
        self.count += 1
        if why is not None:
            self.failures += 1
            print(f"FAIL {name}: {why}"[:2000], flush=True)
            return False
        print(f"ok   {name}", flush=True)
        return True

    def summary(self):
        print(f"{self.count - self.failures} of {self.count} cases passed")

    def exit(self):
        sys.exit(1 if self.failures else 0)


def _outcome(fn, args):
    """None when fn(*args) returns, else why it failed."""
    try:
        fn(*args)
    except Exception as e:  # any fault of the check fails the case, and the others still run
        return str(e) if isinstance(e, AssertionError) else repr(e)
    return None


# ---- processes of the checks' own ----

BIG_SLEEPER = ("import sys, time\nheld = b'x' * (64 << 20)\n"
               "if len(sys.argv) > 1:\n"
               "    import ctypes\n"
               "    ctypes.CDLL(None).prctl(15, sys.argv[1].encode('utf-8', 'surrogateescape'), 0, 0, 0)\n"
               "sys.stdout.write('ready\\n')\nsys.stdout.flush()\ntime.sleep(60)")


class big_sleeper:
    def __init__(self, name=None):
        self.name = name

    def __enter__(self):
        named = [self.name] if self.name else []
        self.proc = subprocess.Popen([sys.executable, "-c", BIG_SLEEPER, *named], stdout=subprocess.PIPE)
        if self.proc.stdout.readline() != b"ready\n":
            self.__exit__()
            raise RuntimeError("the 64 MiB sleeper did not start")
        return self.proc

    def __exit__(self, *exc):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


# ---- servers ----

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop_group(proc, timeout=10):
    """Ends a process started with start_new_session, and everything it started: TERM, then KILL."""
    if proc and proc.poll() is None:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def _exit_on_signal(signum, _frame):
    # Unwinds every `with Server` and `finally`, so that the servers stop.
    raise SystemExit(128 + signum)


class Server:
    def __init__(self, name, command, ready_url, log, any_status=False, timeout=15, stop_timeout=10, **popen):
        self.name, self.command, self.ready_url, self.log = name, command, ready_url, log
        self.any_status, self.timeout, self.stop_timeout, self.popen = any_status, timeout, stop_timeout, popen
        self.proc = None

    def _answers(self):
        try:
            urllib.request.urlopen(self.ready_url, timeout=2).read()
            return True
        except urllib.error.HTTPError:
            return self.any_status
        except OSError:
            return False

    def __enter__(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, _exit_on_signal)
        with open(self.log, "ab") as log:
            self.proc = subprocess.Popen(self.command, stdout=log, stderr=subprocess.STDOUT, start_new_session=True,
                                         **self.popen)
        atexit.register(self.stop)
        self.wait_ready("did not start")
        return self

    def wait_ready(self, failure="did not answer"):
        """Waits until ready_url answers; stops the server and raises when it ends or times out first."""
        deadline = time.monotonic() + self.timeout
        while not self._answers():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                with open(self.log, errors="replace") as log:
                    raise RuntimeError(f"{self.name} {failure}: {log.read()[-2000:]}")
            time.sleep(0.05)

    def stop(self):
        stop_group(self.proc, self.stop_timeout)
        self.proc = None

    def __exit__(self, *exc):
        self.stop()


def get(url, headers=None):
    """(status, headers, body) of one GET, whatever the status."""
    req = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=60) as r:
            return r.status, r.headers, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read()
