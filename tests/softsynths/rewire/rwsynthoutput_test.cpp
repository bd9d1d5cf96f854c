// A ReWire device heard through the host's soft-synth interfaces: the
// stand-in "Sine Rack" opened as a soft synth, MIDI from a port's host
// callback, its audio rendered through the output; its ports and their
// saved configuration; and a plug-in driver that becomes the mixer only
// when one of its soft synths opens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/stream.h"
#include "platform/files/filemapping.h"
#include "platform/files/pathmap.h"
#include "platform/memory.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "softsynths/rewire/rwdriver.h"
#include "softsynths/rewire/rwmidiport.h"
#include "support/test_env.h"
#include "tests/fixtures/rewirestandin/rwstandin_protocol.h"
#include "tests/platform/rewire/rwpeer_process.h"

namespace {

constexpr DWORD kRwOutTestRate = 44100;
constexpr DWORD kRwOutTestFrames = 2048;
constexpr int64_t kRwOutTestNoteEnd = 2000000;  // 0.2 s in 100 ns

// The host side of a port: a note A4 from time 0 to 0.2 s. Like a track
// starting, it answers its first fill with a live volume message to the
// port it fills, which reaches the device under the lock the fill holds.
struct RwOutTestHost {
  bool on = false;
  bool off = false;
  int fills = 0;
  IKvMIDIOutPort* live = nullptr;
  int64_t noteEnd = kRwOutTestNoteEnd;
};

HRESULT CALLBACK RwOutTest_PortCallback(IKvMIDIOutPort*, DWORD message, DWORD_PTR context, void* a, int64_t span,
                                        DWORD_PTR) {
  if (message != KVSYNTH_MSG_FILL) return S_OK;
  auto* host = reinterpret_cast<RwOutTestHost*>(context);
  auto* events = static_cast<IKvMIDIEventBuffer*>(a);
  ++host->fills;
  int64_t start = 0;
  events->GetStartTime(&start);
  if (!host->on) {
    if (host->live) host->live->SendShortMessage(0xB0 | (7 << 8) | (100 << 16), 0);
    events->PackShortMessage(start, 0x90 | (69 << 8) | (100 << 16), 0);
    host->on = true;
  }
  if (!host->off && start + span > host->noteEnd) {
    events->PackShortMessage(host->noteEnd, 0x80 | (69 << 8), 0);
    host->off = true;
  }
  return S_OK;
}

// Frequency from the first and last rising zero crossings, interpolated.
// What sox's stat says of samples [from, to) of `x` as a float WAV: its
// rough frequency and its largest amplitude; -1 and -1 without sox.
std::pair<double, double> RwOutTest_SoxStat(const std::vector<float>& x, size_t from, size_t to) {
  tarn_test::TempDir dir;
  const std::string path = dir.file("out.wav");
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return {-1, -1};
  const uint32_t data = static_cast<uint32_t>((to - from) * sizeof(float));
  auto put32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto put16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::fwrite("RIFF", 1, 4, f);
  put32(36 + data);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put32(16);
  put16(3);  // IEEE float
  put16(1);
  put32(kRwOutTestRate);
  put32(kRwOutTestRate * 4);
  put16(4);
  put16(32);
  std::fwrite("data", 1, 4, f);
  put32(data);
  std::fwrite(x.data() + from, sizeof(float), to - from, f);
  std::fclose(f);
  FILE* p = popen(("sox '" + path + "' -n stat 2>&1").c_str(), "r");
  if (!p) return {-1, -1};
  double frequency = -1, peak = -1;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    std::sscanf(line, "Rough frequency: %lf", &frequency);
    std::sscanf(line, "Maximum amplitude: %lf", &peak);
  }
  pclose(p);
  return {frequency, peak};
}

double RwOutTest_Frequency(const std::vector<float>& left, size_t from, size_t to) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (left[i - 1] < 0 && left[i] >= 0) {
      const double at = static_cast<double>(i - 1) + left[i - 1] / (left[i - 1] - left[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * kRwOutTestRate / (last - first);
}

float RwOutTest_Peak(const std::vector<float>& left, size_t from, size_t to) {
  float peak = 0;
  for (size_t i = from; i < to && i < left.size(); ++i) peak = std::max(peak, std::fabs(left[i]));
  return peak;
}

class RwOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TARN_REWIRE_SCOPE", ("ro" + std::to_string(getpid())).c_str(), 1);
    version_ = static_cast<DWORD>(getpid());
    ASSERT_EQ(KvMetric_Open(&parent_, kProduct, version_, u"Soft Synths"), S_OK);
    ReWireLib_SetLibraryPath(Plat_FromUtf8(tarn_test::BuildDir() + "/bin/ReWire.dll").c_str());
    ASSERT_EQ(ReWireLib_Load(), RW_OK);
    const std::string module =
        Plat_ToAnsi(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/rewire/rwstandin.dll"));
    auto registerDevice = reinterpret_cast<RWPRegisterDeviceImp_t>(ReWireLib_GetProc("RWPRegisterDeviceImp"));
    ASSERT_NE(registerDevice, nullptr);
    ASSERT_EQ(registerDevice(module.c_str()), RW_OK);
  }
  void TearDown() override {
    KvMetric_Close(parent_);
    KvMetric_DeleteAll(kProduct, version_);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(RW_REGISTRY_KEY) + u"\\" + Name()).c_str());
    ReWireLib_Unload();
    ReWireLib_SetLibraryPath(nullptr);
    EXPECT_FALSE(ReWireLib_IsLoaded());
  }
  static std::u16string Name() { return Plat_FromUtf8(StandIn_Name()); }
  // The record of the stand-in's output `which` (0 its first).
  static bool FindOutput(KvReWireMixerDriver* d, int which, tKVSYNTHDEVICEINFO* out) {
    int seen = 0;
    for (DWORD i = 0; i < 64; ++i) {
      tKVSYNTHDEVICEINFO info{};
      info.mask = KVSYNTH_STR_ALL;
      if (d->GetDeviceInfo(i, &info) != S_OK) return false;
      if (info.texts[2] && Name() == info.texts[2] && seen++ == which) {
        *out = info;
        return true;
      }
      KvDeviceInfo_FreeStrings(&info);
    }
    return false;
  }
  static size_t IndexOf(KvReWireMixerDriver* d) {
    const std::vector<KvRwListedDevice> list = d->Devices();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].description.deviceName == Name()) return i;
    return list.size();
  }
  static constexpr const char16_t* kProduct = u"TARN ReWire Output Test";
  DWORD version_ = 0;
  HKVMETRIC parent_ = nullptr;
};

TEST_F(RwOutput, ANoteFromThePortSoundsThroughTheFirstOutputOnlyWhileItLasts) {
  auto* d = new KvReWireMixerDriver();
  ASSERT_EQ(d->Initialize(reinterpret_cast<DWORD_PTR>(parent_), nullptr), S_OK);
  const size_t index = IndexOf(d);
  ASSERT_LT(index, d->Devices().size());
  ASSERT_EQ(d->SetPanelApp(index, true, false, 10000), S_OK);

  tKVSYNTHDEVICEINFO first{}, aux{};
  ASSERT_TRUE(FindOutput(d, 0, &first));
  ASSERT_TRUE(FindOutput(d, 1, &aux));
  EXPECT_EQ(std::u16string(first.texts[1]), Name() + u": Left\\Right");
  EXPECT_EQ(first.inactive, 0u);  // the first output stands for the ports
  EXPECT_EQ(aux.inactive, 1u);
  IKvSoftSynthDevice* out = nullptr;
  IKvSoftSynthDevice* auxOut = nullptr;
  ASSERT_EQ(d->OpenDevice(&first, reinterpret_cast<void**>(&out)), S_OK);
  ASSERT_EQ(d->OpenDevice(&aux, reinterpret_cast<void**>(&auxOut)), S_OK);
  KvDeviceInfo_FreeStrings(&first);
  KvDeviceInfo_FreeStrings(&aux);

  // The ports, listed through the first output's port source.
  IKvSynthContainer* source = nullptr;
  ASSERT_EQ(out->QueryInterface(IID_IKvSynthContainer, reinterpret_cast<void**>(&source)), S_OK);
  void* none = nullptr;
  EXPECT_EQ(auxOut->QueryInterface(IID_IKvSynthContainer, &none), E_NOINTERFACE);
  IEnumMIDIOut* walk = nullptr;
  ASSERT_EQ(source->EnumPorts(&walk), S_OK);
  std::vector<IKvMIDIOutPort*> ports;
  IKvMIDIOutPort* p = nullptr;
  while (walk->Next(1, &p, nullptr) == S_OK) ports.push_back(p);
  walk->Release();
  ASSERT_EQ(ports.size(), 3u);
  const char16_t* names[] = {u"Synth: Chan 1", u"Drums: Kit", u"Drums: Chan 10"};
  for (size_t i = 0; i < 3; ++i) {
    WCHAR name[64] = {};
    ports[i]->GetName(name, 64);
    EXPECT_EQ(std::u16string(name), names[i]);
  }

  // Three ports: a port configuration of 516 bytes in a 520-byte state.
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(out->SaveState(stream), S_OK);
  STATSTG stat{};
  stream->Stat(&stat, 0);
  EXPECT_EQ(stat.cbSize.QuadPart, 8u + RwPorts_Bytes(3));
  stream->Release();

  RwOutTestHost host;
  host.live = ports[0];
  ASSERT_EQ(ports[0]->Open(1, 0, &RwOutTest_PortCallback, reinterpret_cast<DWORD_PTR>(&host), 1), S_OK);
  ports[0]->StartAt(0);
  ports[0]->Start(0);

  WAVEFORMATEX format{WAVE_FORMAT_IEEE_FLOAT, 2, kRwOutTestRate, kRwOutTestRate * 8, 8, 32, 0};
  ASSERT_EQ(out->PrepareAudio(&format, kRwOutTestFrames), S_OK);
  std::vector<float> block(kRwOutTestFrames * 2);
  // Not yet requested: the second output is silent.
  EXPECT_EQ(auxOut->Render(block.data(), 0, kRwOutTestFrames, nullptr), KVSYNTH_RENDER_SILENT);
  ASSERT_EQ(out->SeekAudio(0), S_OK);
  ASSERT_EQ(out->StartAudio(0), S_OK);
  std::vector<float> left, right;
  for (int b = 0; b < 8; ++b) {
    ASSERT_EQ(out->Render(block.data(), static_cast<int64_t>(b) * kRwOutTestFrames, kRwOutTestFrames, nullptr),
              static_cast<LONG>(kRwOutTestFrames));
    for (DWORD f = 0; f < kRwOutTestFrames; ++f) {
      left.push_back(block[2 * f]);
      right.push_back(block[2 * f + 1]);
    }
  }
  EXPECT_TRUE(host.on && host.off);
  EXPECT_GE(host.fills, 8);
  // 0 to 0.2 s: A4 on both sides; from shortly after on: silence.
  const size_t end = kRwOutTestNoteEnd * kRwOutTestRate / 10000000;
  const double f = RwOutTest_Frequency(left, 0, end);
  EXPECT_NEAR(1200.0 * std::log2(f / 440.0), 0.0, 10.0) << f << " Hz";
  EXPECT_GT(RwOutTest_Peak(left, 0, end), 0.1f);
  EXPECT_GT(RwOutTest_Peak(right, 0, end), 0.1f);
  EXPECT_EQ(RwOutTest_Peak(left, end + 16, left.size()), 0.0f);
  // sox hears the same: A4 during the note, nothing after it.
  if (std::system("command -v sox >/dev/null 2>&1") == 0) {
    const auto during = RwOutTest_SoxStat(left, 0, end);
    EXPECT_NEAR(1200.0 * std::log2(during.first / 440.0), 0.0, 10.0) << during.first << " Hz (sox)";
    EXPECT_EQ(RwOutTest_SoxStat(left, end + 16, left.size()).second, 0.0);
  }

  EXPECT_EQ(out->StopAudio(), S_OK);
  ports[0]->Close();
  for (IKvMIDIOutPort* port : ports) port->Release();
  source->Release();
  out->UnprepareAudio();
  out->Disconnect();
  auxOut->Disconnect();
  out->Release();
  auxOut->Release();
  d->Release();
}

// The stand-in's second output, opened but not prepared, is not asked for
// its channels: while a note sounds through the first output it renders
// silence. Prepared and started during that note, it is asked for them and
// carries the note's sine from then on; after the note both are silent.
TEST_F(RwOutput, ASecondOutputStaysSilentUntilItIsRequested) {
  auto* d = new KvReWireMixerDriver();
  ASSERT_EQ(d->Initialize(reinterpret_cast<DWORD_PTR>(parent_), nullptr), S_OK);
  const size_t index = IndexOf(d);
  ASSERT_LT(index, d->Devices().size());
  ASSERT_EQ(d->SetPanelApp(index, true, false, 10000), S_OK);
  tKVSYNTHDEVICEINFO first{}, aux{};
  ASSERT_TRUE(FindOutput(d, 0, &first));
  ASSERT_TRUE(FindOutput(d, 1, &aux));
  IKvSoftSynthDevice* out = nullptr;
  IKvSoftSynthDevice* auxOut = nullptr;
  ASSERT_EQ(d->OpenDevice(&first, reinterpret_cast<void**>(&out)), S_OK);
  ASSERT_EQ(d->OpenDevice(&aux, reinterpret_cast<void**>(&auxOut)), S_OK);
  KvDeviceInfo_FreeStrings(&first);
  KvDeviceInfo_FreeStrings(&aux);
  IKvSynthContainer* source = nullptr;
  ASSERT_EQ(out->QueryInterface(IID_IKvSynthContainer, reinterpret_cast<void**>(&source)), S_OK);
  IEnumMIDIOut* walk = nullptr;
  ASSERT_EQ(source->EnumPorts(&walk), S_OK);
  IKvMIDIOutPort* port = nullptr;
  ASSERT_EQ(walk->Next(1, &port, nullptr), S_OK);
  walk->Release();

  // One A4 of a second on the first port.
  RwOutTestHost host;
  host.noteEnd = 10000000;
  ASSERT_EQ(port->Open(1, 0, &RwOutTest_PortCallback, reinterpret_cast<DWORD_PTR>(&host), 1), S_OK);
  port->StartAt(0);
  port->Start(0);
  WAVEFORMATEX format{WAVE_FORMAT_IEEE_FLOAT, 2, kRwOutTestRate, kRwOutTestRate * 8, 8, 32, 0};
  ASSERT_EQ(out->PrepareAudio(&format, kRwOutTestFrames), S_OK);
  ASSERT_EQ(out->SeekAudio(0), S_OK);
  ASSERT_EQ(out->StartAudio(0), S_OK);

  // What the device program last wrote on the channels past the first
  // output's pair, in the audio block it shares with the module: the
  // largest magnitude.
  auto beyondFirstPair = [] {
    float peak = -1;
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, StandIn_AudioName().c_str());
    if (!mapping) return peak;
    if (auto* head = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0))) {
      uint32_t maxFrames = 0;
      std::memcpy(&maxFrames, head, sizeof maxFrames);
      const auto* audio = reinterpret_cast<const float*>(head + kStandInAudioHeader);
      peak = 0;
      for (size_t i = 2 * static_cast<size_t>(maxFrames); i < kStandInChannels * static_cast<size_t>(maxFrames); ++i)
        peak = std::max(peak, std::fabs(audio[i]));
      UnmapViewOfFile(head);
    }
    CloseHandle(mapping);
    return peak;
  };

  constexpr int kBefore = 6, kBlocks = 30;
  float unrequested = -1, requested = -1;
  std::vector<float> block(kRwOutTestFrames * 2), auxBlock(kRwOutTestFrames * 2);
  std::vector<float> left, auxLeft, auxRight;
  std::vector<LONG> auxAnswers;
  for (int b = 0; b < kBlocks; ++b) {
    if (b == kBefore) {
      unrequested = beyondFirstPair();
      ASSERT_EQ(auxOut->PrepareAudio(&format, kRwOutTestFrames), S_OK);
      ASSERT_EQ(auxOut->SeekAudio(static_cast<int64_t>(b) * kRwOutTestFrames), S_OK);
      ASSERT_EQ(auxOut->StartAudio(static_cast<int64_t>(b) * kRwOutTestFrames), S_OK);
    }
    const int64_t at = static_cast<int64_t>(b) * kRwOutTestFrames;
    ASSERT_EQ(out->Render(block.data(), at, kRwOutTestFrames, nullptr), static_cast<LONG>(kRwOutTestFrames));
    std::fill(auxBlock.begin(), auxBlock.end(), 1.0f);
    auxAnswers.push_back(auxOut->Render(auxBlock.data(), at, kRwOutTestFrames, nullptr));
    // Nothing rendered: the soft-synth bus writes silence.
    if (auxAnswers.back() == KVSYNTH_RENDER_SILENT) std::fill(auxBlock.begin(), auxBlock.end(), 0.0f);
    if (b == kBefore + 2) requested = beyondFirstPair();
    for (DWORD f = 0; f < kRwOutTestFrames; ++f) {
      left.push_back(block[2 * f]);
      auxLeft.push_back(auxBlock[2 * f]);
      auxRight.push_back(auxBlock[2 * f + 1]);
    }
  }
  EXPECT_TRUE(host.on && host.off);
  const size_t split = static_cast<size_t>(kBefore) * kRwOutTestFrames;
  const size_t end = static_cast<size_t>(host.noteEnd * kRwOutTestRate / 10000000);
  ASSERT_LT(end + kRwOutTestFrames, left.size());
  // Before it was asked for: the note sounds through the first output only.
  EXPECT_GT(RwOutTest_Peak(left, 0, split), 0.1f);
  for (int b = 0; b < kBefore; ++b) EXPECT_EQ(auxAnswers[static_cast<size_t>(b)], KVSYNTH_RENDER_SILENT) << b;
  EXPECT_EQ(RwOutTest_Peak(auxLeft, 0, split), 0.0f);
  EXPECT_EQ(RwOutTest_Peak(auxRight, 0, split), 0.0f);
  EXPECT_EQ(unrequested, 0.0f) << "the device program was asked for channels past the first pair";
  EXPECT_GT(requested, 0.1f) << "the device program was not asked for the second output's channels";
  // Asked for: from its first sub-block the rest of the note, A4 on both
  // sides, then silence.
  for (int b = kBefore; b < kBlocks; ++b)
    EXPECT_EQ(auxAnswers[static_cast<size_t>(b)], static_cast<LONG>(kRwOutTestFrames)) << b;
  const size_t from = split + kRwOutTestFrames;
  EXPECT_GT(RwOutTest_Peak(auxLeft, from, end), 0.1f);
  EXPECT_GT(RwOutTest_Peak(auxRight, from, end), 0.1f);
  const double f = RwOutTest_Frequency(auxLeft, from, end);
  EXPECT_NEAR(1200.0 * std::log2(f / 440.0), 0.0, 10.0) << f << " Hz";
  EXPECT_EQ(RwOutTest_Peak(auxLeft, end + kRwOutTestFrames, auxLeft.size()), 0.0f);
  if (std::system("command -v sox >/dev/null 2>&1") == 0) {
    EXPECT_EQ(RwOutTest_SoxStat(auxLeft, 0, split).second, 0.0) << "sox hears the unrequested output";
    const auto during = RwOutTest_SoxStat(auxLeft, from, end);
    EXPECT_NEAR(1200.0 * std::log2(during.first / 440.0), 0.0, 10.0) << during.first << " Hz (sox)";
    EXPECT_GT(during.second, 0.1);
  }

  EXPECT_EQ(out->StopAudio(), S_OK);
  EXPECT_EQ(auxOut->StopAudio(), S_OK);
  port->Close();
  port->Release();
  source->Release();
  auxOut->UnprepareAudio();
  out->UnprepareAudio();
  out->Disconnect();
  auxOut->Disconnect();
  out->Release();
  auxOut->Release();
  d->Release();
}

// Loading the plug-in leaves the mixer role to others; the host asking for
// its synths (to list or to open one) makes it the mixer, which is also
// when it first knows its devices.
TEST_F(RwOutput, ThePlugInsDriverBecomesTheMixerOnlyWhenItsSynthsAreAskedFor) {
  struct Ask {
    const char* what;
    void (*ask)(KvReWireMixerDriver* d);
  } asks[] = {
      {"listing",
       [](KvReWireMixerDriver* d) {
         tKVSYNTHDEVICEINFO info{};
         info.mask = KVSYNTH_STR_ALL;
         EXPECT_EQ(d->GetDeviceInfo(0, &info), S_OK) << "the stand-in's first output is listed";
         EXPECT_EQ(info.kind, KVSYNTH_KIND_REWIRE);
         KvDeviceInfo_FreeStrings(&info);
       }},
      {"opening by kind only",
       [](KvReWireMixerDriver* d) {
         tKVSYNTHDEVICEINFO info{};
         info.kind = KVSYNTH_KIND_REWIRE;
         void* device = nullptr;
         d->OpenDevice(&info, &device);
         EXPECT_EQ(device, nullptr);
       }},
  };
  for (const Ask& a : asks) {
    SCOPED_TRACE(a.what);
    auto* d = new KvReWireMixerDriver();
    d->SetDeferredStart(true);
    ASSERT_EQ(d->Initialize(reinterpret_cast<DWORD_PTR>(parent_), nullptr), S_OK);
    EXPECT_FALSE(d->Started());
    EXPECT_EQ(d->IsClosed(), 1u);
    // Another program may still be the mixer meanwhile.
    RwPeerProcess other({"mixer"});
    ASSERT_EQ(other.ReadLine(), "ready");
    other.Say("open");
    EXPECT_EQ(other.ReadLine(), "1 0");
    other.Say("close");
    EXPECT_EQ(other.ReadLine(), "1");

    a.ask(d);
    EXPECT_TRUE(d->Started());
    EXPECT_EQ(d->Flags() & kRwDrvOpen, kRwDrvOpen);
    other.Say("open");
    EXPECT_EQ(other.ReadLine(), "7 1");
    d->Release();
  }
}

// The first port's snapshot as its device sees it after a load.
DWORD RwOutTest_FirstPortFlags(IKvSynthContainer* source, GUID* id) {
  IEnumMIDIOut* walk = nullptr;
  if (source->EnumPorts(&walk) != S_OK) return 0;
  IKvMIDIOutPort* port = nullptr;
  DWORD flags = 0;
  if (walk->Next(1, &port, nullptr) == S_OK) {
    flags = static_cast<KvReWireMidiPort*>(static_cast<IKvSoftSynthDevice*>(port))->Flags();
    DWORD words[4];
    port->GetPortSettings(words);
    std::memcpy(id, words, sizeof *id);
    port->Release();
  }
  walk->Release();
  return flags;
}

TEST_F(RwOutput, SavedPortsComeBackAndThoseTheDeviceNoLongerOffersStayOffLine) {
  auto* d = new KvReWireMixerDriver();
  ASSERT_EQ(d->Initialize(reinterpret_cast<DWORD_PTR>(parent_), nullptr), S_OK);
  tKVSYNTHDEVICEINFO first{};
  ASSERT_TRUE(FindOutput(d, 0, &first));
  IKvSoftSynthDevice* out = nullptr;
  ASSERT_EQ(d->OpenDevice(&first, reinterpret_cast<void**>(&out)), S_OK);
  KvDeviceInfo_FreeStrings(&first);
  IKvSynthContainer* source = nullptr;
  ASSERT_EQ(out->QueryInterface(IID_IKvSynthContainer, reinterpret_cast<void**>(&source)), S_OK);
  auto* device = static_cast<KvRwDevice*>(source);

  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(out->SaveState(stream), S_OK);
  HGLOBAL memory = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(stream, &memory), S_OK);
  const size_t bytes = 8 + RwPorts_Bytes(3);
  std::vector<uint8_t> saved(bytes);
  std::memcpy(saved.data(), GlobalLock(memory), bytes);
  GlobalUnlock(memory);
  stream->Release();

  struct Case {
    const char* what;
    uint16_t firstBus;
    bool offline;
  } cases[] = {{"as saved", 0, false}, {"the first port's bus gone", 7, true}};
  for (const Case& c : cases) {
    std::vector<uint8_t> state = saved;
    // Output header 8, port configuration header 24, record size 4, bus at 72.
    std::memcpy(state.data() + 8 + 24 + 4 + 72, &c.firstBus, 2);
    IStream* in = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &in), S_OK);
    ULONG written = 0;
    in->Write(state.data(), static_cast<ULONG>(state.size()), &written);
    LARGE_INTEGER zero{};
    in->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(out->LoadState(in), S_OK) << c.what;
    in->Release();
    GUID id{};
    const DWORD portFlags = RwOutTest_FirstPortFlags(source, &id);
    EXPECT_EQ((portFlags & kRwPortOffline) != 0, c.offline) << c.what;
    EXPECT_EQ((device->Flags() & (kRwDevPortsOffline | kRwDevPortsLocked)) != 0, c.offline) << c.what;
    EXPECT_NE(id, GUID{}) << "a port saved without an identifier gets one";
    EXPECT_EQ(device->PortCount(), 3u);
  }
  source->Release();
  out->Disconnect();
  out->Release();
  d->Release();
}

// The ports tell their key ranges and what their notes are; the outputs'
// device words say open, whether their port takes the host's MIDI and
// whether the device's program runs.
TEST_F(RwOutput, PortsAnswerTheirKeysAndOutputsTheirDeviceWords) {
  auto d = PlatComPtr<KvReWireMixerDriver>::Adopt(new KvReWireMixerDriver());
  ASSERT_EQ(d->Initialize(reinterpret_cast<DWORD_PTR>(parent_), nullptr), S_OK);
  tKVSYNTHDEVICEINFO first{};
  ASSERT_TRUE(FindOutput(d.get(), 0, &first));
  PlatComPtr<IKvSoftSynthDevice> out;
  const HRESULT opened = d->OpenDevice(&first, out.putVoid());
  KvDeviceInfo_FreeStrings(&first);
  ASSERT_EQ(opened, S_OK);
  PlatComPtr<IKvSynthContainer> source;
  ASSERT_EQ(out->QueryInterface(IID_IKvSynthContainer, source.putVoid()), S_OK);
  std::vector<PlatComPtr<KvReWireMidiPort>> ports;
  IEnumMIDIOut* walk = nullptr;
  ASSERT_EQ(source->EnumPorts(&walk), S_OK);
  IKvMIDIOutPort* p = nullptr;
  while (walk->Next(1, &p, nullptr) == S_OK)
    ports.push_back(PlatComPtr<KvReWireMidiPort>::Adopt(static_cast<KvReWireMidiPort*>(static_cast<IKvSoftSynthDevice*>(p))));
  walk->Release();
  ASSERT_EQ(ports.size(), 3u);
  {
    // A port is found by its name with its own bus and channel only.
    std::lock_guard<KvRwDriverLock> hold(d->DriverLock());
    auto* device = static_cast<KvRwDevice*>(source.get());
    EXPECT_EQ(KvRwDevice_FindPort(device, u"Drums: Chan 10", ports[2]->Bus(), ports[2]->Channel()), 2);
    EXPECT_EQ(KvRwDevice_FindPort(device, u"Drums: Chan 10", ports[1]->Bus(), ports[1]->Channel()), -1);
    EXPECT_EQ(KvRwDevice_FindPort(device, u"Drums: Kit", ports[1]->Bus(), ports[1]->Channel()), 1);
  }

  struct Case {
    size_t port;
    uint32_t low, high, note, kind;
  } cases[] = {{0, 0, 127, 60, 1}, {1, 36, 51, 40, 2}, {1, 36, 51, 60, 0}, {2, 36, 51, 36, 2}};
  for (const Case& c : cases) {
    std::lock_guard<KvRwDriverLock> hold(d->DriverLock());
    uint32_t low = 99, high = 99;
    KvReWireMidiPort_GetKeyRange(ports[c.port].get(), &low, &high);
    EXPECT_EQ(low, c.low) << c.port;
    EXPECT_EQ(high, c.high) << c.port;
    RwNoteInfoBlock note;
    EXPECT_EQ(KvReWireMidiPort_GetNoteInfo(ports[c.port].get(), &note, c.note), S_OK) << c.port;
    EXPECT_EQ(note.kind, c.kind) << c.port << " note " << c.note;
  }

  tKVSYNTHDEVICEINFO info{};
  ASSERT_EQ(out->GetDeviceInfo(&info), S_OK);
  KvDeviceInfo_FreeStrings(&info);
  EXPECT_EQ(info.inactive, 0u);
  EXPECT_EQ(info.reserved3[0], 0u);
  EXPECT_EQ(info.reserved3[1], 1u);
  EXPECT_EQ(info.reserved3[2], static_cast<DWORD>(-1));  // open by the host
  EXPECT_EQ(info.reserved3[3], 1u);                      // a 2.0 device with ports: the port takes MIDI
  EXPECT_EQ(info.reserved3[4], 0u);                      // its program does not run
  out->Disconnect();
}

}  // namespace
