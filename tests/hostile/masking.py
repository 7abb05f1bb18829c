#!/usr/bin/env python3
"""Secrets in settings and URLs: nobody reads them anywhere unless the operator asks for them.

masking.py --build DIR [CASE ...]
"""
import base64
import contextlib
import io
import json
import socket
import sys
import threading
import zipfile

from hostile import CLOUD, LOCAL, Attack, Closed, StageError, cases, wait_until

# Keys that no list of suspicious words knows, and one that each does.
OTHERS = {"vendor.value": "s3cr-one", "db.pw": "s3cr-two", "proxy.auth": "s3cr-three", "sso.pin": "s3cr-four",
          "backup.passphrase": "s3cr-five", "hook": "Bearer s3cr-six", "clé": "s3cr-seven", "proxy.password": "s3cr-eight",
          "feed": "https://annuser:hunter2x@feed.example/?sig=s3cr-nine"}
USER = "annuser:hunter2x"
CODED = base64.b64encode(USER.encode()).decode()


class Secrets(Attack):
    def lay_out(self, service_type=1, url=None, others=()):
        self.install(service_type, Other=dict(others), System={"settings.local.only": ""}, Agent={
            "agent.http.url": url or f"https://127.0.0.1:{self.stage.server_port}/korvane/agent/",
            "external.log": f"type=x;source=ftp://{USER}@logs.example/a"})

    def clean(self, surface, text, *more):
        with self.subTest(surface):
            found = [word for word in ("s3cr-", "hunter2x", CODED, "annuser", *more) if word in text]
            self.assertEqual(found, [], text[max(0, text.find(found[0]) - 80):][:200] if found else "")

    def test_values_of_names_that_the_agent_does_not_know(self):
        self.serve()
        self.lay_out(others=OTHERS)
        self.run_agent()
        surfaces = {
            "config get": self.agentctl("config", "get")[1], "config get --json": self.agentctl("config", "get", "--json")[1],
            "config get KEY": self.agentctl("config", "get", "vendor.value")[1], "config diff": self.agentctl("config", "diff")[1],
            "config check": self.agentctl("config", "check")[1], "status": self.agentctl("status", "--json")[1],
            "config set": self.agentctl("config", "set", "--force", "vendor.value=s3cr-ten", "agent.name=x")[1],
            "getSettings": json.dumps(self.ask(LOCAL, "getSettings")),
            "getSettings of one": json.dumps(self.ask(LOCAL, "getSettings", keys=["db.pw"])),
            "getDiagnostics": json.dumps(self.ask(LOCAL, "getDiagnostics")), "diagnose": self.diagnosis()}
        result = self.configure(**{"vendor.value": "s3cr-eleven", "other.thing": "s3cr-twelve", "a\u0001b": "s3cr-fourteen",
                                   "polling.interval": "soon"})
        surfaces["the result"] = result["message"]
        surfaces["setSettings' refusal"] = json.dumps(self.ask(LOCAL, "setSettings", settings={"no.such.key": "s3cr-fifteen"}))
        surfaces["the own log"] = "\n".join(text for *_, text in self.log())
        surfaces["the host's output"] = (self.work / "agent.log").read_text(errors="replace")
        for surface, text in surfaces.items():
            self.assertTrue(text or surface == "the result", surface)
            self.clean(surface, text)
        self.assertIn("s3cr-two", self.agentctl("config", "get", "db.pw", "--show")[1], "the operator asks")
        self.assertIn("s3cr-three", self.agentctl("config", "get", "--show")[1], "the operator asks")

    def diagnosis(self):
        place = self.work / "d.zip"
        place.unlink(missing_ok=True)
        status, text = self.agentctl("diagnose", "-o", place)
        self.assertEqual(status, 0, text)
        with zipfile.ZipFile(io.BytesIO(place.read_bytes())) as archive:
            return "\n".join(archive.read(entry).decode("utf-8", "replace") for entry in archive.namelist())

    def proxy(self):
        """A proxy that asks for a password and refuses the one that it gets."""
        listener = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(listener.close)

        def serve():
            while True:
                try:
                    with listener.accept()[0] as connection:
                        connection.recv(65536)
                        connection.sendall(b"HTTP/1.1 407 No\r\nContent-Length: 0\r\nProxy-Authenticate: Basic realm=x\r\n\r\n")
                except OSError:
                    return
        threading.Thread(target=serve, daemon=True).start()
        return listener.getsockname()[1]

    def test_user_and_password_of_urls(self):
        self.serve()
        where = f"127.0.0.1:{self.stage.server_port}/korvane/agent/"
        proxy = self.proxy()
        rows = {"the server's URL": (f"https://{USER}@{where}", {}),
                "one with an @ in the password": (f"https://annuser:p@ss-hunter2x@{where}", {}),
                "one that cannot be reached": (f"https://{USER}@127.0.0.1:1/x/", {}),
                "one of another scheme": (f"ftp://{USER}@127.0.0.1/x/", {}),
                "one that is none": (f"https:/{USER}@127.0.0.1/x/", {}), "no scheme at all": (f"{USER}@127.0.0.1/x/", {}),
                "a proxy": (f"https://{where}", {"https_proxy": f"http://{USER}@127.0.0.1:{proxy}"}),
                "a proxy without a scheme": (f"https://{where}", {"https_proxy": f"{USER}@127.0.0.1:{proxy}"}),
                "a proxy that cannot be reached": (f"https://{where}", {"ALL_PROXY": f"socks5h://{USER}@127.0.0.1:1"})}
        for name, (url, environment) in rows.items():
            with self.subTest(name):
                self.forget_what_was_said()
                self.lay_out(url=url)
                self.host(**environment)
                wait_until(lambda: len([1 for _, at, _, _ in self.log() if at]) > 2, 30, "what the agent says")
                surfaces = {
                    "status": self.agentctl("status")[1], "test-connection": self.agentctl("test-connection", **environment)[1],
                    "config get": self.agentctl("config", "get", "agent.http.url")[1],
                    "config check": self.agentctl("config", "check")[1], "events tail": self.agentctl("events", "tail", "-n", "99")[1],
                    "events tail --trace": self.agentctl("events", "tail", "--trace", "-n", "999")[1]}
                for method in ("testConnection", "getStatus", "getDiagnostics"):  # an agent with a bad URL ends itself
                    with contextlib.suppress(Closed, StageError, OSError):
                        surfaces[method] = json.dumps(self.ask(LOCAL, method)) if self.stage.agent.running() else ""
                self.stage.agent.stop()
                surfaces["the own log"] = "\n".join(text for *_, text in self.log())
                surfaces["the host's output"] = (self.work / "agent.log").read_text(errors="replace")
                for surface, text in surfaces.items():
                    self.clean(surface, text)

    def test_the_cloud_channel_masks_as_well(self):
        self.service_type = 2
        self.lay_out(2, others=OTHERS)
        self.run_agent()
        wait_until(lambda: (self.stage.machine.run_dir / f"{CLOUD}.pipe").exists(), 20, "the cloud pipe")
        refused = self.ask(CLOUD, "configuration", settings={"no.such.key": "s3cr-one", "feed": f"https://{USER}@x/"})
        self.clean("configuration's refusal", json.dumps(refused))
        self.clean("getState", json.dumps(self.ask(CLOUD, "getState")))
        self.clean("the own log", "\n".join(text for *_, text in self.log()))


if __name__ == "__main__":
    sys.exit(cases.run(Attack, __doc__))
