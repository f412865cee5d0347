"""The stand-in's outside interfaces, driven as a person's tools would:
a desktop file, the event record and the control socket of a program over
the stand-in (standard library only)."""

import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HOST = sys.argv.pop(1) if len(sys.argv) > 1 else None
EXAMPLES = sys.argv.pop(1) if len(sys.argv) > 1 else None


class Host:
    def __init__(self, tmp, desktop=None):
        self.record = os.path.join(tmp, "record.jsonl")
        self.control = os.path.join(tmp, "control.sock")
        env = dict(os.environ, MIVO_MACSHIM_RECORD=self.record, MIVO_MACSHIM_CONTROL=self.control)
        if desktop:
            env["MIVO_MACSHIM_DESKTOP"] = desktop
        self.proc = subprocess.Popen([HOST], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)

    def ready(self):
        line = self.proc.stdout.readline()
        if line.strip() == "ready":
            return True
        self.proc.wait(timeout=10)
        raise AssertionError("the host did not start: " + self.proc.stderr.read())

    def connect(self):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(10)
        s.connect(self.control)
        return s, s.makefile("r")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=10)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode

    def records(self, kind=None):
        with open(self.record) as f:
            entries = [json.loads(line) for line in f]
        return [e for e in entries if kind is None or e["kind"] == kind]


def close(conn):
    conn[1].close()
    conn[0].close()


def ask(conn, request):
    s, reader = conn
    s.sendall((request if isinstance(request, str) else json.dumps(request)).encode() + b"\n")
    return json.loads(reader.readline())


class ControlSocketTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.host = Host(self.tmp.name, os.path.join(EXAMPLES, "desktops", "two-screens-editor.json"))
        self.assertTrue(self.host.ready())

    def tearDown(self):
        self.host.stop()
        self.tmp.cleanup()

    def test_typed_keys_reach_a_tap_and_a_pointer_move_is_recorded(self):
        self.assertEqual(os.stat(self.host.control).st_mode & 0o777, 0o600)
        conn = self.host.connect()
        self.assertEqual(ask(conn, {"op": "input_source", "id": "com.apple.keylayout.US"}), {"ok": True})
        self.assertTrue(ask(conn, {"op": "type", "text": "hi"})["ok"])
        self.assertTrue(ask(conn, {"op": "move", "x": 300, "y": 200})["ok"])
        self.assertTrue(ask(conn, {"op": "ping"})["ok"])
        close(conn)
        self.assertEqual(self.host.stop(), 0)

        taps = [(e["type"], e["keycode"]) for e in self.host.records("tap")]
        self.assertEqual(taps, [("keyDown", 4), ("keyUp", 4), ("keyDown", 34), ("keyUp", 34)])
        moves = [e for e in self.host.records("event") if e["type"] == "mouseMoved"]
        self.assertEqual([(m["x"], m["y"], m["origin"]) for m in moves], [(300, 200, "hardware")])
        seqs = [e["seq"] for e in self.host.records()]
        self.assertEqual(seqs, sorted(seqs))

    def test_bad_requests_get_an_error_reply_and_the_socket_keeps_answering(self):
        conn = self.host.connect()
        bad = [
            "not json",
            "[1, 2]",
            {"op": 7},
            {"op": "teleport"},
            {"op": "move", "x": "left"},
            {"op": "key"},
            {"op": "key", "code": 999},
            {"op": "type", "text": "€"},
            {"op": "click", "x": 1, "y": 1, "button": "fourth"},
            {"op": "activate", "bundle_id": "com.nope"},
            {"op": "add_screen", "frame": [0, 0, -5, 5]},
            {"op": "answer_alert", "answer": "OK"},
        ]
        for request in bad:
            reply = ask(conn, request)
            self.assertFalse(reply["ok"], request)
            self.assertTrue(reply["error"], request)
        conn[0].sendall(b"x" * 70000 + b"\n")
        self.assertFalse(json.loads(conn[1].readline())["ok"])
        close(conn)
        conn = self.host.connect()
        state = ask(conn, {"op": "state"})["state"]
        self.assertEqual(state["frontmost"], "com.example.editor")
        self.assertEqual(state["appearance"], "dark")
        display = ask(conn, {"op": "add_screen", "frame": [-1280, 0, 1280, 800], "name": "Side"})["display_id"]
        self.assertTrue(ask(conn, {"op": "remove_screen", "display_id": display})["ok"])
        self.assertTrue(ask(conn, {"op": "activate", "bundle_id": "com.example.files"})["ok"])
        self.assertEqual(ask(conn, {"op": "layers"})["layers"], {"windows": []})
        close(conn)


class ControlSocketLimitsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.host = Host(self.tmp.name)
        self.assertTrue(self.host.ready())

    def tearDown(self):
        self.host.stop()
        self.tmp.cleanup()

    def test_a_client_that_does_not_read_holds_up_nobody_and_gets_whole_replies(self):
        # Enough log entries that one "log" reply is larger than a socket's
        # buffer.
        filler = self.host.connect()
        moves = b"".join(json.dumps({"op": "move", "x": 10 + i % 500, "y": 20}).encode() + b"\n"
                         for i in range(4000))
        filler[0].sendall(moves)
        for _ in range(4000):
            self.assertTrue(json.loads(filler[1].readline())["ok"])
        close(filler)

        # A client asks for many large replies and reads none of them yet.
        idle = self.host.connect()
        idle[0].sendall(b'{"op": "log", "kind": "event"}\n' * 8)
        # Another client is answered meanwhile.
        other = self.host.connect()
        other[0].settimeout(5)
        self.assertEqual(ask(other, {"op": "ping"}), {"ok": True})
        close(other)
        # Every reply arrives whole, one per line.
        sizes = set()
        for _ in range(8):
            line = idle[1].readline()
            self.assertGreater(len(line), 256 * 1024)
            reply = json.loads(line)
            self.assertTrue(reply["ok"])
            sizes.add(len(reply["entries"]))
        self.assertEqual(len(sizes), 1)
        self.assertGreaterEqual(sizes.pop(), 4000)
        close(idle)

    def test_a_request_line_holds_at_most_65536_bytes_before_its_newline(self):
        conn = self.host.connect()
        longest = b'{"op": "ping"}'.ljust(65536)
        conn[0].sendall(longest + b"\n")
        self.assertEqual(json.loads(conn[1].readline()), {"ok": True})
        conn[0].sendall(longest + b" \n")
        refusal = json.loads(conn[1].readline())
        self.assertFalse(refusal["ok"])
        self.assertIn("65536 bytes", refusal["error"])
        self.assertEqual(conn[1].readline(), "")  # and the connection ends
        close(conn)


class DesktopFileTest(unittest.TestCase):
    def test_a_malformed_desktop_file_is_refused_naming_the_file_and_the_fault(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "broken.json")
            with open(path, "w") as f:
                f.write('{"screens": [{"frame": [0, 0, 100]}]}')
            host = Host(tmp, path)
            self.assertEqual(host.proc.wait(timeout=10), 1)
            err = host.proc.stderr.read()
            host.stop()
            self.assertIn(path, err)
            self.assertIn("screens[0].frame must be an array of four numbers", err)
            self.assertFalse(os.path.exists(host.control))

    def test_both_example_desktops_start(self):
        for name in ("default.json", "two-screens-editor.json"):
            with tempfile.TemporaryDirectory() as tmp:
                host = Host(tmp, os.path.join(EXAMPLES, "desktops", name))
                self.assertTrue(host.ready())
                self.assertEqual(host.stop(), 0)


if __name__ == "__main__":
    unittest.main()
