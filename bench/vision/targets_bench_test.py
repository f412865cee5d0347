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


if __name__ == "__main__":
    unittest.main()
