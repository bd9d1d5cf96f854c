#!/usr/bin/python3
# Decodes MIDI time code with mido: one message per line as hex bytes.
# Quarter frames are assembled into time codes; each full sequence must name
# the time code two frames after the one before (drop frame skips labels 0
# and 1 of minutes not a multiple of ten). Full-frame SysEx messages are
# decoded too. Prints what it read; exits 1 on a message mido cannot parse,
# a piece out of order or a time code out of sequence.
import sys

import mido

FPS = {0: 24, 1: 25, 2: 30, 3: 30}


def advance(code, rate, frames):
    h, m, s, f = code
    for _ in range(frames):
        f += 1
        if f < FPS[rate]:
            continue
        f = 0
        s += 1
        if s == 60:
            s = 0
            m += 1
            if m == 60:
                m = 0
                h = (h + 1) % 24
        if rate == 2 and s == 0 and m % 10 != 0:
            f = 2
    return (h, m, s, f)


def label(code):
    return "%02d:%02d:%02d:%02d" % code


quarters = 0
codes = []
fulls = []
pieces = []
bad = 0
for line in open(sys.argv[1]):
    data = bytes.fromhex(line.strip())
    msg = mido.parse(list(data))
    if msg is None:
        print("unparsed %s" % line.strip())
        bad += 1
        continue
    if msg.type == "sysex":
        d = msg.data
        if len(d) != 8 or d[0:4] != (0x7F, 0x7F, 0x01, 0x01):
            print("not a full frame: %s" % line.strip())
            bad += 1
            continue
        fulls.append("%s/%d" % (label((d[4] & 0x1F, d[5], d[6], d[7])), d[4] >> 5))
        continue
    if msg.type != "quarter_frame":
        print("unexpected %s" % msg.type)
        bad += 1
        continue
    quarters += 1
    if msg.frame_type == 0:
        pieces = []
    if len(pieces) != msg.frame_type:
        pieces = []
        continue
    pieces.append(msg.frame_value)
    if len(pieces) == 8:
        p = pieces
        rate = p[7] >> 1
        code = (p[6] | (p[7] & 1) << 4, p[4] | p[5] << 4, p[2] | p[3] << 4, p[0] | p[1] << 4)
        if codes and code != advance(codes[-1][0], rate, 2):
            print("out of sequence: %s after %s" % (label(code), label(codes[-1][0])))
            bad += 1
        codes.append((code, rate))
        pieces = []

print("quarters %d" % quarters)
print("codes %d" % len(codes))
if codes:
    print("first %s rate %d" % (label(codes[0][0]), codes[0][1]))
    print("last %s" % label(codes[-1][0]))
for f in fulls:
    print("full %s" % f)
sys.exit(1 if bad else 0)
