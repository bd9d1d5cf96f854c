// The earlier mixer list, written by an independent Python writer: the
// configuration it sets, the mixer state records it leaves pending, the
// layout cases and a seeded mutation run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "playback/mixerstate.h"
#include "project/buses.h"
#include "project/payload_io.h"
#include "project/projold_mixer.h"
#include "support/test_env.h"
#include "tests/tarn/project/project_fixture.h"

namespace projoldmixertest {

// Arguments: "path|case" each; the cases are full, propsonly, otherkind,
// noguids and damaged.
const char* kEarlierMixerWriter = R"PY(
import struct, sys, uuid
PROPS = '220D2BE2-7FD3-11D2-8718-00C04F8EDB8A'
LAYOUT = 'FF4AAA40-61F9-11D2-86F5-00C04F8EDB8A'
FXBUS = '983C103C-6D07-11D2-8703-00C04F8EDB8A'
KIND = '93C8DF69-6277-4551-8A89-7074FED085DE'
DETAILS_A = '76FD27D2-FAE6-45FE-BA34-62F3620C58ED'
def g(s): return uuid.UUID(s).bytes_le
def z(s): return s.encode('utf-16-le') + b'\0\0'
def chunk(gid, data):
    return g(gid) + struct.pack('<Q', 24 + len(data)) + data + b'\0' * ((-len(data)) % 8)
def entry(main, name, label, chain, device=None):
    e = z('Speakers') if main else b''
    e += struct.pack('<dd', 0.5, 0.25) + struct.pack('<III', 0, 0, 0) + z(name) + z(label)
    e += struct.pack('<II', 7, 3) + b'abc'
    if device is not None: e += z(device)
    return e + struct.pack('<II', 0, len(chain)) + chain
def layout(first, kind):
    b = g(first) + g(kind) + struct.pack('<IIII', 0x10000, 1, 0, 0) + struct.pack('<II', 3, 3)
    b += struct.pack('<Iii', 0, 1, -1) + struct.pack('<I', 0)
    b += entry(True, 'Main', 'M', b'\x09', 'Card') + entry(False, 'Bus A', 'A', b'', 'Card') + entry(False, 'Bus B', 'B', b'')
    return struct.pack('<I', 4 + len(b)) + b
def fxbus(index, chain, name, details):
    n = name.encode('utf-16-le')
    return struct.pack('<II', index, len(chain)) + chain + struct.pack('<I', len(n)) + n + struct.pack('<I', len(details)) + details
def plain_details(name, label):
    d = struct.pack('<dd', 0.7, 0.6) + bytes(48) + struct.pack('<I', 5)
    nm = name.encode('utf-16-le'); nm += bytes(520 - len(nm))
    return d + nm + z(label)
def write(out, case):
    if case == 'propsonly':
        body = chunk(PROPS, struct.pack('<8I', 1, 2, 3, 1, 0, 0, 44100, 16))
    else:
        body = chunk(PROPS, struct.pack('<10I', 4096, 1, 2, 3, 4, 3, 3, 0, 48000, 24))
        body += chunk(LAYOUT, layout(KIND if case == 'noguids' else LAYOUT, 'C0FFEE00-0000-0000-0000-000000000000' if case == 'otherkind' else KIND))
        body += chunk(FXBUS, fxbus(0, b'\x01\x02', 'Reverb', plain_details('x', 'Hall')))
        body += chunk(FXBUS, fxbus(1, b'\x03', '', g(DETAILS_A) + bytes(36) + z('Delay') + z('Echo')))
        fx2 = fxbus(2, b'', 'Dry', plain_details('y', 'z'))
        if case == 'damaged': fx2 = struct.pack('<II', 2, 1000) + b'\0' * 8
        body += chunk(FXBUS, fx2)
    open(out, 'wb').write(body)
for arg in sys.argv[1:]:
    path, _, case = arg.partition('|')
    write(path, case)
)PY";

// The Python writer runs once for the suite and leaves one file for each case. Tests load a file
// as bytes, import it into the fixture project's audioConfig, and read the bus records back from
// the pendingState stream that the import leaves there.
class ProjOldMixerTest : public ProjectTest {
 protected:
  static void SetUpTestSuite() {
    fixtures = new tarn_test::TempDir();
    tarn_test::WriteFile(fixtures->file("writer.py"), kEarlierMixerWriter);
    std::string cmd = "python3 '" + fixtures->file("writer.py") + "'";
    // Each argument is a path and a case name joined by a bar. The single quotes keep the shell
    // from taking the bar as a pipe, and the writer splits at the first one.
    for (const char* c : {"full", "propsonly", "otherkind", "noguids", "damaged"})
      cmd += " '" + fixtures->file(std::string(c) + ".bin") + "|" + c + "'";
    writerResult = std::system(cmd.c_str());
  }
  static void TearDownTestSuite() {
    delete fixtures;
    fixtures = nullptr;
  }
  void SetUp() override {
    ProjectTest::SetUp();
    // Checked here rather than in the suite setup, so each test stops at once when the writer did
    // not run, instead of failing later on absent files.
    ASSERT_EQ(writerResult, 0);
  }
  static std::string Bytes(const char* name) { return tarn_test::ReadFile(fixtures->file(std::string(name) + ".bin")); }
  HRESULT Import(const std::string& bytes) {
    return ProjOldMixer_ImportEarlier(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), &project->audioConfig);
  }
  // The pending records, read back through the mixer state reader.
  std::vector<tKVBUSSTATE*> Pending() {
    // The stream holds a 32-bit record count followed by that many records. No stream, or an
    // unreadable count, gives an empty list. The caller owns the returned states and hands them to
    // Free.
    std::vector<tKVBUSSTATE*> out;
    IStream* s = project->audioConfig.pendingState;
    if (!s) return out;
    LARGE_INTEGER zero{};
    // Rewound first, so the result does not depend on where the last writer or reader left the
    // position.
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    DWORD count = 0;
    if (FAILED(Stream_ReadU32(s, &count))) return out;
    for (DWORD i = 0; i < count; ++i) {
      tKVBUSSTATE* st = ProjectMixerState_New();
      EXPECT_EQ(ProjectMixerState_Read(s, FALSE, st), S_OK) << i;
      out.push_back(st);
    }
    return out;
  }
  static void Free(std::vector<tKVBUSSTATE*>& states) {
    for (tKVBUSSTATE* st : states) ProjectMixerState_Delete(st, 1);
    states.clear();
  }
  // The chain stream is a 32-bit byte count and then the bytes. A missing stream, a failed read
  // and a count above 64 all give an empty vector; the limit keeps a wrong count from causing a
  // huge allocation, and the fixture chains have at most two bytes.
  static std::vector<BYTE> ChainOf(tKVBUSSTATE* st) {
    std::vector<BYTE> out;
    if (!st->fxChainStream) return out;
    LARGE_INTEGER zero{};
    st->fxChainStream->Seek(zero, STREAM_SEEK_SET, nullptr);
    DWORD n = 0;
    if (FAILED(Stream_ReadU32(st->fxChainStream, &n)) || n > 64) return out;
    out.resize(n);
    if (FAILED(Stream_ReadAll(st->fxChainStream, out.data(), n))) out.clear();
    return out;
  }
  static tarn_test::TempDir* fixtures;
  static int writerResult;
};
tarn_test::TempDir* ProjOldMixerTest::fixtures;
int ProjOldMixerTest::writerResult;

TEST_F(ProjOldMixerTest, FullListGivesConfigurationAndBusRecords) {
  ASSERT_EQ(Import(Bytes("full")), S_OK);
  const tKVAUDIOCONFIG& c = project->audioConfig;
  EXPECT_EQ(c.props.mixerType, KVMIXER_STEREO);
  EXPECT_EQ(c.props.sampleRate, 48000u);
  EXPECT_EQ(c.props.bitsPerSample, 24u);
  EXPECT_EQ(c.props.busCounts[0], 2u);
  EXPECT_EQ(c.props.busCounts[1], 3u);
  std::vector<tKVBUSSTATE*> st = Pending();
  // Main, two audio buses, two effect buses: the third has no chain data.
  ASSERT_EQ(st.size(), 5u);
  EXPECT_EQ(st[0]->busType, static_cast<LONG>(KVBUS_MAIN));
  EXPECT_EQ(st[0]->routing, c.previewPort) << "the main bus plays on the default device";
  EXPECT_EQ(std::u16string(st[0]->name), u"Main");
  // Exact comparison works because the writer packs the gains as 64-bit doubles and the same
  // values are expected back, which also holds for 0.7 further down.
  EXPECT_EQ(st[0]->faderGain[0], 0.5);
  EXPECT_EQ(st[0]->faderGain[1], 0.25);
  EXPECT_EQ(ChainOf(st[0]), std::vector<BYTE>({9}));
  EXPECT_EQ(st[1]->busType, static_cast<LONG>(KVBUS_AUDIO));
  EXPECT_EQ(st[1]->ownIndex, 1);
  EXPECT_EQ(st[1]->routing, c.previewPort);
  EXPECT_EQ(std::u16string(st[1]->label), u"A");
  // The writer's three port values are 0, 1 and -1, and Bus B, the third entry, is also the one
  // written without a device name.
  EXPECT_EQ(st[2]->routing, -1) << "a bus with a negative port keeps it";
  EXPECT_EQ(std::u16string(st[2]->name), u"Bus B");
  EXPECT_EQ(st[3]->busType, static_cast<LONG>(KVBUS_EFFECT));
  EXPECT_EQ(st[3]->ownIndex, 0);
  // This effect bus has two names in the file, Reverb ahead of the details and x inside them. The
  // first wins when its byte count is not 0; the next bus has a count of 0 and takes Delay from
  // its details.
  EXPECT_EQ(std::u16string(st[3]->name), u"Reverb");
  EXPECT_EQ(std::u16string(st[3]->label), u"Hall");
  EXPECT_EQ(st[3]->faderGain[0], 0.7);
  // fxCount holds a marker constant here, and the chain bytes come through just as the writer
  // packed them.
  EXPECT_EQ(st[3]->fxCount, KVBUSSTATE_CHAINIMAGE);
  EXPECT_EQ(ChainOf(st[3]), std::vector<BYTE>({1, 2}));
  // A name byte count of 0: the details follow at once and name the bus.
  EXPECT_EQ(st[4]->ownIndex, 1);
  EXPECT_EQ(std::u16string(st[4]->name), u"Delay");
  EXPECT_EQ(std::u16string(st[4]->label), u"Echo");
  EXPECT_EQ(c.fxBusPorts[1], 1);
  Free(st);
}

TEST_F(ProjOldMixerTest, LayoutCases) {
  // In noguids the layout block starts with a different GUID, so its three buses are skipped and
  // only the two effect buses with chain data give records. In damaged the last effect bus claims
  // 1000 chain bytes but only 8 follow, so the import fails after two good buses were read.
  const struct {
    const char* name;
    HRESULT result;
    size_t records;
    DWORD rate;
  } cases[] = {
      {"propsonly", S_OK, 0, 44100},       // stereo, stored rate, no buses beyond the defaults
      {"noguids", S_OK, 2, 48000},         // the block converts nothing; effect buses still come
      {"otherkind", E_NOTIMPL, 0, 48000},  // a layout of another kind
      {"damaged", KVERR_FILEREAD, 0, 48000},
  };
  for (const auto& k : cases) {
    // The cases share one project. Without this, the stream that noguids leaves would still be
    // there for otherkind, which expects none after its failure.
    if (project->audioConfig.pendingState) project->audioConfig.pendingState->Release();
    project->audioConfig.pendingState = nullptr;
    EXPECT_EQ(Import(Bytes(k.name)), k.result) << k.name;
    EXPECT_EQ(project->audioConfig.props.sampleRate, k.rate) << k.name;
    EXPECT_EQ(project->audioConfig.props.mixerType, KVMIXER_STEREO) << k.name;
    std::vector<tKVBUSSTATE*> st = Pending();
    EXPECT_EQ(st.size(), k.records) << k.name;
    // Nothing partial is kept: in the damaged case even the effect buses read before the bad one
    // leave no stream.
    if (FAILED(k.result)) {
      EXPECT_EQ(project->audioConfig.pendingState, nullptr) << "a failed import stores no stream";
    }
    Free(st);
  }
}

TEST_F(ProjOldMixerTest, SeededMutationsStayInBounds) {
  const std::string original = Bytes("full");
  // Guards against an empty or cut fixture, which would make the mutations meaningless and the
  // modulo below divide by zero.
  ASSERT_GT(original.size(), 200u);
  // The fixed seed gives the same mutations on each run, so a failing round can be repeated.
  std::mt19937 rng(115);
  for (int round = 0; round < 300; ++round) {
    std::string b = original;
    // One to four changes a round: a random byte, a byte set to FF, which can turn a length field
    // huge, or a cut after position at. The cut keeps at + 1 bytes, so b never becomes empty and
    // the next modulo stays valid.
    for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {
      const size_t at = rng() % b.size();
      switch (rng() % 3) {
        case 0: b[at] = static_cast<char>(rng()); break;
        case 1: b[at] = '\xFF'; break;
        default: b.resize(at + 1); break;
      }
    }
    // The result is ignored, since a mutated list may import or fail; what counts is that the call
    // returns without reading outside the buffer. pendingState is not cleared between rounds, so
    // an import can also start with a stream from an earlier one.
    Import(b);
  }
}

}  // namespace projoldmixertest
