#!/usr/bin/env python3
"""The stream page in a real browser: headless Chromium draws a recorded demo
run at chosen moments, and known screen points must show the window, the
canvas before and after the zoom, an interest region and the pointer; small
recordings made here show the page's rules by their pixels: labels never
cover each other, a window in front covers the one behind and its labels,
every screen is drawn with the windows on it, a window not on screen is an
outline, a cleared interest forgets the pointer, the page lasts until the
agent's end, the timeline has a lane per kind (the other programs' when the
recording holds their lines) over a seconds axis, the status strip tells
PowerPoint's state and when it stopped answering, the line list can show
one kind, and a 900-pixel wide page keeps its side panel on screen.

    viewer_test.py [CHROMIUM]    (default: $DECK_CHROMIUM, else chromium on PATH)
"""
import json
import math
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


def browser_args(profile, size=WINDOW_SIZE):
    args = [chromium(), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            f"--user-data-dir={profile}", "--force-device-scale-factor=1", "--hide-scrollbars",
            f"--window-size={size[0]},{size[1]}"]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        args.append("--no-sandbox")  # Chromium will not start as root without it
    return args


def run(args):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, check=True).stdout


def near(got, colour, slack=12):
    return all(abs(g - c) <= slack for g, c in zip(got, colour))


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


class Page:
    """A recording drawn by the browser at one window size: where the page
    put its parts (from the data attributes its script writes), and its
    screenshots at chosen moments."""

    def __init__(self, work, name, lines, size=WINDOW_SIZE, title="t", moment=None, screens=None):
        self.work, self.size = work, size
        self.path = work / f"{name}.html"
        self.path.write_text(render.render(render.read_events(lines), title, screens), encoding="utf-8")
        self.profile = work / "profile"
        self.dom = self.dump("" if moment is None else f"#t={moment}")
        self.parts = {}
        for tag in re.findall(r'<(?:canvas|div|span)[^>]*data-left="[^"]*"[^>]*>', self.dom):
            attrs = dict(re.findall(r'(?:data-)?([a-z-]+)="([^"]*)"', tag))
            self.parts[attrs.get("item") or attrs["id"]] = attrs
        self.shots = {}

    def args(self):
        return browser_args(self.profile, self.size)

    def dump(self, fragment):
        return run(self.args() + ["--dump-dom", self.path.as_uri() + fragment])

    def shot(self, seconds):
        if seconds not in self.shots:
            path = self.work / f"{self.path.stem}-{seconds}.png"
            run(self.args() + [f"--screenshot={path}", f"{self.path.as_uri()}#t={seconds}"])
            self.shots[seconds] = Image.open(path).convert("RGB")
        return self.shots[seconds]

    def rect_pixel(self, name, seconds):
        """A pixel just inside the left edge of a part of the page."""
        left, top, _, height = self.rect(name)
        return self.shot(seconds).getpixel((int(left) + 2, int(top + height / 2)))

    def rect(self, name):
        p = self.parts[name]
        return float(p["left"]), float(p["top"]), float(p["width"]), float(p["height"])

    def at_point(self, seconds, point):
        """The pixel at a screen point (in points) of the desktop drawn."""
        p = self.parts["screen"]
        x = float(p["left"]) + (point[0] - float(p["origin-x"])) * float(p["scale"])
        y = float(p["top"]) + (point[1] - float(p["origin-y"])) * float(p["scale"])
        return self.shot(seconds).getpixel((int(x), int(y)))

    def to_page(self, point):
        p = self.parts["screen"]
        return (float(p["left"]) + (point[0] - float(p["origin-x"])) * float(p["scale"]),
                float(p["top"]) + (point[1] - float(p["origin-y"])) * float(p["scale"]))

    def lane_pixel(self, seconds, at, lane):
        """The pixel of the timeline's lane at an event's time."""
        p = self.parts["timeline"]
        left, top, width, _ = self.rect("timeline")
        gutter, height = float(p["gutter"]), float(p["lane-height"])
        x = left + gutter + (width - gutter - 8) * at / float(p["duration"])
        y = top + 4 + height * p["lanes"].split(",").index(lane) + height / 2
        return self.shot(seconds).getpixel((int(round(x)), int(y)))


def stream(*events):
    """A recording in the demo's form from (seconds, kind, payload)."""
    return [f"{at}\t{kind}\t{payload if isinstance(payload, str) else json.dumps(payload)}"
            for at, kind, payload in events]


def track(windows, **extra):
    line = {"bundleId": "com.microsoft.Powerpoint", "buttons": 0, "downs": 0, "hidden": False, "pid": 501,
            "running": True, "t": "track", "windows": windows}
    line.update(extra)
    return line


def twin(wid, x, y, w, h):
    return {"height": h, "id": wid, "layer": 0, "onscreen": True, "width": w, "x": x, "y": y}


def ax(*windows):
    return {"at": 1.0, "t": "ax", "trusted": True, "windows": list(windows)}


def awin(title, x, y, w, h, **extra):
    record = {"main": False, "title": title, "window": {"h": h, "w": w, "x": x, "y": y}}
    record.update(extra)
    return record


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


TRACK_CHIP = (0xDF, 0xE3, 0xE8)
BACKGROUND = (0x2A, 0x2F, 0x37)
BAD = hex_colour("#9b2f2f")
GOOD = hex_colour("#1f7a4a")
AXIS = hex_colour("#c4cad3")
AX_CHIP = (0x2F, 0x7D, 0xE1)
STORY_BOX = (0x27, 0x2C, 0x34)
HELLO = {"keys": True, "platform": "sim", "protocol": 2, "t": "hello", "trusted": True, "version": "0.2.0"}


class PageRules(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not chromium():
            raise RuntimeError("no chromium: install Debian's chromium package (make deps)")
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="viewer-rules-"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def assertColour(self, got, colour, what):
        self.assertTrue(near(got, colour), f"{what}: {got}, expected about {colour}")

    def test_labels_of_a_window_whose_frames_differ_do_not_cover_each_other(self):
        # The ax frame 6 points below the track bounds, as during a move.
        page = Page(self.work, "labels", stream((0.0, "out", HELLO),
                                                (0.1, "out", track([twin(7, 100, 80, 1280, 800)])),
                                                (0.2, "out", ax(awin("Pitch.pptx", 100, 86, 1280, 800, main=True)))))
        shot = page.shot(1)
        x, y = page.to_page((100, 80))
        self.assertColour(shot.getpixel((int(x + 6), int(y + 3 + 7))), TRACK_CHIP, "the track label's chip")
        # The ax label would start 3 pixels lower; it goes a row further down.
        _, ay = page.to_page((100, 86))
        self.assertColour(shot.getpixel((int(x + 6), int(ay + 3 + 15 + 7))), AX_CHIP, "the ax label's chip, a row down")

    def test_the_window_in_front_covers_the_one_behind_it(self):
        page = Page(self.work, "order", stream(
            (0.0, "out", HELLO),
            (0.1, "out", track([twin(1, 100, 100, 800, 600), twin(2, 400, 300, 800, 600)])),
            (0.2, "out", ax(awin("Front.pptx", 100, 100, 800, 600),
                            awin("Back.pptx", 400, 300, 800, 600, pane={"h": 560, "w": 760, "x": 420, "y": 320},
                                 canvas={"h": 500, "w": 700, "x": 450, "y": 350})))))
        self.assertColour(page.at_point(1, (600, 500)), WINDOW, "the front window over the back one's slide")
        self.assertColour(page.at_point(1, (1000, 800)), CANVAS, "the back window's slide where nothing covers it")

    def test_the_window_in_front_covers_the_labels_of_the_one_behind(self):
        # The back window's label falls inside the front window, and its
        # place is not taken from the front window's own label.
        page = Page(self.work, "front-labels", stream(
            (0.0, "out", HELLO),
            (0.1, "out", track([twin(1, 100, 100, 800, 600), twin(2, 400, 300, 800, 600), twin(3, 100, 100, 900, 700)]))))
        shot = page.shot(1)
        for point, colour, what in [((100, 100), TRACK_CHIP, "the front window's label, in its own place"),
                                    ((400, 300), WINDOW, "the front window over the label of the one behind"),
                                    ((100, 100 + 15 / page_scale(page)), WINDOW,
                                     "the third window's label, a row down, covered too")]:
            x, y = page.to_page(point)
            self.assertColour(shot.getpixel((int(x + 6), int(y + 3 + 7))), colour, what)

    def test_every_screen_is_drawn_with_the_windows_on_it(self):
        screens = [render.parse_screen("1920x1080", True), render.parse_screen("1920x1080+1920+0", False),
                   render.parse_screen("1440x900-1440+0", False)]
        page = Page(self.work, "screens", stream(
            (0.0, "out", HELLO), (0.1, "out", track([twin(5, 2000, 80, 800, 600)]))), screens=screens)
        for point, colour, what in [((2400, 500), WINDOW, "the window on the second screen"),
                                    ((2760, 640), WINDOW, "its far corner, not cut off"),
                                    ((3700, 1000), PRIMARY, "the second screen beside it"),
                                    ((-700, 450), PRIMARY, "the screen left of the primary one"),
                                    ((-700, 1000), BACKGROUND, "below that one: no screen")]:
            self.assertColour(page.at_point(1, point), colour, what)

    def test_a_powerpoint_that_stops_answering_shows_in_the_strip(self):
        window, moved = twin(7, 100, 80, 800, 600), twin(7, 300, 80, 800, 600)
        frame = awin("Pitch.pptx", 100, 80, 800, 600, id=7)

        def diag(event, **extra):
            return dict({"at": 1.0, "event": event, "pid": 9, "program": "deckwatch"}, **extra)
        # (name, recording, when the page says so, a moment it says so, one it does not)
        cases = [
            ("withheld", stream((0.0, "out", HELLO), (0.1, "out", track([window])), (0.1, "out", ax(frame)),
                                (1.0, "out", track([moved])), (1.2, "out", track([window])),
                                (4.0, "out", ax(frame)), (5.0, "end", "deckwatch exited with status 0")),
             "2.500-4.000", 3, 2.2),
            ("in time", stream((0.0, "out", HELLO), (0.1, "out", track([window])), (0.1, "out", ax(frame)),
                               (1.0, "out", track([moved])), (2.4, "out", ax(frame)),
                               (5.0, "end", "deckwatch exited with status 0")), "", None, 3),
            ("untrusted", stream((0.0, "out", dict(HELLO, trusted=False, keys=False)), (0.1, "out", track([window])),
                                 (1.0, "out", track([moved])), (5.0, "end", "deckwatch exited with status 0")),
             "", None, 3),
            ("diagnostics", stream((0.0, "out", HELLO), (0.1, "out", track([window])),
                                   (1.0, "out", diag("samples-withheld", why="not-answering")),
                                   (3.0, "out", diag("samples-taken")), (5.0, "end", "deckwatch exited with status 0")),
             "1.000-3.000", 2, 4),
            ("until the end", stream((0.0, "out", HELLO), (0.1, "out", track([window])), (0.1, "out", ax(frame)),
                                     (1.0, "out", track([moved])), (5.0, "end", "deckwatch exited with status 0")),
             "2.500-end", 4.9, 2),
        ]
        for name, lines, stretches, silent, answering in cases:
            with self.subTest(name):
                page = Page(self.work, "silent-" + name.replace(" ", "-"), lines, moment=answering)
                self.assertEqual(re.search(r'data-unanswered="([^"]*)"', page.dom).group(1), stretches)
                if silent is not None:
                    self.assertIn("PowerPoint: not answering", page.dump(f"#t={silent}"))
                    self.assertColour(page.rect_pixel("powerpoint", silent), BAD, "the strip, at " + str(silent))
                self.assertColour(page.rect_pixel("powerpoint", answering), GOOD, "the strip, at " + str(answering))
        demo = Page(self.work, "silent-demo", open(RECORDING, encoding="utf-8"))
        self.assertEqual(re.search(r'data-unanswered="([^"]*)"', demo.dom).group(1), "", "the demo always answers")

    def test_the_timeline_has_a_seconds_axis(self):
        page = Page(self.work, "axis", stream((0.0, "out", HELLO), (7.3, "end", "deckwatch exited with status 0")))
        p = page.parts["timeline"]
        ticks = [float(t) for t in p["ticks"].split(",")]
        left, top, width, _ = page.rect("timeline")
        per_second = (width - float(p["gutter"]) - 8) / float(p["duration"])
        step = ticks[1] - ticks[0]
        self.assertEqual(ticks[0], 0)
        self.assertTrue(ticks[-1] <= 7.3 < ticks[-1] + step)
        self.assertTrue(all(abs(b - a - step) < 1e-6 for a, b in zip(ticks, ticks[1:])))
        self.assertGreaterEqual(step * per_second, 60, "labels 60 pixels apart at least")
        shorter = step / (2.5 if round(step / 10 ** math.floor(math.log10(step))) == 5 else 2)
        self.assertLess(shorter * per_second, 60, "and the shortest such step of 1, 2 or 5 times a power of ten")
        shot = page.shot(3.3)
        axis = top + float(p["axis-top"])
        for t in ticks:
            x = left + float(p["gutter"]) + per_second * t
            self.assertColour(shot.getpixel((int(round(x)), int(axis + 1))), AXIS, f"the tick at {t} s")
            label = [shot.getpixel((int(x) + dx, int(axis) + dy)) for dx in range(-12, 13) for dy in range(6, 15)]
            self.assertTrue(any(sum(px) > 450 for px in label), f"the label at {t} s")

    def test_the_other_programs_have_lanes_when_the_recording_holds_them(self):
        listing = {"platform": "sim", "protocol": 2, "threads": [], "version": "0.2.0"}
        reply = {"id": 1, "kind": "text", "ok": True, "result": "hi"}
        started = {"at": 1.0, "event": "started", "pid": 9, "platform": "sim", "program": "deckscript",
                   "protocol": 2, "version": "0.2.0"}
        page = Page(self.work, "programs", stream(
            (0.0, "out", HELLO), (1.0, "out", listing), (2.0, "out", reply), (3.0, "out", started),
            (4.0, "end", "deckwatch exited with status 0")))
        lanes = page.parts["timeline"]["lanes"].split(",")
        self.assertEqual(lanes[-4:], ["threads", "script", "diag", "other"])
        for at, lane, colour in [(1.0, "threads", "#ff8fab"), (2.0, "script", "#a0e426"), (3.0, "diag", "#8ecae6")]:
            self.assertColour(page.lane_pixel(0, at, lane), hex_colour(colour), f"the {lane} line in its lane")
        self.assertEqual(re.findall(r'<div[^>]*data-kind="([a-z]+)"', page.dump("#t=4&only=threads,script")),
                         ["script", "threads"])
        self.assertIn("2.000 s  deckscript", page.dump("#t=2.5"))
        plain = Page(self.work, "programs-none", stream((0.0, "out", HELLO), (1.0, "out", track([]))))
        self.assertEqual(plain.parts["timeline"]["lanes"], "story,input,pointer,host,track,ax,other")

    def test_a_window_that_is_not_on_screen_is_an_outline(self):
        page = Page(self.work, "hidden", stream(
            (0.0, "out", HELLO),
            (0.1, "out", track([], hidden=True)),
            (0.2, "out", ax(awin("Pitch.pptx", 100, 80, 1280, 800, pane={"h": 600, "w": 1000, "x": 200, "y": 200},
                                 canvas={"h": 500, "w": 900, "x": 250, "y": 250})))), moment=1)
        self.assertColour(page.at_point(1, (700, 500)), PRIMARY, "the hidden window's slide is not drawn")
        self.assertColour(page.rect_pixel("powerpoint", 1), hex_colour("#5a5f68"), "the status: hidden")

    def test_a_cleared_interest_forgets_the_pointer(self):
        interest = {"interest": {"bounds": {"x": 0, "y": 0}, "regions": [{"x": 400, "y": 400, "width": 200, "height": 200}]}}
        page = Page(self.work, "cleared", stream(
            (0.0, "out", HELLO), (0.05, "out", track([])),
            (0.1, "in", interest), (0.2, "out", {"inside": True, "t": "pointer", "x": 500.0, "y": 500.0}),
            (0.5, "in", {"interest": None}), (1.0, "end", "deckwatch exited with status 0")))
        self.assertColour(page.at_point(0.3, (500, 500)), INSIDE, "the pointer inside the region")
        self.assertColour(page.at_point(0.8, (500, 500)), PRIMARY, "no inside pointer once the interest is cleared")

    def test_the_page_lasts_until_the_agent_ends_and_names_its_lanes(self):
        page = Page(self.work, "end", stream(
            (0.0, "out", HELLO), (0.5, "out", track([])),
            (1.0, "out", {"kind": "key", "t": "input"}), (1.0, "story", "a key"),
            (3.0, "end", "deckwatch exited with status 0")), moment=3)
        self.assertEqual(float(page.parts["timeline"]["duration"]), 3.0)
        self.assertColour(page.lane_pixel(0, 3.0, "other"), (255, 255, 255), "the agent's end in the other lane")
        self.assertColour(page.lane_pixel(0, 1.0, "input"), hex_colour("#c77dff"), "the key in the input lane")
        self.assertColour(page.lane_pixel(0, 0.5, "track"), WINDOW, "the track line in the track lane")
        left, top, _, _ = page.rect("timeline")
        shot = page.shot(0)
        for n, lane in enumerate(page.parts["timeline"]["lanes"].split(",")):
            row = [shot.getpixel((int(left) + x, int(top) + 4 + 12 * n + 6)) for x in range(4, 40)]
            self.assertTrue(any(sum(p) > 400 for p in row), f"the lane {lane} is named")
        self.assertIn("agent: deckwatch exited with status 0", page.dom)
        self.assertNotIn("agent: deckwatch exited", page.dump("#t=2.9"))
        self.assertColour(page.rect_pixel("agent", 3), hex_colour("#5a5f68"), "the status strip: the agent ended")

    def test_the_line_list_shows_the_kinds_asked_for(self):
        page = Page(self.work, "filter", stream(
            (0.0, "out", HELLO), (0.5, "out", track([])),
            (1.0, "out", {"kind": "key", "t": "input"}), (2.0, "out", track([twin(1, 0, 0, 10, 10)]))))
        shown = re.findall(r'<div[^>]*data-kind="([a-z]+)"', page.dump("#t=2&only=input,hello"))
        self.assertEqual(shown, ["input", "hello"])
        self.assertEqual(re.findall(r'<div[^>]*data-kind="([a-z]+)"', page.dump("#t=2")),
                         ["track", "input", "track", "hello"])

    def test_a_plain_stream_is_drawn_at_the_times_of_its_lines(self):
        # The agent's own lines, as a host records them: each has its "at".
        t0 = 1798761600000.0

        def line(seconds, message):
            return json.dumps(dict(message, at=t0 + 1000 * seconds))
        window, moved = twin(7, 100, 80, 800, 600), twin(7, 900, 500, 800, 600)
        page = Page(self.work, "plain", [
            line(0.0, HELLO), line(0.0, track([], powerPointPid=501)),
            line(2.0, track([window], powerPointPid=501)),
            line(2.0, ax(awin("Pitch.pptx", 100, 80, 800, 600, id=7))),
            line(3.0, track([moved], powerPointPid=501)),
            line(4.0, {"kind": "key", "t": "input"})], moment=1)
        self.assertEqual(float(page.parts["timeline"]["duration"]), 4.0)
        self.assertColour(page.at_point(1, (500, 400)), PRIMARY, "nothing on screen before the window's line")
        self.assertColour(page.at_point(2.5, (500, 400)), WINDOW, "the window from its line's time")
        self.assertColour(page.at_point(3.5, (500, 400)), PRIMARY, "the window gone from there once it moved")
        self.assertColour(page.at_point(3.5, (1500, 900)), WINDOW, "the window where it moved")

    def test_a_narrow_page_keeps_its_side_panel_on_screen(self):
        with open(RECORDING, encoding="utf-8") as f:
            page = Page(self.work, "narrow", f, size=(900, 900))
        left, top, width, _ = page.rect("right")
        self.assertLessEqual(left + width, 900)
        self.assertColour(page.shot(5).getpixel((int(left) + 4, int(top) + 4)), STORY_BOX, "the story box of the panel")


def page_scale(page):
    return float(page.parts["screen"]["scale"])


class Recordings(unittest.TestCase):
    def test_several_plain_streams_are_drawn_on_one_clock(self):
        t0 = 1798761600000.0
        agent = [json.dumps({"at": t0 + 500, "t": "hello", "trusted": True}),
                 json.dumps({"at": t0 + 3000, "t": "ax", "trusted": True, "windows": []})]
        log = [json.dumps({"at": t0, "event": "started", "pid": 9, "program": "deckwatch"}),
               json.dumps({"at": t0 + 2000, "event": "samples-taken", "pid": 9, "program": "deckwatch"})]
        events = render.read_recordings([agent, log])
        self.assertEqual([(e["at"], json.loads(e["text"]).get("event", json.loads(e["text"]).get("t")))
                          for e in events],
                         [(0.0, "started"), (0.5, "hello"), (2.0, "samples-taken"), (3.0, "ax")])

    def test_the_screens_come_from_the_options_or_the_world(self):
        self.assertEqual(render.parse_screen("1440x900-1440+0", False),
                         {"x": -1440.0, "y": 0.0, "width": 1440.0, "height": 900.0})
        for text, primary in [("1440x900", False), ("wide", True), ("1440x900+5", True)]:
            with self.subTest(text):
                self.assertRaises(ValueError, render.parse_screen, text, primary)
        with tempfile.TemporaryDirectory() as scratch:
            world = pathlib.Path(scratch) / "dump.json"
            world.write_text(json.dumps({"documents": [], "screens": [{"x": 0, "y": 0, "width": 800, "height": 600}]}))
            recording = pathlib.Path(scratch) / "r.tsv"
            recording.write_text("0\tstory\tnothing\n")
            out = pathlib.Path(scratch) / "p.html"
            render.main([str(recording), "--world", str(world), "-o", str(out)])
            self.assertIn('"screens":[{"x":0.0,"y":0.0,"width":800.0,"height":600.0}]', out.read_text())
            render.main([str(recording), "-o", str(out)])
            self.assertIn('"screens":[{"x":0,"y":0,"width":1920,"height":1080}]', out.read_text())

    def test_a_plain_stream_takes_its_times_from_the_snapshots(self):
        lines = ['{"t":"hello","trusted":true,"keys":true}',
                 '{"at":1000000.0,"t":"ax","trusted":true,"windows":[]}',
                 '{"t":"input","kind":"key"}',
                 'not json',
                 '{"at":1002500.0,"t":"ax","trusted":true,"windows":[]}']
        events = render.read_events(lines)
        self.assertEqual([e["at"] for e in events], [0.0, 0.0, 0.0, 0.0, 2.5])
        self.assertNotIn("msg", events[3])

    def test_the_agent_s_end_is_an_event_of_its_own(self):
        events = render.read_events(["0.5\tout\t{\"t\":\"hello\"}", "2.25\tend\tdeckwatch exited with status 0"])
        self.assertEqual([(e["at"], e["kind"]) for e in events], [(0.5, "out"), (2.25, "end")])
        self.assertNotIn("msg", events[1])

    def test_a_script_end_tag_in_a_line_cannot_end_the_data_block(self):
        page = render.render(render.read_events(['0\tstory\t</script><b>x']), "t")
        self.assertNotIn("</script><b>", page)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
