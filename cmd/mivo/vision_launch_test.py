#!/usr/bin/env python3
"""Black-box test of hints with the vision strategy: the daemon launched over
a desktop whose screen shows a picture of a toolbar (testdata/toolbar.json),
hints activated from the command line, a label typed through the stand-in's
control socket, the click read from the record; and the same hints from a
daemon on one core as from one on all.

Usage: vision_launch_test.py <path to mivo>
"""
import contextlib
import json
import os
import shutil
import struct
import subprocess
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import launch_test  # noqa: E402
from launch_test import wait_for  # noqa: E402

DESKTOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "testdata", "toolbar.json")

# The picture's buttons in points (1800 x 110 pixels at scale 2): button i
# spans x 14.5 + 75 i to 75.5 + 75 i, y 14.5 to 40.5, its word inside.
BUTTON_TOP, BUTTON_BOTTOM = 14.5, 40.5


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png_head(width, height):
    """A PNG's signature and header: 8-bit RGB, no interlace."""
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))


def blank_png(width, height, grey=230):
    """A PNG of one grey, as a blank screen shows."""
    rows = (b"\0" + bytes([grey]) * (3 * width)) * height
    return png_head(width, height) + png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b"")


def button_at(x, y):
    """The number of the button holding the point, or None."""
    if not BUTTON_TOP < y < BUTTON_BOTTOM:
        return None
    i = int((x - 14.5) // 75)
    return i if 0 <= i < 12 and x < 75.5 + 75 * i else None


class VisionHintsTest(unittest.TestCase):
    def setUp(self):
        self.dir = launch_test.tempfile.TemporaryDirectory(prefix="mivo-vision-")
        self.d = launch_test.Daemon(os.path.join(self.dir.name, "d"))
        self.d.env["MIVO_MACSHIM_DESKTOP"] = DESKTOP

    def tearDown(self):
        self.d.stop()
        self.dir.cleanup()

    def click_with_label(self, label):
        """Activates vision hints over the screen, types the label and
        returns where the left button went down."""
        d = self.d
        before = len([e for e in d.recorded("event") if e.get("type") == "leftMouseDown"])
        reply = d.mivo("hints", "--strategy", "vision", "--split-word", "--capture-scope", "screen",
                       "--action", "left_click", timeout=60)
        self.assertEqual(reply.returncode, 0, reply.stderr)
        self.assertIn("Mode: hints", d.mivo("status").stdout)
        d.control_request({"op": "type", "text": label})
        downs = wait_for(lambda: [e for e in d.recorded("event") if e.get("type") == "leftMouseDown"][before:],
                         what="the click in the record")
        wait_for(lambda: "Mode: idle" in d.mivo("status").stdout, what="the mode to end")
        return downs[0]["x"], downs[0]["y"]

    def test_labels_the_recognised_words_and_a_label_clicks_its_word(self):
        d = self.d
        d.launch()
        wait_for(lambda: "Mivo is running" in d.text(), what="Mivo is running")
        clicked = []
        for label in ("a", "s"):
            x, y = self.click_with_label(label)
            self.assertIsNotNone(button_at(x, y), "the click at %s,%s is on no word" % (x, y))
            clicked.append(button_at(x, y))
        self.assertNotEqual(clicked[0], clicked[1])
        # A label for each button's rectangle and one for its word.
        self.assertRegex(d.text(), r"Hints mode activated .*hint_count=2[2-4] strategy=vision")


    def test_the_same_hints_on_one_core_as_on_all(self):
        all_cores = os.sched_getaffinity(0)
        answers = []
        for n, cores in enumerate(({min(all_cores)}, all_cores)):
            d = launch_test.Daemon(os.path.join(self.dir.name, "w%d" % n), desktop=DESKTOP)
            # The daemon takes its cores from the affinity it starts with.
            os.sched_setaffinity(0, cores)
            try:
                d.launch()
            finally:
                os.sched_setaffinity(0, all_cores)
            try:
                wait_for(lambda: "Mivo is running" in d.text(), what="Mivo is running")
                reply = d.mivo("query", "hints", "--strategy", "vision", "--capture-scope", "screen", "--json",
                               timeout=60)
                self.assertEqual(reply.returncode, 0, reply.stderr)
                answers.append(json.loads(reply.stdout))
            finally:
                d.stop()
        hints = [sorted((h["x"], h["y"], h["width"], h["height"], h["title"]) for h in a["hints"]) for a in answers]
        self.assertGreaterEqual(len(hints[0]), 22)
        self.assertEqual(hints[0], hints[1])

    def test_a_scan_out_of_time_is_told_from_an_empty_screen(self):
        # A millisecond is too short for any scan: the answer is empty, and
        # says so, in the text, in the JSON and as a warning in the log.
        d = launch_test.Daemon(os.path.join(self.dir.name, "late"), desktop=DESKTOP,
                               config_text="[hints.vision]\nrequest_timeout_ms = 1\n")
        d.launch()
        try:
            wait_for(lambda: "Mivo is running" in d.text(), what="Mivo is running")
            args = ("query", "hints", "--strategy", "vision", "--capture-scope", "screen")
            reply = d.mivo(*args, "--json", timeout=60)
            self.assertEqual(reply.returncode, 0, reply.stderr)
            answer = json.loads(reply.stdout)
            self.assertEqual(answer["hints"], [])
            self.assertEqual(answer["timed_out_ms"], 1)
            text = d.mivo(*args, timeout=60)
            self.assertEqual(text.returncode, 0, text.stderr)
            self.assertTrue(text.stdout.startswith("0 hints (the scan ran out of its 1 ms time limit"), text.stdout)
            self.assertRegex(d.text(), r"WARN .*Vision detection timed out.* timeout_ms=1")
            shown = d.mivo("hints", "--strategy", "vision", "--capture-scope", "screen", timeout=60)
            self.assertEqual(shown.returncode, 1, shown.stdout)
            self.assertIn("the scan ran out of its 1 ms time limit", shown.stderr)
        finally:
            d.stop()

    def desktop_showing(self, name, image):
        """A copy of the toolbar desktop whose screen shows image."""
        with open(DESKTOP) as f:
            spec = json.load(f)
        spec["screens"][0]["image"] = image
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            json.dump(spec, f)
        return path

    @contextlib.contextmanager
    def running_over(self, name, image):
        """A daemon running over a desktop whose screen shows image; stopped
        on leaving."""
        d = launch_test.Daemon(os.path.join(self.dir.name, name), desktop=self.desktop_showing(name + ".json", image))
        d.launch()
        try:
            wait_for(lambda: "Mivo is running" in d.text(), what="Mivo is running")
            yield d
        finally:
            d.stop()

    def toolbar_picture(self):
        """A copy of the toolbar desktop's picture, free to be swapped."""
        picture = os.path.join(self.dir.name, "toolbar.png")
        shutil.copy(os.path.join(os.path.dirname(DESKTOP), "toolbar.png"), picture)
        return picture

    def assert_launch_refused(self, name, image, message, slow):
        """A daemon over a desktop whose screen shows `image` refuses to
        start, at once (else failing with `slow`), saying `message`."""
        d = launch_test.Daemon(os.path.join(self.dir.name, name),
                               desktop=self.desktop_showing(name + ".json", image))
        proc = d.launch()
        try:
            rc = proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.fail(slow)
        finally:
            d.stop()
        self.assertNotEqual(rc, 0)
        self.assertIn(message, d.text())

    def test_a_screen_picture_named_as_a_fifo_refuses_the_launch_at_once(self):
        fifo = os.path.join(self.dir.name, "fifo.png")
        os.mkfifo(fifo)
        self.assert_launch_refused("fifo", fifo, "screens[0].image %s is not a regular file" % fifo,
                                   "the launch waits for a writer of the picture")

    def test_a_capture_that_fails_is_an_error_and_not_an_empty_screen(self):
        # The picture is swapped for a FIFO that nobody writes after the
        # launch: every scan's capture fails, and says so as the contour
        # scan does; once the picture is back, the scans read it again.
        picture = self.toolbar_picture()
        with self.running_over("swap", picture) as d:
            os.remove(picture)
            os.mkfifo(picture)
            for strategy in ("vision", "contour", "vision"):
                reply = d.mivo("query", "hints", "--strategy", strategy, "--capture-scope", "screen", timeout=60)
                self.assertNotEqual(reply.returncode, 0, "%s: %s" % (strategy, reply.stdout))
                self.assertIn("failed to capture display", reply.stderr, strategy)
            os.remove(picture)
            shutil.copy(os.path.join(os.path.dirname(DESKTOP), "toolbar.png"), picture)
            reply = d.mivo("query", "hints", "--strategy", "vision", "--capture-scope", "screen", "--json",
                           timeout=60)
            self.assertEqual(reply.returncode, 0, reply.stderr)
            self.assertGreaterEqual(len(json.loads(reply.stdout)["hints"]), 22)

    def test_a_picture_that_cannot_be_read_fails_every_scan_saying_so_until_it_can(self):
        # The picture becomes a link loop after the launch, then a PNG still
        # being written: hints, the query and vim mode each fail, naming the
        # failed capture; the log names the picture once for each problem;
        # and once the picture can be read, it is.
        good = os.path.join(os.path.dirname(DESKTOP), "toolbar.png")
        picture = self.toolbar_picture()
        with self.running_over("broken", picture) as d:
            scan = ("--strategy", "vision", "--capture-scope", "screen")
            with open(good, "rb") as f:
                data = f.read()
            loop = os.path.join(self.dir.name, "loop.png")
            os.remove(picture)
            os.symlink(loop, picture)
            os.symlink(picture, loop)
            for _ in range(2):
                reply = d.mivo("query", "hints", *scan, timeout=60)
                self.assertNotEqual(reply.returncode, 0, reply.stdout)
                self.assertIn("failed to capture display", reply.stderr)
            shown = d.mivo("hints", *scan, timeout=60)
            self.assertEqual(shown.returncode, 1, shown.stdout)
            self.assertIn("no hints found on the active screen: the scan failed: failed to capture display",
                          shown.stderr)
            vim = d.mivo("vim", timeout=60)
            self.assertEqual(vim.returncode, 1, vim.stdout)
            self.assertIn("failed to capture the region to read", vim.stderr)
            self.assertNotIn("vim mode activated", vim.stdout)
            self.assertIn("Mode: idle", d.mivo("status").stdout)
            told = "macshim: screens[0].image %s cannot be read: Too many levels of symbolic links" % picture
            self.assertEqual(d.text().count(told), 1, d.text())

            os.remove(picture)
            with open(picture, "wb") as f:
                f.write(data[:len(data) // 2])
            reply = d.mivo("query", "hints", *scan, timeout=60)
            self.assertNotEqual(reply.returncode, 0, reply.stdout)
            self.assertIn("failed to capture display", reply.stderr)
            self.assertEqual(d.text().count("macshim: screens[0].image %s cannot be decoded" % picture), 1)
            with open(picture, "ab") as f:
                f.write(data[len(data) // 2:])
            reply = d.mivo("query", "hints", *scan, "--json", timeout=60)
            self.assertEqual(reply.returncode, 0, reply.stderr)
            self.assertGreaterEqual(len(json.loads(reply.stdout)["hints"]), 22)

    def test_vim_mode_over_a_blank_screen_is_refused(self):
        blank = os.path.join(self.dir.name, "blank.png")
        with open(blank, "wb") as f:
            f.write(blank_png(1800, 110))
        with self.running_over("blank", blank) as d:
            vim = d.mivo("vim", timeout=60)
            self.assertEqual(vim.returncode, 1, vim.stdout)
            self.assertIn("no text found on screen", vim.stderr)
            self.assertIn("Mode: idle", d.mivo("status").stdout)
            self.assertIn("No text found on screen for vim", d.text())

    def test_a_picture_that_would_be_read_without_end_is_refused_from_its_header(self):
        # 20 GB: as 2,500 private chunks of 8 MB before the image data would
        # make it (a sparse file, which costs nothing). Refused at the
        # launch, and by a capture when it replaces a good picture later.
        long_picture = os.path.join(self.dir.name, "long.png")
        with open(long_picture, "wb") as f:
            f.write(png_head(1800, 110) + struct.pack(">I", 8000000) + b"prVt")
            f.truncate(20 << 30)
        self.assert_launch_refused("long", long_picture,
                                   "screens[0].image %s is 21474836480 bytes long; a PNG of 1800x110 pixels "
                                   "takes at most " % long_picture, "the launch reads the picture's chunks")

        picture = self.toolbar_picture()
        with self.running_over("later", picture) as d:
            os.replace(long_picture, picture)
            reply = d.mivo("query", "hints", "--strategy", "vision", "--capture-scope", "screen", timeout=60)
            self.assertNotEqual(reply.returncode, 0, reply.stdout)
            self.assertIn("failed to capture display", reply.stderr)
            self.assertIn("macshim: screens[0].image %s is 21474836480 bytes long" % picture, d.text())


if __name__ == "__main__":
    launch_test.MIVO = sys.argv.pop(1)
    unittest.main(verbosity=2)
