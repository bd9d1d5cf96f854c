#!/usr/bin/env python3
"""An independent LZRW1/KH block coder, written from the scheme's description,
to check the undo journal's compressor and expander against.

usage: lzrw1kh.py compress|expand INPUT OUTPUT
"""
import struct
import sys

SLICE = 16384


def compress_slice(s):
    n = len(s)
    table = [None] * 4096
    out = bytearray([0x40, 0])
    control, used, x = 0, 0, 0
    pending = []  # (control word, its up to 16 items)
    group = bytearray()
    while x < n:
        if used == 16:
            pending.append((control, group))
            control, used, group = 0, 0, bytearray()
        run = 1
        while run < 4095 and x + run < n and s[x + run] == s[x]:
            run += 1
        if run >= 16:
            group += bytes([0]) + struct.pack('>H', run - 16) + bytes([s[x]])
            x += run
            control = control << 1 | 1
        else:
            length = 0
            if x + 2 < n:
                h = (((s[x] << 4 ^ s[x + 1]) << 4 ^ s[x + 2]) * 40543 >> 4) & 0xFFF
                p = table[h]
                table[h] = x
                if p is not None and x - p < 4096:
                    while length < 18 and x + length < n and s[x + length] == s[p + length]:
                        length += 1
            if length >= 3:
                group += struct.pack('>H', ((x - p) << 4) + length - 3)
                x += length
                control = control << 1 | 1
            else:
                group.append(s[x])
                x += 1
                control <<= 1
        used += 1
    pending.append((control << (16 - used), group))
    for word, items in pending:
        out += struct.pack('>H', word) + items
    if len(out) > n:
        return bytes([0x80]) + bytes(s)
    return bytes(out)


def compress(data):
    out = bytearray()
    for at in range(0, len(data), SLICE):
        body = compress_slice(data[at:at + SLICE])
        out += struct.pack('<H', len(body)) + body
    return bytes(out)


def expand_body(body):
    if body[0] == 0x80:
        return bytes(body[1:])
    out = bytearray()
    control = body[2] << 8 | body[3]
    bits, at = 16, 4
    while at < len(body):
        if bits == 0:
            control = body[at] << 8 | body[at + 1]
            at, bits = at + 2, 16
        if control & 0x8000:
            b0, b1 = body[at], body[at + 1]
            at += 2
            offset = b0 * 16 + (b1 >> 4)
            if offset:
                for _ in range((b1 & 15) + 3):
                    out.append(out[-offset])
            else:
                count = b1 * 256 + body[at] + 16
                out += bytes([body[at + 1]]) * count
                at += 2
        else:
            out.append(body[at])
            at += 1
        control = control << 1 & 0xFFFF
        bits -= 1
    return bytes(out)


def expand(data):
    out, at = bytearray(), 0
    while at < len(data):
        (length,) = struct.unpack_from('<H', data, at)
        out += expand_body(data[at + 2:at + 2 + length])
        at += 2 + length
    return bytes(out)


def main():
    mode, src, dst = sys.argv[1:4]
    data = open(src, 'rb').read()
    result = compress(data) if mode == 'compress' else expand(data)
    open(dst, 'wb').write(result)


if __name__ == '__main__':
    main()
