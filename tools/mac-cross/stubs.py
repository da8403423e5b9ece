#!/usr/bin/env python3
"""Writes the link stubs of the macOS cross build: one text stub (.tbd,
format 4) per framework or system library, exporting exactly what
platform/mac/shim declares, so that a call the shim does not declare fails
the link as an undefined symbol. The declarations are read from clang's
syntax tree of the shim, not from the text.

Usage: stubs.py SHIM_DIR OUT_ROOT [CXX_LIB_DIR]

OUT_ROOT becomes a small system root: System/Library/Frameworks/X.framework/X.tbd
and usr/lib/libicucore.tbd, usr/lib/libobjc.A.tbd. libSystem comes from the
compiler package and is added by the caller. With CXX_LIB_DIR (the C++
library's archives, libc++.a and libc++abi.a, one universal file each) it
also writes usr/lib/libc++.tbd, the system's C++ library as its install
name, /usr/lib/libc++.1.dylib, exporting what those archives define: a
tool linked against it is linked as Xcode links one, for the inspection
to read its imports.
"""
import json
import os
import subprocess
import sys

FRAMEWORKS = "/System/Library/Frameworks"
# Where each shim header's declarations live on a Mac. A header missing
# here stops the stubs: say where its calls come from first.
HEADERS = {
    "CoreFoundation/CoreFoundation.h": "CoreFoundation",
    "ApplicationServices/ApplicationServices.h": "ApplicationServices",
    "Foundation/Foundation.h": "Foundation",
    "AppKit/AppKit.h": "AppKit",
    "dispatch/dispatch.h": "libSystem",
    "mach/mach_time.h": "libSystem",
    "unicode/uchar.h": "libicucore",
}
# Names a header declares on behalf of another library: the window list and
# event-source calls of the ApplicationServices umbrella are CoreGraphics'
# own, and NSObject is the runtime's.
OWNERS_BY_PREFIX = [("CG", "CoreGraphics"), ("kCG", "CoreGraphics")]
OWNERS_BY_NAME = {"NSObject": "libobjc"}
INSTALL_NAMES = {
    "libicucore": "/usr/lib/libicucore.A.dylib",
    "libobjc": "/usr/lib/libobjc.A.dylib",
}
STUB_PATHS = {
    "libicucore": "usr/lib/libicucore.tbd",
    # Found by its install name, as Foundation re-exports it.
    "libobjc": "usr/lib/libobjc.A.tbd",
}
# Foundation re-exports the Objective-C runtime, as on a Mac.
REEXPORTS = {"Foundation": ["/usr/lib/libobjc.A.dylib"]}
# The Objective-C runtime's entry points that clang emits for ARC, blocks,
# message sends and autorelease pools (the runtime's public API): they come
# from no header of the shim.
OBJC_RUNTIME = [
    "_objc_msgSend", "_objc_msgSendSuper2", "_objc_alloc", "_objc_alloc_init", "_objc_opt_new",
    "_objc_opt_class", "_objc_opt_self", "_objc_opt_isKindOfClass", "_objc_opt_respondsToSelector",
    "_objc_retain", "_objc_release", "_objc_autorelease", "_objc_retainAutorelease",
    "_objc_retainAutoreleasedReturnValue", "_objc_unsafeClaimAutoreleasedReturnValue",
    "_objc_claimAutoreleasedReturnValue", "_objc_autoreleaseReturnValue",
    "_objc_retainAutoreleaseReturnValue", "_objc_storeStrong", "_objc_retainBlock",
    "_objc_loadWeakRetained", "_objc_storeWeak", "_objc_initWeak", "_objc_destroyWeak",
    "_objc_copyWeak", "_objc_moveWeak", "_objc_autoreleasePoolPush", "_objc_autoreleasePoolPop",
    "_objc_getProperty", "_objc_setProperty_nonatomic_copy", "_objc_setProperty_atomic",
    "_objc_enumerationMutation", "_objc_begin_catch", "_objc_end_catch", "_objc_exception_rethrow",
    "_objc_terminate", "__objc_empty_cache", "___objc_personality_v0",
]
# What clang emits for a constant string (@"..." and CFSTR): CoreFoundation's.
CF_RUNTIME = ["___CFConstantStringClassReference"]
# Entry points for structures and floating-point results returned in
# memory or on the x87 stack: x86_64's only, arm64's runtime has none.
OBJC_RUNTIME_X86_64 = ["_objc_msgSend_stret", "_objc_msgSend_fpret", "_objc_msgSendSuper2_stret"]
ARCHS = ["x86_64-macos", "arm64-macos"]


def shim_declarations(shim, clang):
    """(header, kind, name) for every top-level function, extern variable and
    Objective-C class that the shim's headers declare."""
    headers = sorted(
        os.path.relpath(os.path.join(d, f), shim)
        for d, _, files in os.walk(shim)
        for f in files
        if f.endswith(".h")
    )
    unknown = [h for h in headers if h not in HEADERS]
    if unknown:
        sys.exit("stubs.py: no library known for shim header(s) %s; add them to HEADERS" % ", ".join(unknown))
    source = "".join("#include <%s>\n" % h for h in headers)
    cmd = [clang, "-std=c++20", "-x", "objective-c++", "-fobjc-runtime=macosx-13.0", "-fobjc-arc",
           "-fblocks", "-fsyntax-only", "-I", shim, "-Xclang", "-ast-dump=json", "-"]
    tree = json.loads(subprocess.run(cmd, input=source.encode(), stdout=subprocess.PIPE, check=True).stdout)
    shim = os.path.realpath(shim)
    found = []
    current = [None]  # the dump names a node's file only where it changes

    def file_of(node):
        for loc in (node.get("loc", {}), node.get("loc", {}).get("expansionLoc", {}),
                    node.get("range", {}).get("begin", {}),
                    node.get("range", {}).get("begin", {}).get("expansionLoc", {})):
            if "file" in loc:
                current[0] = loc["file"]
                break
        return current[0]

    def visit(nodes):
        for node in nodes:
            path = file_of(node)
            kind = node.get("kind")
            if kind == "LinkageSpecDecl":
                visit(node.get("inner", []))
                continue
            if not path or not os.path.realpath(path).startswith(shim + os.sep):
                continue
            header = os.path.relpath(os.path.realpath(path), shim)
            name = node.get("name")
            if kind == "FunctionDecl" and not node.get("inline"):
                found.append((header, "symbol", name))
            elif kind == "VarDecl" and node.get("storageClass") == "extern":
                found.append((header, "symbol", name))
            elif kind == "ObjCInterfaceDecl":
                found.append((header, "class", name))

    visit(tree.get("inner", []))
    return found


def owner(header, name):
    if name in OWNERS_BY_NAME:
        return OWNERS_BY_NAME[name]
    for prefix, library in OWNERS_BY_PREFIX:
        if name.startswith(prefix):
            return library
    return HEADERS[header]


def tbd(install_name, symbols, classes, reexports=(), only=None):
    """A text stub exporting `symbols` and `classes` on every architecture,
    and `only[target]` on that target alone."""
    def flow(items):
        return "[ " + ", ".join("'%s'" % i for i in sorted(set(items))) + " ]"

    targets = "[ " + ", ".join(ARCHS) + " ]"
    lines = ["--- !tapi-tbd", "tbd-version: 4", "targets: " + targets, "install-name: '%s'" % install_name]
    if reexports:
        lines += ["reexported-libraries:", "  - targets: " + targets, "    libraries: " + flow(reexports)]
    lines += ["exports:", "  - targets: " + targets]
    if symbols:
        lines.append("    symbols: " + flow(symbols))
    if classes:
        lines.append("    objc-classes: " + flow(classes))
    for target, names in sorted((only or {}).items()):
        if not names:
            continue
        lines += ["  - targets: [ %s ]" % target, "    symbols: " + flow(names)]
    lines.append("...")
    return "\n".join(lines) + "\n"


def cxx_library(lib_dir):
    """{target: defined symbols} of the C++ library's archives, per
    architecture."""
    nm = os.path.join(os.path.dirname(os.path.realpath(lib_dir)), "bin", "llvm-nm")
    archives = [os.path.join(lib_dir, n) for n in ("libc++.a", "libc++abi.a")]
    out = {}
    for target in ARCHS:
        listing = subprocess.run([nm, "-g", "--defined-only", "-j", "--arch=" + target.split("-")[0]] + archives,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True, text=True).stdout
        out[target] = {line for line in listing.splitlines() if line and not line.endswith(":")}
    return out


def write(root, path, text):
    out = os.path.join(root, path)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w") as f:
        f.write(text)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    shim, root = sys.argv[1], sys.argv[2]
    clang = os.environ.get("CLANGXX", "clang++")
    libraries = {}
    for header, kind, name in shim_declarations(shim, clang):
        symbols, classes = libraries.setdefault(owner(header, name), (set(), set()))
        (classes if kind == "class" else symbols).add(name if kind == "class" else "_" + name)
    libraries.setdefault("libobjc", (set(), set()))[0].update(OBJC_RUNTIME)
    libraries.setdefault("CoreFoundation", (set(), set()))[0].update(CF_RUNTIME)
    # libSystem is the compiler package's; the shim's dispatch and Mach calls are
    # checked against it by the link itself.
    libraries.pop("libSystem", None)
    for library, (symbols, classes) in sorted(libraries.items()):
        if library in INSTALL_NAMES:
            install_name, path = INSTALL_NAMES[library], STUB_PATHS[library]
        else:
            install_name = "%s/%s.framework/Versions/%s/%s" % (FRAMEWORKS, library, "C" if library in ("AppKit", "Foundation") else "A", library)
            path = "%s/%s.framework/%s.tbd" % (FRAMEWORKS.lstrip("/"), library, library)
        only = {"x86_64-macos": OBJC_RUNTIME_X86_64} if library == "libobjc" else None
        write(root, path, tbd(install_name, symbols, classes, REEXPORTS.get(library, ()), only))
    if len(sys.argv) == 4:
        per_arch = cxx_library(sys.argv[3])
        common = set.intersection(*per_arch.values())
        write(root, "usr/lib/libc++.tbd", tbd("/usr/lib/libc++.1.dylib", common, (), (),
                                               {t: names - common for t, names in per_arch.items()}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
