#!/usr/bin/env python3
"""The stream page in a real browser: headless Chromium draws a recorded demo
run at chosen moments, and known screen points must show the window, the
canvas before and after the zoom, an interest region and the pointer.

    viewer_test.py [CHROMIUM]    (default: $DECK_CHROMIUM, else chromium on PATH)
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(ROOT / "tools" / "viewer"))
import render  # noqa: E402

RECORDING = HERE / "demo-stream.tsv"
WINDOW_SIZE = (1400, 900)

# The page's own colours, and what a translucent region over the white canvas gives.
WINDOW = (0x9A, 0xA3, 0xAD)
PRIMARY = (0x3A, 0x42, 0x50)
PANE = (0xB9, 0xC9, 0xE6)
CANVAS = (0xFF, 0xFF, 0xFF)
REGION = tuple(round(255 + (c - 255) * 0.45) for c in (224, 64, 154))
INSIDE = (0x2F, 0xD6, 0x7A)

# (seconds into the demo, screen point in points, colour there, what it shows)
CASES = [
    (1.5, (1300, 100), WINDOW, "the window, just launched at (100, 80), above its slide pane"),
    (1.5, (1800, 1000), PRIMARY, "the empty primary screen beside it"),
    (4.5, (503, 307), PANE, "the slide pane, outside the canvas at 100%"),
    (5.2, (503, 307), CANVAS, "the same point inside the canvas after the zoom to 125%"),
    (8.0, (1200, 440), CANVAS, "the canvas before the host sends its interest"),
    (9.2, (1200, 440), REGION, "the title-box region once the interest is in force"),
    (9.2, (700, 400), INSIDE, "the pointer inside the title box"),
]


def chromium():
    found = os.environ.get("DECK_CHROMIUM") or (sys.argv[1] if len(sys.argv) > 1 else None)
    return found or shutil.which("chromium") or shutil.which("chromium-browser")


def browser_args(profile):
    args = [chromium(), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            f"--user-data-dir={profile}", "--force-device-scale-factor=1", "--hide-scrollbars",
            f"--window-size={WINDOW_SIZE[0]},{WINDOW_SIZE[1]}"]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        args.append("--no-sandbox")  # Chromium will not start as root without it
    return args


def run(args):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, check=True).stdout


class StreamPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not chromium():
            raise RuntimeError("no chromium: install Debian's chromium package (make deps)")
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="viewer-test-"))
        cls.page = cls.work / "demo.html"
        with open(RECORDING, encoding="utf-8") as f:
            cls.page.write_text(render.render(render.read_events(f), "deckwatch demo"), encoding="utf-8")
        # Where the page put the screen, as its script wrote it on the canvas.
        dom = run(browser_args(cls.work / "profile") + ["--dump-dom", cls.page.as_uri()])
        attrs = dict(re.findall(r'data-([a-z-]+)="([^"]*)"', re.search(r'<canvas id="screen"[^>]*>', dom).group(0)))
        cls.scale = float(attrs["scale"])
        cls.origin = (float(attrs["origin-x"]), float(attrs["origin-y"]))
        cls.corner = (float(attrs["left"]), float(attrs["top"]))
        cls.shots = {}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def shot(self, seconds):
        if seconds not in self.shots:
            path = self.work / f"at-{seconds}.png"
            run(browser_args(self.work / "profile") + [f"--screenshot={path}", f"{self.page.as_uri()}#t={seconds}"])
            self.shots[seconds] = Image.open(path).convert("RGB")
        return self.shots[seconds]

    def pixel(self, seconds, point):
        x = self.corner[0] + (point[0] - self.origin[0]) * self.scale
        y = self.corner[1] + (point[1] - self.origin[1]) * self.scale
        return self.shot(seconds).getpixel((int(x), int(y)))

    def test_known_points_show_the_desktop_of_that_moment(self):
        for seconds, point, colour, what in CASES:
            with self.subTest(seconds=seconds, point=point, what=what):
                got = self.pixel(seconds, point)
                self.assertTrue(all(abs(g - c) <= 12 for g, c in zip(got, colour)),
                                f"{what}: {got} at {point}, {seconds} s; expected about {colour}")

    def test_the_page_fetches_nothing(self):
        text = self.page.read_text(encoding="utf-8")
        self.assertIn("default-src 'none'", text)
        self.assertNotRegex(text, r'\b(src|href)\s*=|@import|url\(')


class Recordings(unittest.TestCase):
    def test_a_plain_stream_takes_its_times_from_the_snapshots(self):
        lines = ['{"t":"hello","trusted":true,"keys":true}',
                 '{"at":1000000.0,"t":"ax","trusted":true,"windows":[]}',
                 '{"t":"input","kind":"key"}',
                 'not json',
                 '{"at":1002500.0,"t":"ax","trusted":true,"windows":[]}']
        events = render.read_events(lines)
        self.assertEqual([e["at"] for e in events], [0.0, 0.0, 0.0, 0.0, 2.5])
        self.assertNotIn("msg", events[3])

    def test_a_script_end_tag_in_a_line_cannot_end_the_data_block(self):
        page = render.render(render.read_events(['0\tstory\t</script><b>x']), "t")
        self.assertNotIn("</script><b>", page)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
