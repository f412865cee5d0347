#!/usr/bin/env python3
"""The form `mivo` links in (see docs/architecture.md, "How mivo links"):
not position-independent, the C library (and its maths library and loader)
the only shared libraries it needs, and no symbols exported. Each of these
costs every run of the command line; a library added as a shared one, or an
option that exports the program's symbols, would bring the cost back
without failing anything else.

Usage: link_form_test.py <path to mivo>
"""
import subprocess
import sys
import unittest

MIVO = sys.argv.pop(1) if len(sys.argv) > 1 else "mivo"
ALLOWED = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"}


def readelf(*args):
    return subprocess.run(["readelf", "-W", *args, MIVO], capture_output=True, text=True, check=True).stdout


class LinkForm(unittest.TestCase):
    def test_not_position_independent(self):
        self.assertIn("EXEC (Executable file)", readelf("-h"))

    def test_only_the_c_library_is_shared(self):
        needed = {line.split("[", 1)[1].rstrip("]") for line in readelf("-d").splitlines() if "(NEEDED)" in line}
        self.assertLessEqual(needed, ALLOWED, "shared libraries beyond the C library: %s" % sorted(needed - ALLOWED))

    def test_exports_no_symbols(self):
        defined = [line for line in readelf("--dyn-syms").splitlines()
                   if " GLOBAL " in line and " UND " not in line and " DEFAULT " in line]
        # A handful come from the C runtime's start files (_IO_stdin_used and
        # the like); the program's own would be thousands.
        self.assertLess(len(defined), 32, "exported: %s" % defined[:10])


if __name__ == "__main__":
    unittest.main()
