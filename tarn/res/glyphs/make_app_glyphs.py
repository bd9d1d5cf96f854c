#!/usr/bin/env python3
"""Writes the application skin's glyph sets: the track buttons, the Explorer's
icons, stock menu buttons, envelope handles, fader thumbs, docked-window
buttons, surround speakers, bus, effect and synth blocks, the synth track
markers and the track-type icons, each a 32-bit strip (alpha kept) of
pictures side by side. The track icons and coloured blocks are drawn in
greys around the middle so the skin's tint gives them the track's colour.
Run again after changing a picture here: make_app_glyphs.py FOLDER."""
import math
import sys

from glyphbmp import write_bmp

K, W, G, R, B, Y = (0, 0, 0), (255, 255, 255), (60, 150, 60), (200, 30, 30), (40, 80, 180), (220, 180, 40)
D, M, L = (64, 64, 64), (128, 128, 128), (224, 224, 224)

# A 3 x 5 font for the letters and digits on buttons and blocks.
FONT = {
    "A": "010101111101101", "B": "110101110101110", "C": "011100100100011", "D": "110101101101110",
    "E": "111100110100111", "F": "111100110100100", "G": "011100101101011", "H": "101101111101101",
    "I": "111010010010111", "J": "001001001101010", "K": "101101110101101", "L": "100100100100111",
    "M": "101111111101101", "N": "110101101101101", "O": "010101101101010", "P": "110101110100100",
    "Q": "010101101110011", "R": "110101110101101", "S": "011100010001110", "T": "111010010010010",
    "U": "101101101101111", "V": "101101101101010", "W": "101101111111101", "X": "101101010101101",
    "Y": "101101010010010", "Z": "111001010100111",
    "0": "111101101101111", "1": "010110010010111", "2": "110001010100111", "3": "110001010001110",
    "4": "101101111001001", "5": "111100110001110", "6": "011100111101111", "7": "111001010010010",
    "8": "111101111101111", "9": "111101111001110",
}


class Strip:
    def __init__(self, count, w, h=None):
        self.n, self.w, self.h = count, w, h or w
        self.px = [[(0, 0, 0, 0)] * (count * self.w) for _ in range(self.h)]

    def put(self, i, x, y, c, a=255):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][i * self.w + x] = c + (a,)

    def rect(self, i, x0, y0, x1, y1, c, fill=None):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if x in (x0, x1) or y in (y0, y1):
                    self.put(i, x, y, c)
                elif fill:
                    self.put(i, x, y, fill)

    def line(self, i, x0, y0, x1, y1, c):
        n = int(max(abs(x1 - x0), abs(y1 - y0), 1))
        for k in range(n + 1):
            self.put(i, x0 + (x1 - x0) * k / n, y0 + (y1 - y0) * k / n, c)

    def disc(self, i, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(i, x, y, c)

    def tri_down(self, i, cx, y0, half, c):
        for k in range(half + 1):
            self.line(i, cx - half + k, y0 + k, cx + half - k, y0 + k, c)

    def tri_right(self, i, x0, cy, half, c):
        for k in range(half + 1):
            self.line(i, x0 + k, cy - half + k, x0 + k, cy + half - k, c)

    def text(self, i, x, y, s, c, scale=1):
        for ch in s:
            bits = FONT[ch]
            for r in range(5):
                for col in range(3):
                    if bits[r * 3 + col] == "1":
                        for dy in range(scale):
                            for dx in range(scale):
                                self.put(i, x + col * scale + dx, y + r * scale + dy, c)
            x += 4 * scale

    def centred_text(self, i, s, c, scale=1, dy=0):
        tw, th = (4 * len(s) - 1) * scale, 5 * scale
        self.text(i, (self.w - tw) // 2, (self.h - th) // 2 + dy, s, c, scale)

    def write(self, out):
        write_bmp(out, self.px)


folder = sys.argv[1] if len(sys.argv) > 1 else "."

# Track buttons (16 x 16) by the headers' image numbers: Mute 0 and 1, Solo
# 2 and 3, the slider mode's drop-down 7, effects 10, 16, 17 and 44-46, the
# small pan button 11, minimize 19, maximize 20, restore 21, outputs 22-31,
# folders 32 and 33, the groove button 35 and 36.
t = Strip(48, 16)
t.centred_text(0, "M", K, 2); t.centred_text(1, "M", R, 2)
t.centred_text(2, "S", K, 2); t.centred_text(3, "S", Y, 2)
t.tri_down(7, 7, 6, 4, K)
for i, c in ((10, G), (16, D), (17, G), (44, B), (45, Y), (46, R)):
    t.centred_text(i, "FX", c)
t.disc(11, 7.5, 7.5, 5, D); t.disc(11, 7.5, 7.5, 4, L); t.line(11, 7.5, 7.5, 7.5, 3, K)
t.line(19, 3, 12, 12, 12, K); t.line(19, 3, 11, 12, 11, K)
t.rect(20, 3, 3, 12, 12, K); t.line(20, 3, 4, 12, 4, K)
t.rect(21, 5, 2, 13, 9, K); t.rect(21, 2, 6, 10, 13, K, W)
for i in range(22, 32):
    t.line(i, 3, 7, 11, 7, K); t.line(i, 3, 8, 11, 8, K); t.tri_right(i, 10, 7, 3, K)
t.tri_right(32, 5, 7, 4, K); t.tri_down(33, 7, 5, 4, K)
for i, c in ((35, K), (36, M)):
    for x in range(2, 14):
        t.put(i, x, 8 + round(3 * math.sin((x - 2) * math.pi / 3)), c)
t.write(folder + "/track_buttons.bmp")

# Explorer icons (16 x 16): folder, file, audio file, MIDI file, video file,
# project, drive, CD.
e = Strip(8, 16)
e.rect(0, 1, 5, 14, 13, K, Y); e.line(0, 1, 4, 6, 4, K)
for i in range(1, 6):
    e.rect(i, 3, 1, 12, 14, K, W); e.line(i, 10, 1, 12, 3, K)
for x in range(5, 11):
    e.line(2, x, 8 - (x % 3) * 2, x, 8 + (x % 3) * 2, B)
e.rect(3, 5, 6, 10, 11, K, K); e.line(3, 7, 6, 7, 9, W)
e.rect(4, 5, 5, 10, 10, K, D); e.tri_right(4, 7, 7, 2, W)
e.rect(5, 5, 5, 10, 10, G, G)
e.rect(6, 1, 6, 14, 11, K, L); e.disc(6, 12, 8.5, 1, G)
e.disc(7, 7.5, 7.5, 6.5, D); e.disc(7, 7.5, 7.5, 5.5, L); e.disc(7, 7.5, 7.5, 1.5, K)
e.write(folder + "/explorer_icons.bmp")

# Stock menu buttons (18 x 18): check, radio, close, properties, help.
s = Strip(5, 18)
s.line(0, 4, 9, 7, 12, K); s.line(0, 7, 12, 13, 5, K); s.line(0, 4, 10, 7, 13, K); s.line(0, 7, 13, 13, 6, K)
s.disc(1, 8.5, 8.5, 3, K)
s.line(2, 4, 4, 13, 13, K); s.line(2, 4, 13, 13, 4, K)
s.rect(3, 3, 2, 14, 15, K, W); s.line(3, 5, 6, 12, 6, K); s.line(3, 5, 9, 12, 9, K); s.line(3, 5, 12, 10, 12, K)
s.centred_text(4, "H", B, 2)
s.write(folder + "/stock_menu_buttons.bmp")

# Envelope handles (32 x 32, the bitmap itself): a point, a selected point,
# the anchor and a keyframe.
h = Strip(4, 32)
h.rect(0, 13, 13, 18, 18, K, W)
h.rect(1, 13, 13, 18, 18, K, K)
h.rect(2, 12, 12, 19, 19, K, Y)
for k in range(5):
    h.line(3, 15.5 - k, 11 + k, 15.5 + k, 11 + k, K); h.line(3, 15.5 - k, 20 - k, 15.5 + k, 20 - k, K)
h.write(folder + "/envelope_handles.bmp")

# Fader thumbs (20 x 20): vertical, horizontal, assign.
u = Strip(3, 20)
u.rect(0, 3, 6, 16, 13, D, L); u.line(0, 4, 9, 15, 9, K)
u.rect(1, 6, 3, 13, 16, D, L); u.line(1, 9, 4, 9, 15, K)
u.rect(2, 6, 3, 13, 16, D, Y); u.line(2, 9, 4, 9, 15, K)
u.write(folder + "/thumbs.bmp")

# Docked-window buttons (10 x 10): close, pin, maximize, restore, menu.
d = Strip(5, 10)
d.line(0, 1, 1, 8, 8, K); d.line(0, 1, 8, 8, 1, K); d.line(0, 2, 1, 8, 7, K); d.line(0, 1, 7, 7, 1, K)
d.rect(1, 3, 1, 6, 5, K); d.line(1, 1, 5, 8, 5, K); d.line(1, 4, 6, 4, 9, K)
d.rect(2, 1, 1, 8, 8, K); d.line(2, 1, 2, 8, 2, K)
d.rect(3, 3, 0, 9, 5, K); d.rect(3, 0, 3, 6, 9, K, W)
d.tri_down(4, 4, 3, 3, K)
d.write(folder + "/dock_buttons.bmp")

# Surround speakers, large (25 x 25) and small (9 x 9): left, right, centre,
# LFE, left surround, right surround.
p = Strip(6, 25)
q = Strip(6, 9)
for i, name in enumerate(("L", "R", "C", "S", "LS", "RS")):
    p.rect(i, 6, 8, 10, 16, D, M)
    for k in range(7):
        p.line(i, 11 + k, 8 - k, 11 + k, 16 + k, D)
    p.text(i, 4, 19, name if len(name) == 1 else name, K)
    q.disc(i, 4, 4, 3.5, D); q.disc(i, 4, 4, 2, M)
p.write(folder + "/pan_speakers.bmp")
q.write(folder + "/pan_speakers_small.bmp")

# Bus buttons (16 x 16): the audio buses A-Z by number, the main bus 26.
b = Strip(27, 16)
for i in range(26):
    b.rect(i, 1, 1, 14, 14, D, L); b.centred_text(i, chr(ord("A") + i), K, 2)
b.rect(26, 1, 1, 14, 14, D, L); b.rect(26, 4, 6, 6, 9, K, K)
for k in range(4):
    b.line(26, 7 + k, 6 - k, 7 + k, 9 + k, K)
b.write(folder + "/bus_buttons.bmp")

# Bus, effect and synth blocks (22 x 22): a block per number, in greys the
# tint colours; buses by letter, effect buses and synths by number.
def blocks(out, labels):
    s = Strip(len(labels), 22)
    for i, label in enumerate(labels):
        s.rect(i, 1, 1, 20, 20, D, M)
        s.rect(i, 2, 2, 19, 19, L)
        s.centred_text(i, label, W, 2 if len(label) == 1 else 1)
    s.write(out)

blocks(folder + "/bus_blocks.bmp", [chr(ord("A") + i) for i in range(26)])
blocks(folder + "/fx_blocks.bmp", [str(i + 1) for i in range(32)])
blocks(folder + "/synth_blocks.bmp", [str(i + 1) for i in range(32)])

# Synth track markers (16 x 16), external and internal ports, by number.
for out, fill in (("/synth_markers_ext.bmp", B), ("/synth_markers_int.bmp", G)):
    s = Strip(32, 16)
    for i in range(32):
        s.disc(i, 7.5, 7.5, 7, fill)
        s.centred_text(i, str(i + 1), W)
    s.write(folder + out)

# Track icons (34 x 22), tinted with each track colour: other, video, MIDI,
# Meterloomed, one-shot, loop, folder. The number sits at the top left in
# white, so the pictures keep to the right half.
ti = Strip(7, 34, 22)
for i in range(7):
    ti.rect(i, 0, 0, 33, 21, D, M)
    ti.line(i, 1, 1, 32, 1, (176, 176, 176))
ti.rect(1, 19, 6, 30, 15, L); [ti.put(1, x, y, L) for x in range(20, 30, 3) for y in (7, 14)]
for x in range(19, 31, 3):
    ti.rect(2, x, 6, x + 2, 16, L, W)
for x in range(18, 32):
    ti.put(3, x, 11 + round(4 * math.sin((x - 18) * math.pi / 3.5)), L)
ti.line(3, 18, 5, 18, 17, W); ti.line(3, 25, 5, 25, 17, W)
for x in range(18, 32):
    a = max(0, 6 - (x - 18) // 2)
    ti.line(4, x, 11 - a, x, 11 + a, L)
ti.rect(5, 18, 6, 31, 16, L); ti.tri_right(5, 28, 6, 2, W); ti.tri_right(5, 18, 16, 2, W)
ti.rect(6, 18, 8, 31, 16, L, L); ti.line(6, 18, 7, 23, 7, L)
ti.write(folder + "/track_icons.bmp")
