#!/usr/bin/env python3
"""Black-box test of the daemon's command controller: status, the toggles,
a configuration value set and reset, an action chain, runs abandoned by
their clients, clients that send nothing, the hints query, a
hints command that finds nothing to show and a watch stream that sees a
mode start and end, all through the real daemon on the stand-in's default
desktop. Every reply read from the socket is checked against the schema
that `mivo schema ipc` prints.

Usage: controller_test.py <path to mivo>
"""
import contextlib
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

import jsonschema

import launch_test
from launch_test import Daemon, wait_for


class ControllerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="mivo-ctl-")
        cls.d = Daemon(os.path.join(cls.dir.name, "d"))
        cls.d.launch()
        wait_for(lambda: "Mivo is running" in cls.d.text(), what="Mivo is running")
        schema = json.loads(cls.d.mivo("schema", "ipc").stdout)
        jsonschema.Draft7Validator.check_schema(schema)
        cls.schema = schema
        cls.socket_path = os.path.join(cls.d.tmp, "mivo-%d" % os.getuid(), "mivo.sock")

    @classmethod
    def tearDownClass(cls):
        cls.d.stop()
        cls.dir.cleanup()

    def validate(self, instance, definition):
        jsonschema.validate(instance, {"$ref": "#/definitions/" + definition,
                                       "definitions": self.schema["definitions"]})

    def request(self, action, *args, payload=None):
        """One request on the daemon's socket; the reply, checked against
        the schema (its data too, when a payload definition is named)."""
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(20)
            s.connect(self.socket_path)
            f = s.makefile("rw")
            request = {"action": action, "args": list(args)}
            self.validate(request, "request")
            f.write(json.dumps(request) + "\n")
            f.flush()
            reply = json.loads(f.readline())
        self.validate(reply, "response")
        if payload and reply.get("success"):
            self.validate(reply["data"], payload)
        return reply

    def test_status_answers_idle(self):
        reply = self.request("status", payload="status")
        self.assertTrue(reply["success"], reply)
        self.assertEqual(reply["data"]["mode"], "idle")
        cli = self.d.mivo("status", "--json")
        self.assertEqual(cli.returncode, 0, cli.stderr)
        self.validate(json.loads(cli.stdout), "status")

    def test_every_toggle_flips_and_flips_back(self):
        for action in ("toggle-scroll-invert", "toggle-screen-share"):
            with self.subTest(action):
                definition = action.replace("-", "_")
                first = self.request(action, payload=definition)
                self.assertTrue(first["success"], first)
                second = self.request(action, payload=definition)
                self.assertTrue(second["success"], second)
                self.assertNotEqual(first["data"], second["data"])
        # Outside a mode there is nothing to follow: a coded refusal.
        follow = self.request("toggle-cursor-follow-selection")
        self.assertIn("success", follow)
        if not follow["success"]:
            self.assertTrue(follow.get("code"), follow)
        for command in ("stop", "start"):
            reply = self.d.mivo(command)
            self.assertEqual(reply.returncode, 0, reply.stderr)

    def test_config_set_then_reset(self):
        before = json.loads(self.d.mivo("config", "dump").stdout)
        default = before["hints"]["hint_characters"]
        changed = self.d.mivo("config", "set", "hints.hint_characters", "qwerty")
        self.assertEqual(changed.returncode, 0, changed.stderr)
        self.assertEqual(json.loads(self.d.mivo("config", "dump").stdout)["hints"]["hint_characters"], "qwerty")
        refused = self.d.mivo("config", "set", "hints.hint_characters", "q")
        self.assertNotEqual(refused.returncode, 0)
        reset = self.d.mivo("config", "reset", "hints.hint_characters")
        self.assertEqual(reset.returncode, 0, reset.stderr)
        self.assertEqual(json.loads(self.d.mivo("config", "dump").stdout)["hints"]["hint_characters"], default)

    def test_action_chain_moves_then_clicks(self):
        chain = self.d.mivo("action", "move_mouse", "--x", "300", "--y", "200")
        self.assertEqual(chain.returncode, 0, chain.stderr)
        run = self.d.mivo("run", "action left_click", "action right_click")
        self.assertEqual(run.returncode, 0, run.stderr)
        ups = wait_for(lambda: [e for e in self.d.recorded("event")
                                if e.get("type") in ("leftMouseUp", "rightMouseUp") and e.get("origin") == "posted"],
                       what="the chain's clicks")
        self.assertEqual([e["type"] for e in ups][-2:], ["leftMouseUp", "rightMouseUp"])

    @contextlib.contextmanager
    def clients(self, n, request=None):
        """n connections to the daemon, each having sent the request (or
        nothing), closed on leaving."""
        opened = []
        try:
            for _ in range(n):
                s = socket.socket(socket.AF_UNIX)
                opened.append(s)
                s.connect(self.socket_path)
                if request is not None:
                    s.sendall(json.dumps(request).encode() + b"\n")
            yield opened
        finally:
            for s in opened:
                s.close()

    def test_runs_their_clients_abandon_free_their_slots(self):
        # Every slot taken by a long run whose client then goes away: the
        # runs end with their clients, so the next request is answered
        # instead of waiting its turn behind them.
        with self.clients(64, {"action": "run", "args": ["action sleep 120s"]}):
            pass
        reply = self.request("run", "action sleep 1ms")
        self.assertTrue(reply["success"], reply)
        self.assertEqual(reply["message"], "ran 1 step(s)")

    def test_clients_that_send_nothing_leave_the_daemon_answering(self):
        with self.clients(100):
            self.assertTrue(self.request("ping")["success"])
            status = self.d.mivo("status")
            self.assertEqual(status.returncode, 0, status.stderr)
            self.assertIn("Mode: idle", status.stdout)

    def test_query_hints_answers_the_focused_windows_elements(self):
        self.d.control_request({"op": "activate", "bundle_id": "com.example.files"})
        reply = self.request("query-hints", payload="query_hints")
        self.assertTrue(reply["success"], reply)
        self.assertTrue(reply["data"]["hints"], reply)
        cli = self.d.mivo("query", "hints", "--json")
        self.assertEqual(cli.returncode, 0, cli.stderr)
        self.assertEqual(len(json.loads(cli.stdout)["hints"]), len(reply["data"]["hints"]))
        self.assertIn("Mode: idle", self.d.mivo("status").stdout)

    def test_a_hints_command_that_shows_nothing_fails(self):
        # A target no screen shows: the scan finds nothing to label.
        far = json.dumps({"hints": [{"x": -30000, "y": -30000, "width": 10, "height": 10}]})
        reply = self.request("hints", "--targets", far)
        self.assertFalse(reply["success"], reply)
        self.assertEqual(reply["code"], "ERR_ACTION_FAILED")
        cli = self.d.mivo("hints", "--targets", far)
        self.assertEqual(cli.returncode, 1, cli.stdout)
        self.assertIn("(code: ERR_ACTION_FAILED)", cli.stderr)
        self.assertIn("Mode: idle", self.d.mivo("status").stdout)

    def test_watch_sees_a_mode_start_and_end(self):
        watch = subprocess.Popen([launch_test.MIVO, "watch", "--event", "mode_enter,mode_exit"],
                                 env=self.d.env, stdout=subprocess.PIPE, text=True)
        lines = []
        reader = threading.Thread(target=lambda: [lines.append(json.loads(l)) for l in watch.stdout])
        reader.start()
        try:
            wait_for(lambda: lines, what="the watch snapshot")
            self.assertEqual(self.d.mivo("grid").returncode, 0)
            wait_for(lambda: any(l.get("event") == "mode_enter" for l in lines), what="mode_enter")
            self.assertEqual(self.d.mivo("idle").returncode, 0)
            wait_for(lambda: any(l.get("event") == "mode_exit" for l in lines), what="mode_exit")
        finally:
            watch.terminate()
            watch.wait()
            reader.join()
            watch.stdout.close()
        for line in lines:
            self.validate(line, "watch_line")
        self.assertEqual(lines[0]["event"], "snapshot")
        self.assertEqual(lines[0]["status"]["mode"], "idle")
        events = [(l["event"], l.get("mode")) for l in lines[1:]]
        self.assertEqual(events[:2], [("mode_enter", "grid"), ("mode_exit", "grid")])

    def test_arguments_that_are_not_utf8_are_refused_and_nothing_runs(self):
        # Sent on, such a word would arrive with U+FFFD in place of its
        # bytes: another file touched, another path stored.
        where = tempfile.mkdtemp(dir=self.dir.name)
        before = json.loads(self.d.mivo("config", "dump").stdout)["logging"]["log_file"]
        for args in (["run", b"exec touch " + os.fsencode(where) + b"/a\xffb"],
                     ["config", "set", "logging.log_file", os.fsencode(where) + b"/mivo\xff.log"]):
            with self.subTest(args[0]):
                out = self.d.mivo(*args)
                self.assertEqual(out.returncode, 1, out.stdout)
                self.assertIn("\\xff", out.stderr)
                self.assertIn(" is not valid UTF-8: a request to the daemon carries only UTF-8 text", out.stderr)
        self.assertEqual(os.listdir(where), [])
        self.assertEqual(json.loads(self.d.mivo("config", "dump").stdout)["logging"]["log_file"], before)

    def test_a_request_beyond_the_limit_is_refused_in_the_daemons_words(self):
        steps = ["a"] * 100000  # about 400 KB
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(20)
            s.connect(self.socket_path)
            with contextlib.suppress(BrokenPipeError, ConnectionResetError):
                s.sendall(json.dumps({"action": "run", "args": steps}).encode() + b"\n")
            reply = json.loads(s.makefile("rb").readline())
        self.assertEqual(reply["code"], "ERR_INVALID_INPUT")
        out = self.d.mivo("run", *steps)
        self.assertEqual(out.returncode, 1, out.stdout)
        self.assertEqual(out.stderr, "[INVALID_INPUT] %s\n" % reply["message"])
        self.assertIn("Mode: idle", self.d.mivo("status").stdout)


if __name__ == "__main__":
    launch_test.MIVO = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
