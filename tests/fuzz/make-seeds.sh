#!/usr/bin/env bash
# Remakes the committed seed corpus in tests/fuzz/corpus/: files made by sox
# and Python's zipfile, the language files the build compiles, and what our
# own writers make (fuzz_seed_maker of a -DTARN_FUZZ=ON build).
#
#   tests/fuzz/make-seeds.sh <build-dir>
set -euo pipefail
cd "$(dirname "$0")"
BUILD=$(cd "${1:?usage: make-seeds.sh <build-dir>}" && pwd)
C=$PWD/corpus
mkdir -p "$C"/{blockinfo,wave,chunks,metadata,zip,archive,peaks,registry,templates,resources,pictures}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

# sox: short tones in every container and a few sample layouts.
sox -n -r 44100 -c 2 -b 16 "$T/s16.wav" synth 0.002 sine 440
sox -n -r 8000 -c 1 -b 8 "$T/u8.wav" synth 0.002 sine 440
sox -n -r 48000 -c 2 -b 24 "$T/s24.wav" synth 0.002 sine 440
sox -n -r 96000 -c 1 -e floating-point -b 32 "$T/f32.wav" synth 0.002 sine 440
sox -n -r 44100 -c 6 -b 16 "$T/ext6.wav" synth 0.001 sine 440
sox -n -r 44100 -c 2 -b 16 "$T/s16.aiff" synth 0.002 sine 440
sox -n -r 22050 -c 1 -b 16 "$T/s16.aifc" synth 0.002 sine 440
sox -n -r 44100 -c 2 -b 16 "$T/s16.w64" synth 0.002 sine 440
sox -n -r 44100 -c 1 -b 16 --comment "Tarn seed" "$T/comment.wav" synth 0.001 sine 440
for f in s16.wav u8.wav s24.wav f32.wav ext6.wav s16.aiff s16.aifc s16.w64; do cp "$T/$f" "$C/wave/sox-$f"; done
for f in s16.wav s16.aiff s16.w64 comment.wav; do cp "$T/$f" "$C/chunks/sox-$f"; done
cp "$T/comment.wav" "$C/metadata/sox-comment.wav"

# Python: hand-laid chunks a media file can carry (INFO and UNFO lists, a
# display list, a project link, markers) and zip archives.
python3 - "$C" <<'PY'
import struct, sys, zipfile, io
c = sys.argv[1]
def chunk(i, b):
    return i + struct.pack('<I', len(b)) + b + (b'\0' if len(b) & 1 else b'')
def riff(form, body):
    return b'RIFF' + struct.pack('<I', 4 + len(body)) + form + body
fmt = struct.pack('<HHIIHHH', 1, 2, 44100, 176400, 4, 16, 0)
info = chunk(b'LIST', b'INFO' + chunk(b'INAM', b'ab\0\0') + chunk(b'IART', b'c\0'))
unfo = chunk(b'LIST', b'UNFO' + chunk(b'INAM', 'Ünïcode\0'.encode('utf-16-le')))
disp = chunk(b'DISP', struct.pack('<I', 1) + b'txt\0')
link = chunk(b'KVPI', b'project.kvp\0')
ver = chunk(b'splv', struct.pack('<I', 0x01000100))
cue = chunk(b'cue ', struct.pack('<I', 1) + struct.pack('<II4sIII', 1, 10, b'data', 0, 0, 10))
adtl = chunk(b'LIST', b'adtl' + chunk(b'labl', struct.pack('<I', 1) + b'start\0'))
data = chunk(b'data', b'\x11' * 40)
open(c + '/metadata/py-chunks.wav', 'wb').write(riff(b'WAVE', chunk(b'fmt ', fmt) + info + unfo + disp + link + ver + cue + adtl + data))
open(c + '/chunks/py-lists.wav', 'wb').write(riff(b'WAVE', chunk(b'fmt ', fmt) + info + adtl + data))
def store(name, method, entries, **kw):
    with zipfile.ZipFile(c + '/zip/' + name, 'w', method) as z:
        for n, b in entries:
            z.writestr(n, b, **kw)
store('py-stored.zip', zipfile.ZIP_STORED, [('a.txt', b'tarn ' * 20), ('dir/', b''), ('dir/b.bin', bytes(range(64)))])
store('py-deflated.zip', zipfile.ZIP_DEFLATED, [('a.txt', b'tarn loops ' * 200), ('\u00e9t\u00e9.txt', b'utf8 name')])
with zipfile.ZipFile(c + '/zip/py-zip64.zip', 'w', zipfile.ZIP_STORED) as z:
    with z.open('big.txt', 'w', force_zip64=True) as f:
        f.write(b'zip64 local header')
    z.writestr('small.txt', b'x')
    z.comment = b'archive comment'
PY

# Python: a WAV file's cue points with region lengths, names and a note,
# the two chunk bodies alone (the first byte says where the second starts),
# and the older-layout marker records a reader hands out.
mkdir -p "$C"/{markerread,mediameta}
python3 - "$C" <<'PY'
import struct, sys
c = sys.argv[1]
def chunk(i, b):
    return i + struct.pack('<I', len(b)) + b + (b'\0' if len(b) & 1 else b'')
def riff(form, body):
    return b'RIFF' + struct.pack('<I', 4 + len(body)) + form + body
fmt = struct.pack('<HHIIHH', 1, 1, 44100, 88200, 2, 16)
cue = struct.pack('<I', 3) + b''.join(struct.pack('<II4sIII', i, f, b'data', 0, 0, f) for i, f in ((1, 0), (2, 10), (3, 15)))
adtl = chunk(b'LIST', b'adtl' + chunk(b'ltxt', struct.pack('<II4sHHHH', 1, 5, b'rgn ', 0, 0, 0, 0))
             + chunk(b'labl', struct.pack('<I', 1) + b'intro\0') + chunk(b'labl', struct.pack('<I', 2) + b'drop\0')
             + chunk(b'note', struct.pack('<I', 3) + b'n\0'))
data = chunk(b'data', b'\x11' * 40)
open(c + '/markerread/py-regions.wav', 'wb').write(
    riff(b'WAVE', chunk(b'fmt ', fmt) + data + chunk(b'JUNK', b'abc') + chunk(b'cue ', cue) + adtl))
open(c + '/markerread/bodies.bin', 'wb').write(bytes([1 + len(cue)]) + cue + adtl[12:])
def entry(frame, length, name):
    n = (name + '\0').encode('utf-16-le')
    return struct.pack('<IIqqII', 1, 0, frame, length, len(n), 0) + n
kv01 = struct.pack('<I', 2) + entry((1 << 32) + 5, -1, 'far') + entry(10, 5, 'near')
open(c + '/markerread/py-kv01.wav', 'wb').write(riff(b'WAVE', chunk(b'fmt ', fmt) + data + chunk(b'kv01', kv01)))
def rec(t, l, region, name):
    n = (name + '\0').encode('utf-16-le')
    return struct.pack('<IqqII', 0, t, l, region, len(n)) + n
open(c + '/mediameta/markers.bin', 'wb').write(
    struct.pack('<III', 0, 0, 2) + rec(0, 0, 0, 'start') + rec(10000000, 5000000, 1, 'verse'))
PY

# Python: block information records of a host-linked driver, one per
# render request (loop kinds 1 and 2, tempo and positions valid).
python3 - "$C" <<'PY'
import struct, sys, os
c = sys.argv[1] + '/blockinfo'
os.makedirs(c, exist_ok=True)
def record(valid, kind, position, start, length, loop, enabled, sample, tempo=120.0):
    r = bytearray(184)
    struct.pack_into('<II', r, 4, valid, kind)
    struct.pack_into('<q', r, 0x10, position)
    struct.pack_into('<dq', r, 0x60, tempo, 7)
    struct.pack_into('<I', r, 0x70, 1)
    struct.pack_into('<qqII', r, 0x78, start, length, loop, enabled)
    struct.pack_into('<qqq', r, 0x98, sample, start, start + length)
    return bytes(r)
with open(c + '/kind1-loop', 'wb') as f:
    f.write(b'\x0a' + b''.join(record(0xF0, 1, 1000 + 256 * i, 1200, 400, 1, 1, 256 * i) for i in range(4)))
with open(c + '/kind2-loop', 'wb') as f:
    f.write(b'\x02' + b''.join(record(0xF0, 2, 5000 - 300 * i, 4000, 900, 0, 1, 300 * i) for i in range(4)))
with open(c + '/surround-kind1', 'wb') as f:
    f.write(b'\x8a' + b''.join(record(0xF0, 1, 1000 + 256 * i, 1200, 400, 1, 1, 256 * i) for i in range(4)))
with open(c + '/no-loop', 'wb') as f:
    f.write(b'\x05' + record(0x10, 0, 0, 0, 0, 0, 0, 0))
PY

# The targets that open projects: the demonstration project the build writes
# and the project seed of the reader, plain and zipped (with a name that
# would climb out of the extraction folder); one byte per recorded edit of
# the undo journal's target; INI files in each encoding a reader meets.
mkdir -p "$C"/{projopen,zipproj,undojournal,iniroundtrip}
cp "$C"/projfile/*.trn "$C/projopen/"
[[ -f "$BUILD/demo/demo.trn" ]] && cp "$BUILD/demo/demo.trn" "$C/projopen/demo.trn"
python3 - "$C" <<'PY'
import sys, zipfile, glob, os
c = sys.argv[1]
project = open(sorted(glob.glob(c + '/projopen/*.trn'))[-1], 'rb').read()
with zipfile.ZipFile(c + '/zipproj/project.trn-zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('song.trn', project)
    z.writestr('media/loop.wav', b'RIFF\x24\0\0\0WAVE')
with zipfile.ZipFile(c + '/zipproj/climbing.trn-zip', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('../outside.trn', b'x')
    z.writestr('dir\\inside.txt', b'y')
for kind in range(6):
    open(c + '/undojournal/edit-%d' % kind, 'wb').write(bytes([kind]))
ini = '[Keys]\r\nPlay=Space\r\nName=%s\r\n\r\n[Other]\r\nA = 1\r\n'
open(c + '/iniroundtrip/ansi.ini', 'wb').write((ini % 'Caf\u00e9').encode('cp1252'))
open(c + '/iniroundtrip/utf8.ini', 'wb').write((ini % 'Caf\u00e9 \u4e2d').encode('utf-8'))
open(c + '/iniroundtrip/utf8bom.ini', 'wb').write(b'\xef\xbb\xbf' + (ini % 'x').encode('utf-8'))
open(c + '/iniroundtrip/utf16.ini', 'wb').write(b'\xff\xfe' + (ini % 'Stra\u00dfe').encode('utf-16-le'))
open(c + '/iniroundtrip/lf.ini', 'wb').write(b'; comment\n[Fuzz]\nwritten=old\n')
PY

cmake --build "$BUILD" --target langmodule_lng resmodule_lng uimodule_lng >/dev/null
cp "$BUILD"/tests/fixtures/*.LNG "$C/resources/"
# The kernel's own section: dialogs, menus, cursors and strings.
# A loop analysis store entry: three transients and two markers of a
# two-bar loop.
python3 - "$C" <<'PY'
import os, struct, sys
def fnv(b):
    h = 0xcbf29ce484222325
    for x in b:
        h = ((h ^ x) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h
path = "C:\\loops\\kick.wav".encode("utf-16-le")
ts = [(0, 3.5), (22050, 1.25), (176399, 0.5)]
ms = [(24576, -3, 1.0, 22050, -2, 22050, 1), (49152, 0, 1.0, 44100, 0, 44100, 0)]
body = b"KVTR" + struct.pack("<IQQQqIHHHHIIII7I", 1, 705644, 0x01DB0A0B0C0D0E0F, 0x1122334455667788,
                            176400, 44100, 2, 16, 1, 0, 8, len(path) // 2, len(ts), len(ms),
                            0, 4, 3, 100, 24576, 0, 4) + path
body += b"".join(struct.pack("<qf", p, s) for p, s in ts)
body += b"".join(struct.pack("<qqfIqqqIIII", t, ts_, w, 0, p, sh, pl, 0, en, 0, 0) for t, ts_, w, p, sh, pl, en in ms)
os.makedirs(os.path.join(sys.argv[1], "analysisstore"), exist_ok=True)
open(os.path.join(sys.argv[1], "analysisstore", "entry.kvt"), "wb").write(body + struct.pack("<Q", fnv(body)))
PY
# Audio proxies: Wave64 PCM with the stamp chunk (current, stale, of
# another format, without a stamp, with a short one); and a project's DLS
# references in the current and the earlier form, with bare and full paths,
# one longer than its record and one cut short.
python3 - "$C" <<'PY'
import os, struct, sys, uuid
c = sys.argv[1]
g = lambda s: uuid.UUID(s).bytes_le
def chunk(i, b):
    return i + struct.pack('<Q', 24 + len(b)) + b + b'\0' * (-len(b) % 8)
os.makedirs(os.path.join(c, 'proxy'), exist_ok=True)
fmt = chunk(g('20746D66-ACF3-11D3-8CD1-00C04F8EDB8A'), struct.pack('<HHIIHH', 1, 2, 44100, 176400, 4, 16))
pcm = chunk(g('61746164-ACF3-11D3-8CD1-00C04F8EDB8A'), b''.join(struct.pack('<hh', i * 100, -i * 100) for i in range(16)))
STAMP = g('1D185A19-DD87-11D3-8102-00C04F60C0FA')
def stamp(lo=0x89ABCDEF, ch=2):
    return chunk(STAMP, struct.pack('<IIIHIH', 1, lo, 0x01DB2345, ch, 44100, 16))
def w64(body):
    return g('66666972-912E-11CF-A5D6-28DB04C10000') + struct.pack('<Q', 40 + len(body)) + g('65766177-ACF3-11D3-8CD1-00C04F8EDB8A') + body
for name, body in (('current', fmt + pcm + stamp()), ('stale', fmt + pcm + stamp(lo=1)), ('mono', fmt + pcm + stamp(ch=1)),
                   ('nostamp', fmt + pcm), ('shortstamp', fmt + chunk(STAMP, b'\1\0\0\0'))):
    open(os.path.join(c, 'proxy', name + '.kvap0'), 'wb').write(w64(body))
os.makedirs(os.path.join(c, 'dlsrefs'), exist_ok=True)
CUR, OLD = g('7FEDDDD9-B686-4603-803D-9AA54B16461C'), g('EFB4BDD3-1D47-4F9B-99E1-42E429236417')
ID = g('12345678-1234-1234-1234-123456789ABC')
u16 = lambda s, n: (s.encode('utf-16-le') + b'\0' * (2 * n))[:2 * n]
old = lambda name, path: b'\0' * 8 + u16(name, 256) + ID + u16(path, 260) + b'\0' * 8
cur = lambda name, path: ((struct.pack('<I', 1080) + b'\0' * 12 + u16(name, 260))[:536] + ID + u16(path, 264))[:1080]
for name, data in (('earlier-bare', chunk(OLD, old('Strings', 'Strings.dls'))),
                   ('earlier-full', chunk(OLD, old('Piano', 'C:\\Sounds\\Piano.dls')) + chunk(OLD, old('Bass', 'Bass.dls'))),
                   ('current', chunk(CUR, cur('Aorgan', 'Organ.dls')) + chunk(CUR, cur('Drums', 'D:\\Kits\\Drums.dls'))),
                   ('oversized', chunk(OLD, old('Long', 'Long.dls') + b'A\0' * 300)),
                   ('short', chunk(OLD, old('Cut', 'Cut.dls'))[:600])):
    open(os.path.join(c, 'dlsrefs', name + '.bin'), 'wb').write(data)
PY
objcopy -O binary --only-section=.tarnrsrc "$BUILD/bin/tarn50k.so" "$C/resources/kernel.LNG"
"$BUILD/fuzz/fuzz_seed_maker" "$C"
# The picture loaders' own test files (ImageMagick-made, see their script).
cp ../data/imaging/*.png ../data/imaging/*.jpg "$C/pictures/"
# ffmpeg: tiny video clips (MP4 with B-frames, AVI) for the video reader.
mkdir -p "$C/avvideo"
ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=5 -t 0.6 -c:v libx264 -preset ultrafast -g 2 -bf 1 "$C/avvideo/tiny.mp4"
ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=5 -t 0.6 -c:v mpeg4 -g 2 "$C/avvideo/tiny.avi"
ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=5 -f lavfi -i sine=sample_rate=8000 -t 0.4 -c:v libx264 -preset ultrafast -g 2 -c:a aac -b:a 16k "$C/avvideo/sound.mp4"
ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=5 -f lavfi -i sine=sample_rate=8000 -t 0.4 -c:v mpeg4 -g 2 -c:a pcm_u8 "$C/avvideo/sound.avi"
# ffmpeg: the first six packs of NTSC and PAL Video CD streams.
mkdir -p "$C/mpegvcd"
for t in ntsc:352x240:30000/1001 pal:352x288:25; do
  IFS=: read -r name size rate <<<"$t"
  ffmpeg -v error -y -f lavfi -i testsrc=size=$size:rate=$rate -f lavfi -i sine=sample_rate=44100 -t 0.2 \
    -target $name-vcd "$T/$name.mpg"
  head -c $((6 * 2324)) "$T/$name.mpg" >"$C/mpegvcd/$name-vcd.mpg"
done
# The same packs cut into a Video CD image.
mkdir -p "$C/vcdpacks"
cp "$C/mpegvcd/"*.mpg "$C/vcdpacks/"
# ffmpeg and dvdauthor: the IFO files of a one-second DVD-Video title.
mkdir -p "$C/dvdifo"
ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -t 1 \
  -target ntsc-dvd "$T/title.mpg"
VIDEO_FORMAT=NTSC dvdauthor -o "$T/dvd" -t "$T/title.mpg" >/dev/null 2>&1
VIDEO_FORMAT=NTSC dvdauthor -o "$T/dvd" -T >/dev/null 2>&1
cp "$T/dvd/VIDEO_TS/VIDEO_TS.IFO" "$C/dvdifo/vmg.ifo"
head -c 4096 "$T/dvd/VIDEO_TS/VTS_01_0.IFO" >"$C/dvdifo/vts.ifo"
echo "seeds written to $C"
