#!/usr/bin/env python3
"""How make mac-check's line comparison (tools/mac-lines) handles the
fixture application, checked here since the runner itself runs on a Mac
only: the fixture opened as Launch Services opens one (a stand-in `open`
on PATH starts a stand-in fixture with the FIFOs as its standard streams,
from a process of its own, as launchd does), every line read however the
lines arrive, the fixture's end when its input closes, and the verdicts
for a fixture that did not come to the front and for posted events that
did not take effect."""
import importlib.machinery
import importlib.util
import json
import os
import stat
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
loader = importlib.machinery.SourceFileLoader("maclines", os.path.join(ROOT, "tools", "mac-lines"))
spec = importlib.util.spec_from_loader("maclines", loader)
maclines = importlib.util.module_from_spec(spec)
loader.exec_module(maclines)

# What `open -n -a APP --stdin IN --stdout OUT --stderr ERR --args ARGS...`
# does here: the application started apart, its streams opened by itself.
OPEN = """#!/bin/sh
while [ $# -gt 0 ]; do
  case $1 in
    --stdin) in=$2; shift 2 ;; --stdout) out=$2; shift 2 ;; --stderr) err=$2; shift 2 ;;
    --args) shift; break ;; *) shift ;;
  esac
done
"%(python)s" "%(fixture)s" "$@" <"$in" >"$out" 2>"$err" &
"""

# The fixture's side: its ready line, then an answer per control line (the
# window it made meanwhile announced in the same write, before the
# answer); a note that its input ended.
FIXTURE = r"""
import json, os, sys
world = json.load(open(sys.argv[-1]))
ready = {"ready": True, "pid": os.getpid(), "frontmost": world["inFront"], "windows": [{"id": 1, "number": 10}]}
os.write(1, (json.dumps(ready) + "\n").encode())
for line in sys.stdin:
    if json.loads(line).get("fixture") == "windows":
        made = json.dumps({"window": {"id": 2, "number": 20}})
        answer = json.dumps({"windows": [{"id": 1, "number": 10}, {"id": 2, "number": 20}, {"id": 3, "number": 30}]})
        os.write(1, (made + "\n" + answer + "\n").encode())
open(world["ended"], "w").close()
"""


class OpenedThroughLaunchServices(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        d = self.dir.name
        with open(os.path.join(d, "fixture.py"), "w") as f:
            f.write(FIXTURE)
        opener = os.path.join(d, "open")
        with open(opener, "w") as f:
            f.write(OPEN % {"python": sys.executable, "fixture": os.path.join(d, "fixture.py")})
        os.chmod(opener, stat.S_IRWXU)
        self.path = os.environ["PATH"]
        os.environ["PATH"] = d + os.pathsep + self.path
        self.ended = os.path.join(d, "ended")
        # The stand-in is no child of this process: its end is its note.
        self.gone = maclines.gone
        maclines.gone = lambda pid, seconds: self.waitFor(self.ended, seconds)
        maclines.LAUNCHES.clear()

    def tearDown(self):
        os.environ["PATH"] = self.path
        maclines.gone = self.gone
        self.dir.cleanup()

    @staticmethod
    def waitFor(path, seconds):
        deadline = time.monotonic() + seconds
        while not os.path.exists(path) and time.monotonic() < deadline:
            time.sleep(0.01)
        return os.path.exists(path)

    def world(self, name, inFront):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            json.dump({"apps": [{"id": "ppt", "powerpoint": True}], "frontmost": "ppt",
                       "inFront": inFront, "ended": self.ended}, f)
        return path

    def test_its_lines_are_read_whole_and_it_ends_with_its_input(self):
        fixture = maclines.Fixture("DeckFixture.app", self.world("w.json", True))
        self.assertTrue(fixture.frontmost)
        # The answer came in the same write as the window line before it.
        self.assertEqual(fixture.windows(), {10: 1, 20: 2, 30: 3})
        fixture.stop()
        self.assertTrue(os.path.exists(self.ended), "the end of its input ended it")
        self.assertEqual(maclines.LAUNCHES, [("w.json", True)])

    def test_whether_it_came_to_the_front_is_a_verdict_of_its_own(self):
        for name, inFront in (("front.json", True), ("behind.json", False)):
            maclines.Fixture("DeckFixture.app", self.world(name, inFront)).stop()
            os.remove(self.ended)
        report = maclines.Report()
        maclines.frontmost(report)
        self.assertEqual(report.failed, 1)
        self.assertIn("not in front after 1 of 2 launches", report.lines[0])
        self.assertIn("behind.json", report.lines[0])


class Lines(unittest.TestCase):
    def test_lines_are_cut_from_what_arrives_however_it_is_split(self):
        r, w = os.pipe()
        lines = maclines.Lines(r)
        os.write(w, b'{"a":1}\n{"b":')
        self.assertEqual(lines.next(5), '{"a":1}')
        self.assertIsNone(lines.next(0.01), "half a line is not a line")
        os.write(w, b'2}\n{"c":3}\n')
        self.assertEqual(lines.next(5), '{"b":2}')
        self.assertEqual(lines.next(0), '{"c":3}', "already read, without waiting")
        os.close(w)
        self.assertIsNone(lines.next(5))
        self.assertTrue(lines.ended)
        os.close(r)


class PostedEvents(unittest.TestCase):
    def test_a_post_without_effect_is_told_apart_from_a_deaf_monitor(self):
        cases = [
            # missed moves, pointer lines: the two verdicts
            ([(250, 250)], 0, ("FAIL  posting events: could not post", "note  " + maclines.MONITORS)),
            ([], 0, ("ok    posting events", "FAIL  " + maclines.MONITORS)),
            ([], 2, ("ok    posting events", "ok    " + maclines.MONITORS)),
        ]
        for missed, crossings, verdicts in cases:
            report = maclines.Report()
            maclines.judgeMonitors(report, missed, (10.0, 10.0), crossings)
            self.assertEqual(len(report.lines), 2)
            for line, verdict in zip(report.lines, verdicts):
                self.assertTrue(line.startswith(verdict), line)


if __name__ == "__main__":
    unittest.main()
