#!/usr/bin/env python3
"""A small host for deckwatch, deckthreads and deckscript.

It does what a host application does with the three programs, against the
simulated desktop that stands in for macOS on Linux, and checks every line
that goes either way against the schemas in docs/schema/ (see
docs/protocol.md). Start a host's own CI from here: replace the scenario
with the cases your host must handle.

    examples/host.py [--bin DIR] [--schemas DIR]

DIR defaults to build/bin and docs/schema beside this file's folder. Needs
Python 3 with jsonschema (Debian: python3-jsonschema). Prints what it does;
exits with 1 at the first thing that is not as expected.

What it does:
  1. deckwatch on a scenario, the desktop driven through a control FIFO: it
     reads the start-up lines, finds the "track" window that the "ax"
     window names by its number, sends an interest around the slide's title,
     moves the pointer in and out and sees the "pointer" lines, moves the
     window and sees it keep its number in "track" and "ax", then closes the
     agent's input.
  2. deckthreads: lists the comment threads of the document window and
     posts a reply into the first one.
  3. deckscript: asks for its build, then runs a script that runs, one that
     does not compile and one that fails, the replies matched by id and
     failures told by their code; then closes its input.

Each program's protocol version is checked against the one this host was
written for. The schemas are read as a host reads them: keys, kinds and
codes that a later release adds pass, and the host ignores them.
"""
import argparse
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))
# The protocol version this host was written for (docs/protocol.md): a
# program that speaks another one is refused rather than misread.
PROTOCOL = 2


# ------------------------------------------------------------------ schemas

def load_schemas(folder):
    schemas = {}
    for name in os.listdir(folder):
        if name.endswith(".schema.json"):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                schemas[name[: -len(".schema.json")]] = json.load(f)
    return schemas


def validators(schemas):
    """One draft 2020-12 validator per schema; $refs resolve among the
    loaded files only (nothing is fetched)."""
    cls = jsonschema.Draft202012Validator
    try:
        from referencing import Registry, Resource

        registry = Registry().with_resources(
            (s["$id"], Resource.from_contents(s)) for s in schemas.values())
        return {name: cls(s, registry=registry) for name, s in schemas.items()}
    except ImportError:  # jsonschema before 4.18, as in Debian 12
        store = {s["$id"]: s for s in schemas.values()}
        return {name: cls(s, resolver=jsonschema.RefResolver.from_schema(s, store=store))
                for name, s in schemas.items()}


class Failed(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Failed(what)


def checked(check, message, what):
    errors = list(check.iter_errors(message))
    expect(not errors, f"{what} does not follow its schema: {errors[0].message if errors else ''}: {message}")
    return message


# ------------------------------------------------------------------ a long-running program

class Program:
    """A program started as the host starts it: pipes on its standard
    streams, every line it writes parsed and checked on a reader thread."""

    def __init__(self, path, check, env):
        self.name = os.path.basename(path)
        self.check = check
        self.lines = queue.Queue()
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.put(raw.decode("utf-8").rstrip("\n"))
        self.lines.put(None)

    def send(self, message, check=None):
        if check:
            checked(check, message, f"what we send to {self.name}")
        self.proc.stdin.write((json.dumps(message) + "\n").encode("utf-8"))
        self.proc.stdin.flush()

    def next(self, timeout=5.0):
        """The next message, checked against the program's schema."""
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise Failed(f"{self.name} wrote nothing within {timeout} s")
        expect(line is not None, f"{self.name} ended its output early")
        return checked(self.check, json.loads(line), f"a line of {self.name}")

    def until(self, accept, what, timeout=5.0):
        """Messages up to the first that `accept` takes; returns that one."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            expect(left > 0, f"{self.name}: no {what} within {timeout} s")
            message = self.next(left)
            if accept(message):
                return message

    def close(self):
        """The host's way to end it: close its input; it exits 0 and has
        written nothing on stderr."""
        self.proc.stdin.close()
        status = self.proc.wait(timeout=5)
        while self.lines.get(timeout=5) is not None:
            pass
        stderr = self.proc.stderr.read()
        expect(status == 0, f"{self.name} exited with status {status}")
        expect(stderr == b"", f"{self.name} wrote on stderr: {stderr!r}")


# ------------------------------------------------------------------ the scenario

def scenario(control=None):
    world = {
        "apps": [
            # Our own process: the programs take their parent for the host.
            {"id": "host", "name": "Marrowby", "bundleId": "com.marrowby.Marrowby", "host": True},
            {"id": "ppt", "powerpoint": True, "documents": [{
                "id": "deck", "title": "Pitch.pptx",
                "frame": {"x": 100, "y": 80, "width": 1280, "height": 800},
                "comments": {"threads": [
                    {"author": "Ana", "text": "Shorter title?"},
                    {"author": "Ben", "text": "Check the\n  numbers."}]}}]},
        ],
        "frontmost": "ppt",
        "pointer": {"x": 10, "y": 10},
    }
    if control:
        world["control"] = control
    return world


def ppt_windows(track):
    """The document windows of a "track" line: layer 0 only."""
    return [w for w in track["windows"] if w["layer"] == 0]


def same_frame(ax_window, track_window):
    f = ax_window["window"]
    return (f["x"], f["y"], f["w"], f["h"]) == (
        track_window["x"], track_window["y"], track_window["width"], track_window["height"])


# ------------------------------------------------------------------ 1. deckwatch

def watch(bin_dir, checks, scratch):
    control = os.path.join(scratch, "control")
    os.mkfifo(control)
    # Opened for reading too, so that opening never waits for the program.
    fifo = os.open(control, os.O_RDWR)
    world = os.path.join(scratch, "watch.json")
    with open(world, "w") as f:
        json.dump(checked(checks["scenario"], scenario(control), "the scenario"), f)

    def desktop(event):
        os.write(fifo, (json.dumps(event) + "\n").encode("utf-8"))

    agent = Program(os.path.join(bin_dir, "deckwatch"), checks["deckwatch-message"],
                    dict(os.environ, DECKSIM_WORLD=world))
    try:
        hello = agent.next()
        expect(hello["t"] == "hello" and hello["trusted"], f"the first line is a hello: {hello}")
        expect(hello["protocol"] == PROTOCOL, f"deckwatch speaks protocol {hello['protocol']}, not {PROTOCOL}")
        print(f"deckwatch: version {hello['version']} on {hello['platform']}, protocol {hello['protocol']}")
        track = agent.until(lambda m: m["t"] == "track", "track")
        ax = agent.until(lambda m: m["t"] == "ax", "ax")
        expect(track["bundleId"] == "com.microsoft.Powerpoint" and track["running"], "PowerPoint is in front")
        decks = [w for w in ax.get("windows", []) if w["title"] == "Pitch.pptx"]
        expect(len(decks) == 1 and "canvas" in decks[0], f"the snapshot shows the deck with its slide: {ax}")
        deck = decks[0]
        # Each ax window on screen names its track window by number.
        matches = [w for w in ppt_windows(track) if w["id"] == deck.get("id")]
        expect(len(matches) == 1 and same_frame(deck, matches[0]), "the ax window names its track window")
        print(f"deckwatch: window {matches[0]['id']} is {deck['title']}, zoom {deck.get('zoom')}%, "
              f"canvas at ({deck['canvas']['x']}, {deck['canvas']['y']}); PowerPoint is process "
              f"{track['powerPointPid']}")

        # An interest: the slide's top strip, relative to the canvas.
        canvas = deck["canvas"]
        agent.send({"interest": {"bounds": {"x": canvas["x"], "y": canvas["y"]},
                                 "regions": [{"x": 0, "y": 0, "width": canvas["w"], "height": 100}]}},
                   checks["deckwatch-command"])
        inside = (canvas["x"] + 50, canvas["y"] + 50)
        desktop({"do": "pointer", "x": inside[0], "y": inside[1]})
        entered = agent.until(lambda m: m["t"] == "pointer", "pointer line")
        expect(entered["inside"] and (entered["x"], entered["y"]) == inside, f"the pointer entered: {entered}")
        desktop({"do": "pointer", "x": inside[0], "y": canvas["y"] + 100})  # the bottom edge is outside
        left = agent.until(lambda m: m["t"] == "pointer", "pointer line")
        expect(not left["inside"], f"the pointer left: {left}")
        print("deckwatch: the pointer entered and left the interest")

        # The window moves: "track" and "ax" follow, in either order.
        desktop({"do": "move", "window": "deck", "x": 300, "y": 200})
        moved = agent.until(lambda m: m["t"] == "track" and any(w["x"] == 300 for w in ppt_windows(m)),
                            "track with the moved window")
        seen = agent.until(lambda m: m["t"] == "ax" and any(w["window"]["x"] == 300 for w in m.get("windows", [])),
                           "ax with the moved window")
        moved_ax = [w for w in seen["windows"] if w["window"]["x"] == 300]
        moved_track = [w for w in ppt_windows(moved) if w["x"] == 300]
        expect(moved_ax[0].get("id") == moved_track[0]["id"] == deck["id"], "the moved window keeps its number")
        print(f"deckwatch: the moved window keeps its number {deck['id']} in track and ax")
        agent.close()
    finally:
        if agent.proc.poll() is None:
            agent.proc.kill()
        os.close(fifo)


# ------------------------------------------------------------------ 2. deckthreads

def threads(bin_dir, checks, scratch):
    world = os.path.join(scratch, "threads.json")
    with open(world, "w") as f:
        json.dump(scenario(), f)
    env = dict(os.environ, DECKSIM_WORLD=world)

    def run(*operands):
        done = subprocess.run([os.path.join(bin_dir, "deckthreads"), *operands], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        expect(done.returncode == 0 and done.stderr == b"", f"deckthreads {operands[0]} ends cleanly")
        lines = done.stdout.decode("utf-8").splitlines()
        expect(len(lines) == 1, f"deckthreads writes one line: {lines}")
        return checked(checks["deckthreads-result"], json.loads(lines[0]), "deckthreads' result")

    listing = run("list", "Pitch")
    expect("threads" in listing and "posted" not in listing, f"the listing: {listing}")
    first = listing["threads"][0]
    print(f"deckthreads: {len(listing['threads'])} threads; the first by {first['author']}: {first['text']}")
    expect(listing["protocol"] == PROTOCOL, f"deckthreads speaks protocol {listing['protocol']}")
    result = run("post", "Pitch", str(first["index"]), first["text"], "Yes, shortened.")
    expect(result["posted"] is True, f"the reply was posted: {result}")
    # Failures are told by their code; the reason is for people.
    moved = run("post", "Pitch", "7", first["text"], "Again?")
    expect(moved["posted"] is False and moved["code"] == "thread-moved", f"refused: {moved}")
    print("deckthreads: posted a reply; a post at an index the pane does not show was refused")


# ------------------------------------------------------------------ 3. deckscript

def scripts(bin_dir, checks):
    service = Program(os.path.join(bin_dir, "deckscript"), checks["deckscript-reply"], dict(os.environ))
    try:
        requests = {
            "sum": ('return 6 * 7', lambda r: r["ok"] and r["kind"] == "number" and r["result"] == "42"),
            "pair": ('return 1 & "b"', lambda r: r["ok"] and r["kind"] == "list" and r["items"] == ["1", "b"]),
            "broken": ('return (', lambda r: not r["ok"] and r["code"] == "compile-error"),
            "failing": ('error "no deck" number 42', lambda r: not r["ok"] and r["code"] == "run-error"
                        and r["number"] == 42),
        }
        service.send({"id": "build", "request": "version"}, checks["deckscript-request"])
        build = service.next()
        expect(build["id"] == "build" and build["protocol"] == PROTOCOL, f"deckscript's build: {build}")
        for rid, (source, _) in requests.items():
            service.send({"id": rid, "script": source}, checks["deckscript-request"])
        replies = {}
        while len(replies) < len(requests):
            reply = service.next()
            replies[reply["id"]] = reply
        for rid, (_, good) in requests.items():
            expect(good(replies[rid]), f"the reply to {rid}: {replies[rid]}")
        print(f"deckscript: {replies['sum']['result']}; {replies['broken']['error']}; {replies['failing']['error']}")
        service.close()
    finally:
        if service.proc.poll() is None:
            service.proc.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    parser.add_argument("--schemas", default=os.path.join(HERE, "..", "docs", "schema"))
    args = parser.parse_args()
    checks = validators(load_schemas(args.schemas))
    try:
        with tempfile.TemporaryDirectory(prefix="deck-host-") as scratch:
            watch(args.bin, checks, scratch)
            threads(args.bin, checks, scratch)
        scripts(args.bin, checks)
    except Failed as e:
        print(f"host.py: {e}")
        return 1
    print("host.py: every line followed its schema")
    return 0


if __name__ == "__main__":
    sys.exit(main())
