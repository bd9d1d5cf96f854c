// The instrument's state in a project and its program and bank files, on
// the fake instruments; and the readers of all three (and of the settings
// cache and the library check) under seeded damage.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/stream.h"
#include "platform/vst/vstlibrary.h"
#include "tarnk/core/errors/kvresult.h"
#include "tests/softsynths/vstsynths/vsti_support.h"

namespace {

using namespace kvvsti;
using vsti_test::FakeControls;

// The memory block belongs to the stream (TRUE), so releasing the stream frees it. Write leaves
// the position at the end, so the Seek back to the start is what lets a reader find the bytes. An
// empty vector writes nothing and gives a blank stream, as Saved needs.
PlatComPtr<IStream> VstiStStream(const std::vector<unsigned char>& bytes) {
  PlatComPtr<IStream> s;
  CreateStreamOnHGlobal(nullptr, TRUE, s.put());
  if (!bytes.empty()) s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  return s;
}

// Seeking to the end yields the length; the second Seek is needed because Read starts at the
// current position. Whatever position the caller had is lost.
std::vector<unsigned char> VstiStBytes(IStream* s) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER end{};
  s->Seek(zero, STREAM_SEEK_END, &end);
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::vector<unsigned char> bytes(end.QuadPart);
  ULONG got = 0;
  if (!bytes.empty()) s->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
  return bytes;
}

// A move of zero from the current position reports it without changing it.
ULONGLONG VstiStPosition(IStream* s) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER at{};
  s->Seek(zero, STREAM_SEEK_CUR, &at);
  return at.QuadPart;
}

// Copies the four bytes in the machine's own order, whatever their alignment. The caller makes
// sure that at + 4 lies within the vector.
uint32_t VstiStWord(const std::vector<unsigned char>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

// Holds the one reference to each device that Load hands out and releases them all in TearDown,
// after the test body's own locals are gone. A test must therefore not release such a device
// itself.
struct VstiState : ::testing::Test {
  CKvVstiDevice* Load(const char* variant) {
    HRESULT loaded;
    VstiPlugInRecord record;
    CKvVstiDevice* d = vsti_test::LoadDevice(vsti_test::FakePath(variant), &record, &loaded);
    EXPECT_EQ(loaded, S_OK);
    devices.push_back(d);
    return d;
  }
  std::vector<unsigned char> Saved(CKvVstiDevice* d) {
    PlatComPtr<IStream> s = VstiStStream({});
    EXPECT_EQ(d->SaveState(s.get()), S_OK);
    return VstiStBytes(s.get());
  }
  void TearDown() override {
    for (CKvVstiDevice* d : devices) d->Release();
  }
  std::vector<CKvVstiDevice*> devices;
};

TEST_F(VstiState, ParametersProgramAndPortSettingsComeBack) {
  FakeControls fake("six");
  CKvVstiDevice* d = Load("six");
  // Gives all twelve parameters different values, so a swapped program or index would show:
  // program 2, parameter 3 gets 0.3 + 0.03 = 0.33, the value checked after loading.
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 4; ++i) fake.setParam(p, i, 0.1f * (p + 1) + 0.01f * i);
  d->VstiDispatch(kVstEffSetProgram, 0, 1, nullptr, 0.0f);
  const DWORD settings[4] = {1, 2, 3, 4};
  d->SetPortSettings(settings);
  const std::vector<unsigned char> bytes = Saved(d);
  ASSERT_GE(bytes.size(), 48u);
  EXPECT_EQ(VstiStWord(bytes, 0), 5u);
  // The word at 4 counts what follows the first two words, hence the size less 8.
  EXPECT_EQ(VstiStWord(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(VstiStWord(bytes, 12), 1u);  // the current program
  EXPECT_EQ(VstiStWord(bytes, 36), 3u);  // programs
  // The port settings are the last 16 bytes, which is why the version 4 record below can be made
  // by cutting the tail.
  EXPECT_EQ(std::memcmp(&bytes[bytes.size() - 16], settings, 16), 0);

  // Everything that was saved is overwritten first, so the values found after LoadState can only
  // have come from the stream.
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 4; ++i) fake.setParam(p, i, 0.0f);
  const DWORD none[4] = {};
  d->SetPortSettings(none);
  d->VstiDispatch(kVstEffSetProgram, 0, 0, nullptr, 0.0f);
  PlatComPtr<IStream> s = VstiStStream(bytes);
  EXPECT_EQ(d->LoadState(s.get()), S_OK);
  // The load must end exactly behind the record, neither short of it nor past it.
  EXPECT_EQ(VstiStPosition(s.get()), bytes.size());
  EXPECT_FLOAT_EQ(fake.param(2, 3), 0.33f);
  EXPECT_FLOAT_EQ(fake.param(0, 0), 0.1f);
  EXPECT_EQ(d->VstiDispatch(kVstEffGetProgram, 0, 0, nullptr, 0.0f), 1);
  DWORD back[4];
  d->GetPortSettings(back);
  EXPECT_EQ(std::memcmp(back, settings, 16), 0);

  // Version 4: no port settings, which stay as they are.
  std::vector<unsigned char> v4(bytes.begin(), bytes.end() - 16);
  v4[0] = 4;
  // The size word has to shrink with the record: it again counts the bytes after the first eight,
  // now without the 16 of port settings.
  const uint32_t size4 = static_cast<uint32_t>(v4.size() - 8);
  std::memcpy(&v4[4], &size4, 4);
  // Zeroed so that a load which wrongly applied settings would show: the saved ones begin with 1,
  // and back[0] must still be 0.
  d->SetPortSettings(none);
  s = VstiStStream(v4);
  EXPECT_EQ(d->LoadState(s.get()), S_OK);
  d->GetPortSettings(back);
  EXPECT_EQ(back[0], 0u);

  // Another version leaves the stream where it was.
  std::vector<unsigned char> v6 = bytes;
  v6[0] = 6;
  s = VstiStStream(v6);
  EXPECT_EQ(d->LoadState(s.get()), KVERR_UNSUPPORTEDVERSION);
  EXPECT_EQ(VstiStPosition(s.get()), 0u);
}

TEST_F(VstiState, AnotherPlugInsBlockIsSkippedButPortSettingsApply) {
  CKvVstiDevice* mono = Load("mono");
  CKvVstiDevice* six = Load("six");
  const DWORD settings[4] = {9, 8, 7, 6};
  mono->SetPortSettings(settings);
  const std::vector<unsigned char> bytes = Saved(mono);
  PlatComPtr<IStream> s = VstiStStream(bytes);
  FakeControls fake("six");
  EXPECT_EQ(six->LoadState(s.get()), KVS_NOTHINGDONE);
  // No parameter was set in the other plug-in, although the port settings 9, 8, 7, 6 from the same
  // record arrived.
  EXPECT_EQ(std::string(fake.log()).find("set:"), std::string::npos);
  DWORD back[4];
  six->GetPortSettings(back);
  EXPECT_EQ(std::memcmp(back, settings, 16), 0);
}

TEST_F(VstiState, ChunkFormGoesThroughTheBankChunk) {
  FakeControls fake("mono");
  CKvVstiDevice* d = Load("mono");
  fake.setParam(1, 2, 0.5f);
  const std::vector<unsigned char> bytes = Saved(d);
  EXPECT_EQ(VstiStWord(bytes, 40), 48u);  // chunk size: 3 programs of 4 floats
  fake.setParam(1, 2, 0.0f);
  // Empties the log, so the setchunk entry looked for below must come from LoadState.
  fake.reset();
  PlatComPtr<IStream> s = VstiStStream(bytes);
  EXPECT_EQ(d->LoadState(s.get()), S_OK);
  EXPECT_NE(std::string(fake.log()).find("setchunk:0:48"), std::string::npos);
  EXPECT_FLOAT_EQ(fake.param(1, 2), 0.5f);
}

// A fault part way through must not spoil the stream: Saved still expects S_OK, the program count
// reads 0, and the record can be loaded to its last byte.
TEST_F(VstiState, AFaultWhileSavingKeepsTheRecordReadable) {
  FakeControls fake("six");
  CKvVstiDevice* d = Load("six");
  fake.faultIn(2);
  const std::vector<unsigned char> bytes = Saved(d);
  fake.faultIn(0);
  EXPECT_EQ(VstiStWord(bytes, 36), 0u);  // no program was whole
  // A second device reads the record, so the result does not depend on the one that met the fault.
  CKvVstiDevice* fresh = Load("six");
  PlatComPtr<IStream> s = VstiStStream(bytes);
  EXPECT_EQ(fresh->LoadState(s.get()), S_OK);
  EXPECT_EQ(VstiStPosition(s.get()), bytes.size());
}

TEST_F(VstiState, ProgramAndBankFilesRoundTrip) {
  FakeControls fake("six");
  CKvVstiDevice* d = Load("six");
  for (int i = 0; i < 4; ++i) fake.setParam(0, i, 0.25f * i);
  std::vector<unsigned char> fxp;
  ASSERT_EQ(d->WriteProgram(&fxp), S_OK);
  // A 56-byte header, then four parameters of 4 bytes each: 72 in all.
  ASSERT_EQ(fxp.size(), 56u + 16u);
  EXPECT_EQ(std::memcmp(fxp.data(), "CcnK", 4), 0);
  EXPECT_EQ(std::memcmp(fxp.data() + 8, "FxCk", 4), 0);
  // The count fills bytes 24 to 27 with the highest byte first, so a small count shows in byte 27
  // alone. The name starts right after it.
  EXPECT_EQ(fxp[27], 4);  // big-endian count
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&fxp[28])), "Bright");
  for (int i = 0; i < 4; ++i) fake.setParam(0, i, 0.0f);
  EXPECT_EQ(d->ReadProgram(fxp.data(), fxp.size()), S_OK);
  EXPECT_FLOAT_EQ(fake.param(0, 3), 0.75f);

  // A count past the plug-in's parameters and past the file: only what
  // both have is set.
  std::vector<unsigned char> big = fxp;
  // 200 parameters would take 800 bytes, while the file holds 16 after its header.
  big[27] = 200;
  fake.reset();
  EXPECT_EQ(d->ReadProgram(big.data(), big.size()), S_OK);
  EXPECT_EQ(std::string(fake.log()), "set:0;set:1;set:2;set:3;");

  // Another plug-in's program and a damaged kind are refused untouched.
  CKvVstiDevice* mono = Load("mono");
  std::vector<unsigned char> other;
  ASSERT_EQ(mono->WriteProgram(&other), S_OK);
  EXPECT_EQ(std::memcmp(other.data() + 8, "FPCh", 4), 0);
  fake.reset();
  EXPECT_EQ(d->ReadProgram(other.data(), other.size()), KVS_PRESETSNOTLOADED);
  std::vector<unsigned char> kind = fxp;
  kind[8] = 'X';
  EXPECT_EQ(d->ReadProgram(kind.data(), kind.size()), KVS_PRESETSNOTLOADED);
  // Checked once for both refusals: neither file caused a single call that the fake logs.
  EXPECT_EQ(std::string(fake.log()), "");

  std::vector<unsigned char> fxb;
  ASSERT_EQ(d->WriteBank(&fxb), S_OK);
  // A 156-byte header, then three programs, each as long as a whole program file: 156 + 216 = 372.
  ASSERT_EQ(fxb.size(), 156u + 3 * 72u);
  EXPECT_EQ(std::memcmp(fxb.data() + 8, "FxBk", 4), 0);
  // The bank is written while the value is 0.9 and the value is then zeroed, so finding 0.9 again
  // proves that ReadBank set it.
  fake.setParam(2, 1, 0.9f);
  std::vector<unsigned char> fxb2;
  d->WriteBank(&fxb2);
  fake.setParam(2, 1, 0.0f);
  EXPECT_EQ(d->ReadBank(fxb2.data(), fxb2.size()), S_OK);
  EXPECT_FLOAT_EQ(fake.param(2, 1), 0.9f);

  // Files: written aside and renamed, read back.
  tarn_test::TempDir dir;
  const std::u16string path = dir.winPath("bank.fxb");
  ASSERT_EQ(d->SaveBankFile(path.c_str()), S_OK);
  EXPECT_EQ(tarn_test::ReadFile(dir.file("bank.fxb")).size(), fxb2.size());
  // ReadFile gives an empty string for a file that is not there, which is how the renamed
  // temporary file is expected to look.
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("bank.fxb.saving")).empty());
  EXPECT_EQ(d->LoadBankFile(path.c_str()), S_OK);
  // Windows error 2 is "file not found"; the load passes it on as an HRESULT.
  EXPECT_EQ(d->LoadProgramFile(dir.winPath("missing.fxp").c_str()), HRESULT_FROM_WIN32(2));

  // A chunk plug-in's bank goes whole through the bank chunk.
  std::vector<unsigned char> chunkBank;
  ASSERT_EQ(mono->WriteBank(&chunkBank), S_OK);
  EXPECT_EQ(std::memcmp(chunkBank.data() + 8, "FBCh", 4), 0);
  EXPECT_EQ(mono->ReadBank(chunkBank.data(), chunkBank.size()), S_OK);
}

// Seeded damage: bytes changed, cut short or grown, sizes made huge. The
// readers must only refuse or read what is there.
std::vector<unsigned char> VstiStMutate(const std::vector<unsigned char>& good, std::mt19937* rng) {
  // Works on a copy, so each round starts from good bytes and damage does not pile up. An input
  // too short for the chosen kind is grown instead.
  std::vector<unsigned char> b = good;
  const int kind = static_cast<int>((*rng)() % 4);
  if (kind == 0 && !b.empty()) {
    for (int i = 0; i < 4; ++i) b[(*rng)() % b.size()] = static_cast<unsigned char>((*rng)());
  } else if (kind == 1) {
    // The new length runs from 0 to the full size, both included, so an empty input and an
    // unchanged one can occur.
    b.resize((*rng)() % (b.size() + 1));
  } else if (kind == 2 && b.size() >= 4) {
    // Picks a word on a 4-byte boundary, where size and count fields lie: 72 bytes give offsets 0
    // to 68. The value is huge in either byte order, so it strains the big-endian files as well as
    // the state.
    const size_t at = ((*rng)() % (b.size() / 4)) * 4;
    const uint32_t huge = 0xFFFFFFF0u | ((*rng)() & 0xF);
    std::memcpy(&b[at], &huge, 4);
  } else {
    b.insert(b.end(), (*rng)() % 64, static_cast<unsigned char>((*rng)()));
  }
  return b;
}

TEST_F(VstiState, ReadersSurviveSeededDamage) {
  FakeControls fake("six");
  CKvVstiDevice* six = Load("six");
  CKvVstiDevice* mono = Load("mono");
  std::vector<unsigned char> fxp, fxb, chunkFxp, chunkFxb;
  six->WriteProgram(&fxp);
  six->WriteBank(&fxb);
  mono->WriteProgram(&chunkFxp);
  mono->WriteBank(&chunkFxb);
  const std::vector<unsigned char> state = Saved(six), chunkState = Saved(mono);
  VstiPlugInRecord record{};
  VstiCopyText(record.path, 260, u"Z:\\usr\\lib\\vst\\x.so");
  std::vector<unsigned char> cached(kVstiRecordBytes);
  VstiRecordToBytes(record, cached.data());
  const std::string elf = tarn_test::ReadFile(vsti_test::FakePath("six"));
  ASSERT_FALSE(elf.empty());
  const std::vector<unsigned char> elfBytes(elf.begin(), elf.end());
  // The undamaged file must pass first, or the damaged rounds below would prove little. The export
  // name has to match: this plug-in has "main" only.
  ASSERT_TRUE(Vst_ElfBytesExport(elfBytes.data(), elfBytes.size(), "main"));
  EXPECT_FALSE(Vst_ElfBytesExport(elfBytes.data(), elfBytes.size(), "VSTPluginMain"));

  // The fixed seed gives the same damage on every run, so a failure can be repeated. One more or
  // one fewer draw shifts all the damage after it.
  std::mt19937 rng(76);
  for (int i = 0; i < 150; ++i) {
    std::vector<unsigned char> b = VstiStMutate(fxp, &rng);
    // Results are ignored here, since damage may leave a file readable; what counts is that the
    // call returns.
    six->ReadProgram(b.data(), b.size());
    b = VstiStMutate(fxb, &rng);
    six->ReadBank(b.data(), b.size());
    b = VstiStMutate(chunkFxp, &rng);
    mono->ReadProgram(b.data(), b.size());
    b = VstiStMutate(chunkFxb, &rng);
    mono->ReadBank(b.data(), b.size());
    for (const auto* good : {&state, &chunkState}) {
      b = VstiStMutate(*good, &rng);
      PlatComPtr<IStream> s = VstiStStream(b);
      // Comparing addresses picks the device that wrote the record, so the damage reaches its own
      // plug-in's reader.
      const HRESULT hr = (good == &state ? six : mono)->LoadState(s.get());
      // A refused record leaves the stream at its start.
      if (FAILED(hr)) {
        EXPECT_EQ(VstiStPosition(s.get()), 0u);
      }
    }
    b = VstiStMutate(cached, &rng);
    VstiPlugInRecord r;
    if (VstiRecordFromBytes(b.data(), b.size(), &r)) {
      // An accepted record must end its path within the 260 characters, even when the damage hit
      // the terminator.
      EXPECT_EQ(r.path[259], 0);
    }
    b = VstiStMutate(elfBytes, &rng);
    Vst_ElfBytesExport(b.data(), b.size(), "main");
  }
  // Nothing the readers passed on may have made the plug-in itself fault.
  EXPECT_FALSE(six->Flags() & kVstiFaulted);
}

}  // namespace
