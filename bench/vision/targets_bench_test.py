#!/usr/bin/env python3
"""The scoring of targets_bench.py: what counts as a target found as its own
element, and as read right."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import targets_bench  # noqa: E402


def target(text, box, bordered=False):
    return {"text": text, "kind": "button", "bordered": bordered, "box": box}


def element(title, x, y, w, h):
    return {"title": title, "x": x, "y": y, "width": w, "height": h}


# Two buttons side by side on one row, a line of text below them.
TARGETS = [
    target("Open", [10, 10, 60, 24], bordered=True),
    target("Save", [80, 10, 60, 24], bordered=True),
    target("The survey of the harbour", [10, 50, 200, 18]),
]


class ScoreTest(unittest.TestCase):
    def check(self, elements, found, read):
        sc = targets_bench.score(TARGETS, elements)
        self.assertEqual([TARGETS[i]["text"] for i in sc["found"]], found)
        self.assertEqual([TARGETS[i]["text"] for i in sc["read"]], read)

    def test_cases(self):
        cases = [
            # name, elements, found, read right
            ("one element each, read right",
             [element("Open", 20, 14, 40, 16), element("Save", 90, 14, 40, 16),
              element("The survey of the harbour", 10, 50, 190, 18)],
             ["Open", "Save", "The survey of the harbour"], ["Open", "Save", "The survey of the harbour"]),
            # A line joined across both buttons holds both centres: it finds
            # neither, though its own centre lies in one of them.
            ("joined across two targets", [element("| Open | | Save |", 20, 10, 120, 24)], [], []),
            # Centre between the buttons, in neither box.
            ("centre outside every target", [element("Open", 60, 10, 30, 24)], [], []),
            # A small element inside the button, holding no centre at all,
            # still finds it.
            ("inside, holding no centre", [element("Op", 12, 12, 10, 10)], ["Open"], []),
            # Whitespace is folded before comparing; case and characters are not.
            ("whitespace folded", [element("  The survey\tof the\n harbour ", 10, 50, 200, 18)],
             ["The survey of the harbour"], ["The survey of the harbour"]),
            ("case kept", [element("open", 20, 14, 40, 16)], ["Open"], []),
            ("border read as a bar", [element("| Save", 82, 12, 56, 20)], ["Save"], []),
            # A blank element found beside a right one: read right stands.
            ("blank beside a right reading", [element(" ", 20, 14, 40, 16), element("Open", 20, 14, 40, 16)],
             ["Open"], ["Open"]),
            ("none", [], [], []),
        ]
        for name, elements, found, read in cases:
            with self.subTest(name):
                self.check(elements, found, read)

    def test_an_element_holding_another_targets_centre_finds_neither(self):
        # Its centre lies in the large pane, and its box reaches over the
        # small button's centre but not the pane's own.
        targets = [target("Pane", [0, 0, 100, 100]), target("OK", [110, 0, 20, 20], bordered=True)]
        sc = targets_bench.score(targets, [element("Pane", 60, 0, 70, 30)])
        self.assertEqual(sc["found"], [])
        sc = targets_bench.score(targets, [element("Pane", 60, 0, 40, 30)])
        self.assertEqual(sc["found"], [0])

    def test_an_ellipsis_reads_as_three_full_stops(self):
        targets = [target("Advanced\u2026", [0, 0, 100, 24], bordered=True)]
        for title, read in [("Advanced...", [0]), ("Advanced\u2026", [0]), ("Advanced ...", []), ("Advanced..", [])]:
            with self.subTest(title):
                self.assertEqual(targets_bench.score(targets, [element(title, 10, 4, 80, 16)])["read"], read)

    def test_edges_of_the_box_count_as_inside(self):
        # The element's centre on the target's right edge, at x = 70.
        self.check([element("Open", 60, 14, 20, 16)], ["Open"], ["Open"])

    def test_signature_ignores_order_and_labels(self):
        a = [dict(element("Open", 1, 2, 3, 4), label="AA"), element("Save", 5, 6, 7, 8)]
        b = [element("Save", 5, 6, 7, 8), dict(element("Open", 1, 2, 3, 4), label="SD")]
        self.assertEqual(targets_bench.signature(a), targets_bench.signature(b))
        c = [element("Save", 5, 6, 7, 8), element("Open", 1, 2, 3, 5)]
        self.assertNotEqual(targets_bench.signature(a), targets_bench.signature(c))


def stats(name, targets, found, read, seconds=0.1):
    return {"name": name, "targets": targets, "found": found, "read": read, "seconds": seconds}


class SummaryTest(unittest.TestCase):
    def test_the_worst_screen(self):
        cases = [
            # name, screens, reads, the worst
            # The share counts, not the number: 5 of 10 is worse than 90 of 150.
            ("lowest share read right", [stats("big", 150, 150, 90), stats("small", 10, 10, 5)], True, "small"),
            # Read right decides before found: a screen that finds all and
            # reads little is worse than one that finds less and reads it all.
            ("read right before found", [stats("a", 10, 6, 6), stats("b", 10, 10, 5)], True, "b"),
            ("found breaks a tie in read right", [stats("a", 10, 9, 5), stats("b", 10, 6, 5)], True, "b"),
            ("then the name", [stats("b", 10, 9, 5), stats("a", 20, 18, 10)], True, "a"),
            # A strategy that reads no text is judged by what it found.
            ("found when nothing is read", [stats("a", 10, 9, 0), stats("b", 10, 4, 0)], False, "b"),
            ("a screen without targets is served", [stats("empty", 0, 0, 0), stats("a", 10, 9, 9)], True, "a"),
        ]
        for name, screens, reads, worst in cases:
            with self.subTest(name):
                self.assertEqual(targets_bench.worst_screen(screens, reads)["name"], worst)

    def test_segments_and_rows_are_counted_beside_buttons_and_tabs(self):
        targets = [dict(target("Open", [0, 0, 60, 24], bordered=True)),
                   dict(target("Layout", [70, 0, 60, 24]), kind="tab"),
                   dict(target("Day", [0, 40, 40, 24]), kind="segment"),
                   dict(target("Week", [44, 40, 40, 24]), kind="segment"),
                   dict(target("Documents", [0, 80, 200, 28]), kind="row"),
                   dict(target("A line of text", [0, 120, 200, 18]), kind="text")]
        screen = {"name": "s", "set": "faint", "scale": 1, "targets": targets}
        # Found: the tab, one segment, the line; missed: the button, the
        # other segment, the row.
        answer = [element("Layout", 80, 4, 40, 16), element("Day", 4, 44, 30, 16),
                  element("A line of text", 0, 120, 190, 18)]
        s = targets_bench.screen_stats(screen, answer, None, 0.25)
        self.assertEqual((s["buttons"], s["buttons_missed"], s["shapes"], s["shapes_missed"]), (2, 1, 3, 2))
        self.assertEqual((s["found"], s["read"]), (3, 3))
        g = targets_bench.group([s, dict(s, seconds=0.75), dict(s, seconds=0.5)])
        self.assertEqual((g["screens"], g["targets"], g["shapes_missed"]), (3, 18, 6))
        self.assertEqual((g["time_median"], g["time_max"]), (0.5, 0.75))

    def test_items_side_by_side_are_counted_by_kind(self):
        # A menu bar of two titles and a status item over a table of a
        # header cell and two cells; a line joined across both titles finds
        # neither, and the table's second cell is missed.
        targets = [dict(target("File", [40, 0, 24, 22]), kind="menu"),
                   dict(target("Edit", [84, 0, 24, 22]), kind="menu"),
                   dict(target("Fri 8:58", [1300, 0, 50, 22]), kind="status"),
                   dict(target("Name", [10, 40, 36, 22]), kind="header"),
                   dict(target("Oslo", [10, 62, 30, 22]), kind="cell"),
                   dict(target("12:40", [120, 62, 34, 22]), kind="cell")]
        screen = {"name": "m", "set": "menus", "scale": 1, "targets": targets}
        answer = [element("File Edit", 40, 2, 68, 18), element("Fri 8:58", 1300, 2, 50, 18),
                  element("Name", 10, 42, 36, 18), element("Oslo", 10, 64, 30, 18)]
        s = targets_bench.screen_stats(screen, answer, None, 0.1)
        self.assertEqual(s["items"], {"menu": [2, 2], "status": [1, 0], "header": [1, 0], "cell": [2, 1],
                                      "tool": [0, 0]})
        g = targets_bench.group([s, s])
        self.assertEqual(g["items"]["menu"], [4, 4])
        self.assertEqual(targets_bench.items_not_found(g["items"]),
                         "4 of 4 menu titles; 0 of 2 status items; 0 of 2 header cells; 2 of 4 table cells")
        # Screens without such items say so plainly.
        plain = targets_bench.screen_stats({"name": "p", "targets": [target("Open", [0, 0, 60, 24])]}, [], None, 0.1)
        self.assertEqual(targets_bench.items_not_found(targets_bench.group([plain])["items"]), "\u2014")


if __name__ == "__main__":
    unittest.main()
