#!/usr/bin/env python3
"""Inspects the tools of a macOS cross build (tools/mac-cross/check) as a
Mac would load them: a Mach-O executable for each architecture asked for
(one universal file when there are several), built for macOS 13.0, carrying
the Info.plist its build configured in __TEXT,__info_plist, loading only the
system's libraries and the frameworks the backend links, with every
undefined symbol bound to one of them, and signed by the stand-in codesign
after its last link. Also refuses objects that call into the C++ library
where the macOS 13.0 library has nothing to answer (see NEWER_THAN_13).

Usage: inspect.py BUILD_DIR ARCH...
"""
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
MINIMUM = "13.0"
FRAMEWORKS = ["ApplicationServices", "CoreGraphics", "CoreFoundation", "AppKit", "Foundation"]
LIBRARIES = {"/usr/lib/libSystem.B.dylib", "/usr/lib/libobjc.A.dylib", "/usr/lib/libicucore.A.dylib"} | {
    "/System/Library/Frameworks/%s.framework/Versions/%s/%s" % (f, "C" if f in ("AppKit", "Foundation") else "A", f)
    for f in FRAMEWORKS
}
# The names llvm-nm gives the libraries a symbol comes from.
SHORT = {re.sub(r"^lib(\w+)\..*", r"lib\1", os.path.basename(p)) for p in LIBRARIES}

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
    return subprocess.run([os.path.join(BIN, name)] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True).stdout


def check_tool(build, name, archs, prefix):
    path = os.path.join(build, "bin", name)
    if not os.path.exists(path):
        problems.append("%s: not built" % name)
        return
    have = tool("llvm-lipo", "-archs", path).split()
    if sorted(have) != sorted(archs):
        problems.append("%s: architectures %s, expected %s" % (name, " ".join(have), " ".join(archs)))
    with open(path, "rb") as f:
        data = f.read()
    if len(archs) > 1 and data[:4] != b"\xca\xfe\xba\xbe":
        problems.append("%s: not a universal file" % name)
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
    slices = macho.slices(data)
    for arch in have:
        where = "%s (%s)" % (name, arch)
        headers = tool("llvm-objdump", "--macho", "--arch=" + arch, "--private-headers", path)
        if not re.search(r"^MH_MAGIC_64\s+\S+\s+\S+\s+\S+\s+EXECUTE\b", headers, re.M):
            problems.append("%s: not an executable" % where)
        build_version = re.search(r"cmd LC_BUILD_VERSION\n(?:.*\n){0,2}?\s+platform (\S+)\n\s+sdk \S+\n\s+minos (\S+)", headers)
        if not build_version or build_version.groups() != ("macos", MINIMUM):
            problems.append("%s: LC_BUILD_VERSION %s, expected macos minos %s" %
                            (where, build_version.groups() if build_version else "missing", MINIMUM))
        used = [line.strip().split(" (compatibility")[0] for line in
                tool("llvm-objdump", "--macho", "--arch=" + arch, "--dylibs-used", path).splitlines()[1:]]
        for library in used:
            if library not in LIBRARIES:
                problems.append("%s: loads %s" % (where, library))
        undefined = tool("llvm-nm", "-m", "-u", "--arch=" + arch, path).splitlines()
        for line in undefined:
            source = re.search(r"\(from (\S+)\)$", line)
            if not source or source.group(1) not in SHORT:
                problems.append("%s: undefined symbol outside the expected libraries: %s" % (where, line.strip()))
        embedded = macho.section(slices.get(arch, b""), "__TEXT", "__info_plist") if arch in slices else None
        if embedded is None:
            problems.append("%s: no __TEXT,__info_plist section" % where)
        elif embedded != configured:
            problems.append("%s: __TEXT,__info_plist differs from %s" % (where, plist_file))
    record_file = path + ".codesign"
    if not os.path.exists(record_file):
        problems.append("%s: never signed" % name)
    else:
        with open(record_file) as f:
            record = json.load(f)
        if record.get("sha256") != hashlib.sha256(data).hexdigest():
            problems.append("%s: changed after it was signed" % name)


def check_library_calls(build):
    objects = []
    for d, dirs, files in os.walk(build):
        dirs[:] = [x for x in dirs if x != "CMakeScratch" and not re.match(r"\d+\.\d+", x)]
        objects += [os.path.join(d, f) for f in files if f.endswith(".o")]
    if not objects:
        problems.append("no object files under %s" % build)
        return
    listing = tool("llvm-nm", "-u", "-C", "-A", *objects)
    for pattern, release in NEWER_THAN_13:
        for line in listing.splitlines():
            if re.search(pattern, line):
                problems.append("needs macOS %s's C++ library: %s" % (release, line.strip()))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build, archs = sys.argv[1], sys.argv[2:]
    cache = open(os.path.join(build, "CMakeCache.txt")).read()
    prefix = re.search(r"^DECK_BUNDLE_PREFIX:\w+=(.*)$", cache, re.M).group(1)
    for name in TOOLS:
        check_tool(build, name, archs, prefix)
    check_library_calls(build)
    for p in problems:
        print("mac-cross: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
