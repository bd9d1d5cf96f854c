// Following MIDI time code through the transport: the time code output's
// own bytes (captured on the virtual MIDI output) fed as a MIDI input port's
// event buffers; lock, out-of-order pieces, a wrong rate, the chase start
// and a drop-out, on the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/threads/mmtimer.h"
#include "platform/threads/thread.h"
#include "platform/sound/midi_devices.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/devices/midiinput.h"
#include "tarnk/devices/midioutput.h"
#include "tarnk/engine/mtcgenerator.h"
#include "tarnk/engine/midiinbuffer.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/mtcfollower.h"
#include "tarnk/engine/mtcout.h"
#include "tarnk/engine/mtcparser.h"
#include "tarnk/engine/transport.h"
#include "tests/tarn/tarnk/devices/devices_support.h"

namespace {

constexpr GUID kFollowPort = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr DWORD kFollowPlay = 0x20000000u;

class FollowMixer final : public PlatComObject<IKVMixer> {
 public:
  std::mutex lock;
  std::vector<std::string> calls;
  void Log(std::string s) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(std::move(s));
  }
  bool Saw(const std::string& s) {
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& c : calls)
      if (c.rfind(s, 0) == 0) return true;
    return false;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IKVMixer || iid == IID_IUnknown) {
      *out = static_cast<IKVMixer*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetFormats(WAVEFORMATEX* a, WAVEFORMATEX* b) override {
    if (a) *a = devices_test::PcmFormat(2, 44100, 16);
    if (b) *b = devices_test::PcmFormat(2, 44100, 16);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CuePorts(int64_t t, DWORD) override {
    Log("cue " + std::to_string(t));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StartPorts(int64_t t, DWORD) override {
    Log("start " + std::to_string(t));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StopPorts() override {
    Log("stop");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPosition(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPlaybackRate(double, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetLoop(int64_t, int64_t, DWORD, const _tag_looppoint*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE QueryState8000000() override { return S_FALSE; }
};

// The program: asks for play when the follower prepares, logs messages.
struct FollowClient {
  std::mutex lock;
  std::vector<DWORD> messages;
  static LONG CALLBACK Callback(IKVTransport*, DWORD message, DWORD* flags, DWORD_PTR context, void*, DWORD) {
    auto* self = reinterpret_cast<FollowClient*>(context);
    std::lock_guard<std::mutex> hold(self->lock);
    self->messages.push_back(message);
    if (message == KVTM_SYNCPREPARE && flags) *flags = kFollowPlay;
    return 0;
  }
  bool Saw(DWORD m) {
    std::lock_guard<std::mutex> hold(lock);
    for (DWORD x : messages)
      if (x == m) return true;
    return false;
  }
};

template <class F>
bool FollowSpin(F done) {
  for (int i = 0; i < 2000000; ++i) {
    if (done()) return true;
    SwitchToThread();
  }
  return done();
}

class MtcFollowThreads : public devices_test::DeviceTest {
 protected:
  void SetUp() override {
    PlatVirtualSoundConfig c;
    PlatVirtualMidi out;
    out.name = u"Time Code Out";
    out.loopTo = 0;
    c.midiOut.push_back(out);
    PlatVirtualMidi in;
    in.name = u"Time Code In";
    c.midiIn.push_back(in);
    Install(c);
    ASSERT_EQ(KvAudio_CreateTransport(reinterpret_cast<void**>(&t_)), S_OK);
    const KVTRANSPORTTIMING timing{0, {}};
    ASSERT_EQ(t_->Init(&timing, 20, 0, 0, &FollowClient::Callback, reinterpret_cast<DWORD_PTR>(&client_), nullptr),
              S_OK);
    mixer_.AddRef();
    ASSERT_EQ(t_->SetMixer(&mixer_), S_OK);
  }
  void TearDown() override {
    t_->Terminate();
    t_->Release();
    devices_test::DeviceTest::TearDown();
  }
  void Settings(DWORD kind, bool listen) {
    KVEXTSYNCSETTINGS s{};
    s.portId = kFollowPort;
    s.kind = kind;
    s.preRoll = {static_cast<LONG>(kind), 0, 0, 0, 12, 0};  // below a second: 1 s is used
    s.dropOutTime = 2000000;
    s.freeWheelTime = 10000000;
    s.listen = listen ? 0xFFFFFFFFu : 0;
    ASSERT_EQ(t_->SetExternalSyncSettings(&s, nullptr), S_OK);
  }
  // `ms` of time code from the output, as the input port's event records.
  std::vector<std::vector<BYTE>> Generate(DWORD kind, DWORD seconds, int64_t ms) {
    HKVSYNCOUT h = syncoutAllocHandle();
    EXPECT_EQ(syncoutOpen(h, 0), 0u);
    syncoutSetParam(h, KVSYNCOUT_KIND, kind);
    syncoutSetParam(h, KVSYNCOUT_PERIOD, 4);
    syncoutSetParam(h, KVSYNCOUT_SECONDS, seconds);
    const size_t before = sound_->MidiCaptured(0).size();
    syncoutStartSmpte(h, 0, 1);
    for (int64_t done = 0; done < ms; done += 100) {
      clock_.AdvanceMs(100);
      Plat_TimersDrain();
    }
    syncoutStopSmpte(h);
    syncoutFreeHandle(h);
    std::vector<std::vector<BYTE>> out;
    const auto all = sound_->MidiCaptured(0);
    for (size_t i = before; i < all.size(); ++i)
      if (all[i].bytes[0] == 0xF1) out.push_back(all[i].bytes);
    return out;
  }
  void Feed(const std::vector<std::vector<BYTE>>& messages, size_t from, size_t count) {
    kvengine::KvMidiInBuffer buffer;
    for (size_t i = from; i < from + count && i < messages.size(); ++i) {
      const auto& m = messages[i];
      buffer.PackUnstructured(clock_.Now100ns(), 0, static_cast<DWORD>(m.size()), m.data());
    }
    EXPECT_EQ(t_->FeedSyncInput(&kFollowPort, &buffer), S_OK);
  }
  DWORD Status() {
    DWORD s = 0;
    t_->GetStatus(&s);
    return s;
  }
  kvengine::MtcFollower* Follower() { return static_cast<kvengine::Transport*>(t_)->Follower(); }

  IKVTransport* t_ = nullptr;
  FollowMixer mixer_;
  FollowClient client_;
};

TEST(MtcQuarterFrameParser, TakesPiecesOnlyInOrder) {
  kvengine::MtcQuarterFrames p;
  // 01:02:03:04 at 25 fps, piece by piece.
  const BYTE pieces[8] = {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(p.Feed(0xF1 | pieces[i] << 8, 3), kvengine::MtcQuarterFrames::kPiece);
  EXPECT_EQ(p.Feed(0xF1 | pieces[7] << 8, 3), kvengine::MtcQuarterFrames::kSequence);
  EXPECT_EQ(p.ReceivedKind(), 3u);
  const _smpteval a = p.Assembled();
  EXPECT_EQ((std::vector<LONG>{a.hours, a.minutes, a.seconds, a.frames}), (std::vector<LONG>{1, 2, 3, 6}));
  // Piece 3 after piece 1 breaks the sequence until the next piece 0.
  EXPECT_EQ(p.Feed(0xF1 | pieces[0] << 8, 3), kvengine::MtcQuarterFrames::kPiece);
  EXPECT_EQ(p.Feed(0xF1 | pieces[1] << 8, 3), kvengine::MtcQuarterFrames::kPiece);
  EXPECT_EQ(p.Feed(0xF1 | pieces[3] << 8, 3), kvengine::MtcQuarterFrames::kIgnored);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(p.Feed(0xF1 | pieces[i] << 8, 3), kvengine::MtcQuarterFrames::kIgnored);
  // Other messages are not quarter frames; fields out of range are clamped.
  EXPECT_EQ(p.Feed(0x90 | 0x3C << 8, 3), kvengine::MtcQuarterFrames::kIgnored);
  const BYTE wild[8] = {0x0F, 0x11, 0x2F, 0x33, 0x4F, 0x53, 0x6F, 0x77};
  for (BYTE b : wild) p.Feed(0xF1 | b << 8, 5);
  EXPECT_EQ(p.ReceivedKind(), 5u);  // 30 fps bits with 29.97 non-drop expected
  EXPECT_LE(p.Assembled().hours, 23);
  EXPECT_LE(p.Assembled().frames, 29);
}

TEST_F(MtcFollowThreads, LocksOnTheOutputChasesAndStopsAfterADropOut) {
  const auto mtc = Generate(3, 10, 3000);  // 25 fps from 00:00:10:00
  ASSERT_GE(mtc.size(), 300u);
  Settings(3, true);
  EXPECT_EQ(t_->CanEnableExternalSync(1), S_OK);
  EXPECT_TRUE(Status() & 0x10000);  // listening
  // A SysEx event is skipped; a foreign port's events are not taken.
  kvengine::KvMidiInBuffer sysex;
  const BYTE full[10] = {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0, 10, 0, 0xF7};
  sysex.PackUnstructured(0, 0, 10, full);
  EXPECT_EQ(t_->FeedSyncInput(&kFollowPort, &sysex), S_OK);
  const GUID other{};
  EXPECT_EQ(t_->FeedSyncInput(&other, &sysex), S_FALSE);
  EXPECT_FALSE(Follower()->Locked());

  // Sequence by sequence, 80 ms of time code at a time.
  size_t at = 0;
  Feed(mtc, at, 8);
  at += 8;
  EXPECT_TRUE(Follower()->Locked());
  EXPECT_TRUE(Status() & 0x40000);
  // One step of cueing per sequence: prepare, cue, then the start.
  ASSERT_TRUE(FollowSpin([&] { return client_.Saw(KVTM_SYNCPREPARE); }));
  clock_.AdvanceMs(80);
  Feed(mtc, at, 8);
  at += 8;
  ASSERT_TRUE(FollowSpin([&] { return (Follower()->Flags() & kvengine::kMtcCued) != 0; }));
  // The start comes with the next sequence (a busy machine may need one more).
  for (int i = 0; i < 3 && !(Status() & KVTS_EXTERNALSTART); ++i) {
    clock_.AdvanceMs(80);
    Feed(mtc, at, 8);
    at += 8;
    FollowSpin([&] { return (Status() & KVTS_EXTERNALSTART) != 0; });
  }
  ASSERT_TRUE(Status() & KVTS_EXTERNALSTART);
  EXPECT_TRUE(mixer_.Saw("cue "));
  EXPECT_TRUE(mixer_.Saw("start "));
  EXPECT_TRUE(Status() & KVTS_RUNNING);
  // While chasing, the position is where the time code says: 10 s in.
  int64_t p = 0;
  t_->GetTransportPosition(&p, 0, 0);
  // The last sequence fed named 00:00:10:00 plus two frames a sequence.
  EXPECT_EQ(p, 100000000 + static_cast<int64_t>(at / 8) * 800000);

  // The signal stops: 0.2 s later the transport stops and listens again.
  clock_.AdvanceMs(150);
  for (int i = 0; i < 20000; ++i) SwitchToThread();
  EXPECT_FALSE(client_.Saw(KVTM_SYNCSTOPPED));  // within the drop-out time
  // The worker looks again once its wait (the drop-out time) has passed.
  for (int i = 0; i < 5 && !client_.Saw(KVTM_SYNCSTOPPED); ++i) {
    clock_.AdvanceMs(100);
    FollowSpin([&] { return client_.Saw(KVTM_SYNCSTOPPED); });
  }
  ASSERT_TRUE(client_.Saw(KVTM_SYNCSTOPPED));
  EXPECT_FALSE(Status() & KVTS_RUNNING);
  EXPECT_TRUE(mixer_.Saw("stop"));
  EXPECT_TRUE(FollowSpin([&] { return (Status() & 0x70000) == 0x10000; }));
  EXPECT_FALSE(Follower()->Locked());
}

// The program's MIDI event callback hands the port's buffers to the transport.
struct FollowProgram {
  IKVTransport* transport = nullptr;
  std::atomic<int> events{0};
  static LONG CALLBACK Callback(IKVMixer*, DWORD message, void* context, DWORD_PTR a4, DWORD_PTR, DWORD,
                                const GUID* device, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    auto* self = static_cast<FollowProgram*>(context);
    if (message != kvengine::kMidiMsgListenEvents && message != kvengine::kMidiMsgPlayEvents) return 0;
    const auto* buffer = reinterpret_cast<const kvengine::KvMidiInBuffer*>(a4);
    DWORD at = 0;
    kvengine::KvMidiInBuffer::Event e{};
    int n = 0;
    while (buffer->Read(at, e)) ++n;
    self->transport->FeedSyncInput(device, const_cast<kvengine::KvMidiInBuffer*>(buffer));
    self->events.fetch_add(n);
    return 0;
  }
};

TEST_F(MtcFollowThreads, LocksOnTheOutputThroughTheLoopbackAndAnInputPort) {
  auto* device = new kvdevices::CKvMMEMIDIIn(0);
  ASSERT_EQ(device->Init(), S_OK);
  DWORD identity[4];
  std::memcpy(identity, &kFollowPort, sizeof identity);
  device->SetInfo(identity);
  auto* port = new kvengine::CKvMIDIInputPort(nullptr, device, 0);
  FollowProgram program;
  program.transport = t_;
  port->SetClient(&FollowProgram::Callback, &program);
  ASSERT_EQ(port->SetActive(TRUE), S_OK);
  ASSERT_EQ(port->Open(), S_OK);
  ASSERT_EQ(port->Arm(), S_OK);
  ASSERT_EQ(port->AddLongBuffers(), S_OK);
  ASSERT_EQ(port->StartInput(), S_OK);
  ASSERT_EQ(port->Listen(), S_OK);
  Settings(3, true);

  HKVSYNCOUT h = syncoutAllocHandle();
  ASSERT_EQ(syncoutOpen(h, 0), 0u);
  syncoutSetParam(h, KVSYNCOUT_KIND, 3);
  syncoutSetParam(h, KVSYNCOUT_PERIOD, 4);
  syncoutSetParam(h, KVSYNCOUT_MINUTES, 1);
  syncoutStartSmpte(h, 0, 1);
  int sent = 0;
  // Late quarter frames on a loaded machine read as a drop-out: the follower
  // then locks again and waits for the next cue, so the output runs on (a
  // bounded number of steps) until the start has come.
  for (int step = 0; step < 120 && !(Status() & KVTS_EXTERNALSTART); ++step) {
    clock_.AdvanceMs(20);
    Plat_TimersDrain();
    Plat_MidiInDrain(device->Handle());
    sent += 2;  // quarter frames per 20 ms at 25 fps
    // The dispatcher hands the events on within 10 ms of its own wait. On a
    // loaded machine it may start that wait late, so the clock goes on in
    // small steps until the events are through (bounded, never a real sleep).
    for (int i = 0; i < 500 && program.events.load() < sent; ++i) {
      clock_.AdvanceMs(2);
      Plat_TimersDrain();
      for (int k = 0; k < 20000 && program.events.load() < sent; ++k) SwitchToThread();
    }
  }
  syncoutStopSmpte(h);
  EXPECT_TRUE(FollowSpin([&] { return (Status() & KVTS_EXTERNALSTART) != 0; }))
      << program.events.load() << " events, follower " << std::hex << Follower()->Flags() << " status " << Status();
  EXPECT_TRUE(Status() & 0x40000);
  EXPECT_TRUE(mixer_.Saw("start "));
  int64_t p = 0;
  EXPECT_EQ(t_->GetTransportPosition(&p, 0, 1), S_OK);
  EXPECT_GT(p, 60 * 10000000LL);  // a minute in, where the output started

  syncoutFreeHandle(h);
  port->StopListening();
  port->StopInput();
  port->Disarm();
  port->Close();
  port->Release();
  device->Release();
}

TEST_F(MtcFollowThreads, NeverLocksOnAnotherRate) {
  const auto mtc = Generate(3, 0, 1000);  // 25 fps while 30 is expected
  Settings(1, true);
  Feed(mtc, 0, mtc.size());
  EXPECT_FALSE(Follower()->Locked());
  EXPECT_TRUE(Status() & 0x20000);
  EXPECT_FALSE(Status() & 0x40000);
  int64_t p = -1;
  EXPECT_EQ(t_->GetTransportPosition(&p, 0, 1), S_OK);
  EXPECT_EQ(p, 0);
  EXPECT_FALSE(client_.Saw(KVTM_SYNCPREPARE));
}

TEST_F(MtcFollowThreads, SettingsRoundTripAndAShortPreRollBecomesASecond) {
  Settings(3, false);
  EXPECT_FALSE(Status() & 0x10000);
  KVEXTSYNCSETTINGS back{};
  GUID id{};
  ASSERT_EQ(t_->GetExternalSyncSettings(&back, &id), S_OK);
  EXPECT_EQ(id, kFollowPort);
  EXPECT_EQ(back.kind, 3u);
  EXPECT_EQ((std::vector<LONG>{back.preRoll.hours, back.preRoll.minutes, back.preRoll.seconds, back.preRoll.frames}),
            (std::vector<LONG>{0, 0, 1, 0}));
  EXPECT_EQ(back.listen, 0u);
  EXPECT_EQ(back.dropOutTime, 2000000);
  EXPECT_EQ(back.dropOutCode.frames, 5);  // 0.2 s at 25 fps
  EXPECT_EQ(t_->EnableExternalSync(1, 1), S_OK);
  EXPECT_TRUE(Status() & 0x10000);
  EXPECT_EQ(t_->EnableExternalSync(0, 1), S_OK);
  EXPECT_FALSE(Status() & 0x70000);
  EXPECT_EQ(t_->CanEnableExternalSync(2), E_NOTIMPL);
}

// The user's own start switches following off for the run; the stop
// switches it back on.
TEST_F(MtcFollowThreads, AUserStartPausesFollowingUntilTheStop) {
  Settings(3, true);
  ASSERT_TRUE(Status() & 0x10000);
  ASSERT_EQ(t_->StartPlayback(kFollowPlay, 0), S_OK);
  EXPECT_FALSE(Status() & 0x70000);
  EXPECT_FALSE(Follower()->Flags() & kvengine::kMtcEnabled);
  ASSERT_EQ(t_->StopPlayback(kFollowPlay), S_OK);
  EXPECT_TRUE(Status() & 0x10000);
  EXPECT_TRUE(Follower()->Flags() & kvengine::kMtcListening);
}

}  // namespace

namespace {

// The transport's generator: settings by metric 32, time code output that
// runs with the transport, relocates on seeks and stops on a rate change.
TEST_F(MtcFollowThreads, TheGeneratorRunsWithTheTransport) {
  EXPECT_EQ(t_->CanGenerateSync(1), KVS_NOTCONFIGURED);
  EXPECT_EQ(t_->GenerateSync(1, 1), KVS_NOTCONFIGURED);
  auto* out = new kvdevices::CKvMMEMIDIOut(0);
  ASSERT_EQ(out->Init(), S_OK);
  KVMTCOUTSETTINGS s{};
  s.port = out;
  s.kind = 3;
  s.freeRun = 1;
  s.fullFrameOnLocate = 1;
  s.offset = {3, 1, 0, 0, 0, 0};  // an hour
  ASSERT_EQ(t_->SetMetric(32, &s), S_OK);
  out->Release();
  EXPECT_EQ(t_->CanGenerateSync(1), S_OK);
  ASSERT_EQ(t_->GenerateSync(1, 1), S_OK);
  EXPECT_TRUE(Status() & 0x100000);
  auto count = [&](BYTE status) {
    int n = 0;
    for (const auto& e : sound_->MidiCaptured(0)) n += e.bytes[0] == status;
    return n;
  };
  EXPECT_EQ(count(0xF0), 1);  // the full frame at open
  ASSERT_EQ(t_->StartPlayback(kFollowPlay, 20000000), S_OK);
  EXPECT_TRUE(Status() & 0x200000);
  for (int i = 0; i < 10; ++i) {
    clock_.AdvanceMs(100);
    Plat_TimersDrain();
  }
  EXPECT_EQ(count(0xF1), 100);
  MMTIME time{};
  time.wType = TIME_SMPTE;
  ASSERT_EQ(t_->GetTime(&time, 2), S_OK);
  EXPECT_EQ(time.u.smpte.hour, 1);
  // Twelve whole cycles from 01:00:02:00 (the half cycle has not ended).
  EXPECT_EQ(time.u.smpte.sec, 2);
  EXPECT_EQ(time.u.smpte.frame, 24);
  DWORD format = 0;
  int mtcRate = 0;
  int64_t offset = 0;
  EXPECT_EQ(t_->GetSMPTE_MTC(2, &format, &mtcRate, &offset), S_OK);
  EXPECT_EQ(format, 3u);
  EXPECT_EQ(offset, 36000000000LL);
  // A rate change stops the output.
  t_->SetRate(0.5, 0);
  EXPECT_FALSE(Status() & 0x200000);
  const int sent = count(0xF1);
  clock_.AdvanceMs(500);
  Plat_TimersDrain();
  EXPECT_EQ(count(0xF1), sent);
  t_->StopPlayback(kFollowPlay);
  ASSERT_EQ(t_->GenerateSync(0, 1), S_OK);
  EXPECT_FALSE(Status() & 0x300000);
  EXPECT_EQ(Plat_TimerPeriodRequests(), 0u);
}

}  // namespace
