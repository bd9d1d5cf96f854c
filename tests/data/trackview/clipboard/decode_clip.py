#!/usr/bin/env python3
"""Decodes a track view clipboard stream with struct alone and prints one
line per record: the header, then each record's fields and blocks."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
at = 0


def take(n):
    global at
    if at + n > len(data):
        sys.exit("short stream at %d" % at)
    piece = data[at:at + n]
    at += n
    return piece


kind, content, count, low, span, zero, start, length = struct.unpack("<IIIiiIqq", take(40))
assert kind == 0x30 and zero == 0
print("header %c %d %d %d %d %d" % (content, count, low, span, start, length))
for _ in range(count):
    rec = take(216)
    kind, stream_kind, number, ident, flags = struct.unpack_from("<IIiiI", rec, 0)
    start, length = struct.unpack_from("<qq", rec, 24)
    if kind == 0x31:
        snap, pitch, rate = struct.unpack_from("<qdd", rec, 40)
        gain, fflags, _, _, fin, fout = struct.unpack_from("<fIiiqq", rec, 64)
        offset, = struct.unpack_from("<q", rec, 96)
        stored, = struct.unpack_from("<q", rec, 200)
        print("event %d %d %d 0x%x %d %d %d %g %g %g 0x%x %d %d %d %d" % (
            stream_kind, number, ident, flags, start, length, snap, pitch, rate, gain, fflags, fin, fout, offset,
            stored))
    elif kind == 0x32:
        size, = struct.unpack("<I", take(4))
        take(size - 4)
        envelopes, = struct.unpack("<I", take(4))
        bus_kind, = struct.unpack_from("<I", rec, 208)
        print("envelopes %d %d %d %d %d %d %d" % (stream_kind, number, ident, start, length, bus_kind, envelopes))
    elif kind == 0x33:
        block_size, = struct.unpack_from("<I", rec, 40)
        path_size, = struct.unpack_from("<I", rec, 104)
        path = take(path_size).decode("utf-16-le").rstrip("\0")
        block = take(block_size)
        print("track %d %d %d %s %s" % (stream_kind, number, ident, path, block.hex()))
    elif kind == 0x35:
        name_size, = struct.unpack_from("<I", rec, 104)
        name = take(name_size).decode("utf-16-le").rstrip("\0")
        print("groove %d %d %d %d %s" % (number, ident, start, length, name))
    else:
        sys.exit("unknown record 0x%x" % kind)
if at != len(data):
    sys.exit("%d bytes after the last record" % (len(data) - at))
