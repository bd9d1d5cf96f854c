// The built-in MIDI driver over the virtual device set: its two flavours
// and their walks, an input packing short messages into queued buffers and
// passing them to thru, a stream buffer's tick arithmetic and order, and an
// output's refill thread, delayed note-offs and immediate buffers, moved by
// the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <algorithm>
#include <thread>

#include "support/step_clock.h"
#include "platform/modules/module.h"
#include "platform/threads/thread.h"
#include "tarnk/devices/mididriver.h"
#include "tarnk/devices/midiinput.h"
#include "tarnk/devices/midioutput.h"
#include "tarnk/devices/midistreambuffer.h"
#include "tests/tarn/tarnk/devices/devices_support.h"

namespace {

// Spins (yielding) until `done` holds; the cap only ends a broken run.
template <class F>
bool MidiSpinUntil(F done) {
  for (int i = 0; i < 2000000; ++i) {
    if (done()) return true;
    SwitchToThread();
  }
  return done();
}

// Gives the device threads a moment when nothing should happen.
void MidiSettle() {
  for (int i = 0; i < 20000; ++i) SwitchToThread();
}

PlatVirtualSoundConfig LoopbackSet() {
  PlatVirtualSoundConfig c;
  PlatVirtualMidi out;
  out.name = u"Loop Out";
  out.loopTo = 0;
  PlatVirtualMidi in;
  in.name = u"Loop In";
  c.midiOut.push_back(out);
  c.midiIn.push_back(in);
  return c;
}

struct MidiInClient {
  std::atomic<int> shortMessages{0};
  std::atomic<int> done{0};
  std::atomic<DWORD> doneIndex{0xFFFFFFFF};
  std::atomic<DWORD> doneRecords{0};
  LONG openAnswer = 0;
  static LONG CALLBACK Callback(IKvMIDIInput*, DWORD message, DWORD_PTR context, DWORD_PTR, DWORD_PTR, DWORD_PTR c,
                                void*, DWORD_PTR e) {
    auto* self = reinterpret_cast<MidiInClient*>(context);
    if (message == KVMIDI_NOTICE_OPEN) return self->openAnswer;
    if (message == MIM_DATA || message == MIM_MOREDATA) self->shortMessages.fetch_add(1);
    if (message == KVMIDI_NOTICE_BUFFERDONE) {
      self->doneIndex = static_cast<DWORD>(c);
      self->doneRecords = static_cast<DWORD>(e);
      self->done.fetch_add(1);
    }
    return 0;
  }
};

struct MidiOutClient {
  std::atomic<int> fills{0};
  static HRESULT CALLBACK NothingToPlay(IKvMIDIOutPort*, DWORD message, DWORD_PTR context, void*,
                                     int64_t, DWORD_PTR) {
    if (message != KVMIDI_NOTICE_FILL) return 0;
    reinterpret_cast<MidiOutClient*>(context)->fills.fetch_add(1);
    return KVS_NOTHINGTOPLAY;
  }
};

class MidiDevices : public devices_test::DeviceTest {
 protected:
  void SetUp() override { Install(LoopbackSet()); }
  template <class T>
  T* First(IKvSoftSynthDriver* driver) {
    T* item = nullptr;
    if constexpr (std::is_same_v<T, IKvMIDIInput>) {
      PlatComPtr<IEnumMIDIIn> e;
      driver->EnumMIDIIn(e.put());
      e->Next(1, &item, nullptr);
    } else {
      PlatComPtr<IEnumMIDIOut> e;
      driver->EnumMIDIOut(e.put());
      e->Next(1, &item, nullptr);
    }
    return item;
  }
  void Feed(std::initializer_list<BYTE> bytes) {
    const std::vector<BYTE> b(bytes);
    sound_->FeedMidi(0, b.data(), b.size());
  }
};

TEST_F(MidiDevices, DriverFlavoursListTheirDevicesAndWalkToTheEnds) {
  PlatComPtr<IKvSoftSynthDriver> mme;
  ASSERT_EQ(kvdevices::KvDevices_CreateMMEMIDIDriver(false, IID_IKvSoftSynthDriver, mme.putVoid()), S_OK);
  EXPECT_EQ(mme->GetDriverType(), KVMIDIDRV_MME);
  WCHAR name[64] = {};
  mme->GetName(name, 64);
  EXPECT_EQ(std::u16string(name), u"MME MIDI Driver Class");
  PlatComPtr<IEnumMIDIIn> ins;
  ASSERT_EQ(mme->EnumMIDIIn(ins.put()), S_OK);
  IKvMIDIInput* in = nullptr;
  ASSERT_EQ(ins->Next(1, &in, nullptr), S_OK);
  in->GetName(name, 64);
  EXPECT_EQ(std::u16string(name), u"Loop In");
  DWORD real = 9;
  in->IsRealDevice(&real);
  EXPECT_EQ(real, 1u);
  in->Release();
  EXPECT_EQ(ins->Next(1, &in, nullptr), S_FALSE);  // at the end
  ins->Reset();
  EXPECT_EQ(ins->Skip(1), S_FALSE);  // skipping onto the end
  ins->Reset();
  EXPECT_EQ(ins->Skip(0), S_OK);

  PlatComPtr<IKvSoftSynthDriver> mapper;
  ASSERT_EQ(kvdevices::KvDevices_CreateMMEMIDIDriver(true, IID_IKvSoftSynthDriver, mapper.putVoid()), S_OK);
  EXPECT_EQ(mapper->GetDriverType(), KVMIDIDRV_MAPPER);
  PlatComPtr<IKvMIDIOutPort> out = PlatComPtr<IKvMIDIOutPort>::Adopt(First<IKvMIDIOutPort>(mapper.get()));
  ASSERT_TRUE(out);
  out->GetKind(&real);
  EXPECT_EQ(real, 0u);
  EXPECT_EQ(static_cast<UINT>(out->GetDeviceId()), MIDI_MAPPER);

  // Without MIDI devices neither flavour is kept.
  Install({});
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(kvdevices::KvDevices_CreateMMEMIDIDriver(false, IID_IKvSoftSynthDriver, &none), S_FALSE);
  EXPECT_EQ(none, nullptr);
}

TEST_F(MidiDevices, InputPacksShortMessagesAndRefusesBuffersNotItsOwn) {
  auto* in = new kvdevices::CKvMMEMIDIIn(0);
  ASSERT_EQ(in->Init(), S_OK);
  MidiInClient client;
  BYTE* buffers[8] = {};
  DWORD size = 160, count = 1;
  const auto ctx = reinterpret_cast<DWORD_PTR>(&client);
  EXPECT_EQ(in->Open(buffers, &size, &count, &MidiInClient::Callback, ctx), E_INVALIDARG);
  count = 8;
  ASSERT_EQ(in->Open(buffers, &size, &count, &MidiInClient::Callback, ctx), S_OK);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(in->Open(buffers, &size, &count, &MidiInClient::Callback, ctx), KVERR_DEVICEINUSE);
  BYTE foreign[160] = {};
  EXPECT_EQ(in->QueueBuffer(foreign, 160), E_INVALIDARG);
  EXPECT_EQ(in->AddBuffer(foreign, 160), E_INVALIDARG);
  // A buffer the driver holds for system-exclusive bytes cannot pack too.
  ASSERT_EQ(in->AddBuffer(buffers[1], 160), S_OK);
  EXPECT_EQ(in->QueueBuffer(buffers[1], 160), E_ACCESSDENIED);

  ASSERT_EQ(in->QueueBuffer(buffers[0], 160), S_OK);
  ASSERT_EQ(in->Start(), S_OK);
  for (BYTE n = 0; n < 10; ++n) Feed({0x90, static_cast<BYTE>(60 + n), 100});
  ASSERT_TRUE(MidiSpinUntil([&] { return client.done.load() == 1; }));
  EXPECT_EQ(client.shortMessages.load(), 10);
  EXPECT_EQ(client.doneIndex.load(), 0u);
  ASSERT_EQ(client.doneRecords.load(), 10u);  // 160 bytes hold ten records
  KvMidiInRecord records[10];
  std::memcpy(records, buffers[0], sizeof records);
  for (DWORD i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].message, 0x00640090u | ((60u + i) << 8));
    EXPECT_EQ(records[i].bufferIndex, 0u);
  }
  ASSERT_EQ(in->Reset(), S_OK);
  BYTE* returned[8] = {};
  ASSERT_EQ(in->Close(returned), S_OK);
  EXPECT_EQ(in->Close(returned), KVERR_NOTENABLED);
  in->Release();
}

TEST_F(MidiDevices, StreamBufferKeepsTickOrderAndKnowsWhenItIsFull) {
  kvdevices::CKvMIDIStreamBuffer* b = kvdevices::CKvMIDIStreamBuffer::Create(nullptr, 32768);
  ASSERT_NE(b, nullptr);
  b->SetTiming(240, 500000);
  EXPECT_DOUBLE_EQ(b->TickLength(), 20833.333333333336);
  b->SetBaseTime(0);
  struct Added {
    int64_t time;
    DWORD event;
  } const added[] = {{300000, 0x00403C90}, {100000, 0x00403E90}, {-5, 0x00404090}, {100000, 0x00404190}};
  for (const Added& a : added) ASSERT_EQ(b->AddShortEvent(a.time, a.event, 0), S_OK);
  EXPECT_EQ(b->AddShortEvent(0, 0x00004040, 0), S_OK);  // no status byte: dropped
  ASSERT_EQ(b->EventCount(), 4u);
  // Absolute ticks in order: the early event at the base (0), the two at
  // 10 ms on tick 4 in the order they came, 30 ms on tick 14.
  const DWORD expected[][2] = {{0, 0x00404090}, {4, 0x00403E90}, {4, 0x00404190}, {14, 0x00403C90}};
  for (size_t i = 0; i < 4; ++i) {
    DWORD rec[3];
    std::memcpy(rec, b->Data() + i * 12, 12);
    EXPECT_EQ(rec[0], expected[i][0]) << i;
    EXPECT_EQ(rec[2], expected[i][1]) << i;
  }
  EXPECT_EQ(b->AddLongEvent(0, 0, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(b->AddLongEvent(0, 3, nullptr, 0), E_POINTER);
  b->Reset(0, 0);
  for (int i = 0; i < 2730; ++i) ASSERT_EQ(b->AddShortEvent(i * 1000, 0x00403C90, 0), S_OK) << i;
  EXPECT_EQ(b->AddShortEvent(0, 0x00403C90, 0), S_FALSE);  // 2,730 events fill 32,768 bytes
  b->Release();
}

// A buffer that follows another counts its first delta from the last event
// the stream was given, whatever end time the first buffer declared; the
// deltas inside a buffer follow each other.
TEST_F(MidiDevices, AChainedBufferCountsFromTheLastEventSent) {
  kvdevices::CKvMIDIStreamBuffer* first = kvdevices::CKvMIDIStreamBuffer::Create(nullptr, 1024);
  kvdevices::CKvMIDIStreamBuffer* next = kvdevices::CKvMIDIStreamBuffer::Create(nullptr, 1024);
  ASSERT_TRUE(first && next);
  auto delta = [](kvdevices::CKvMIDIStreamBuffer* b, size_t i) {
    DWORD d = 0;
    std::memcpy(&d, b->Data() + i * 12, 4);
    return d;
  };
  first->SetBaseTime(0);
  ASSERT_EQ(first->AddShortEvent(100000, 0x00403C90, 0), S_OK);  // tick 4
  first->SetEndTime(400000);                                     // tick 19, no event there
  ASSERT_EQ(first->Send(-1), S_OK);
  EXPECT_EQ(delta(first, 0), 4u);
  first->Reset(0, 0);
  next->SetPrevious(first);
  next->SetBaseTime(400000);
  ASSERT_EQ(next->AddShortEvent(520000, 0x00003C80, 0), S_OK);  // tick 24
  ASSERT_EQ(next->AddShortEvent(600000, 0x00403E90, 0), S_OK);  // tick 28
  ASSERT_EQ(next->Send(-1), S_OK);
  EXPECT_EQ(delta(next, 0), 20u);  // 24 - 4, not 24 - 19
  EXPECT_EQ(delta(next, 1), 4u);
  next->Release();
  first->Release();
}

TEST_F(MidiDevices, OutputRunsOnNoOpEventsAndSendsDelayedNoteOffs) {
  PlatComPtr<IKvSoftSynthDriver> mme;
  ASSERT_EQ(kvdevices::KvDevices_CreateMMEMIDIDriver(false, IID_IKvSoftSynthDriver, mme.putVoid()), S_OK);
  PlatComPtr<IKvMIDIOutPort> out = PlatComPtr<IKvMIDIOutPort>::Adopt(First<IKvMIDIOutPort>(mme.get()));
  MidiOutClient client;
  const auto ctx = reinterpret_cast<DWORD_PTR>(&client);
  EXPECT_EQ(out->Open(4, 4000000, nullptr, ctx, 0), E_INVALIDARG);
  ASSERT_EQ(out->Open(4, 4000000, &MidiOutClient::NothingToPlay, ctx, 0), S_OK);
  EXPECT_EQ(out->Open(4, 4000000, &MidiOutClient::NothingToPlay, ctx, 0), KVERR_DEVICEINUSE);
  ASSERT_EQ(out->Start(0), S_OK);
  // Every buffer carries only its no-op, yet the stream moves on.
  for (int step = 0; step < 40 && client.fills.load() < 12; ++step) {
    clock_.AdvanceMs(50);
    MidiSpinUntil([&] { return client.fills.load() >= 4 + step / 2; });
  }
  EXPECT_GE(client.fills.load(), 12);
  auto* device = static_cast<kvdevices::CKvMMEMIDIOut*>(out.get());
  EXPECT_FALSE(device->Flags() & kvdevices::kMidiOutRefillFailed);
  ASSERT_EQ(out->Stop(), S_OK);

  // A note of 0.5 s: the note-off follows 500 ms of manual time later.
  const size_t before = sound_->MidiCaptured(0).size();
  const int64_t at = Plat_Clock()->Now100ns();
  ASSERT_EQ(out->PlayNote(0x007F3C91, 5000000), S_OK);
  ASSERT_TRUE(MidiSpinUntil([&] { return sound_->MidiCaptured(0).size() == before + 1; }));
  clock_.AdvanceMs(499);
  MidiSettle();
  EXPECT_EQ(sound_->MidiCaptured(0).size(), before + 1);
  clock_.AdvanceMs(2);
  ASSERT_TRUE(MidiSpinUntil([&] { return sound_->MidiCaptured(0).size() == before + 2; }));
  const PlatVirtualMidiEvent off = sound_->MidiCaptured(0).back();
  EXPECT_EQ(off.bytes, (std::vector<BYTE>{0x81, 0x3C, 0x00}));
  EXPECT_GE(off.time100ns - at, 5000000);
  EXPECT_EQ(device->PendingNoteOffs(), 0u);
  ASSERT_EQ(out->Close(), S_OK);
}

// MIDI thru: an output whose sink is an input plays what the input
// receives; muting thru (option C) takes it off the input's listeners and
// unmuting puts it back.
TEST_F(MidiDevices, ThruEchoesTheInputUntilMuted) {
  PlatVirtualSoundConfig c;
  PlatVirtualMidi out, in;
  out.name = u"Thru Out";
  in.name = u"Thru In";
  c.midiOut.push_back(out);
  c.midiIn.push_back(in);
  Install(c);
  PlatComPtr<IKvSoftSynthDriver> mme;
  ASSERT_EQ(kvdevices::KvDevices_CreateMMEMIDIDriver(false, IID_IKvSoftSynthDriver, mme.putVoid()), S_OK);
  PlatComPtr<IKvMIDIOutPort> output = PlatComPtr<IKvMIDIOutPort>::Adopt(First<IKvMIDIOutPort>(mme.get()));
  PlatComPtr<IKvMIDIInput> input = PlatComPtr<IKvMIDIInput>::Adopt(First<IKvMIDIInput>(mme.get()));
  ASSERT_TRUE(output && input);
  MidiOutClient outClient;
  ASSERT_EQ(output->Open(4, 4000000, &MidiOutClient::NothingToPlay, reinterpret_cast<DWORD_PTR>(&outClient), 0), S_OK);
  MidiInClient inClient;
  BYTE* buffers[8] = {};
  DWORD size = 160, count = 8;
  ASSERT_EQ(input->Open(buffers, &size, &count, &MidiInClient::Callback, reinterpret_cast<DWORD_PTR>(&inClient)), S_OK);
  ASSERT_EQ(input->QueueBuffer(buffers[0], 160), S_OK);
  ASSERT_EQ(input->Start(), S_OK);
  ASSERT_EQ(output->SetSink(input.get()), S_OK);
  EXPECT_EQ(output->GetOptionC(), S_FALSE);
  auto echoed = [&] { return sound_->MidiCaptured(0).size(); };
  Feed({0x90, 60, 100});
  ASSERT_TRUE(MidiSpinUntil([&] { return echoed() == 1; }));
  EXPECT_EQ(sound_->MidiCaptured(0).back().bytes, (std::vector<BYTE>{0x90, 60, 100}));
  ASSERT_EQ(output->SetOptionC(TRUE), S_OK);
  EXPECT_EQ(output->GetOptionC(), S_OK);
  Feed({0x90, 62, 100});
  ASSERT_TRUE(MidiSpinUntil([&] { return inClient.shortMessages.load() == 2; }));
  MidiSettle();
  EXPECT_EQ(echoed(), 1u);
  ASSERT_EQ(output->SetOptionC(FALSE), S_OK);
  Feed({0x80, 62, 0});
  ASSERT_TRUE(MidiSpinUntil([&] { return echoed() == 2; }));
  ASSERT_EQ(output->SetSink(nullptr), S_OK);
  ASSERT_EQ(input->Reset(), S_OK);
  BYTE* returned[8] = {};
  ASSERT_EQ(input->Close(returned), S_OK);
  ASSERT_EQ(output->Close(), S_OK);
}

// An output that loops back into the input it echoes: each message played
// goes out once and comes back once, and its return is not echoed again
// (before, one note circled between the two for ever). The input still
// hands the returned copy to its client.
TEST_F(MidiDevices, ThruIntoALoopBackSendsEachMessageOnce) {
  PlatComPtr<IKvSoftSynthDriver> mme;
  ASSERT_EQ(kvdevices::KvDevices_CreateMMEMIDIDriver(false, IID_IKvSoftSynthDriver, mme.putVoid()), S_OK);
  PlatComPtr<IKvMIDIOutPort> output = PlatComPtr<IKvMIDIOutPort>::Adopt(First<IKvMIDIOutPort>(mme.get()));
  PlatComPtr<IKvMIDIInput> input = PlatComPtr<IKvMIDIInput>::Adopt(First<IKvMIDIInput>(mme.get()));
  ASSERT_TRUE(output && input);
  MidiOutClient outClient;
  ASSERT_EQ(output->Open(4, 4000000, &MidiOutClient::NothingToPlay, reinterpret_cast<DWORD_PTR>(&outClient), 0), S_OK);
  MidiInClient inClient;
  BYTE* buffers[8] = {};
  DWORD size = 160, count = 8;
  ASSERT_EQ(input->Open(buffers, &size, &count, &MidiInClient::Callback, reinterpret_cast<DWORD_PTR>(&inClient)), S_OK);
  ASSERT_EQ(input->QueueBuffer(buffers[0], 160), S_OK);
  ASSERT_EQ(input->Start(), S_OK);
  ASSERT_EQ(output->SetSink(input.get()), S_OK);
  auto sent = [&] { return sound_->MidiCaptured(0).size(); };
  // The same note twice: the first return leaves the second free to go.
  for (int round = 1; round <= 2; ++round) {
    Feed({0x90, 60, 100});
    ASSERT_TRUE(MidiSpinUntil([&] { return inClient.shortMessages.load() == 2 * round; })) << round;
    MidiSettle();
    EXPECT_EQ(sent(), static_cast<size_t>(round)) << round;
    EXPECT_EQ(inClient.shortMessages.load(), 2 * round) << round;
  }
  EXPECT_EQ(sound_->MidiCaptured(0).back().bytes, (std::vector<BYTE>{0x90, 60, 100}));
  ASSERT_EQ(output->SetSink(nullptr), S_OK);
  ASSERT_EQ(input->Reset(), S_OK);
  BYTE* returned[8] = {};
  ASSERT_EQ(input->Close(returned), S_OK);
  ASSERT_EQ(output->Close(), S_OK);
}

TEST_F(MidiDevices, SendLongGivesUpWhenNoImmediateBufferComesFree) {
  PlatComPtr<IKvSoftSynthDriver> mme;
  ASSERT_EQ(kvdevices::KvDevices_CreateMMEMIDIDriver(false, IID_IKvSoftSynthDriver, mme.putVoid()), S_OK);
  PlatComPtr<IKvMIDIOutPort> out = PlatComPtr<IKvMIDIOutPort>::Adopt(First<IKvMIDIOutPort>(mme.get()));
  MidiOutClient client;
  ASSERT_EQ(out->Open(2, 1000000, &MidiOutClient::NothingToPlay, reinterpret_cast<DWORD_PTR>(&client), 1), S_OK);
  const BYTE sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  EXPECT_EQ(out->SendLongMessage(nullptr, 6), E_POINTER);
  // The stream stays paused: the ten immediate buffers stay queued.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(out->SendLongMessage(sysex, sizeof sysex), S_OK) << i;
  std::atomic<HRESULT> result{S_OK};
  std::atomic<bool> finished{false};
  std::thread sender([&] {
    result = out->SendLongMessage(sysex, sizeof sysex);
    finished = true;
  });
  MidiSettle();
  EXPECT_FALSE(finished.load());  // it waits while the ten are busy
  // The clock keeps moving until the sender gives up: its wait may begin
  // only after a first step, on a loaded machine.
  EXPECT_TRUE(tarn_test::StepClockUntil(clock_, 1, kvdevices::kMidiOutSendLongTimeoutMs + 100,
                                        [&] { return finished.load(); }));
  sender.join();
  EXPECT_EQ(result.load(), E_FAIL);
  ASSERT_EQ(out->Close(), S_OK);
}

}  // namespace

namespace {

// The manager's scan of the fixture plug-ins under each flag set: which
// drivers it keeps, by name, in folder order; what it drops is unloaded.
class MidiManager : public devices_test::DeviceTest {
 protected:
  void SetUp() override {
    Install({});  // no system MIDI devices: only plug-ins
    folder_ = Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/mididrivers");
    KvDevices_SetMIDIDriverFolderForTests(folder_.c_str());
  }
  void TearDown() override {
    KvDevices_SetMIDIDriverFolderForTests(nullptr);
    DeviceTest::TearDown();
  }
  std::vector<std::u16string> Kept(DWORD flags, HRESULT* init = nullptr) {
    PlatComPtr<IKvMIDIDriverManager> m;
    EXPECT_EQ(KvDevices_CreateMIDIDriverManager(IID_IKvMIDIDriverManager, m.putVoid()), S_OK);
    const HRESULT hr = m->Init(flags, nullptr);
    if (init) *init = hr;
    PlatComPtr<IKvEnumMIDIDrivers> e;
    EXPECT_EQ(m->EnumDrivers(e.put()), S_OK);
    std::vector<std::u16string> names;
    IKvSoftSynthDriver* d = nullptr;
    while (e->Next(1, &d, nullptr) == S_OK) {
      WCHAR name[64] = {};
      d->GetName(name, 64);
      names.push_back(name);
      d->Release();
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  bool Loaded(const char* file) {
    const std::u16string path = folder_ + u"\\" + std::u16string(file, file + std::strlen(file));
    return GetModuleHandleW(path.c_str()) != nullptr;
  }
  std::u16string folder_;
};

TEST_F(MidiManager, FlagsAndSubKindsChooseThePlugins) {
  using Names = std::vector<std::u16string>;
  struct Case {
    DWORD flags;
    Names kept;
  } const cases[] = {
      // sub-kind 0 kept, 1 dropped; the maker answering 1 counts as success
      {0x10 | 0x100, {u"Fixture 3.0", u"Fixture 3.0"}},
      {0x10 | 0x1000, {u"Fixture 3.5"}},
      {0x10 | 0x800, {u"Fixture 3.5"}},
      {0x10 | 0x400 | 0x8, {u"Fixture 2.0", u"Fixture 3.1"}},
      {0x100 | 0x400 | 0x1000, {}},  // no soft synths without 0x10
      {0x10 | 0xFF00, {u"Fixture 3.0", u"Fixture 3.0", u"Fixture 3.1", u"Fixture 3.5"}},  // never sub-kind 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    HRESULT init = E_FAIL;
    EXPECT_EQ(Kept(c.flags, &init), c.kept);
    EXPECT_EQ(init, c.kept.empty() ? S_FALSE : S_OK);
  }
}

TEST_F(MidiManager, DroppedPluginsAreUnloadedAndKeptOnesStayWhileTheManagerLives) {
  PlatComPtr<IKvMIDIDriverManager> m;
  ASSERT_EQ(KvDevices_CreateMIDIDriverManager(IID_IKvMIDIDriverManager, m.putVoid()), S_OK);
  ASSERT_EQ(m->Init(0x10 | 0x100, nullptr), S_OK);
  EXPECT_TRUE(Loaded("mididriver_synth0.dll"));
  EXPECT_FALSE(Loaded("mididriver_synth1.dll"));
  EXPECT_FALSE(Loaded("mididriver_fails.dll"));
  EXPECT_FALSE(Loaded("mididriver_kindtwo.dll"));
  PlatComPtr<IKvEnumMIDIDriverModels> kinds;
  ASSERT_EQ(m->EnumMIDIDriverModels(kinds.put()), S_OK);
  EMIDIDRVMODEL k[4] = {};
  ULONG n = 0;
  EXPECT_EQ(kinds->Next(4, k, &n), S_FALSE);  // only two
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(k[0], KVMIDIDRV_SOFTSYNTH);
  kinds->Reset();
  EXPECT_EQ(kinds->Skip(0), S_FALSE);
  EXPECT_EQ(kinds->Skip(2), S_OK);
  EXPECT_EQ(kinds->Skip(1), S_FALSE);
  IKvMIDIInput* none = nullptr;
  EXPECT_EQ(m->FindMIDIInput(u"Loop In", &none), S_FALSE);
  void* other = nullptr;
  EXPECT_EQ(KvDevices_CreateMIDIDriverManager(IID_IKvMIDIInput, &other), E_NOINTERFACE);
  // A walk that outlives the program's reference keeps the plug-ins' code.
  m = nullptr;
  EXPECT_TRUE(Loaded("mididriver_synth0.dll"));
  kinds = nullptr;
  EXPECT_FALSE(Loaded("mididriver_synth0.dll"));
}

}  // namespace

namespace {

// The built-in driver's flavour bits: 0x1 the mapper (one output, no input:
// the system has no input mapper), 0x2 the MME devices with every input.
class MidiManagerFlavours : public devices_test::DeviceTest {
 protected:
  void SetUp() override {
    PlatVirtualSoundConfig c;
    PlatVirtualMidi out, in;
    out.name = u"Synth";
    in.name = u"Keys";
    c.midiOut.push_back(out);
    c.midiIn.push_back(in);
    Install(c);
    KvDevices_SetMIDIDriverFolderForTests(Plat_LinuxToWinPath(empty_.path()).c_str());
  }
  void TearDown() override {
    KvDevices_SetMIDIDriverFolderForTests(nullptr);
    DeviceTest::TearDown();
  }
  tarn_test::TempDir empty_;
};

TEST_F(MidiManagerFlavours, TheMapperBitGivesTheMapperAndTheMmeBitTheInputs) {
  struct Case {
    DWORD flags;
    const char16_t* driver;
    EMIDIDRVMODEL kind;
    bool input;
  } const cases[] = {
      {0x1, u"Windows MIDI Mapper Class", KVMIDIDRV_MAPPER, false},
      {0x2, u"MME MIDI Driver Class", KVMIDIDRV_MME, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    PlatComPtr<IKvMIDIDriverManager> m;
    ASSERT_EQ(KvDevices_CreateMIDIDriverManager(IID_IKvMIDIDriverManager, m.putVoid()), S_OK);
    ASSERT_EQ(m->Init(c.flags, nullptr), S_OK);
    PlatComPtr<IKvEnumMIDIDrivers> drivers;
    ASSERT_EQ(m->EnumDrivers(drivers.put()), S_OK);
    PlatComPtr<IKvSoftSynthDriver> d;
    ASSERT_EQ(drivers->Next(1, d.put(), nullptr), S_OK);
    WCHAR name[64] = {};
    d->GetName(name, 64);
    EXPECT_EQ(std::u16string(name), c.driver);
    EXPECT_EQ(d->GetDriverType(), c.kind);
    PlatComPtr<IKvSoftSynthDriver> more;
    EXPECT_EQ(drivers->Next(1, more.put(), nullptr), S_FALSE);  // the one flavour asked for
    PlatComPtr<IKvMIDIInput> keys;
    EXPECT_EQ(m->FindMIDIInput(u"Keys", keys.put()), c.input ? S_OK : S_FALSE);
  }
}

}  // namespace
