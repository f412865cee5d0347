#!/usr/bin/env python3
"""Black-box test of the daemon: `mivo launch` over the stand-in's default
desktop, driven from outside through the command line, the stand-in's
control socket and signals, the way a person would.

Usage: launch_test.py <path to mivo>
"""
import fcntl
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

MIVO = None
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "desktops")


def read(path):
    if not os.path.exists(path):
        return ""
    with open(path) as f:
        return f.read()


def wait_for(predicate, timeout=20.0, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class Daemon:
    """One daemon in a private home and temporary directory."""

    def __init__(self, root, config_text=None, tmpdir=None, desktop=None):
        self.root = root
        self.home = os.path.join(root, "home")
        os.makedirs(self.home, exist_ok=True)
        self.tmp = tmpdir or os.path.join(root, "tmp")
        if tmpdir is None:
            os.makedirs(self.tmp, exist_ok=True)
        self.control = os.path.join(root, "control.sock")
        self.record = os.path.join(root, "record.jsonl")
        self.log_path = os.path.join(root, "daemon.log")
        self.config = os.path.join(root, "config.toml")
        with open(self.config, "w") as f:
            f.write(config_text or "")
        env = dict(os.environ)
        for key in ("XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "MIVO_MACSHIM_DESKTOP"):
            env.pop(key, None)
        env.update(HOME=self.home, TMPDIR=self.tmp, MIVO_MACSHIM_CONTROL=self.control,
                   MIVO_MACSHIM_RECORD=self.record)
        if desktop:
            env["MIVO_MACSHIM_DESKTOP"] = desktop
        self.env = env
        self.proc = None

    def launch(self):
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([MIVO, "launch", "--config", self.config], env=self.env,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        return self.proc

    def text(self):
        return read(self.log_path)

    def socket_path(self):
        return os.path.join(self.tmp, "mivo-%d" % os.getuid(), "mivo.sock")

    def mivo(self, *args, timeout=20):
        return subprocess.run([MIVO, *args], env=self.env, capture_output=True, text=True, timeout=timeout)

    def control_request(self, request):
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(self.control)
            f = s.makefile("rw")
            f.write(json.dumps(request) + "\n")
            f.flush()
            reply = json.loads(f.readline())
        if not reply.get("ok"):
            raise AssertionError("control request failed: %r" % reply)
        return reply

    def threads(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("Threads:"):
                    return int(line.split()[1])
        return 0

    def recorded(self, kind=None):
        out = []
        with open(self.record) as f:
            for line in f:
                entry = json.loads(line)
                if kind is None or entry.get("kind") == kind:
                    out.append(entry)
        return out

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.proc:
            self.log.close()


class PointerMover:
    """Moves the pointer back and forth through the control socket, one move
    after another, until the block ends or the daemon goes."""

    def __init__(self, daemon):
        self.daemon = daemon
        self.moves = 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run)

    def run(self):
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.settimeout(10)  # a daemon that hangs does not hold the test
                s.connect(self.daemon.control)
                f = s.makefile("rw")
                while not self.done.is_set():
                    x = 300 + (self.moves % 40) * 10
                    f.write(json.dumps({"op": "move", "x": x, "y": 200 + self.moves % 7}) + "\n")
                    f.flush()
                    if not f.readline():
                        return
                    self.moves += 1
        except OSError:
            pass  # the daemon went

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.done.set()
        self.thread.join()
        return False


def echo_hook(hook, path):
    """A configuration whose hook appends MIVO_EVENT=<event> to the file."""
    return "[hooks]\n%s = [\"exec echo MIVO_EVENT=$MIVO_EVENT >> '%s'\"]\n" % (hook, path)


def slow_quit_hook(path):
    """A configuration whose quit hook's shell starts a command that writes
    its process id to the file once it runs and then sleeps for long, while
    the shell waits for it: the clean-up waits a second for the hook."""
    return ("[general.shell]\ndarwin = [\"/bin/sh\", \"-c\"]\n"
            "[hooks]\non_quit = \"exec sleep 30 & echo $! > '%s.new' && mv '%s.new' '%s'; wait\"\n"
            % (path, path, path))


def pid_in(path):
    """The process id written to the file, or None."""
    text = read(path).strip()
    return int(text) if text else None


def ended(pid):
    """Whether the process has ended (gone, or a zombie not reaped yet)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


class LaunchTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="mivo-launch-")
        self.daemons = []

    def tearDown(self):
        for d in self.daemons:
            d.stop()
        self.dir.cleanup()

    def daemon(self, **kw):
        d = Daemon(os.path.join(self.dir.name, "d%d" % len(self.daemons)), **kw)
        self.daemons.append(d)
        return d

    def running(self, **kw):
        """A daemon launched and past "Mivo is running"."""
        d = self.daemon(**kw)
        d.launch()
        wait_for(lambda: "Mivo is running" in d.text(), what="Mivo is running")
        return d

    def test_runs_answers_clicks_runs_hooks_and_stops_on_sigterm(self):
        hook_out = os.path.join(self.dir.name, "hook.txt")
        d = self.running(config_text=echo_hook("on_mode_exit", hook_out))
        log = d.text()
        self.assertLess(log.index("Starting Mivo"), log.index("Mivo is running"))

        status = d.mivo("status")
        self.assertEqual(status.returncode, 0, status.stderr)
        self.assertIn("Mode: idle", status.stdout)
        self.assertIn("Config: " + d.config, status.stdout)

        again = d.mivo("launch")
        self.assertEqual(again.returncode, 0)
        self.assertEqual(again.stdout, "Mivo is already running\n")

        # Hints over the default desktop's file browser, then its first label.
        d.control_request({"op": "activate", "bundle_id": "com.example.files"})
        reply = d.mivo("hints", "--action", "left_click")
        self.assertEqual(reply.returncode, 0, reply.stderr)
        d.control_request({"op": "type", "text": "a"})
        clicks = wait_for(lambda: [e for e in d.recorded("event")
                                   if e.get("type") == "leftMouseUp" and e.get("origin") == "posted"],
                          what="the click in the record")
        self.assertEqual(clicks[0].get("app"), "com.example.files")
        wait_for(lambda: "MIVO_EVENT=mode_exit" in read(hook_out),
                 what="the on_mode_exit hook")
        self.assertIn("Mode: idle", d.mivo("status").stdout)

        self.assertTrue(os.path.exists(d.socket_path()))
        d.proc.send_signal(signal.SIGTERM)
        self.assertEqual(d.proc.wait(timeout=20), 0)
        log = d.text()
        for line in ("Received shutdown signal, starting graceful shutdown",
                     "Shutting down gracefully, press Ctrl+C again to force quit",
                     "Graceful shutdown completed"):
            self.assertIn(line, log)
        self.assertFalse(os.path.exists(d.socket_path()))
        self.assertFalse(os.path.exists(d.control))

    def test_a_signal_at_any_moment_of_the_start_ends_in_the_clean_up(self):
        # Each moment comes after the daemon has something to clean up: its
        # socket file exists from the first of them on.
        moments = [
            ("the socket file appears", lambda d: os.path.exists(d.socket_path())),
            ("Starting Mivo is logged", lambda d: "Starting Mivo" in d.text()),
            ("Mivo is running is logged", lambda d: "Mivo is running" in d.text()),
        ]
        for name, reached in moments:
            for signo in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                for _ in range(2):
                    with self.subTest(moment=name, signal=signo.name):
                        d = self.daemon()
                        d.launch()
                        while not reached(d) and d.proc.poll() is None:
                            time.sleep(0.0005)
                        d.proc.send_signal(signo)
                        self.assertEqual(d.proc.wait(timeout=30), 0, d.text())
                        self.assertIn("Graceful shutdown completed", d.text())
                        self.assertFalse(os.path.exists(d.socket_path()))

    def test_a_hang_up_shuts_down_as_a_termination_does(self):
        # A daemon launched from a terminal is hung up when the terminal
        # closes: it runs its clean-up, the quit hook included.
        quit_out = os.path.join(self.dir.name, "quit.txt")
        d = self.running(config_text=echo_hook("on_quit", quit_out))
        self.assertTrue(os.path.exists(d.socket_path()))
        d.proc.send_signal(signal.SIGHUP)
        self.assertEqual(d.proc.wait(timeout=20), 0, d.text())
        log = d.text()
        for line in ("Received shutdown signal, starting graceful shutdown",
                     "Graceful shutdown completed"):
            self.assertIn(line, log)
        self.assertEqual(read(quit_out), "MIVO_EVENT=quit\n")
        self.assertFalse(os.path.exists(d.socket_path()))
        self.assertFalse(os.path.exists(d.control))

    def test_a_second_signal_during_the_clean_up_forces_the_end_and_leaves_nothing_behind(self):
        # A second signal after the wait for shutdown has ended (a second
        # Ctrl+C, a terminal closing after a TERM) cuts the clean-up short:
        # status 1, both socket files gone, and the quit hook's command ends
        # with the daemon. The second signal comes once the clean-up is
        # known to be under way: the wait's last line, or the hook's command
        # running (the clean-up then waits for it).
        moments = [
            ("Graceful shutdown completed is logged",
             lambda d, pidfile: "Graceful shutdown completed" in d.text()),
            ("the quit hook's command runs", lambda d, pidfile: pid_in(pidfile)),
        ]
        for name, reached in moments:
            for signo in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                with self.subTest(moment=name, signal=signo.name):
                    pidfile = os.path.join(self.dir.name, "command-%d.pid" % len(self.daemons))
                    d = self.running(config_text=slow_quit_hook(pidfile))
                    d.proc.send_signal(signal.SIGTERM)
                    wait_for(lambda: reached(d, pidfile), what=name)
                    d.proc.send_signal(signo)
                    status = d.proc.wait(timeout=20)
                    command = pid_in(pidfile)
                    try:
                        self.assertEqual(status, 1, d.text())
                        self.assertIn("Received second signal, forcing shutdown", d.text())
                        self.assertFalse(os.path.exists(d.socket_path()))
                        self.assertFalse(os.path.exists(d.control))
                        if command is not None:
                            wait_for(lambda: ended(command), what="the quit hook's command to end")
                    finally:
                        if command is not None and not ended(command):
                            os.kill(command, signal.SIGKILL)

    def test_a_signal_while_a_mode_indicator_follows_the_moving_pointer_ends_the_daemon(self):
        # The mode's indicator follows the pointer through the main queue;
        # the clean-up after the signal runs the quit hook and leaves the
        # mode, and then the daemon ends: status 0, the hook once, the socket
        # gone.
        modes = [("scroll mode", ("scroll",), "Mode: scroll"),
                 ("a declared mode with an indicator", ("mode", "window"), "Mode: window")]
        for signo in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            for i, (name, enter, shown) in enumerate(modes):
                with self.subTest(signal=signo.name, mode=name):
                    quit_out = os.path.join(self.dir.name, "quit-%s-%d.txt" % (signo.name, i))
                    d = self.running(config_text=(
                        "[hooks]\non_quit = \"exec echo on_quit >> '%s'\"\n"
                        "[modes.window]\nindicator = \"Window\"\n"
                        "[modes.window.hotkeys]\nEscape = \"idle\"\n" % quit_out))
                    entered = d.mivo(*enter)
                    self.assertEqual(entered.returncode, 0, entered.stderr)
                    self.assertIn(shown, d.mivo("status").stdout)
                    with PointerMover(d) as mover:
                        wait_for(lambda: mover.moves >= 20, what="the pointer moving")
                        d.proc.send_signal(signo)
                        status = d.proc.wait(timeout=20)
                    self.assertEqual(status, 0, d.text())
                    self.assertIn("Graceful shutdown completed", d.text())
                    self.assertEqual(read(quit_out), "on_quit\n")
                    self.assertFalse(os.path.exists(d.socket_path()))
                    self.assertFalse(os.path.exists(d.control))

    def test_a_flood_of_hotkey_presses_holds_few_threads_and_status_still_answers(self):
        # Every accessibility message to the file browser takes a while, so
        # each hints activation holds the mode handler for a good while, and
        # the presses of the hints hotkey come far faster than they are done.
        with open(os.path.join(EXAMPLES, "default.json")) as f:
            desktop = json.load(f)
        for app in desktop["applications"]:
            if app["bundle_id"] == "com.example.files":
                app["latency_ms"] = 40
        slow = os.path.join(self.dir.name, "slow.json")
        with open(slow, "w") as f:
            json.dump(desktop, f)
        d = self.running(desktop=slow)
        baseline = d.threads()
        peak = [baseline]
        done = threading.Event()

        def sample():
            while not done.is_set():
                peak[0] = max(peak[0], d.threads())
                time.sleep(0.002)

        sampler = threading.Thread(target=sample)
        sampler.start()
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.connect(d.control)
                f = s.makefile("rw")
                for _ in range(2000):
                    f.write(json.dumps({"op": "key", "key": "Cmd+Shift+Space"}) + "\n")
                    f.flush()
                    self.assertTrue(json.loads(f.readline()).get("ok"))
            status = d.mivo("status")
        finally:
            done.set()
            sampler.join()
        self.assertEqual(status.returncode, 0, status.stderr)
        self.assertIn("Mode: ", status.stdout)
        # The delivery task, the few workers that run hotkey steps and the
        # requests being served: nowhere near one thread per press.
        self.assertLess(peak[0] - baseline, 32, "threads grew from %d to %d" % (baseline, peak[0]))
        self.assertEqual(d.proc.poll(), None, d.text())

    def test_a_launch_that_finds_the_socket_taken_after_its_check_is_already_running(self):
        # A listener that accepts and never answers: a daemon that won the
        # race to start and does not serve yet. Whether the launch's own check
        # counts it as busy or only binding the socket tells it, the loser
        # gives the plain answer.
        d = self.daemon()
        os.makedirs(os.path.dirname(d.socket_path()), mode=0o700)
        with socket.socket(socket.AF_UNIX) as winner:
            winner.bind(d.socket_path())
            winner.listen(8)
            loser = d.mivo("launch", "--config", d.config, timeout=30)
            self.assertEqual((loser.returncode, loser.stdout), (0, "Mivo is already running\n"), loser.stderr)
            self.assertNotIn("Initialization failed", loser.stderr)
            self.assertTrue(os.path.exists(d.socket_path()))

    def test_a_launch_that_finds_the_endpoint_locked_is_already_running(self):
        # The winner of a race to start holds the endpoint's lock and has not
        # bound its socket yet: the loser gives the plain answer all the same.
        d = self.daemon()
        os.makedirs(os.path.dirname(d.socket_path()), mode=0o700)
        with open(d.socket_path() + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            loser = d.mivo("launch", "--config", d.config, timeout=30)
        self.assertEqual((loser.returncode, loser.stdout), (0, "Mivo is already running\n"), loser.stderr)
        self.assertNotIn("Initialization failed", loser.stderr)
        self.assertFalse(os.path.exists(d.socket_path()))

    def test_a_socket_that_cannot_be_bound_rolls_back_and_fails(self):
        blocker = os.path.join(self.dir.name, "not-a-directory")
        open(blocker, "w").close()
        d = self.daemon(tmpdir=blocker)
        d.launch()
        self.assertEqual(d.proc.wait(timeout=20), 1)
        log = d.text()
        self.assertIn("Initialization failed, cleaning up partially allocated resources", log)
        self.assertIn("phase=eventtap_ipc", log)
        self.assertIn("Error creating app: [IPC_FAILED] failed to create IPC server", log)

    def test_an_invalid_configuration_ends_with_status_1(self):
        d = self.daemon(config_text="[hints]\nhint_characters = \"a\"\n")
        d.launch()
        self.assertEqual(d.proc.wait(timeout=20), 1)
        log = d.text()
        self.assertIn("Configuration validation failed: ", log)
        self.assertIn("Config file: " + d.config, log)
        self.assertIn("Please fix the configuration and relaunch Mivo.", log)
        alerts = [e for e in d.recorded("alert")]
        self.assertTrue(alerts, "the validation alert was not shown")


if __name__ == "__main__":
    MIVO = sys.argv.pop(1)
    unittest.main(verbosity=2)
