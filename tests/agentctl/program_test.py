"""agentctl as operators use it: beside a real agent, and on installations whose agent is stopped or damaged.

program_test.py --build FOLDER [--windows FOLDER] [CASE ...]
"""
import argparse
import io
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent.parent / "script" / "lib"))
from machine import WINE_RUN, WinePrefix, wait_until  # noqa: E402
from stage import Stage  # noqa: E402

OK, FAILED, USAGE, NOT_RUNNING, TROUBLE, NOT_PERMITTED = range(6)
LONG = 90  # seconds that a loaded machine may take
SECRETS = ("hunter2x", "opensesame", "PAYROLL-EVENT", "SECRET-RULE")
builds = prefix = None


class Installed(unittest.TestCase):
    """An installation of its own for each case, its name with blanks and letters beyond ASCII; no agent runs yet."""

    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="korvane ctl Ünïcode ж "))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.stage = Stage(builds.build, self.work, windows=builds.windows, prefix=prefix)
        self.addCleanup(self.stage.close)
        self.windows = bool(builds.windows)
        self.stage.make_certificates()
        self.stage.machine.prepare()
        self.ini = self.stage.ips / "agent.ini"
        self.stage.server_port = 8443  # until a server says another

    def command(self, *words):
        machine = self.stage.machine
        where = ["--install-root", machine.path(self.stage.install_root)]
        if self.windows:
            return [WINE_RUN, machine.bin / "agentctl.exe", *where, *words]
        return [machine.bin / "agentctl", *where, "--registry", machine.registry, "--run-dir", machine.run_dir, *words]

    def environment(self):
        return {**os.environ, **(prefix.environment if self.windows else {})}

    def run_it(self, *words):
        for _ in range(3):
            done = subprocess.run([str(word) for word in self.command(*words)], stdin=subprocess.DEVNULL, capture_output=True,
                                  encoding="utf-8", timeout=120, env=self.environment(), check=False)
            if done.returncode != 1 or done.stdout or done.stderr:
                break  # with 1 and no word Wine has not started it (script/wine-run)
        # Under Wine both outputs come as one.
        return done.returncode, done.stdout, done.stdout if self.windows else done.stderr

    def ask(self, *words, status=OK):
        code, out, err = self.run_it(*words)
        self.assertEqual(code, status, f"{words}: {out}{err}")
        return out

    def refused(self, status, *words):
        """What a command that fails says: one line that names the matter and, as a rule, one with the next step."""
        code, out, err = self.run_it(*words)
        self.assertEqual(code, status, f"{words}: {out}{err}")
        self.assertIn("agentctl: ", err)
        return err

    def start_server(self):
        self.stage.server_port = 0
        self.stage.start_server()

    def install(self, **settings):
        self.stage.install(settings={"Polling": {"polling.interval": 5}, **settings})


class Settings(Installed):
    def test_set_get_check_and_diff_without_an_agent(self):
        self.install()
        self.assertEqual(self.ask("config", "set", "agent.name=Zoë", "tcp.port=4711"),
                         "agent.name: demo-host -> Zoë, takes effect at the next start\n"
                         "tcp.port: 2222 -> 4711, takes effect at once\nA running agent picks it up within a second.\n")
        self.assertEqual(self.ask("config", "get", "tcp.port"), "4711\n")
        self.assertEqual(json.loads(self.ask("config", "get", "agent.name", "--json"))["settings"], {"agent.name": "Zoë"})
        self.assertIn("agent.ini: 0 errors, 0 warnings", self.ask("config", "check"))
        self.assertIn("\n-tcp.port=2222\n+tcp.port=4711\n", self.ask("config", "diff"))
        kept = self.ini.read_bytes()
        for said, pairs in (("Did you mean polling.interval?", ["agent.name=x", "polling.intervall=60"]),
                            ("is not a number", ["agent.name=x", "polling.interval=soon"]),
                            ("cannot be a key", ["agent.name=x", "[a]=y"]),
                            ("names a user", ["agent.name=x", "agent.http.url=https://u:p@h/"])):
            self.assertIn(said, self.refused(FAILED, "config", "set", *pairs))
        self.refused(USAGE, "config", "set", "agent.name")
        self.assertIn("given twice", self.refused(USAGE, "config", "set", "agent.name=x", "agent.name=y"))
        self.assertEqual(self.ini.read_bytes(), kept, "all of it or nothing")
        self.ask("config", "set", "--force", "vendor.key=7")
        self.assertIn("[Other]\nvendor.key=****\n", self.ask("config", "get"))
        self.assertIn("[Other]\nvendor.key=7\n", self.ask("config", "get", "--show"))
        self.assertEqual(self.ask("config", "set", "--force", "--show", "vendor.key=8"),
                         "vendor.key: 7 -> 8, kept for other programs\n")
        changed = json.loads(self.ask("config", "set", "agent.name=Zoé", "--json"))["changed"]
        self.assertEqual(changed[0]["takesEffect"], "at the next start")
        self.assertIn("+vendor.key=****\n", self.ask("config", "diff"))
        self.assertIn("Did you mean tcp.port?", self.refused(FAILED, "config", "get", "tcp.prot"))

    def test_damaged_files_are_told_and_not_touched(self):
        self.install()
        self.ask("config", "set", "agent.name=first")
        shutil.copy(self.ini, self.stage.ips / "fallback.ini")
        self.ini.write_bytes(self.ini.read_bytes().replace(b"=first", b"=second"))
        kept = {file.name: file.read_bytes() for file in self.stage.ips.iterdir() if file.is_file()}
        out = self.ask("config", "check", status=TROUBLE)
        self.assertRegex(out, r"agent\.ini:\d+: error: the checksum does not match")
        self.assertEqual(self.ask("config", "get", "agent.name").splitlines()[-1], "first", "the agent takes fallback.ini")
        self.assertIn("checksum does not match", self.ask("status", status=NOT_RUNNING))
        self.assertEqual(kept, {file.name: file.read_bytes() for file in self.stage.ips.iterdir() if file.is_file()})
        self.assertIn("-agent.name=first\n+agent.name=third", self.ask("config", "set", "agent.name=third") and
                      self.ask("config", "diff", "--fallback"))

    def test_permissions_and_places(self):
        self.install()
        self.assertIn("no agent is installed", self.refused(FAILED, "config", "get", "--install-root", self.stage.machine.path(self.work)))
        self.assertIn("cannot be read", self.refused(FAILED, "config", "check", "nowhere.ini"))
        if self.windows or os.geteuid() != 0:
            return
        self.work.chmod(0o755)
        for folder in (self.stage.install_root, self.stage.ips):
            folder.chmod(0o755)
        self.ini.chmod(0o644)
        done = subprocess.run(["setpriv", "--reuid=65534", "--clear-groups",
                               *map(str, self.command("config", "set", "agent.name=x"))],
                              capture_output=True, encoding="utf-8", check=False)
        self.assertEqual((done.returncode, "as administrator" in done.stderr), (NOT_PERMITTED, True), done.stderr)

    def test_a_lock_that_another_program_holds(self):
        if self.windows:
            self.skipTest("a lock of another system's program does not count there")
        self.install()
        self.ask("config", "set", "agent.name=a")
        kept = self.ini.read_bytes()
        holder = subprocess.Popen(["flock", self.stage.ips / "lockFile", "sleep", "60"], start_new_session=True)
        try:
            wait_until(lambda: subprocess.run(["flock", "-n", self.stage.ips / "lockFile", "true"], check=False).returncode, 10,
                       "the lock")
            self.assertIn("locked", self.refused(FAILED, "config", "set", "agent.name=b"))
        finally:
            os.killpg(holder.pid, signal.SIGKILL)
            holder.wait()
        self.assertEqual(self.ini.read_bytes(), kept)


class CommandLine(Installed):
    def test_what_is_wrong_is_named(self):
        for said, words in (("Did you mean `status`?", ["statsu"]), ("Did you mean `get`?", ["config", "gte"]),
                            ("There is: status", []), ("unknown option --jsn", ["status", "--jsn"]),
                            ("METHOD is required", ["call"]), ("on,off", ["trace", "perhaps"]), ("not JSON", ["call", "x", "{"])):
            self.assertIn(said, self.refused(USAGE, *words))
        self.assertRegex(self.ask("--version"), r"^agentctl \d+\.\d+\.\d+")
        self.assertIn("Exit status:", self.ask("status", "--help"))

    def test_bash_completes_what_the_command_line_takes(self):
        if self.windows:
            self.skipTest("bash is not a shell of that system")
        script = self.ask("completion", "bash") + """
            compopt() { :; }
            try() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _agentctl; echo "${COMPREPLY[@]}"; }
            try agentctl con; try agentctl --run-dir config tra; try agentctl config set tcp.po; try agentctl config diff --fa
            try agentctl trace o; try agentctl events tail --li; try agentctl call --pipe korvane-agent-c; try agentctl call --timeout 4
        """
        done = subprocess.run(["bash", "-c", script], capture_output=True, encoding="utf-8", check=True)
        self.assertEqual(done.stdout.splitlines(), ["config", "trace", "tcp.port=", "--fallback", "off on", "--lines",
                                                    "korvane-agent-cloud", ""])
        self.assertIn("'config set' = '", self.ask("completion", "powershell"))


class Stopped(Installed):
    def test_what_files_tell_and_what_needs_the_agent(self):
        self.install()
        facts = json.loads(self.ask("status", "--json", status=NOT_RUNNING))
        self.assertEqual((facts["running"], facts["agent"]["type"], facts["server"]["registered"]), (False, 1, False))
        self.assertIn("stopped", self.ask("status", status=NOT_RUNNING))
        self.assertIn("builtin.zip", self.ask("policy", status=NOT_RUNNING))
        self.assertIn("autoretrans.now=true", self.refused(NOT_RUNNING, "retranslate"))
        self.refused(NOT_RUNNING, "call", "getStatus")
        self.assertIn("next start", self.ask("trace", "on"))
        self.assertEqual(self.stage.setting("agentlog.log.trace.messages"), "true")
        self.assertIn("no agent log", self.refused(FAILED, "events", "tail"))
        self.assertIn("1.0.0.100", self.ask("version"))


class Running(Installed):
    def setUp(self):
        super().setUp()
        self.start_server()

    def start(self):
        self.stage.start_driver()
        self.stage.start_agent()
        wait_until(lambda: self.stage.setting("agent.id"), LONG, "the registration")

    def status(self):
        return json.loads(self.run_it("status", "--json")[1])

    def test_it_asks_and_changes_a_running_agent(self):
        self.install()
        self.start()
        wait_until(lambda: self.status()["server"]["lastContactAt"], LONG, "a first contact")
        facts = self.status()
        self.assertEqual((facts["running"], facts["server"]["registered"], facts["trouble"]), (True, True, []))
        self.assertNotIn(self.stage.setting("agent.id"), json.dumps(facts))
        screen = self.ask("status")
        for part in ("running, version 1.0.0.100, type 1 (standard)", "registered as ", "IPS Online", "Backlog", "forwarded 0"):
            self.assertIn(part, screen)
        self.assertIn("Built-in 1 (builtin), its built-in policy", self.ask("policy"))
        self.ask("config", "set", "polling.interval=7")
        asked = ("call", "getSettings", '{"keys":["polling.interval"]}')
        wait_until(lambda: "7" == json.loads(self.ask(*asked))["settings"]["polling.interval"], 10, "the new setting")
        self.ask("trace", "on")
        self.assertTrue(self.status()["trace"])
        self.ask("retranslate")
        self.assertIn('"code": "-32601"', self.ask("call", "noSuchMethod", status=FAILED))
        piped = subprocess.run(list(map(str, self.command("call", "getSettings", "-"))), input='{"keys":"tcp.port"}', encoding="utf-8",
                               stdout=subprocess.PIPE, env=self.environment(), timeout=LONG, check=True)
        self.assertIn('"tcp.port": "2222"', piped.stdout)
        self.assertIn("10106", self.ask("events", "tail", "-n", "50"))
        self.stage.agent.stop()
        self.ask("status", status=NOT_RUNNING)

    def test_trouble_is_named(self):
        self.install()
        self.stage.server.stop()
        self.stage.start_driver()
        self.stage.start_agent()
        wait_until(lambda: self.status().get("trouble") and self.status()["running"] and len(self.status()["trouble"]) > 1, LONG,
                   "a failed exchange")
        screen = self.ask("status", status=TROUBLE)
        self.assertIn("not registered", screen)
        self.assertIn("TCP connection", screen)


class Diagnosis(Installed):
    def test_no_secret_leaves_the_machine(self):
        self.start_server()
        self.install(Other={"proxy.password": "opensesame"})
        self.stage.start_driver()
        self.stage.start_agent()
        wait_until(lambda: self.stage.setting("agent.id"), LONG, "the registration")
        guid = self.stage.setting("agent.id")
        self.stage.agent.stop()
        text = self.ini.read_text(encoding="utf-8").replace("https://127", "https://ann:hunter2x@127")
        self.ini.write_text(text[:text.index("agentini.checksum")] + "agentini.checksum=Not Computed\n", encoding="utf-8")
        (self.stage.ips / "driver").mkdir(exist_ok=True)
        (self.stage.ips / "driver" / "kept.conf").write_text("SECRET-RULE")
        own = sorted((self.stage.ips / "logs").glob("korvane-agent-*.log"))[-1]
        with open(own, "a", encoding="utf-8") as log:
            log.write(f"TRAC,900,2026-11-21 10:15:30.123,,X,1,2,GET https://ann:hunter2x@127.0.0.1/ as {guid}\n"
                      "AERR,901,2026-11-21 10:15:30.123,10135,FixedFormatLog::parseLog() - Actual Log,1,2,x PAYROLL-EVENT,y\n")
        self.stage.start_agent()
        wait_until(lambda: self.run_it("call", "getAgentVersion")[0] == OK, LONG, "the agent")
        running = self.collected("running.zip")
        self.assertTrue(json.loads(running["status.json"])["running"])
        self.assertIn("== system ==", running["agent.txt"])
        self.stage.agent.stop()
        stopped = self.collected("stopped.zip")
        self.assertIn("agent.txt: ", stopped["problems.txt"])
        for entries in (running, stopped):
            for name in ("about.txt", "status.json", "policy.json", "settings.ini", "settings-check.txt", "connection.txt",
                         f"logs/{own.name}"):
                self.assertTrue(entries[name], name)
            self.assertIn("driver/kept.conf", entries["policy.json"])
            self.assertIn("****@127.0.0.1", entries["settings.ini"])
            everything = "".join(name + content for name, content in entries.items())
            for secret in (*SECRETS, guid):
                self.assertNotIn(secret.lower(), everything.lower())

    def collected(self, name):
        place = self.stage.machine.path(self.work / name)
        self.ask("diagnose", "-o", place)
        self.assertIn("already exists", self.refused(FAILED, "diagnose", "-o", place))
        self.ask("diagnose", "-o", place, "--force", "--no-connection-test", "--json")
        self.ask("diagnose", "-o", place, "--force")
        with zipfile.ZipFile(io.BytesIO((self.work / name).read_bytes())) as archive:
            self.assertIsNone(archive.testzip())
            return {entry: archive.read(entry).decode() for entry in archive.namelist()}


def main():
    global builds, prefix
    parser = argparse.ArgumentParser(description="Tests of agentctl.")
    parser.add_argument("--build", required=True)
    parser.add_argument("--windows")
    builds, others = parser.parse_known_args()
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    folder = pathlib.Path(tempfile.mkdtemp(prefix="korvane-ctl-"))
    prefix = WinePrefix(folder / "prefix") if builds.windows else None
    try:
        program = unittest.main(argv=[sys.argv[0], *others], exit=False, verbosity=2, warnings="ignore")
        return 0 if program.result.wasSuccessful() else 1
    finally:
        if prefix:
            prefix.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
