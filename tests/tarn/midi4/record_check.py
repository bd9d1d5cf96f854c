#!/usr/bin/python3
# Prints a recorded MIDI file as mido reads it: the division, then per track
# its name and each message (meta messages other than the name left out) with
# its absolute tick.
import sys

import mido

f = mido.MidiFile(sys.argv[1])
print("type %d division %d tracks %d" % (f.type, f.ticks_per_beat, len(f.tracks)))
for i, track in enumerate(f.tracks):
    tick = 0
    for msg in track:
        tick += msg.time
        if msg.is_meta:
            if msg.type == "track_name":
                print("%d name %s" % (i, msg.name))
            continue
        print("%d %d %s" % (i, tick, msg.bytes()))
