#!/usr/bin/env python3
"""What make mac-check's line comparison (tools/mac-lines) leaves out and
maps before comparing the Mac's lines with the simulated desktop's: checked
here, since the runner itself runs on a Mac only."""
import importlib.machinery
import importlib.util
import json
import os
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
loader = importlib.machinery.SourceFileLoader("maclines", os.path.join(ROOT, "tools", "mac-lines"))
spec = importlib.util.spec_from_loader("maclines", loader)
maclines = importlib.util.module_from_spec(spec)
loader.exec_module(maclines)

PPT = "com.microsoft.Powerpoint"


def track(pid, downs, windows, bundle=PPT, ppt=None):
    return json.dumps({"t": "track", "at": 1.0, "bundleId": bundle, "pid": pid, "downs": downs, "buttons": 0,
                       "powerPointPid": pid if ppt is None else ppt, "running": True, "hidden": False,
                       "windows": [{"id": n, "x": x, "y": 80.0} for n, x in windows]})


def ax(x, at, number):
    return json.dumps({"t": "ax", "at": at, "trusted": True,
                       "windows": [{"id": number, "title": "Deck.pptx", "window": {"x": x}}]})


class Normalised(unittest.TestCase):
    def test_the_macs_lines_and_the_simulated_ones_meet(self):
        real = [
            '{"keys":true,"t":"hello","trusted":true}',
            track(80412, 5123, [(4711, 100.0)]),
            ax(100.0, 1767000000000.0, 4711),
            '{"kind":"down","t":"input","x":400.0,"y":90.0}',
            track(80412, 5124, [(4711, 300.0)]),
            track(612, 5124, [(99, 0.0)], bundle="com.apple.finder", ppt=80412),
            ax(300.0, 1767000000500.0, 4711),
            ax(300.0, 1767000000533.0, 4711),
            '{"inside":true,"t":"pointer","x":250.0,"y":220.0}',
        ]
        sim = [
            '{"keys":true,"t":"hello","trusted":true}',
            track(501, 0, [(100, 100.0)]),
            ax(100.0, 1798761600000.0, 100),
            track(501, 1, [(100, 300.0)]),
            ax(300.0, 1798761600500.0, 100),
        ]
        self.assertEqual(maclines.normalised(real, {4711: 100}), maclines.normalised(sim))

    def test_what_is_kept_apart(self):
        # A window the fixture did not announce, another order of states.
        a = maclines.normalised([track(1, 0, [(4711, 100.0)]), ax(100.0, 1, 4711), ax(300.0, 2, 4711),
                                 ax(100.0, 3, 4711)], {})
        self.assertEqual(json.loads(a[0])["windows"][0]["id"], "W")
        self.assertEqual(json.loads(a[1])["windows"][0]["id"], "W")
        self.assertEqual(len(a), 4, "only repeats in a row collapse")
        self.assertNotIn("at", a[1])

    def test_a_comparison_names_the_first_difference_and_keeps_both_sides(self):
        with tempfile.TemporaryDirectory() as out:
            report = maclines.Report()
            maclines.compare(report, "same", ["a", "b"], ["a", "b"], out)
            maclines.compare(report, "other", ["a", "b"], ["a", "c"], out)
            maclines.compare(report, "shorter", ["a"], ["a", "b"], out)
            self.assertEqual(report.failed, 2)
            self.assertTrue(report.lines[0].startswith("ok    same"))
            self.assertIn("line 2 differs", report.lines[1])
            self.assertIn("1 lines on the Mac, 2 on the simulated desktop", report.lines[2])
            with open(os.path.join(out, "other.real.lines")) as f:
                self.assertEqual(f.read(), "a\nb\n")


if __name__ == "__main__":
    unittest.main()
