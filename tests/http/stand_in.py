"""Starts the Kiv stand-in (host/run.sh, lighttpd) on a free loopback port and always stops it."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from ravlen_tests import REPO, Server, free_port  # noqa: E402


class StandIn:
    """Context manager: `with StandIn(binary, password) as base_url: ...`."""

    def __init__(self, binary, password=None, state_parent=None):
        self.binary, self.password, self.state_parent = binary, password, state_parent
        self.server = None

    def __enter__(self):
        # State (configuration, logs) in a fresh directory, under state_parent when given.
        self.state = tempfile.TemporaryDirectory(prefix="kiv-stand-in-", dir=self.state_parent)
        port = free_port()
        env = dict(os.environ)
        env.pop("KIV_PASSWORD", None)
        if self.password is not None:
            env["KIV_PASSWORD"] = self.password
        url = f"http://127.0.0.1:{port}"
        self.server = Server("the stand-in", [os.path.join(REPO, "host", "run.sh"), self.binary, self.state.name,
                                              str(port)],
                             url + "/", log=os.path.join(self.state.name, "run.log"), env=env)
        try:
            self.server.__enter__()
        except BaseException:
            self.state.cleanup()
            raise
        return url

    def __exit__(self, *exc):
        self.server.stop()
        self.state.cleanup()
