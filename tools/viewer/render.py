#!/usr/bin/env python3
"""Turns a recorded deckwatch stream into one self-contained HTML page.

    tools/viewer/render.py RECORDING [-o PAGE] [--title TEXT]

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
The page needs no network: its script, style and data are all inside it.
"""
import argparse
import json
import pathlib
import sys

TEMPLATE = pathlib.Path(__file__).with_name("page.html")
KINDS = ("out", "in", "story", "end")


def as_message(payload):
    try:
        value = json.loads(payload)
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


def read_events(lines):
    events = []
    last = 0.0
    base = None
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


def render(events, title, screen=(1920, 1080)):
    data = {"events": events, "screen": {"width": screen[0], "height": screen[1]}}
    text = json.dumps(data, ensure_ascii=True, separators=(",", ":"))
    # Inside a script element only "</" could end it early.
    text = text.replace("</", "<\\/")
    page = TEMPLATE.read_text(encoding="utf-8")
    safe_title = title.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return page.replace("@TITLE@", safe_title).replace("@DATA@", text)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("recording", help="the recorded stream ('-' for standard input)")
    parser.add_argument("-o", "--output", help="the page to write (default: standard output)")
    parser.add_argument("--title", default="deckwatch stream", help="the page's title")
    parser.add_argument("--screen", default="1920x1080", help="the primary screen's size in points")
    args = parser.parse_args(argv)
    try:
        width, height = (int(v) for v in args.screen.lower().split("x"))
    except ValueError:
        parser.error("--screen takes WIDTHxHEIGHT")
    if args.recording == "-":
        events = read_events(sys.stdin)
    else:
        with open(args.recording, encoding="utf-8", errors="replace") as f:
            events = read_events(f)
    page = render(events, args.title, (width, height))
    if args.output:
        pathlib.Path(args.output).write_text(page, encoding="utf-8")
    else:
        sys.stdout.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
