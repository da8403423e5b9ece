"""The little of the Mach-O format the macOS cross build's checks read
themselves: the architectures of a (universal) file, and a section's bytes
in each."""
import struct

FAT_MAGIC = 0xCAFEBABE
MH_MAGIC_64 = 0xFEEDFACF
LC_SEGMENT_64 = 0x19
CPU_TYPES = {0x01000007: "x86_64", 0x0100000C: "arm64"}


def slices(data):
    """{architecture: bytes of its thin Mach-O} for a thin or universal file."""
    (magic,) = struct.unpack_from(">I", data, 0)
    if magic == FAT_MAGIC:
        (count,) = struct.unpack_from(">I", data, 4)
        out = {}
        for n in range(count):
            cputype, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * n)
            out[CPU_TYPES.get(cputype & 0xFFFFFFFF, hex(cputype))] = data[offset:offset + size]
        return out
    (magic, cputype) = struct.unpack_from("<Ii", data, 0)
    if magic != MH_MAGIC_64:
        raise ValueError("not a 64-bit Mach-O file")
    return {CPU_TYPES.get(cputype & 0xFFFFFFFF, hex(cputype)): data}


def section(thin, segment, name):
    """The bytes of segment,name in a thin Mach-O, or None."""
    ncmds = struct.unpack_from("<I", thin, 16)[0]
    at = 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", thin, at)
        if cmd == LC_SEGMENT_64:
            nsects = struct.unpack_from("<I", thin, at + 64)[0]
            for s in range(nsects):
                base = at + 72 + 80 * s
                sect = thin[base:base + 16].rstrip(b"\0").decode()
                seg = thin[base + 16:base + 32].rstrip(b"\0").decode()
                if seg == segment and sect == name:
                    length = struct.unpack_from("<Q", thin, base + 40)[0]
                    offset = struct.unpack_from("<I", thin, base + 48)[0]
                    return thin[offset:offset + length]
        at += size
    return None
