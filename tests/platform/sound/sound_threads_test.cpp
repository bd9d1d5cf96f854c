// Wave and MIDI devices used from several threads at once (run again under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/sound/midi_devices.h"
#include "sound_support.h"

namespace {

using namespace sound_test;


// Leaves the real clock in force, unlike SoundTest, so buffers run out on their own while the
// threads work. TearDown drops the virtual backend again.
class SoundThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatVirtualSoundConfig config;
    for (int i = 0; i < 4; ++i) {
      PlatVirtualWave w;
      w.name = u"Out";
      config.waveOut.push_back(w);
    }
    // Added fifth, so its device id is 4, the one ThreadsShareOneDevice opens; ids 0 to 3 go to
    // one thread each in the test before it.
    PlatVirtualWave shared;
    shared.name = u"Shared";
    config.waveOut.push_back(shared);
    config.midiOut.push_back({u"Loop", 0});
    config.midiIn.push_back({u"Loop In", -1});
    sound_ = Plat_InstallVirtualSound(config);
  }
  void TearDown() override { Plat_SetSoundBackend(nullptr); }
  std::shared_ptr<PlatVirtualSound> sound_;
};

// Each thread opens its own device, writes, resets and closes, over and
// over, on the real clock with 1 ms buffers.
TEST_F(SoundThreads, DevicesOpenWriteResetAndCloseOnSeveralThreads) {
  const WAVEFORMATEX format = Pcm(2, 48000, 16);
  // The workers count failures instead of asserting, and the test's own thread judges the total
  // once they are joined.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (UINT device = 0; device < 4; ++device) {
    threads.emplace_back([&, device] {
      for (int round = 0; round < 20; ++round) {
        HWAVEOUT out = nullptr;
        if (waveOutOpen(&out, device, &format, 0, 0, CALLBACK_NULL) != kOk) {
          ++failures;
          return;
        }
        // All three are built before any is prepared: growing the vector moves the Buffer objects,
        // and with them the headers whose addresses the device is given. The sample bytes stay
        // put, since a moved vector keeps its storage.
        std::vector<Buffer> buffers;
        for (int i = 0; i < 3; ++i) buffers.emplace_back(Ramp(48 * 4, static_cast<unsigned>(i)));
        for (Buffer& b : buffers) {
          waveOutPrepareHeader(out, &b.header, sizeof(WAVEHDR));
          waveOutWrite(out, &b.header, sizeof(WAVEHDR));
        }
        if (round % 2) waveOutPause(out);
        waveOutRestart(out);
        // The reset hands back the queued headers before it returns, so Done is checked straight
        // after it without waiting.
        if (waveOutReset(out) != kOk) ++failures;
        for (Buffer& b : buffers)
          if (!b.Done()) ++failures;
        if (waveOutClose(out) != kOk) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
}

// Threads share one device: writes, positions and resets interleave; every
// header comes back and the device closes.
TEST_F(SoundThreads, ThreadsShareOneDevice) {
  const WAVEFORMATEX format = Pcm(2, 48000, 16);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 4, &format, 0, 0, CALLBACK_NULL), kOk);
  constexpr int kThreads = 3;
  // Each writer works on its own set, so no header is shared between writers; only the device
  // handle is.
  std::vector<std::vector<Buffer>> buffers(kThreads);
  for (auto& set : buffers)
    for (int i = 0; i < 4; ++i) set.emplace_back(Ramp(48 * 4, static_cast<unsigned>(i)));
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (Buffer& b : buffers[t]) waveOutPrepareHeader(out, &b.header, sizeof(WAVEHDR));
      // Runs until the resetter is finished or 200 rounds are over. A header still in the queue is
      // passed over, and one that has come back is written again.
      for (int round = 0; round < 200 && !stop; ++round)
        for (Buffer& b : buffers[t])
          if (!(b.Flags() & WHDR_INQUEUE)) waveOutWrite(out, &b.header, sizeof(WAVEHDR));
    });
  }
  std::thread resetter([&] {
    for (int i = 0; i < 50; ++i) {
      MMTIME pos{TIME_BYTES, {}};
      waveOutGetPosition(out, &pos, sizeof pos);
      waveOutReset(out);
    }
  });
  resetter.join();
  stop = true;
  for (auto& w : writers) w.join();
  // Returns whatever the writers queued after the last concurrent reset; a header left in the
  // queue would make the close fail.
  ASSERT_EQ(waveOutReset(out), kOk);
  for (auto& set : buffers)
    for (Buffer& b : set) EXPECT_FALSE(b.Flags() & WHDR_INQUEUE);
  ASSERT_EQ(waveOutClose(out), kOk);
}

// The instance value is the address of an atomic counter. Messages other than MIM_DATA, such as
// the one for opening, are not counted.
void CALLBACK CountNotes(HANDLE, UINT msg, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
  if (msg == MIM_DATA) ++*reinterpret_cast<std::atomic<int>*>(instance);
}

TEST_F(SoundThreads, SeveralThreadsSendThroughALoopbackPair) {
  std::atomic<int> received{0};
  HMIDIIN in = nullptr;
  ASSERT_EQ(midiInOpen(&in, 0, reinterpret_cast<DWORD_PTR>(CountNotes), reinterpret_cast<DWORD_PTR>(&received),
                       CALLBACK_FUNCTION),
            kOk);
  ASSERT_EQ(midiInStart(in), kOk);
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    // Packs a note-on: status 0x90 plus the channel t, then the note i, then velocity 0x40. Thread
    // 2 at i = 5 sends 0x400592. A thread that can't open the output just returns, which shows as
    // a total below 4 * 100.
    senders.emplace_back([&, t] {
      HMIDIOUT out = nullptr;
      if (midiOutOpen(&out, 0, 0, 0, 0) != kOk) return;
      for (int i = 0; i < 100; ++i) midiOutShortMsg(out, 0x400090u | static_cast<DWORD>(t) | ((i % 128u) << 8));
      midiOutClose(out);
    });
  }
  for (auto& s : senders) s.join();
  Plat_MidiInDrain(in);
  EXPECT_EQ(received, 400);
  ASSERT_EQ(midiInReset(in), kOk);
  ASSERT_EQ(midiInClose(in), kOk);
}

}  // namespace
