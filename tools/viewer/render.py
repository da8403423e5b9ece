#!/usr/bin/env python3
"""Turns a recorded deckwatch stream into one self-contained HTML page.

    tools/viewer/render.py RECORDING... [-o PAGE] [--title TEXT]
                           [--screen WxH[+X+Y]]... [--world FILE]

A recording is either
  - the demo's form: one event a line, "SECONDS<TAB>KIND<TAB>PAYLOAD", where
    KIND is "out" (a line the agent wrote), "in" (a line the host sent),
    "story" (what happened on the desktop, as plain text) or "end" (the
    agent ended, with its exit status as text); or
  - a plain stream: the agent's lines as it wrote them. Times then come from
    the "at" of each line (milliseconds since 1970; every line has one from
    protocol 2 on, only "ax" before), and a line without one keeps the time
    of the line before it.
Lines that are not JSON objects are kept as text and drawn as nothing.
Lines of deckthreads (its results), deckscript (its replies) and the
diagnostics of --log may be in a recording too, told apart by their shape;
several plain streams (the agent's lines and its diagnostics file) are
drawn together on the time of their "at".

The desktop's screens: each --screen, the primary first (at 0, 0 unless
+X+Y says otherwise); or those of --world, a scenario or dump of the
simulated desktop; else one 1920 x 1080 screen, the simulated desktop's.
The page needs no network: its script, style and data are all inside it.
"""
import argparse
import json
import pathlib
import re
import sys

TEMPLATE = pathlib.Path(__file__).with_name("page.html")
KINDS = ("out", "in", "story", "end")


def as_message(payload):
    try:
        value = json.loads(payload)
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


def read_events(lines, base=None):
    """The events of one recording. A plain stream's times count from
    `base` (seconds since 1970) when given, else from its first "at"."""
    events = []
    last = 0.0
    for raw in lines:
        line = raw.rstrip("\r\n")
        if not line.strip():
            continue
        parts = line.split("\t", 2)
        at = None
        if len(parts) == 3 and parts[1] in KINDS:
            try:
                at = float(parts[0])
            except ValueError:
                at = None
        if at is not None:
            kind, payload = parts[1], parts[2]
        else:
            kind, payload = "out", line
        msg = None if kind in ("story", "end") else as_message(payload)
        if at is None:
            stamp = msg.get("at") if msg else None
            if isinstance(stamp, (int, float)) and not isinstance(stamp, bool):
                if base is None:
                    base = stamp / 1000.0 - last
                at = max(last, stamp / 1000.0 - base)
            else:
                at = last
        last = at
        event = {"at": round(at, 6), "kind": kind, "text": payload}
        if msg is not None:
            event["msg"] = msg
        events.append(event)
    # The story is told a little ahead of the lines it causes; keep the order
    # of the file among events of the same moment.
    events.sort(key=lambda e: e["at"])
    return events


def first_stamp(lines):
    """The first "at" of a plain stream, in seconds since 1970; None for a
    recording in the demo's form or one without any."""
    for raw in lines:
        line = raw.rstrip("\r\n")
        parts = line.split("\t", 2)
        if len(parts) == 3 and parts[1] in KINDS:
            return None
        msg = as_message(line)
        stamp = msg.get("at") if msg else None
        if isinstance(stamp, (int, float)) and not isinstance(stamp, bool):
            return stamp / 1000.0
    return None


def read_recordings(recordings):
    """The events of several recordings, each a list of lines, in one time
    order: plain streams on their common clock, from the earliest "at"."""
    stamps = [s for s in map(first_stamp, recordings) if s is not None]
    base = min(stamps) if stamps else None
    events = []
    for lines in recordings:
        events.extend(read_events(lines, base if first_stamp(lines) is not None else None))
    events.sort(key=lambda e: e["at"])
    return events


DEFAULT_SCREENS = [{"x": 0, "y": 0, "width": 1920, "height": 1080}]


GEOMETRY = re.compile(r"^(\d+(?:\.\d+)?)x(\d+(?:\.\d+)?)(?:([+-]\d+(?:\.\d+)?)([+-]\d+(?:\.\d+)?))?$")


def parse_screen(text, primary):
    """WxH[+X+Y] (or -X) as a screen; the primary one's origin is 0, 0
    unless given, another's must be given."""
    match = GEOMETRY.match(text.strip().lower())
    if not match or (match.group(3) is None and not primary):
        raise ValueError(text)
    width, height, x, y = (float(g) if g is not None else 0.0 for g in match.groups())
    return {"x": x, "y": y, "width": width, "height": height}


def world_screens(world):
    """The screens a scenario or dump of the simulated desktop declares."""
    screens = world.get("screens", DEFAULT_SCREENS) if isinstance(world, dict) else DEFAULT_SCREENS
    return [{k: float(r[k]) for k in ("x", "y", "width", "height")} for r in screens]


def render(events, title, screens=None):
    data = {"events": events, "screens": screens or DEFAULT_SCREENS}
    text = json.dumps(data, ensure_ascii=True, separators=(",", ":"))
    # Inside a script element only "</" could end it early.
    text = text.replace("</", "<\\/")
    page = TEMPLATE.read_text(encoding="utf-8")
    safe_title = title.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return page.replace("@TITLE@", safe_title).replace("@DATA@", text)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("recording", nargs="+", help="a recorded stream ('-' for standard input)")
    parser.add_argument("-o", "--output", help="the page to write (default: standard output)")
    parser.add_argument("--title", default="deckwatch stream", help="the page's title")
    parser.add_argument("--screen", action="append", default=[],
                        help="a screen, WIDTHxHEIGHT[+X+Y] in points (-X left of the primary), the primary first; repeatable")
    parser.add_argument("--world", help="a scenario or dump of the simulated desktop, for its screens")
    args = parser.parse_args(argv)
    try:
        screens = [parse_screen(text, n == 0) for n, text in enumerate(args.screen)]
    except ValueError:
        parser.error("--screen takes WIDTHxHEIGHT, and +X+Y after the first")
    if args.world:
        if screens:
            parser.error("--world and --screen both name the screens")
        try:
            with open(args.world, encoding="utf-8") as f:
                screens = world_screens(json.load(f))
        except (OSError, ValueError, KeyError, TypeError) as e:
            parser.error(f"--world {args.world}: {e}")
    recordings = []
    for path in args.recording:
        if path == "-":
            recordings.append(sys.stdin.readlines())
        else:
            with open(path, encoding="utf-8", errors="replace") as f:
                recordings.append(f.readlines())
    page = render(read_recordings(recordings), args.title, screens)
    if args.output:
        pathlib.Path(args.output).write_text(page, encoding="utf-8")
    else:
        sys.stdout.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
