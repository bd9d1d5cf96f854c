#!/usr/bin/env python3
"""Reads a recorded take's own chunks independently of the program: the
24-byte "tarn" loop record as "tarn <flags hex> <tempo>" and every labelled
cue as "<label> <sample offset> <region length or ->". Checks each chunk lies
inside its parent and the RIFF size matches the file."""
import struct
import sys

b = open(sys.argv[1], 'rb').read()
assert b[:4] == b'RIFF' and b[8:12] == b'WAVE', 'not a RIFF WAVE file'
assert struct.unpack('<I', b[4:8])[0] == len(b) - 8, 'riff size'
cues, labels, lengths, loop = {}, {}, {}, None


def walk(at, end, in_list=None):
    global loop
    while at + 8 <= end:
        cid, size = b[at:at + 4], struct.unpack('<I', b[at + 4:at + 8])[0]
        body = at + 8
        assert body + size <= end, 'chunk past its parent'
        if cid == b'LIST':
            walk(body + 4, body + size, b[body:body + 4])
        elif cid == b'tarn':
            assert size >= 24, 'short loop record'
            flags, = struct.unpack('<I', b[body:body + 4])
            tempo, = struct.unpack('<f', b[body + 20:body + 24])
            loop = (flags, tempo)
        elif cid == b'cue ':
            n = struct.unpack('<I', b[body:body + 4])[0]
            for i in range(n):
                e = b[body + 4 + 24 * i: body + 28 + 24 * i]
                cues[struct.unpack('<I', e[:4])[0]] = struct.unpack('<I', e[20:24])[0]
        elif in_list == b'adtl' and cid == b'labl':
            labels[struct.unpack('<I', b[body:body + 4])[0]] = b[body + 4:body + size].split(b'\0')[0].decode()
        elif in_list == b'adtl' and cid == b'ltxt':
            lengths[struct.unpack('<I', b[body:body + 4])[0]] = struct.unpack('<I', b[body + 4:body + 8])[0]
        at = body + size + (size & 1)


walk(12, len(b))
if loop:
    print('tarn 0x%x %.1f' % loop)
for k in sorted(labels, key=lambda k: cues[k]):
    print(labels[k], cues[k], lengths.get(k, '-'))
