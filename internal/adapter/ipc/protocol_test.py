#!/usr/bin/env python3
"""Drives the socket server from outside, the way a foreign client would."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SERVER = sys.argv.pop(1) if len(sys.argv) > 1 else None


class ProtocolTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        path = os.path.join(cls.tmp.name, "run", "mivo.sock")
        cls.proc = subprocess.Popen([SERVER, path, "1000"], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, text=True)
        cls.path = cls.proc.stdout.readline().strip()

    @classmethod
    def tearDownClass(cls):
        cls.proc.stdin.close()
        cls.proc.wait(timeout=30)
        cls.tmp.cleanup()

    def connect(self):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(20)
        s.connect(self.path)
        return s

    def exchange(self, payload, shut=True):
        with self.connect() as s:
            try:
                s.sendall(payload)
            except (BrokenPipeError, ConnectionResetError):
                pass
            if shut:
                s.shutdown(socket.SHUT_WR)
            data = b""
            while True:
                try:
                    chunk = s.recv(65536)
                except ConnectionResetError:
                    break
                if not chunk:
                    break
                data += chunk
        return data

    def reply(self, payload, shut=True):
        data = self.exchange(payload, shut)
        self.assertTrue(data.endswith(b"\n"), data)
        return json.loads(data)

    def assert_still_serving(self):
        r = self.reply(b'{"action":"ping"}')
        self.assertEqual(r["message"], "pong")

    def test_valid_request(self):
        r = self.reply(b'{"action":"ping"}')
        self.assertEqual(r, {"version": "v-test", "protocol": 1, "success": True,
                             "message": "pong", "code": "OK"})

    def test_protocol_and_version_refusals(self):
        r = self.reply(b'{"action":"ping","protocol":2}')
        self.assertEqual(r["code"], "ERR_VERSION_MISMATCH")
        self.assertEqual(r["message"], "client needs protocol 2, daemon speaks 1")
        r = self.reply(b'{"action":"ping","protocol":-1}')
        self.assertEqual(r["code"], "ERR_INVALID_INPUT")
        self.assertNotIn("version", r)
        r = self.reply(b'{"action":"ping","version":"v-other"}')
        self.assertEqual(r["code"], "ERR_VERSION_MISMATCH")
        self.assertIn("client=v-other, server=v-test", r["message"])

    def test_oversized_request(self):
        r = self.reply(b'{"action":"' + b"x" * 65537 + b'"}')
        self.assertEqual(r["message"], "command exceeds the 65536 byte limit")
        self.assertEqual(r["code"], "ERR_INVALID_INPUT")
        self.assert_still_serving()

    def test_invalid_json_and_deep_nesting(self):
        for payload in (b"{nope", b"[" * 10000, b'{"action":"ping","x":1}'):
            r = self.reply(payload)
            self.assertEqual(r["code"], "ERR_INVALID_INPUT")
            self.assertTrue(r["message"].startswith("failed to decode command: "), r)
        self.assert_still_serving()

    def test_half_frame_then_silence(self):
        start = time.monotonic()
        r = self.reply(b'{"action":"pi', shut=False)
        self.assertGreaterEqual(time.monotonic() - start, 0.9)
        self.assertEqual(r["code"], "ERR_INVALID_INPUT")
        self.assert_still_serving()

    def test_many_concurrent_connections(self):
        results = []
        lock = threading.Lock()

        def one():
            try:
                data = self.exchange(b'{"action":"ping"}')
                outcome = json.loads(data)["code"] if data else "closed"
            except OSError:
                outcome = "closed"
            with lock:
                results.append(outcome)

        threads = [threading.Thread(target=one) for _ in range(200)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        self.assertEqual(len(results), 200)
        self.assertTrue(set(results) <= {"OK", "ERR_BUSY", "closed"}, set(results))
        self.assertIn("OK", results)
        self.assert_still_serving()

    def test_stream(self):
        with self.connect() as s:
            s.sendall(b'{"action":"watch"}')
            f = s.makefile("rb")
            first = json.loads(f.readline())
            self.assertEqual(first["message"], "streaming")
            self.assertEqual(first["code"], "OK")
            items = [json.loads(f.readline()) for _ in range(3)]
            self.assertEqual(items, [{"n": 0}, {"n": 1}, {"n": 2}])
        self.assert_still_serving()


if __name__ == "__main__":
    if not SERVER:
        sys.exit("usage: protocol_test.py IPC_TEST_SERVER")
    unittest.main(verbosity=1)
