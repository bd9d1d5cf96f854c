#!/usr/bin/env python3
"""Writes main_glyphs.bmp, the toolbar's 16 x 16 button glyphs in one
32-bit row (alpha kept), explorer_glyphs.bmp, the docked Explorer's
ten toolbar glyphs beside it, and the kernel's soft-synth page glyphs
(its bitmap 93, tarnk/res/skins/synth_glyphs.bmp). Run again after
changing a picture here."""
import os
import sys

from glyphbmp import write_bmp

N, S = 170, 16
px = [[(0, 0, 0, 0)] * (N * S) for _ in range(S)]

def put(i, x, y, c):
    if 0 <= x < S and 0 <= y < S:
        px[y][i * S + x] = c + (255,)

def rect(i, x0, y0, x1, y1, c, fill=None):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            edge = x in (x0, x1) or y in (y0, y1)
            if edge:
                put(i, x, y, c)
            elif fill:
                put(i, x, y, fill)

def line(i, x0, y0, x1, y1, c):
    n = max(abs(x1 - x0), abs(y1 - y0), 1)
    for k in range(n + 1):
        put(i, round(x0 + (x1 - x0) * k / n), round(y0 + (y1 - y0) * k / n), c)

def tri(i, x0, yc, w, c, left=False):
    for k in range(w):
        x = x0 + (w - 1 - k if left else k)
        line(i, x, yc - (w - 1 - k), x, yc + (w - 1 - k), c)

def disc(i, cx, cy, r, c):
    for y in range(S):
        for x in range(S):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                put(i, x, y, c)

K, W, G, R, B, Y, N_ = (0, 0, 0), (255, 255, 255), (60, 150, 60), (200, 30, 30), (40, 80, 180), (220, 180, 40), (128, 128, 128)

def page(i):
    rect(i, 3, 1, 12, 14, K, W)
    line(i, 10, 1, 12, 3, K)

def generic(i):
    # A plain marked square for the commands without a picture of their own.
    rect(i, 3, 3, 12, 12, N_, (200, 200, 200))
    disc(i, 7.5, 7.5, 2, B)

for i in range(N):
    generic(i)

def clear(i):
    for y in range(S):
        for x in range(S):
            px[y][i * S + x] = (0, 0, 0, 0)

pictures = {}
def picture(*ids):
    def wrap(f):
        for i in ids:
            pictures[i] = f
        return f
    return wrap

@picture(0)
def new(i): page(i)

@picture(1)
def open_(i):
    rect(i, 1, 5, 12, 13, K, Y)
    line(i, 1, 4, 5, 4, K)
    line(i, 9, 2, 14, 2, B); line(i, 14, 2, 14, 6, B)

@picture(2)
def save(i):
    rect(i, 2, 2, 13, 13, K, B)
    rect(i, 4, 2, 11, 6, K, W)
    rect(i, 5, 9, 10, 13, K, N_)

@picture(122)
def render(i):
    page(i); line(i, 5, 8, 10, 8, B); tri(i, 9, 8, 3, B)

@picture(151)
def publish(i):
    disc(i, 7.5, 7.5, 6, B); line(i, 2, 7, 13, 7, W); line(i, 7, 2, 7, 13, W)

@picture(56)
def web(i):
    disc(i, 7.5, 7.5, 6, G); line(i, 2, 7, 13, 7, W); line(i, 7, 2, 7, 13, W)

@picture(14)
def cut(i):
    disc(i, 4, 11, 2, K); disc(i, 11, 11, 2, K); line(i, 5, 9, 10, 2, N_); line(i, 10, 9, 5, 2, N_)

@picture(15)
def copy(i):
    rect(i, 2, 2, 9, 11, K, W); rect(i, 6, 5, 13, 14, K, W)

@picture(16)
def paste(i):
    rect(i, 2, 3, 11, 14, K, Y); rect(i, 5, 1, 8, 4, K, N_); rect(i, 7, 7, 14, 14, K, W)

@picture(11)
def undo(i):
    line(i, 4, 6, 11, 6, B); line(i, 11, 6, 12, 8, B); line(i, 12, 8, 12, 12, B); tri(i, 1, 6, 4, B, left=True)

@picture(12)
def redo(i):
    line(i, 4, 6, 11, 6, B); line(i, 4, 6, 3, 8, B); line(i, 3, 8, 3, 12, B); tri(i, 11, 6, 4, B)

@picture(29)
def snap(i):
    rect(i, 3, 2, 5, 12, R, R); rect(i, 10, 2, 12, 12, R, R); rect(i, 3, 12, 12, 14, R, R)
    rect(i, 3, 2, 5, 4, N_, W); rect(i, 10, 2, 12, 4, N_, W)

@picture(96)
def metronome(i):
    line(i, 4, 14, 7, 2, K); line(i, 11, 14, 8, 2, K); line(i, 4, 14, 11, 14, K); line(i, 7, 10, 11, 3, R)

@picture(129)
def draw(i):
    line(i, 3, 13, 12, 4, K); line(i, 4, 13, 13, 4, Y); put(i, 2, 14, K)

@picture(130)
def paint(i):
    rect(i, 6, 1, 9, 7, K, (150, 90, 40)); rect(i, 4, 8, 11, 14, K, B)

@picture(131)
def erase(i):
    rect(i, 2, 6, 13, 11, K, (240, 150, 160)); line(i, 6, 6, 6, 11, K)

@picture(33)
def envelope(i):
    line(i, 1, 12, 5, 4, G); line(i, 5, 4, 10, 9, G); line(i, 10, 9, 14, 3, G)
    rect(i, 4, 3, 6, 5, K); rect(i, 9, 8, 11, 10, K)

@picture(34)
def select(i):
    for k in range(10):
        line(i, 4, 2 + k, 4 + k * 6 // 10, 2 + k, K)
    line(i, 8, 10, 11, 14, K)

@picture(32)
def time_select(i):
    rect(i, 3, 2, 12, 13, B, (180, 200, 240)); line(i, 3, 1, 3, 14, K); line(i, 12, 1, 12, 14, K)

@picture(162, 163)
def groove(i):
    for k in range(4):
        rect(i, 1 + 4 * k, 12 - 3 * (k % 2) - 2 * k, 3 + 4 * k, 14, K, G)

@picture(43)
def play(i): tri(i, 4, 7, 8, G)

@picture(44)
def pause(i): rect(i, 4, 3, 6, 12, K, K); rect(i, 9, 3, 11, 12, K, K)

@picture(45)
def stop(i): rect(i, 4, 4, 11, 11, K, K)

@picture(46)
def to_start(i): rect(i, 3, 3, 4, 12, K, K); tri(i, 5, 7, 6, K, left=True); tri(i, 10, 7, 5, K, left=True)

@picture(47)
def skip_back(i): tri(i, 2, 7, 6, K, left=True); tri(i, 8, 7, 6, K, left=True)

@picture(48)
def skip_fwd(i): tri(i, 2, 7, 6, K); tri(i, 8, 7, 6, K)

@picture(49)
def to_end(i): tri(i, 1, 7, 5, K); tri(i, 6, 7, 6, K); rect(i, 12, 3, 13, 12, K, K)

@picture(42)
def play_start(i): rect(i, 3, 3, 4, 12, K, K); tri(i, 6, 7, 8, G)

@picture(40)
def record(i): disc(i, 7.5, 7.5, 5, R)

@picture(38)
def loop(i):
    rect(i, 2, 4, 13, 11, B); tri(i, 9, 4, 3, B); tri(i, 4, 11, 3, B, left=True)

@picture(86)
def whats_this(i):
    for k in range(8):
        line(i, 2, 2 + k, 2 + k * 5 // 8, 2 + k, K)
    line(i, 10, 3, 12, 3, B); line(i, 13, 4, 13, 6, B); line(i, 12, 7, 11, 8, B); put(i, 11, 11, B)

@picture(155)
def show_how(i):
    disc(i, 7.5, 7.5, 6, Y); line(i, 6, 4, 9, 4, K); line(i, 10, 5, 10, 7, K); line(i, 8, 8, 8, 9, K); put(i, 8, 12, K)

@picture(167)
def midi_port(i):
    # A five-pin MIDI socket.
    disc(i, 7.5, 7.5, 6.5, K); disc(i, 7.5, 7.5, 5.5, W)
    for (x, y) in ((4, 8), (11, 8), (5, 5), (10, 5), (7, 4)):
        put(i, x, y, K); put(i, x + 1, y, K)
    rect(i, 6, 12, 9, 13, K, K)

@picture(168)
def solo_listen(i):
    # Headphones over the input.
    line(i, 3, 9, 3, 5, K); line(i, 12, 9, 12, 5, K); line(i, 4, 4, 5, 3, K); line(i, 10, 3, 11, 4, K)
    line(i, 6, 2, 9, 2, K)
    rect(i, 2, 9, 4, 13, K, B); rect(i, 11, 9, 13, 13, K, B)

for i, f in pictures.items():
    clear(i)
    f(i)

def write(out):
    write_bmp(out, px)

folder = sys.argv[1] if len(sys.argv) > 1 else "."
write(folder + "/main_glyphs.bmp")

# The Explorer's toolbar, by its button table's image numbers: up, refresh,
# new folder, delete, add to favourites, start, stop and auto preview,
# views, web media.
N = 10
px = [[(0, 0, 0, 0)] * (N * S) for _ in range(S)]

def folder_shape(i):
    rect(i, 1, 5, 14, 13, K, Y)
    line(i, 1, 4, 6, 4, K)

def up_folder(i):
    folder_shape(i); line(i, 8, 11, 8, 7, K); line(i, 6, 9, 8, 7, K); line(i, 10, 9, 8, 7, K)

def refresh(i):
    rect(i, 3, 3, 12, 12, G); tri(i, 10, 3, 3, G)

def new_folder(i):
    folder_shape(i); line(i, 11, 1, 11, 5, R); line(i, 9, 3, 13, 3, R)

def delete(i):
    line(i, 3, 3, 12, 12, R); line(i, 3, 12, 12, 3, R); line(i, 4, 3, 12, 11, R); line(i, 3, 11, 11, 3, R)

def favourite(i):
    for k in range(6):
        line(i, 7 - k, 3 + 2 * k, 8 + k, 3 + 2 * k, Y)
        line(i, 7 - k, 4 + 2 * k, 8 + k, 4 + 2 * k, Y)
    line(i, 1, 14, 14, 14, K)

def auto_preview(i):
    tri(i, 2, 7, 7, G); line(i, 11, 12, 13, 4, B); line(i, 13, 4, 15, 12, B); line(i, 12, 9, 14, 9, B)

def views(i):
    for x0, y0 in ((2, 2), (9, 2), (2, 9), (9, 9)):
        rect(i, x0, y0, x0 + 4, y0 + 4, K, W)

for i, f in enumerate((up_folder, refresh, new_folder, delete, favourite, play, stop, auto_preview, views, web)):
    f(i)
write(folder + "/explorer_glyphs.bmp")

# The soft-synth pages' glyphs, in the kernel's skin images: open and save
# a preset, save a bank, the instrument list's status icons (in use, ready,
# failed to load), open a bank, the Enable switch, unload a voice set and
# make it the default.
N = 10
px = [[(0, 0, 0, 0)] * (N * S) for _ in range(S)]

def disk(i, x0, y0):
    rect(i, x0, y0, x0 + 9, y0 + 9, K, B)
    rect(i, x0 + 2, y0, x0 + 7, y0 + 3, K, W)

def save_bank(i):
    disk(i, 5, 1); disk(i, 1, 5)

def in_use(i):
    disc(i, 7.5, 7.5, 5, G); disc(i, 7.5, 7.5, 2, W)

def ready(i):
    rect(i, 9, 2, 10, 11, K, K); line(i, 10, 2, 13, 5, K)
    disc(i, 7, 11.5, 2.5, B)

def failed(i):
    delete(i)

def open_bank(i):
    rect(i, 3, 2, 14, 10, K, Y)
    folder_shape(i)

def enable(i):
    for y in range(S):
        for x in range(S):
            d2 = (x - 7.5) ** 2 + (y - 8.5) ** 2
            if 20 <= d2 <= 36 and not (y < 6 and 5 <= x <= 10):
                put(i, x, y, G)
    line(i, 7, 1, 7, 8, G); line(i, 8, 1, 8, 8, G)

def unload(i):
    for k in range(5):
        line(i, 7 - k, 2 + k, 8 + k, 2 + k, K)
    rect(i, 3, 9, 12, 11, K, K)

def default_set(i):
    favourite(i)

for i, f in enumerate((open_, save, save_bank, in_use, ready, failed, open_bank, enable, unload, default_set)):
    f(i)
write(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tarnk", "res", "skins", "synth_glyphs.bmp"))
