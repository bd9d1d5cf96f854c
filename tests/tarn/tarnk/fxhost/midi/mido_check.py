#!/usr/bin/python3
# Parses each line "<expected type> <hex bytes>" with mido and prints every
# line whose bytes do not parse into that type. Meta events are given as
# FF <type> <data> without a length field.
import sys

import mido
from mido.midifiles.meta import build_meta_message

bad = 0
for line in open(sys.argv[1]):
    expected, text = line.split(None, 1)
    data = bytes.fromhex(text)
    try:
        if data[0] == 0xFF:
            msg = build_meta_message(data[1], list(data[2:]))
        else:
            msg = mido.parse(list(data))
        got = msg.type if msg is not None else "none"
    except Exception as error:  # a malformed message is a mismatch too
        got = "error: %s" % error
    if got != expected:
        print("%s: expected %s, got %s" % (text.strip(), expected, got))
        bad += 1
sys.exit(1 if bad else 0)
