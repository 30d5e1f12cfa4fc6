#!/usr/bin/env python3
"""Writes the small Mach-O files that the library-version tests read.

Each file is built from the 32-bit Mach-O layout (header, load commands, LC_SEGMENT with its
sections) by this script alone, so the tests check the reader against an independent writer.
Run from the repository root:  python3 scripts/make-macho-fixtures.py
Output: tests/data/files/macho/*.dylib (little-endian, as on x86) and the binary property-list
bomb tests/data/files/plist/bomb-26.bplist.
"""
import os
import plistlib
import struct

OUT = os.path.join("tests", "data", "files", "macho")
PLISTS = os.path.join("tests", "data", "files", "plist")

MH_MAGIC = 0xFEEDFACE
MH_MAGIC_64 = 0xFEEDFACF
FAT_MAGIC = 0xCAFEBABE
LC_SEGMENT = 0x1
LC_UUID = 0x1B
CPU_TYPE_I386 = 7
MH_DYLIB = 6


def plist(version=None, extra=None, top=None):
    if top is not None:
        return plistlib.dumps(top, fmt=plistlib.FMT_XML)
    d = {"CFBundleIdentifier": "com.example.fixture"}
    if version is not None:
        d["CFBundleVersion"] = version
    if extra:
        d.update(extra)
    return plistlib.dumps(d, fmt=plistlib.FMT_XML)


def binary_plist_bomb(levels):
    """A binary property list {"CFBundleVersion": a0} where array a(i) holds a(i+1) twice and
    the last array holds a string twice: a few hundred bytes that expand to 2^levels nodes."""
    key = b"CFBundleVersion"
    objects = [bytes([0xD1, 1, 2]), bytes([0x5F, 0x10, len(key)]) + key]
    leaf = 2 + levels
    for i in range(levels):
        objects.append(bytes([0xA2, 3 + i, 3 + i]) if i + 1 < levels else bytes([0xA2, leaf, leaf]))
    objects.append(b"\x51x")
    assert len(objects) < 256
    data = b"bplist00"
    offsets = []
    for obj in objects:
        offsets.append(len(data))
        data += obj
    table = len(data)
    data += bytes(offsets)
    data += bytes(6) + bytes([1, 1]) + struct.pack(">QQQ", len(objects), 0, table)
    return data


def section(name, seg, size, offset):
    return struct.pack("<16s16sIIIIIIIII", name.encode(), seg.encode(), 0, size, offset,
                       0, 0, 0, 0, 0, 0)


def segment(segname, sections, cmdsize=None, nsects=None):
    body = b"".join(sections)
    size = 56 + len(body) if cmdsize is None else cmdsize
    count = len(sections) if nsects is None else nsects
    head = struct.pack("<II16sIIIIiiII", LC_SEGMENT, size, segname.encode(), 0, 0, 0, 0, 7, 5,
                       count, 0)
    return head + body


def uuid_command():
    return struct.pack("<II16s", LC_UUID, 24, bytes(range(16)))


def macho(commands, payload=b"", magic=MH_MAGIC, ncmds=None):
    cmds = b"".join(commands)
    count = len(commands) if ncmds is None else ncmds
    header = struct.pack("<IiiIIII", magic, CPU_TYPE_I386, 3, MH_DYLIB, count, len(cmds), 0)
    return header + cmds + payload


def library(plist_bytes, segname="__TEXT", sectname="__info_plist", before=(), leading=0,
            size_override=None, offset_override=None):
    """A library with the commands `before`, then one segment holding `leading` code sections
    and the property-list section, whose bytes follow the commands."""
    before = list(before)
    offset = 28 + sum(len(c) for c in before) + 56 + 68 * (leading + 1)
    sections = [section("__text", segname, 0, 0) for _ in range(leading)]
    sections.append(section(sectname, segname,
                            len(plist_bytes) if size_override is None else size_override,
                            offset if offset_override is None else offset_override))
    return macho(before + [segment(segname, sections)], plist_bytes)


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    good = library(plist("3.7.15"), before=[uuid_command()], leading=1)
    write("version-3.7.15.dylib", good)
    write("version-four-fields.dylib", library(plist("10.2.0.77")))
    write("version-text-field.dylib", library(plist("2.x")))
    # A NUL inside the version string: read up to it. In an XML list a NUL is no character at
    # all: that list is not a property list.
    write("version-with-nul.dylib",
          library(plistlib.dumps({"CFBundleVersion": "4.2\x009"}, fmt=plistlib.FMT_BINARY)))
    write("xml-with-nul.dylib", library(plist("4.2#9").replace(b"4.2#9", b"4.2\x009")))
    # Each level references the next twice: copied as a tree it has 2^26 nodes.
    write("plist-bomb.dylib", library(binary_plist_bomb(26)))
    write("version-binary-plist.dylib",
          library(plistlib.dumps({"CFBundleVersion": "5.1"}, fmt=plistlib.FMT_BINARY)))
    # Two __info_plist sections: only the first counts.
    p1, p2 = plist("1.1"), plist("9.9")
    off = 28 + 56 + 68 * 2
    two = macho([segment("__TEXT", [section("__info_plist", "__TEXT", len(p1), off),
                                    section("__info_plist", "__TEXT", len(p2), off + len(p1))])],
                p1 + p2)
    write("two-sections.dylib", two)

    write("no-version-key.dylib", library(plist(None)))
    write("version-not-string.dylib", library(plist(extra={"CFBundleVersion": 37})))
    write("plist-array.dylib", library(plist(top=["CFBundleVersion", "1.0"])))
    write("plist-garbage.dylib", library(b"this is not a property list"))
    write("plist-empty.dylib", library(b""))
    write("wrong-segment.dylib", library(plist("1.2.3"), segname="__DATA"))
    write("wrong-section.dylib", library(plist("1.2.3"), sectname="__cstring"))
    write("section-outside-file.dylib", library(plist("1.2.3"), offset_override=0x7FFFFFF0))
    write("section-too-long.dylib", library(plist("1.2.3"), size_override=0xFFFFFFF0))
    # Load command of size 0: the walk cannot move on from it.
    write("command-size-zero.dylib",
          macho([struct.pack("<II", LC_UUID, 0) + b"\0" * 16], ncmds=0xFFFFFFFF))
    # Load command whose size runs past the end of the file.
    write("command-past-end.dylib", macho([struct.pack("<II", LC_UUID, 4096) + b"\0" * 16]))
    # More commands announced than present.
    write("too-many-commands.dylib", macho([uuid_command()], ncmds=1000))
    # A segment announcing more sections than its command holds.
    write("sections-past-command.dylib",
          macho([segment("__TEXT", [section("__info_plist", "__TEXT", 4, 0)], nsects=50)]))
    write("truncated-header.dylib", good[:20])
    write("macho-64.dylib", struct.pack("<I", MH_MAGIC_64) + good[4:])
    write("universal.dylib", struct.pack(">II", FAT_MAGIC, 1) + good)
    write("empty.dylib", b"")
    os.makedirs(PLISTS, exist_ok=True)
    with open(os.path.join(PLISTS, "bomb-26.bplist"), "wb") as f:
        f.write(binary_plist_bomb(26))


if __name__ == "__main__":
    main()
