// A project of an earlier version whose MIDI track named its soft synth in a
// port record, opened by the program: `tarn50 -NOWINDOW` saves a MIDI file
// as a project, Python turns the track's MIDI data list into the earlier
// form (one port record of type 3 with a routing word), and the program
// opens that file and saves it again. The saved configuration holds one more
// soft synth with that routing, and the track's record now names the soft
// synth's port as its output (it had none before).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/test_env.h"

namespace {

std::string PortProgram_Run(const std::string& command, int* code) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  const int status = pclose(p);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Rewrites a project file: `old IN OUT ROUTE` replaces every MIDI data list's
// members by one port record (type 3, the routing word); `show FILE` prints
// the configuration's soft-synth count and routings and each MIDI track
// record's output kind and name.
constexpr char kPortProgramScript[] = R"PY(
import struct, sys, uuid
G = lambda s: uuid.UUID(s).bytes_le
RIFF, LIST = G('66666972-912E-11CF-A5D6-28DB04C10000'), G('7473696C-912F-11CF-A5D6-28DB04C10000')
MIDILIST, MIDIDATA = G('28E76120-C79B-49B0-B6EF-500CD23B0775'), G('23020C3E-1D54-44FC-AAB6-8330C9121F22')
PORT = G('220B1D58-F448-448F-9E30-958F63F38EBC')
CONFIG = G('F1FF1C46-A61A-4BCC-BCF3-2477D138DB8A')
def parse(b, p, end):
    out = []
    while p + 24 <= end:
        g, n = b[p:p+16], struct.unpack_from('<Q', b, p + 16)[0]
        if n < 24 or p + n > end: raise SystemExit('chunk outside its parent')
        if g in (RIFF, LIST): out.append((g, b[p+24:p+40], parse(b, p + 40, p + n)))
        else: out.append((g, None, b[p+24:p+n]))
        p += (n + 7) & ~7
    return out
def build(nodes):
    o = b''
    for g, t, body in nodes:
        data = t + build(body) if t is not None else body
        o += g + struct.pack('<Q', 24 + len(data)) + data + b'\0' * (-len(data) % 8)
    return o
def walk(nodes, f):
    for n in nodes:
        f(n)
        if n[1] is not None: walk(n[2], f)
b = open(sys.argv[2], 'rb').read()
tree = parse(b, 0, len(b))
if sys.argv[1] == 'old':
    record = struct.pack('<IIII', 0, 12, 3, int(sys.argv[4], 0))
    def make_old(n):
        if n[0] == LIST and n[1] == MIDILIST:
            n[2][:] = [(PORT, None, record)]
    walk(tree, make_old)
    open(sys.argv[3], 'wb').write(build(tree))
else:
    def show(n):
        g, t, body = n
        if g == CONFIG:
            r = body[8:]  # after the payload's version and size words
            count = struct.unpack_from('<I', r, 544 + 8)[0]
            print('synths', count, *[hex(struct.unpack_from('<I', r, 1236 + 4 * i)[0]) for i in range(count)])
        if g == MIDIDATA and len(body) >= 534:
            name = body[12:534].decode('utf-16-le').split('\0')[0]
            print('track', struct.unpack_from('<I', body, 8)[0], name)
    walk(tree, show)
)PY";

TEST(PortRecordProgram, AnEarlierProjectsPortRecordGivesItsMidiTrackASoftSynth) {
  tarn_test::TempDir dir;
  const std::string script = dir.file("ports.py");
  ASSERT_TRUE(tarn_test::WriteFile(script, kPortProgramScript));
  // A format-0 MIDI file: one note at 120 BPM.
  const unsigned char midi[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0,
                                20, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 69, 100, 0x83, 0x60, 0x80,
                                69, 64, 0x00, 0xFF, 0x2F, 0x00};
  std::ofstream(dir.file("song.mid"), std::ios::binary).write(reinterpret_cast<const char*>(midi), sizeof midi);
  const std::string program = "TARN_SOUND_BACKEND=virtual timeout -s KILL 120 '" + tarn_test::BinDir() + "/tarn50'";
  int code = -1;
  std::string out = PortProgram_Run(
      program + " -NOWINDOW -OPEN:'" + dir.file("song.mid") + "' -SAVEAS:'" + dir.file("new.trn") + "'", &code);
  ASSERT_EQ(code, 0) << out;
  const std::string python = tarn_test::PythonCommand() + " '" + script + "' ";
  const std::string before = PortProgram_Run(python + "show '" + dir.file("new.trn") + "'", &code);
  ASSERT_EQ(code, 0) << before;
  ASSERT_NE(before.find("synths 0"), std::string::npos) << before;
  ASSERT_NE(before.find("track 6 "), std::string::npos) << "a MIDI track with no output: " << before;

  out = PortProgram_Run(python + "old '" + dir.file("new.trn") + "' '" + dir.file("old.trn") + "' 0x0", &code);
  ASSERT_EQ(code, 0) << out;
  out = PortProgram_Run(
      program + " -NOWINDOW -OPEN:'" + dir.file("old.trn") + "' -SAVEAS:'" + dir.file("again.trn") + "'", &code);
  ASSERT_EQ(code, 0) << out;
  const std::string after = PortProgram_Run(python + "show '" + dir.file("again.trn") + "'", &code);
  ASSERT_EQ(code, 0) << after;
  EXPECT_NE(after.find("synths 1 0x0\n"), std::string::npos) << after;
  // Output kind 3: the track plays into the soft synth's port.
  EXPECT_NE(after.find("track 3 Synth"), std::string::npos) << after;
}

}  // namespace
