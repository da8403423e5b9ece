#!/usr/bin/env python3
"""Inspects the macOS builds of tools/mac-cross/check as a Mac would load
them, or one binary however it was linked (a Mac's own, as Xcode links it).

    inspect.py [--kind release|check|simulated] BUILD_DIR ARCH...
    inspect.py --binary FILE [--info-plist CONFIGURED] ARCH...

Every Mach-O file a build puts in bin/, and each application bundle's
executable there: the architectures asked for (one universal file when
there are several), an executable with LC_BUILD_VERSION macos minos 13.0,
loading only the system's libraries and the frameworks the backend links,
every undefined symbol bound to one of them, and none of the C++ library's
calls that macOS 13.0's library lacks (NEWER_THAN_13) imported from the
system's libc++ (a tool linked as Xcode links it). Then by kind:

  release    what ships: the four tools, each carrying the Info.plist its
             build configured in __TEXT,__info_plist, signed by the
             stand-in codesign after its last link, and holding no trace of
             the test stand-in (DECKMAC_TEST_POWERPOINT_ID)
  check      make mac-check's build: the same tools (the stand-in compiled
             in), DeckFixture.app as a bundle (its Info.plist, identifier,
             executable and minimum system; signed after its last link) and
             contract_mac_tests
  simulated  the programs against the simulated desktop

and for each, no object of the build calls into the C++ library where
macOS 13.0's has nothing to answer: the cross build links a static copy of
zig's libc++, which does not mark those calls as Apple's SDK does, so the
objects are where they show.
"""
import argparse
import hashlib
import json
import os
import plistlib
import re
import subprocess
import sys

import macho

HERE = os.path.dirname(os.path.realpath(__file__))
BIN = os.path.join(os.environ.get("DECK_MAC_TOOLS") or os.path.join(HERE, "..", "..", "build-mac-tools"), "bin")
TOOLS = ["deckwatch", "deckthreads", "deckscript", "deckmac-probe"]
SCRIPT_TOOLS = {"deckscript", "deckmac-probe"}
SIMULATED = ["deckwatch", "deckthreads", "deckscript"]
FIXTURE = "DeckFixture.app"
CONTRACT = "contract_mac_tests"
# What the programs that mac-lines runs against the fixture must hold in a
# check build, and a shipped tool never.
STAND_IN = b"DECKMAC_TEST_POWERPOINT_ID"
STAND_IN_USERS = ["deckwatch", "deckthreads"]
MINIMUM = "13.0"
FRAMEWORKS = ["ApplicationServices", "CoreGraphics", "CoreFoundation", "AppKit", "Foundation"]
LIBRARIES = {"/usr/lib/libSystem.B.dylib", "/usr/lib/libobjc.A.dylib", "/usr/lib/libicucore.A.dylib",
             "/usr/lib/libc++.1.dylib"} | {
    "/System/Library/Frameworks/%s.framework/Versions/%s/%s" % (f, "C" if f in ("AppKit", "Foundation") else "A", f)
    for f in FRAMEWORKS
}
# The names llvm-nm gives the libraries a symbol comes from.
SHORT = {re.sub(r"^lib([\w+]+)\..*", r"lib\1", os.path.basename(p)) for p in LIBRARIES}

# zig's libc++ leaves out Apple's availability annotations, so these compile
# here although the C++ library of macOS 13.0 lacks them; on a Mac the SDK
# refuses them for that deployment target. Demangled names, and the release
# that brought each.
NEWER_THAN_13 = [
    (r"std::__1::to_chars\(char\*, char\*, (float|double|long double)", "13.3"),
    (r"std::__1::from_chars\(char const\*, char const\*, (float|double|long double)", "26.0"),
    (r"std::__1::pmr::", "14.0"),
    (r"std::__1::__libcpp_verbose_abort", "14.0"),
    (r"std::__1::__is_posix_terminal|std::__1::__write_to_windows_console", "14.4"),
    (r"std::__1::chrono::(tzdb|get_tzdb|reload_tzdb|locate_zone)", "15.4"),
]

problems = []


def tool(name, *args):
    """One of the LLVM tools: the cross build's, else (on a Mac) Xcode's."""
    path = os.path.join(BIN, name)
    cmd = [path] if os.path.exists(path) else ["xcrun", name.replace("llvm-", "")]
    return subprocess.run(cmd + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout


def newer(line):
    return next((release for pattern, release in NEWER_THAN_13 if re.search(pattern, line)), None)


def check_macho(path, archs, where):
    """The checks every binary takes; its bytes, or None when it is missing."""
    if not os.path.exists(path):
        problems.append("%s: not built" % where)
        return None
    have = tool("llvm-lipo", "-archs", path).split()
    if sorted(have) != sorted(archs):
        problems.append("%s: architectures %s, expected %s" % (where, " ".join(have), " ".join(archs)))
    with open(path, "rb") as f:
        data = f.read()
    if len(archs) > 1 and data[:4] != b"\xca\xfe\xba\xbe":
        problems.append("%s: not a universal file" % where)
    for arch in have:
        at = "%s (%s)" % (where, arch)
        headers = tool("llvm-objdump", "--macho", "--arch=" + arch, "--private-headers", path)
        if not re.search(r"^MH_MAGIC_64\s+\S+\s+\S+\s+\S+\s+EXECUTE\b", headers, re.M):
            problems.append("%s: not an executable" % at)
        build_version = re.search(r"cmd LC_BUILD_VERSION\n(?:.*\n){0,2}?\s+platform (\S+)\n\s+sdk \S+\n\s+minos (\S+)", headers)
        if not build_version or build_version.groups() != ("macos", MINIMUM):
            problems.append("%s: LC_BUILD_VERSION %s, expected macos minos %s" %
                            (at, build_version.groups() if build_version else "missing", MINIMUM))
        used = [line.strip().split(" (compatibility")[0] for line in
                tool("llvm-objdump", "--macho", "--arch=" + arch, "--dylibs-used", path).splitlines()[1:]]
        for library in used:
            if library not in LIBRARIES:
                problems.append("%s: loads %s" % (at, library))
        for line in tool("llvm-nm", "-m", "-u", "-C", "--arch=" + arch, path).splitlines():
            source = re.search(r"\(from (\S+)\)$", line)
            if not source or source.group(1) not in SHORT:
                problems.append("%s: undefined symbol outside the expected libraries: %s" % (at, line.strip()))
            elif source.group(1) == "libc++" and newer(line):
                problems.append("%s: imports what only macOS %s's C++ library has: %s" % (at, newer(line), line.strip()))
    return data


def check_embedded_plist(data, archs, where, configured=None, name=None):
    """The Info.plist in __TEXT,__info_plist of each slice: the configured
    file byte for byte, or (a binary built elsewhere) a tool's keys."""
    slices = macho.slices(data)
    for arch in archs:
        embedded = macho.section(slices[arch], "__TEXT", "__info_plist") if arch in slices else None
        if embedded is None:
            problems.append("%s (%s): no __TEXT,__info_plist section" % (where, arch))
        elif configured is not None and embedded != configured:
            problems.append("%s (%s): __TEXT,__info_plist differs from the configured one" % (where, arch))
        elif configured is None:
            info = plistlib.loads(embedded)
            if not str(info.get("CFBundleIdentifier", "")).endswith("." + name):
                problems.append("%s (%s): identifier %r" % (where, arch, info.get("CFBundleIdentifier")))
            if info.get("LSMinimumSystemVersion") != MINIMUM or info.get("LSBackgroundOnly") is not True:
                problems.append("%s (%s): Info.plist lacks LSMinimumSystemVersion %s or LSBackgroundOnly" %
                                (where, arch, MINIMUM))


def check_signed(record_file, digests, where):
    """The stand-in codesign's record: made, and of the files as they are."""
    if not os.path.exists(record_file):
        problems.append("%s: never signed" % where)
        return None
    with open(record_file) as f:
        record = json.load(f)
    for key, data in digests.items():
        if record.get(key) != hashlib.sha256(data).hexdigest():
            problems.append("%s: changed after it was signed" % where)
    return record


def check_tool(build, name, archs, prefix, stand_in):
    path = os.path.join(build, "bin", name)
    data = check_macho(path, archs, name)
    if data is None:
        return
    plist_file = os.path.join(build, "packaging", name + "-Info.plist")
    with open(plist_file, "rb") as f:
        configured = f.read()
    info = plistlib.loads(configured)
    if info.get("CFBundleIdentifier") != "%s.%s" % (prefix, name):
        problems.append("%s: configured identifier %r" % (name, info.get("CFBundleIdentifier")))
    if info.get("LSMinimumSystemVersion") != MINIMUM or info.get("LSBackgroundOnly") is not True:
        problems.append("%s: configured Info.plist lacks LSMinimumSystemVersion %s or LSBackgroundOnly" % (name, MINIMUM))
    if ("NSAppleEventsUsageDescription" in info) != (name in SCRIPT_TOOLS):
        problems.append("%s: NSAppleEventsUsageDescription %s" % (name, "missing" if name in SCRIPT_TOOLS else "where no script runs"))
    check_embedded_plist(data, archs, name, configured)
    check_signed(path + ".codesign", {"sha256": data}, name)
    if stand_in is False and STAND_IN in data:
        problems.append("%s: holds the test stand-in %s, which only make mac-check's build may" % (name, STAND_IN.decode()))
    if stand_in is True and name in STAND_IN_USERS and STAND_IN not in data:
        problems.append("%s: lacks the test stand-in %s that make mac-check runs it with" % (name, STAND_IN.decode()))


def check_fixture(build, archs, prefix):
    """DeckFixture.app as Launch Services opens it."""
    bundle = os.path.join(build, "bin", FIXTURE)
    plist_file = os.path.join(bundle, "Contents", "Info.plist")
    if not os.path.exists(plist_file):
        problems.append("%s: no Contents/Info.plist" % FIXTURE)
        return
    with open(plist_file, "rb") as f:
        raw = f.read()
    info = plistlib.loads(raw)
    wanted = {"CFBundleIdentifier": prefix + ".fixture", "CFBundlePackageType": "APPL",
              "LSMinimumSystemVersion": MINIMUM, "NSPrincipalClass": "NSApplication"}
    for key, value in wanted.items():
        if info.get(key) != value:
            problems.append("%s: %s is %r, expected %r" % (FIXTURE, key, info.get(key), value))
    executable = os.path.join(bundle, "Contents", "MacOS", str(info.get("CFBundleExecutable")))
    data = check_macho(executable, archs, FIXTURE + " executable")
    if data is None:
        return
    record = check_signed(bundle + ".codesign", {"executable": data, "info": raw}, FIXTURE)
    if record and record.get("identifier") != info.get("CFBundleIdentifier"):
        problems.append("%s: signed as %r" % (FIXTURE, record.get("identifier")))


def other_binaries(build, known):
    """Whatever else the configuration put in bin/: Mach-O files only."""
    found = []
    directory = os.path.join(build, "bin")
    for name in sorted(os.listdir(directory)) if os.path.isdir(directory) else []:
        path = os.path.join(directory, name)
        if name in known or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            if f.read(4) in (b"\xca\xfe\xba\xbe", b"\xcf\xfa\xed\xfe"):
                found.append(name)
    return found


def check_library_calls(build):
    objects = []
    for d, dirs, files in os.walk(build):
        dirs[:] = [x for x in dirs if x != "CMakeScratch" and not re.match(r"\d+\.\d+", x)]
        objects += [os.path.join(d, f) for f in files if f.endswith(".o")]
    if not objects:
        problems.append("no object files under %s" % build)
        return
    listing = tool("llvm-nm", "-u", "-C", "-A", *objects)
    for line in listing.splitlines():
        if newer(line):
            problems.append("needs macOS %s's C++ library: %s" % (newer(line), line.strip()))


def inspect_build(kind, build, archs):
    cache = open(os.path.join(build, "CMakeCache.txt")).read()
    prefix = re.search(r"^DECK_BUNDLE_PREFIX:\w+=(.*)$", cache, re.M)
    known = []
    if kind in ("release", "check"):
        for name in TOOLS:
            check_tool(build, name, archs, prefix.group(1), stand_in=(kind == "check"))
        known += TOOLS + [n + ".codesign" for n in TOOLS]
    if kind == "check":
        check_fixture(build, archs, prefix.group(1))
        check_macho(os.path.join(build, "bin", CONTRACT), archs, CONTRACT)
        known += [FIXTURE, CONTRACT]
    if kind == "simulated":
        for name in SIMULATED:
            check_macho(os.path.join(build, "bin", name), archs, name)
        known += SIMULATED
    for name in other_binaries(build, known):
        check_macho(os.path.join(build, "bin", name), archs, name)
    check_library_calls(build)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kind", choices=["release", "check", "simulated"], default="release")
    ap.add_argument("--binary", help="one binary, however it was linked")
    ap.add_argument("--info-plist", help="with --binary: the Info.plist its build configured")
    ap.add_argument("paths", nargs="+", help="BUILD_DIR ARCH... (or ARCH... with --binary)")
    a = ap.parse_args()
    if a.binary:
        archs = a.paths
        name = os.path.basename(a.binary)
        data = check_macho(a.binary, archs, name)
        if data is not None and (a.info_plist or name in TOOLS):
            configured = open(a.info_plist, "rb").read() if a.info_plist else None
            check_embedded_plist(data, archs, name, configured, name)
        where = a.binary
    else:
        build, archs = a.paths[0], a.paths[1:]
        if not archs:
            ap.error("no architecture given")
        inspect_build(a.kind, build, archs)
        where = "%s (%s)" % (build, a.kind)
    for p in problems:
        print("mac-cross: %s: %s" % (where, p))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
