// The older project form: a fixture written by an independent Python writer
// imports with its tracks, events, tempo, markers and embedded audio (judged
// by soxi and sndfile-info); the form's edge cases; a seeded mutation run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/pathmap.h"
#include "platform/unicode.h"
#include "playback/mixerstate.h"
#include "project/buses.h"
#include "project/payload_io.h"
#include "project/projold.h"
#include "tracks/track.h"
#include "host/appglobals.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/media/summary.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/envelope.h"
#include "tracks/event.h"
#include "tracks/loopinfo.h"
#include "tracks/marker.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"

namespace projoldtest {
namespace fs = std::filesystem;

// Writes older-form projects. Arguments: "path|option,option" each, the
// options being notmap, selend0, bus26, nowaves (no embedded audio).
const char* kOldWriter = R"PY(
import struct, sys
def chunk(cid, data):
    return cid + struct.pack('<I', len(data)) + data + (b'\0' if len(data) & 1 else b'')
def lst(kind, body):
    return chunk(b'LIST', kind + body)
def utf16(s):
    return s.encode('utf-16-le')
def wav(freq_level, frames):
    fmt = struct.pack('<HHIIHH', 1, 1, 8000, 16000, 2, 16)
    data = struct.pack('<%dh' % frames, *([freq_level] * frames))
    return lst(b'wave', chunk(b'fmt ', fmt) + chunk(b'data', data) + lst(b'INFO', chunk(b'INAM', b'take\0')))
def write(out, opts):
    hdr = bytearray(564)
    struct.pack_into('<I', hdr, 12, 8000)
    struct.pack_into('<I', hdr, 28, 0x00030004)
    hdr[36:36 + len(utf16('C:\\old\\song.trn'))] = utf16('C:\\old\\song.trn')
    struct.pack_into('<ii', hdr, 556, 768, 0 if 'selend0' in opts else 3072)
    pitch = 30
    def track(path, name, kind, flags):
        texts = utf16(path) + utf16(name)
        h = struct.pack('<IIIIIiI12sIII', 0, kind, 1, 0, 0, -2, flags, b'', len(path), 0, len(name))
        # Item words count from the size word before the payload: kind is word 4.
        env = b' env' + struct.pack('<II', 0, 0) + struct.pack('<II', 0, 2) + struct.pack('<ifIifI', 0, 1.0, 1, 384, 0.5, 1)
        rgnh = struct.pack('<IiiIIIIi', 44, 0, 1536, 0, 100, 0x80000000, 0, pitch) + bytes(12)
        region = lst(b'rgn ', chunk(b'rgnh', rgnh) + lst(b'xlst', chunk(b' env', env)))
        gain = b'gain' + struct.pack('<II', 0, 0) + struct.pack('<ff', 0.8, 1.0)
        send = b'send' + struct.pack('<II', 0, 0) + struct.pack('<If', 3, 0.25)
        loop = b''
        if name == 'Kick':
            # Loop information (8 beats, 4/4, 100 BPM) and stretch data: a
            # beat and a marker.
            loop = chunk(b'tarn', struct.pack('<IIIIHHf', 0, 60, 0, 8, 4, 4, 100.0))
            strc = struct.pack('<7I', 28, 2, 0, 0, 1, 40, 3)
            strc += struct.pack('<4Iif2I', 2, 0, 0, 0, 100, 0.5, 0, 0) + struct.pack('<8I', 0, 0, 0, 0, 200, 0, 7, 0)
            loop += chunk(b'strc', strc)
        items = lst(b'xlst', chunk(b'gain', gain) + chunk(b'send', send))
        return lst(b'trak', chunk(b'trkh', h + texts) + loop + items + lst(b'rlst', region + region))
    body = chunk(b'fmt ', bytes(hdr))
    body += lst(b'tlst', track('C:\\old\\kick.wav', 'Kick', 2, 1) + track('C:\\old\\snare.wav', 'Snare', 2, 2))
    if 'notmap' not in opts:
        body += chunk(b'tmap', struct.pack('<IIIII', 0, 0, 400000, 0, 1) + struct.pack('<IIiII', 0, 0, 3072, 300000, 0))
    mk = lambda pos, name: chunk(b'mark', struct.pack('<IiIiIII', 28, pos, 0, pos, 0, 0, len(name)) + utf16(name))
    body += lst(b'mkls', mk(768, 'Intro') + mk(1536, 'Verse'))
    fx = b'fxdx' + struct.pack('<IIIIffIIII', 0, 0, 0, 3, 1.0, 0.5, 0, 2, 26 if 'bus26' in opts else 3, 4) + utf16('Ch') + b'\1\2\3\4'
    body += lst(b'xlst', chunk(b'fxdx', fx))
    body += lst(b'INFO', chunk(b'INAM', b'Old Song\0') + chunk(b'ICMT', b'\0'))
    if 'nowaves' not in opts:
        body += lst(b'WVPL', wav(1000, 4000) + wav(-2000, 2000))
    open(out, 'wb').write(b'RIFF' + struct.pack('<I', 4 + len(body)) + b'TARN' + body)
for arg in sys.argv[1:]:
    path, _, options = arg.partition('|')
    write(path, options.split(','))
)PY";

class ProjOldTest : public ProjectTest {
 protected:
  // One run of the writer makes every fixture of the suite.
  static void SetUpTestSuite() {
    fixtures = new tarn_test::TempDir();
    tarn_test::WriteFile(fixtures->file("writer.py"), kOldWriter);
    std::string cmd = "python3 '" + fixtures->file("writer.py") + "'";
    for (const char* f : {"song|", "notmap|notmap", "selend0|selend0", "bus26|bus26", "nowaves|nowaves"}) {
      const std::string arg(f);
      cmd += " '" + fixtures->file(arg.substr(0, arg.find('|')) + ".trn") + arg.substr(arg.find('|')) + "'";
    }
    writerResult = std::system(cmd.c_str());
  }
  static void TearDownTestSuite() {
    delete fixtures;
    fixtures = nullptr;
  }
  void SetUp() override {
    ProjectTest::SetUp();
    ASSERT_EQ(writerResult, 0);
    fs::create_directories(dir.file("tmp"));
    App_SetTempFolder(dir.winPath("tmp").c_str());
  }
  void TearDown() override {
    ProjectTest::TearDown();
    App_SetTempFolder(nullptr);
  }
  static std::u16string Fixture(const std::string& name) { return fixtures->winPath(name + ".trn"); }
  tKVTRACK* TrackAt(LONG i) { return static_cast<tKVTRACK**>(project->tracks->items)[i]; }
  static tarn_test::TempDir* fixtures;
  static int writerResult;
  tarn_test::TempDir dir;
};
tarn_test::TempDir* ProjOldTest::fixtures;
int ProjOldTest::writerResult;

TEST_F(ProjOldTest, IndependentFixtureImportsWithEmbeddedMedia) {
  // A fresh project for the import, with its temporary folder.
  Project_Destroy(project, 0);
  project = Project_Create();
  BOOL clamped = FALSE;
  ASSERT_EQ(ProjOld_Load(Fixture("song").c_str(), project, &clamped), S_OK);
  EXPECT_TRUE(clamped) << "pitch 30 is reported clamped";
  ASSERT_EQ(project->tracks->count, 2);
  EXPECT_TRUE(TrackAt(0)->flags & KVTRACKF_MUTE);
  EXPECT_TRUE(TrackAt(1)->flags & KVTRACKF_SOLO);
  for (LONG i = 0; i < 2; ++i) {
    tKVTRACK* t = TrackAt(i);
    ASSERT_EQ(t->events->count, 2) << i;
    const tKVEVENT* e = static_cast<tKVEVENT**>(t->events->items)[0];
    EXPECT_EQ(e->pitch, 24.0f);
    ASSERT_NE(t->media, nullptr) << i;
  }
  // Tempo 400,000 us (150 BPM) with an event at 3072 * 32 ticks of 300,000.
  EXPECT_EQ(TempoMapGetTempoAt(Project_GetTempoMap(project), 0), 400000u);
  EXPECT_EQ(TempoMapGetTempoAt(Project_GetTempoMap(project), 3072 * 32 + 1), 300000u);
  tKVLIST* markers = Project_GetMarkerList(project);
  ASSERT_EQ(markers->count, 2);
  EXPECT_EQ(static_cast<_kvtarnmarker**>(markers->items)[1]->position, 1536 * 32);
  EXPECT_EQ(std::u16string(KvSummary_GetItemText(&project->summary, 0x4D414E49u)), u"Old Song");
  EXPECT_EQ(project->selectionStart, 768 * 32);
  EXPECT_EQ(project->selectionEnd, 3072 * 32);
  // Loop information makes the kick a loop with its stretch data; the snare
  // stays a one-shot.
  EXPECT_EQ(TrackAt(0)->type, KVTRACKTYPE_LOOP);
  EXPECT_EQ(TrackAt(0)->loop.info.beats, 8u);
  EXPECT_EQ(TrackAt(0)->loop.info.tempo, 100.0f);
  EXPECT_EQ(TrackAt(0)->loop.stretch.method, 1);
  EXPECT_EQ(TrackAt(0)->loop.stretch.sensitivity, 40);
  ASSERT_NE(TrackAt(0)->loop.stretch.beats, nullptr);
  ASSERT_EQ(TrackAt(0)->loop.stretch.beats->count, 1);
  EXPECT_EQ(static_cast<tKVLEGACYBEAT*>(TrackAt(0)->loop.stretch.beats->items)[0].position, 100);
  ASSERT_NE(TrackAt(0)->loop.stretch.markers, nullptr);
  EXPECT_EQ(static_cast<tKVLEGACYMARKER*>(TrackAt(0)->loop.stretch.markers->items)[0].position, 200);
  EXPECT_EQ(TrackAt(1)->type, KVTRACKTYPE_ONESHOT);
  // Track items: volume, the pan's end clamped, a send to effect bus 3.
  EXPECT_FLOAT_EQ(TrackAt(0)->mixer.volume, 0.8f);
  EXPECT_TRUE(std::isfinite(TrackAt(0)->mixer.mix[0]));
  EXPECT_GT(TrackAt(0)->mixer.mix[0], 0.0f);
  EXPECT_EQ(TrackAt(0)->mixer.sends[3].flags & 0x7u, 0x2u);
  float level = 0;
  std::memcpy(&level, &TrackAt(0)->mixer.sends[3].words[0], 4);
  EXPECT_EQ(level, 0.25f);
  // The region's volume envelope: the default at the event start, 0.5 from
  // tick 12,288 to just before the event's end, the default after it.
  tKVENVELOPE* volume = EnvEdit_FindEnvelope(&TrackAt(0)->envelopes, KVENV_VOLUME);
  ASSERT_NE(volume, nullptr);
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(volume, 0, -1), 1.0f);
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(volume, 12288, -1), 0.5f);
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(volume, 49150, -1), 0.5f);
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(volume, 49151, -1), 1.0f);
  // Bit 31 of the region flags.
  const tKVEVENT* first = static_cast<tKVEVENT**>(TrackAt(0)->events->items)[0];
  EXPECT_TRUE(first->flags & KVEVENTF_NOEDGEFADES);
  // Effect buses 0-3 after the main bus wait for the mixer; bus 3 has the
  // file's name, gains, flags and chain bytes.
  EXPECT_EQ(project->audioConfig.props.busCounts[1], 4u);
  IStream* pending = project->audioConfig.pendingState;
  ASSERT_NE(pending, nullptr);
  LARGE_INTEGER zero{};
  pending->Seek(zero, STREAM_SEEK_SET, nullptr);
  DWORD count = 0;
  ASSERT_EQ(Stream_ReadU32(pending, &count), S_OK);
  ASSERT_EQ(count, 5u);
  std::vector<tKVBUSSTATE*> states;
  for (DWORD i = 0; i < count; ++i) {
    states.push_back(ProjectMixerState_New());
    ASSERT_EQ(ProjectMixerState_Read(pending, FALSE, states.back()), S_OK);
  }
  EXPECT_EQ(states[0]->busType, static_cast<LONG>(KVBUS_MAIN));
  EXPECT_EQ(states[1]->fxCount, 0) << "a missing index gets a bus without chain";
  EXPECT_EQ(states[4]->ownIndex, 3);
  EXPECT_EQ(std::u16string(states[4]->name), u"Ch");
  EXPECT_EQ(states[4]->frontGain[1], 0.5);
  EXPECT_EQ(states[4]->mute, 1);
  EXPECT_EQ(states[4]->solo, 1);
  EXPECT_EQ(states[4]->fxCount, KVBUSSTATE_CHAINIMAGE);
  for (tKVBUSSTATE* st : states) ProjectMixerState_Delete(st, 1);
  // The embedded files were written into the temporary folder and pass the
  // outside readers.
  for (const char* name : {"kick.wav", "snare.wav"}) {
    std::u16string target = std::u16string(project->tempFolder) + std::u16string(name, name + std::strlen(name));
    std::string linux = Plat_LinuxPathOf(target.c_str());
    ASSERT_TRUE(fs::exists(linux)) << linux;
    EXPECT_EQ(std::system(("soxi '" + linux + "' >/dev/null 2>&1").c_str()), 0) << name;
    EXPECT_EQ(std::system(("sndfile-info '" + linux + "' 2>&1 | grep -q 'Sample Rate : 8000'").c_str()), 0) << name;
  }
}

TEST_F(ProjOldTest, FormCases) {
  const struct {
    const char* options;
    HRESULT result;
    DWORD tempo;
    LONGLONG selectionEnd;
  } cases[] = {
      {"notmap", S_OK, 500000, 3072 * 32},         // no tempo map: 120 BPM
      {"selend0", S_OK, 400000, KVPROJOLD_DEFAULTEND},
      {"bus26", KVERR_FILECORRUPT, 0, 0},          // bus index 26 refuses the file
  };
  for (const auto& c : cases) {
    tKVPROJECT* p = Project_Create();
    EXPECT_EQ(ProjOld_Load(Fixture(c.options).c_str(), p, nullptr), c.result) << c.options;
    if (c.result == S_OK) {
      EXPECT_EQ(TempoMapGetTempoAt(Project_GetTempoMap(p), 0), c.tempo) << c.options;
      EXPECT_EQ(p->selectionEnd, c.selectionEnd) << c.options;
    }
    Project_Destroy(p, 0);
  }
  // A region starts 100 frames into its media. Embedded, the media gives
  // its rate; missing, the project's rate (both 8000 here) places it, where
  // no rate at all would play it from the media's start.
  for (const char* fixture : {"song", "nowaves"}) {
    tKVPROJECT* p = Project_Create();
    ASSERT_EQ(ProjOld_Load(Fixture(fixture).c_str(), p, nullptr), S_OK) << fixture;
    tKVTRACK* t = static_cast<tKVTRACK**>(p->tracks->items)[0];
    ASSERT_NE(t->media, nullptr);
    EXPECT_EQ((t->media->flags & KVMEDIA_OFFLINE) != 0, std::string(fixture) == "nowaves");
    EXPECT_EQ(static_cast<tKVEVENT**>(t->events->items)[0]->mediaOffset, 125000) << fixture;
    Project_Destroy(p, 0);
  }
  // Default beats: 4 at 120 BPM, doubled to 8 where 4 would be 60 BPM.
  for (const auto& [frames, beats] : {std::pair{88200LL, 4u}, std::pair{176400LL, 8u}}) {
    tKVLOOPINFO info{};
    info.meterNumerator = 4;
    info.tempo = 120.0f;
    LoopInfo_Normalize(&info, frames, 44100, 0);
    EXPECT_EQ(info.beats, beats);
  }
  // The pan's ends are clamped before the logarithm.
  EXPECT_TRUE(std::isfinite(ProjOld_PanToMixValue(1.0f)));
  EXPECT_TRUE(std::isfinite(ProjOld_PanToMixValue(-1.0f)));
  EXPECT_EQ(ProjOld_PanToMixValue(0.0f), 0.0);
}

// The header check on an open file: the older form with its size, the
// current form, a short file and an empty one.
TEST_F(ProjOldTest, CheckFileIdReadsTheOlderFormsHeader) {
  const std::string older = tarn_test::ReadFile(fixtures->file("song.trn"));
  ASSERT_GT(older.size(), 12u);
  const struct {
    const char* name;
    std::string bytes;
    HRESULT result;
    DWORD size;
  } cases[] = {
      {"older", older, S_OK, static_cast<DWORD>(older.size() - 8)},
      {"current", std::string("RIFF\x04\0\0\0WAVE", 12), E_FAIL, 0},
      {"short", std::string("RIFF\x04\0", 6), E_FAIL, 0},
      {"empty", std::string(), E_FAIL, 0},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(std::string(c.name) + ".bin");
    tarn_test::WriteFile(path, c.bytes);
    HANDLE f = CreateFileW(dir.winPath(std::string(c.name) + ".bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << c.name;
    // Read from wherever the file stands: the check seeks to the start itself.
    BYTE skip[2];
    DWORD got = 0;
    ReadFile(f, skip, sizeof skip, &got, nullptr);
    DWORD size = 77;
    EXPECT_EQ(ProjOld_CheckFileId(f, &size), c.result) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
    CloseHandle(f);
  }
}

TEST_F(ProjOldTest, SeededMutationsStayInBounds) {
  const std::string original = tarn_test::ReadFile(fixtures->file("song.trn"));
  ASSERT_GT(original.size(), 100u);
  {
    tKVOLDPROJECT record;
    EXPECT_EQ(ProjOld_Parse(reinterpret_cast<const BYTE*>(original.data()), original.size(), &record), S_OK);
    EXPECT_EQ(record.tracks.size(), 2u);
    EXPECT_EQ(record.waves.size(), 2u);
    EXPECT_EQ(record.buses.size(), 1u);
  }
  std::mt19937 rng(41);
  for (int round = 0; round < 400; ++round) {
    std::vector<BYTE> b(original.begin(), original.end());
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < edits; ++k) {
      const size_t at = rng() % b.size();
      switch (rng() % 3) {
        case 0: b[at] = static_cast<BYTE>(rng()); break;
        case 1: b[at] = 0xFF; break;
        default: b.resize(at + 1); break;
      }
    }
    tKVOLDPROJECT record;
    ProjOld_Parse(b.data(), b.size(), &record);
  }
}

}  // namespace projoldtest
