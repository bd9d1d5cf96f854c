// Soft-synth plug-ins: the fixture plug-in loaded through the MIDI driver
// manager, its driver class and devices, the device-info record and the
// event buffer over a music buffer.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/stream.h"
#include "platform/sound/directmusic.h"
#include "softsynths/common/dlseventbuffer.h"
#include "softsynths/common/synthdescribe.h"
#include "tarnk/core/language/lang.h"
#include "tests/tarn/tarnk/devices/softsynth_loader.h"

namespace {

using softsynth_test::LoadedSynths;

// The record keeps the 92-byte layout around its four string pointers:
// three words before them, and after them the words at 28 to 88 in order.
TEST(SoftSynthRecord, WordsSitWhereTheRecordPutsThem) {
  const size_t strings = offsetof(tKVSYNTHDEVICEINFO, texts);
  const size_t after = offsetof(tKVSYNTHDEVICEINFO, id1);
  EXPECT_EQ(offsetof(tKVSYNTHDEVICEINFO, kind), 4u);
  EXPECT_EQ(offsetof(tKVSYNTHDEVICEINFO, mask), 8u);
  EXPECT_EQ(after - strings, 4 * sizeof(LPWSTR));
  struct Word {
    size_t offset;
    size_t partOffset;
  } const words[] = {
      {offsetof(tKVSYNTHDEVICEINFO, id1), 28},          {offsetof(tKVSYNTHDEVICEINFO, id2), 32},
      {offsetof(tKVSYNTHDEVICEINFO, inactive), 36},     {offsetof(tKVSYNTHDEVICEINFO, reserved3), 40},
      {offsetof(tKVSYNTHDEVICEINFO, extraOutputs), 64}, {offsetof(tKVSYNTHDEVICEINFO, isExtraOutput), 68},
      {offsetof(tKVSYNTHDEVICEINFO, outputNumber), 72}, {offsetof(tKVSYNTHDEVICEINFO, owner), 76},
      {sizeof(tKVSYNTHDEVICEINFO), 92},
  };
  for (const Word& w : words) EXPECT_EQ(w.offset - after, w.partOffset - 28) << w.partOffset;
}

TEST(SoftSynthRecord, SameDeviceMeansSameIdsAndStrings) {
  WCHAR name[] = u"Tone", other[] = u"Tone 2", maker[] = u"TARN";
  auto make = [](DWORD id1, LONG id2, LPWSTR n, LPWSTR m) {
    tKVSYNTHDEVICEINFO r{};
    r.id1 = id1;
    r.id2 = id2;
    r.texts[1] = n;
    r.texts[3] = m;
    return r;
  };
  const tKVSYNTHDEVICEINFO base = make(1, 1, name, maker);
  struct Case {
    tKVSYNTHDEVICEINFO other;
    BOOL same;
  } const cases[] = {
      {make(1, 1, name, maker), TRUE},   {make(2, 1, name, maker), FALSE},   {make(1, -1, name, maker), FALSE},
      {make(1, 1, other, maker), FALSE}, {make(1, 1, name, nullptr), FALSE}, {make(1, 1, nullptr, maker), FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(KvDeviceInfo_IsEqual(&base, &c.other), c.same);
  EXPECT_FALSE(KvDeviceInfo_IsEqual(&base, nullptr));
}

TEST(SoftSynthRecord, DescriptionsGiveTheAskedStringsAndClearTheRest) {
  kvsynth::KvSynthDescription d;
  d.kind = KVSYNTH_KIND_DLS;
  d.texts[1] = u"Name";
  d.texts[2] = u"Full";
  d.idMask = KVSYNTH_ID1_VALID;
  tKVSYNTHDEVICEINFO info{};
  info.mask = KVSYNTH_STR_PATH | KVSYNTH_STR_NAME | KVSYNTH_STR_MAKER;
  ASSERT_EQ(kvsynth::FillDeviceInfo(S_OK, d, &info), S_OK);
  EXPECT_EQ(info.mask, KVSYNTH_STR_NAME | KVSYNTH_ID1_VALID);  // no path or maker to give
  EXPECT_EQ(std::u16string(info.texts[1]), u"Name");
  EXPECT_EQ(info.texts[0], nullptr);
  EXPECT_EQ(info.texts[2], nullptr);  // not asked for
  EXPECT_EQ(info.kind, KVSYNTH_KIND_DLS);
  KvDeviceInfo_FreeStrings(&info);
  EXPECT_EQ(info.texts[1], nullptr);
  // A description that fails marks the record as no device.
  tKVSYNTHDEVICEINFO failed{};
  failed.mask = KVSYNTH_STR_ALL;
  failed.kind = KVSYNTH_KIND_DLS;
  EXPECT_EQ(kvsynth::FillDeviceInfo(E_FAIL, d, &failed), E_FAIL);
  EXPECT_EQ(failed.mask, 0u);
  EXPECT_EQ(failed.kind, KVSYNTH_KIND_NONE);
  EXPECT_EQ(failed.texts[1], nullptr);
}

// The scan keeps the plug-in by its synth kind (1), hands it the language
// before its driver is initialised, and the driver answers the class.
TEST(SoftSynthPlugin, LoadedByKindGivenTheLanguageFirstAndAnswersItsClass) {
  {
    LoadedSynths dls;
    EXPECT_EQ(dls.Load(0x10 | 0x100), S_FALSE);  // DLS synthesizers only
    EXPECT_EQ(dls.driver.get(), nullptr);
    EXPECT_FALSE(dls.PluginLoaded());
  }
  LoadedSynths s;
  ASSERT_EQ(s.Load(0x10 | 0x400), S_OK);
  ASSERT_NE(s.driver.get(), nullptr);
  const std::string lcid = std::to_string(KvLang_GetLCID(KVLANG_KERNEL));
  EXPECT_EQ(s.Log(), "create;lcid:" + lcid + ";init:lcid=" + lcid + ";");
  EXPECT_EQ(s.driver->GetDriverType(), KVMIDIDRV_SOFTSYNTH);
  EXPECT_EQ(s.driver->GetSynthKind(), KVSYNTH_KIND_VST);
  struct NameCase {
    DWORD length;
    std::u16string got;
  } const names[] = {{64, u"Fixture Synths"}, {8, u"Fixture"}, {1, u""}, {0, u"xx"}};
  for (const NameCase& c : names) {
    WCHAR buffer[64] = u"xx";
    EXPECT_EQ(s.driver->GetName(buffer, c.length), S_OK);
    EXPECT_EQ(std::u16string(buffer), c.got) << c.length;
  }
  IEnumMIDIOut* ports = reinterpret_cast<IEnumMIDIOut*>(1);
  EXPECT_EQ(s.driver->EnumMIDIOut(&ports), E_NOTIMPL);
  EXPECT_EQ(ports, nullptr);
}

TEST(SoftSynthPlugin, DevicesAreListedUntilTheLastAndOpenedByTheirRecord) {
  LoadedSynths s;
  ASSERT_EQ(s.Load(0x10 | 0x400), S_OK);
  ASSERT_TRUE(s.driver);
  std::vector<std::u16string> names;
  DWORD index = 0;
  for (;; ++index) {
    tKVSYNTHDEVICEINFO info{};
    info.mask = KVSYNTH_STR_ALL;
    if (s.driver->GetDeviceInfo(index, &info) != S_OK) break;
    EXPECT_EQ(info.kind, KVSYNTH_KIND_VST);
    EXPECT_EQ(info.mask, KVSYNTH_STR_ALL | KVSYNTH_ID1_VALID | KVSYNTH_ID2_VALID);
    EXPECT_EQ(std::u16string(info.texts[3]), u"TARN Tests");
    names.emplace_back(info.texts[1]);
    KvDeviceInfo_FreeStrings(&info);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Fixture Tone", u"Fixture Pair"}));
  // Past the last: S_FALSE and the record untouched.
  tKVSYNTHDEVICEINFO untouched;
  std::memset(&untouched, 0xA5, sizeof untouched);
  const tKVSYNTHDEVICEINFO before = untouched;
  EXPECT_EQ(s.driver->GetDeviceInfo(2, &untouched), S_FALSE);
  EXPECT_EQ(std::memcmp(&before, &untouched, sizeof before), 0);

  // A record asking for the name only still names its device.
  tKVSYNTHDEVICEINFO byName{};
  byName.mask = KVSYNTH_STR_NAME;
  ASSERT_EQ(s.driver->GetDeviceInfo(1, &byName), S_OK);
  EXPECT_EQ(byName.texts[0], nullptr);
  PlatComPtr<IKvSoftSynthDevice> pair;
  ASSERT_EQ(s.driver->OpenDevice(&byName, pair.putVoid()), S_OK);
  WCHAR name[32] = {};
  pair->GetName(name, 32);
  EXPECT_EQ(std::u16string(name), u"Fixture Pair");
  // A record of no device of this driver opens nothing.
  byName.id1 = 99;
  IKvSoftSynthDevice* none = reinterpret_cast<IKvSoftSynthDevice*>(1);
  EXPECT_EQ(s.driver->OpenDevice(&byName, reinterpret_cast<void**>(&none)), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
  KvDeviceInfo_FreeStrings(&byName);
}

struct PortCalls {
  std::vector<DWORD> messages;
  HRESULT openAnswer = S_OK;
  static HRESULT CALLBACK Callback(IKvMIDIOutPort*, DWORD message, DWORD_PTR context, void*, int64_t, DWORD_PTR) {
    auto* self = reinterpret_cast<PortCalls*>(context);
    self->messages.push_back(message);
    return message == 0 ? self->openAnswer : S_OK;
  }
};

WAVEFORMATEX FloatStereo() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  f.nChannels = 2;
  f.nSamplesPerSec = 48000;
  f.wBitsPerSample = 32;
  f.nBlockAlign = 8;
  f.nAvgBytesPerSec = 48000 * 8;
  return f;
}

// The port side: open and close with their notices, the settings words
// kept and saved, the sink and its options, notes played now.
TEST(SoftSynthPlugin, DevicePortSide) {
  LoadedSynths s;
  ASSERT_EQ(s.Load(0x10 | 0x400), S_OK);
  PlatComPtr<IKvSoftSynthDevice> tone = s.Open(0);
  ASSERT_TRUE(tone);
  s.Log();
  DWORD kind = 0;
  EXPECT_EQ(tone->GetKind(&kind), S_OK);
  EXPECT_EQ(kind, 3u);
  EXPECT_EQ(tone->GetDeviceId(), -1);
  EXPECT_EQ(tone->QueueStreamBuffer(0, 0, 0, 0), KVS_NOTHINGTOPLAY);
  EXPECT_EQ(tone->Close(), KVERR_NOTENABLED);

  PortCalls refused;
  refused.openAnswer = E_FAIL;
  EXPECT_EQ(tone->Open(16, 2'500'000, &PortCalls::Callback, reinterpret_cast<DWORD_PTR>(&refused), 1), E_FAIL);
  EXPECT_EQ(tone->Close(), KVERR_NOTENABLED);  // a refused open leaves it closed
  PortCalls calls;
  ASSERT_EQ(tone->Open(16, 2'500'000, &PortCalls::Callback, reinterpret_cast<DWORD_PTR>(&calls), 1), S_OK);
  EXPECT_EQ(calls.messages, (std::vector<DWORD>{0}));

  const DWORD words[4] = {1, 2, 3, 4};
  ASSERT_EQ(tone->SetPortSettings(words), S_OK);
  PlatComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
  ASSERT_EQ(tone->SaveState(stream.get()), S_OK);
  const DWORD zero[4] = {};
  tone->SetPortSettings(zero);
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(tone->LoadState(stream.get()), S_OK);
  DWORD back[4] = {};
  tone->GetPortSettings(back);
  EXPECT_EQ(std::memcmp(back, words, sizeof words), 0);
  EXPECT_EQ(tone->LoadState(stream.get()), STG_E_READFAULT);  // nothing left to read

  // Options A and C need a sink; B does not.
  EXPECT_EQ(tone->SetOptionA(TRUE), S_OK);
  EXPECT_EQ(tone->GetOptionA(), S_FALSE);
  EXPECT_EQ(tone->SetOptionB(TRUE), S_OK);
  EXPECT_EQ(tone->GetOptionB(), S_OK);
  EXPECT_EQ(tone->SetOptionC(TRUE), S_FALSE);
  EXPECT_EQ(tone->GetOptionC(), S_FALSE);
  IKvMIDIInput* sink = reinterpret_cast<IKvMIDIInput*>(1);
  EXPECT_EQ(tone->GetSink(&sink), E_NOINTERFACE);
  EXPECT_EQ(sink, nullptr);

  // A note with no duration is the message alone; one with a duration owes
  // its note-off until that much audio has been rendered.
  ASSERT_EQ(tone->PlayNote(0x00403C90, 0), S_OK);
  EXPECT_EQ(s.Log(), "short:403C90;");
  const WAVEFORMATEX f = FloatStereo();
  ASSERT_EQ(tone->PrepareAudio(&f, 480), S_OK);
  ASSERT_EQ(tone->PlayNote(0x7F403E91, 150'000), S_OK);  // 15 ms
  EXPECT_EQ(s.Log(), "short:403E91;");
  std::vector<float> block(480 * 2);
  EXPECT_EQ(tone->Render(block.data(), 0, 480, nullptr), 480);  // the first 10 ms
  EXPECT_EQ(block[0], 62.0f / 128.0f);
  EXPECT_EQ(s.Log(), "");
  EXPECT_EQ(tone->Render(block.data(), 480, 480, nullptr), KVSYNTH_RENDER_SILENT);
  EXPECT_EQ(s.Log(), "short:7F3E81;");

  IKvSoftSynthDevice* extra = reinterpret_cast<IKvSoftSynthDevice*>(1);
  EXPECT_EQ(tone->GetOutputDevice(0, &extra), S_FALSE);  // a single-output instrument
  EXPECT_EQ(extra, nullptr);
  ASSERT_EQ(tone->Close(), S_OK);
  EXPECT_EQ(calls.messages, (std::vector<DWORD>{0, 1}));
}

// A block: the device sets its event buffer's start, asks the port for the
// block's MIDI and plays each event from its own frame; more frames than
// prepared give the prepared number.
struct BlockPort {
  int64_t startSeen = -1;
  int64_t spanSeen = 0;
  int64_t noteAt = 0;
  static HRESULT CALLBACK Callback(IKvMIDIOutPort*, DWORD message, DWORD_PTR context, void* a, int64_t b,
                                   DWORD_PTR) {
    auto* self = reinterpret_cast<BlockPort*>(context);
    if (message != KVSYNTH_MSG_FILL) return S_OK;
    auto* events = static_cast<IKvMIDIEventBuffer*>(a);
    events->GetStartTime(&self->startSeen);
    self->spanSeen = b;
    if (self->startSeen <= self->noteAt && self->noteAt < self->startSeen + b)
      return events->PackShortMessage(self->noteAt, 0x00404090, 0);  // key 64 from noteAt
    return S_OK;
  }
};

TEST(SoftSynthPlugin, RenderPlaysTheBlocksMidiFromItsFrames) {
  LoadedSynths s;
  ASSERT_EQ(s.Load(0x10 | 0x400), S_OK);
  PlatComPtr<IKvSoftSynthDevice> tone = s.Open(0);
  ASSERT_TRUE(tone);
  std::vector<float> block(512 * 2, -1.0f);
  const WAVEFORMATEX f = FloatStereo();
  EXPECT_EQ(tone->Render(block.data(), 0, 256, nullptr), KVSYNTH_RENDER_FAILED);  // not prepared
  EXPECT_EQ(tone->PrepareAudio(&f, 0), E_INVALIDARG);
  ASSERT_EQ(tone->PrepareAudio(&f, 256), S_OK);
  BlockPort port;
  port.noteAt = 1'000'000 + 20'000;  // frame 96 of the first block
  ASSERT_EQ(tone->Open(16, 0, &BlockPort::Callback, reinterpret_cast<DWORD_PTR>(&port), 1), S_OK);
  EXPECT_EQ(tone->Render(block.data(), 0, 256, nullptr), KVSYNTH_RENDER_SILENT);  // live: nothing asked
  EXPECT_EQ(port.startSeen, -1);
  ASSERT_EQ(tone->StartAt(1'000'000), S_OK);
  EXPECT_EQ(tone->Render(block.data(), 0, 512, nullptr), 256);
  EXPECT_EQ(port.startSeen, 1'000'000);
  EXPECT_EQ(port.spanSeen, 256 * 10'000'000LL / 48000);
  EXPECT_EQ(block[2 * 95], 0.0f);
  EXPECT_EQ(block[2 * 96], 0.5f);
  EXPECT_EQ(block[2 * 255 + 1], 0.5f);
  EXPECT_EQ(block[2 * 256], -1.0f);  // past the prepared block: untouched
  // The next block starts where this one ended and holds the note.
  EXPECT_EQ(tone->Render(block.data(), 256, 256, nullptr), 256);
  EXPECT_EQ(port.startSeen, 1'000'000 + port.spanSeen);
  EXPECT_EQ(block[0], 0.5f);
  EXPECT_EQ(tone->StopAudio(), S_OK);
  EXPECT_EQ(tone->Render(block.data(), 512, 256, nullptr), KVSYNTH_RENDER_SILENT);
}

// A two-output instrument: its second output, and the port source that
// walks both and is one object for every query.
TEST(SoftSynthPlugin, MultiOutputInstrumentListsItsOutputs) {
  LoadedSynths s;
  ASSERT_EQ(s.Load(0x10 | 0x400), S_OK);
  PlatComPtr<IKvSoftSynthDevice> pair = s.Open(1);
  ASSERT_TRUE(pair);
  tKVSYNTHDEVICEINFO info{};
  info.mask = KVSYNTH_STR_NAME;
  ASSERT_EQ(pair->GetDeviceInfo(&info), S_OK);
  EXPECT_EQ(info.extraOutputs, 1u);
  KvDeviceInfo_FreeStrings(&info);

  PlatComPtr<IKvSoftSynthDevice> second;
  ASSERT_EQ(pair->GetOutputDevice(0, second.put()), S_OK);
  tKVSYNTHDEVICEINFO secondInfo{};
  secondInfo.mask = KVSYNTH_STR_NAME;
  ASSERT_EQ(second->GetDeviceInfo(&secondInfo), S_OK);
  EXPECT_EQ(std::u16string(secondInfo.texts[1]), u"Fixture Pair 2");
  EXPECT_EQ(secondInfo.isExtraOutput, 1u);
  EXPECT_EQ(secondInfo.outputNumber, 0u);
  KvDeviceInfo_FreeStrings(&secondInfo);
  IKvSoftSynthDevice* none = nullptr;
  EXPECT_EQ(pair->GetOutputDevice(1, &none), S_FALSE);

  PlatComPtr<IKvSynthContainer> source, again;
  ASSERT_EQ(pair->QueryInterface(IID_IKvSynthContainer, source.putVoid()), S_OK);
  ASSERT_EQ(pair->QueryInterface(IID_IKvSynthContainer, again.putVoid()), S_OK);
  EXPECT_EQ(source.get(), again.get());
  DWORD kind = 0;
  EXPECT_EQ(source->GetKind(&kind), S_OK);
  EXPECT_EQ(kind, 3u);
  PlatComPtr<IEnumMIDIOut> walk;
  ASSERT_EQ(source->EnumPorts(walk.put()), S_OK);
  std::vector<IKvMIDIOutPort*> ports;
  IKvMIDIOutPort* port = nullptr;
  while (walk->Next(1, &port, nullptr) == S_OK) ports.push_back(port);
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0], static_cast<IKvMIDIOutPort*>(pair.get()));
  EXPECT_EQ(ports[1], static_cast<IKvMIDIOutPort*>(second.get()));
  for (IKvMIDIOutPort* p : ports) p->Release();
  PlatComPtr<IKvSynthContainer> tone;
  EXPECT_EQ(s.Open(0)->QueryInterface(IID_IKvSynthContainer, tone.putVoid()), E_NOINTERFACE);
}

// The event buffer over a music buffer.
class DlsEventBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Plat_CreateDirectMusic(IID_IDirectMusic8, music.putVoid()), S_OK);
    buffer = PlatComPtr<kvsynth::CKvDLSEventBuffer>::Adopt(new kvsynth::CKvDLSEventBuffer(music.get()));
    ASSERT_EQ(buffer->Allocate(kvsynth::kDlsEventBufferBytes), S_OK);
  }
  PlatComPtr<IDirectMusic8> music;
  PlatComPtr<kvsynth::CKvDLSEventBuffer> buffer;
};

TEST_F(DlsEventBuffer, SizesBelowOneKilobyteAreRefused) {
  auto small = PlatComPtr<kvsynth::CKvDLSEventBuffer>::Adopt(new kvsynth::CKvDLSEventBuffer(music.get()));
  EXPECT_EQ(small->Allocate(1023), E_INVALIDARG);
  EXPECT_EQ(small->MusicBuffer(), nullptr);
  EXPECT_EQ(small->PackShortMessage(0, 0x00403C90, 0), E_UNEXPECTED);
  EXPECT_EQ(small->Allocate(1024), S_OK);
}

TEST_F(DlsEventBuffer, SpanAnswersAndAdvanceEmpties) {
  int64_t span = -1;
  EXPECT_EQ(buffer->GetLastEventOffset(&span), KVS_NOTHINGTOPLAY);
  EXPECT_EQ(span, 0);
  ASSERT_EQ(buffer->SetStartTime(5'000), S_OK);
  int64_t start = 0;
  EXPECT_EQ(buffer->GetStartTime(&start), S_OK);
  EXPECT_EQ(start, 5'000);
  ASSERT_EQ(buffer->PackShortMessage(5'000, 0x00403C90, 0), S_OK);
  EXPECT_EQ(buffer->GetLastEventOffset(&span), KVS_MORETOPLAY);  // events, all at the start
  ASSERT_EQ(buffer->PackShortMessage(7'000, 0x00003C80, 0), S_OK);
  EXPECT_EQ(buffer->GetLastEventOffset(&span), S_OK);
  EXPECT_EQ(span, 2'000);
  const BYTE sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  EXPECT_EQ(buffer->PackLongMessage(7'000, sizeof sysex, sysex, 0), S_OK);
  for (int64_t duration : {int64_t{0}, int64_t{20'000}}) {
    ASSERT_EQ(buffer->PackShortMessage(5'000, 0x00403C90, 0), S_OK);
    ASSERT_EQ(buffer->Advance(duration), S_OK);
    EXPECT_EQ(buffer->GetLastEventOffset(&span), KVS_NOTHINGTOPLAY) << duration;
  }
}

TEST_F(DlsEventBuffer, BankAndProgramMessagesMakeEachChannelsPatch) {
  struct Case {
    std::vector<DWORD> messages;
    DWORD channel;
    DWORD running;
    DWORD last;
    bool changed;
  } const cases[] = {
      {{0x0500B0, 0x0320B0, 0x000AC0}, 0, 0x0005030A, 0x0005030A, true},
      {{0x0500B3, 0x0320B3}, 3, 0x00050300, 0, false},  // banks alone are no program change
      {{0x0010C9}, 9, 0x00000010, 0x80000010, true},     // channel 10: a drum kit, in the record only
      {{0x0200B1, 0x0400B1}, 1, 0x00040000, 0, false},   // the newer MSB replaces the older
  };
  for (const Case& c : cases) {
    auto b = PlatComPtr<kvsynth::CKvDLSEventBuffer>::Adopt(new kvsynth::CKvDLSEventBuffer(music.get()));
    ASSERT_EQ(b->Allocate(kvsynth::kDlsEventBufferBytes), S_OK);
    for (DWORD m : c.messages) ASSERT_EQ(b->PackShortMessage(0, m, 0), S_OK);
    EXPECT_EQ(b->RunningPatch(c.channel), c.running) << c.channel;
    EXPECT_EQ(b->LastProgram(c.channel), c.last) << c.channel;
    EXPECT_EQ(b->TakeProgramChange(c.channel), c.changed) << c.channel;
    EXPECT_FALSE(b->TakeProgramChange(c.channel));  // read and cleared
  }
}

TEST_F(DlsEventBuffer, AFullBufferAnswersOneAndStillFollowsThePatch) {
  auto tiny = PlatComPtr<kvsynth::CKvDLSEventBuffer>::Adopt(new kvsynth::CKvDLSEventBuffer(music.get()));
  ASSERT_EQ(tiny->Allocate(kvsynth::kDlsEventBufferMinBytes), S_OK);
  HRESULT last = S_OK;
  for (int i = 0; i < 100 && last == S_OK; ++i) last = tiny->PackShortMessage(i, 0x00403C90, 0);
  EXPECT_EQ(last, S_FALSE);
  EXPECT_EQ(tiny->PackShortMessage(0, 0x0007C2, 0), S_FALSE);
  EXPECT_EQ(tiny->RunningPatch(2), 7u);
}

}  // namespace
