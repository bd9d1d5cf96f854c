// Wave devices on the virtual device set, driven by the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/sound/backend.h"
#include "platform/sound/wavfile.h"
#include "sound_support.h"
#include "support/test_env.h"

namespace {

using namespace sound_test;


class WaveVirtual : public SoundTest {};

TEST_F(WaveVirtual, BuffersComeBackSampleForSampleAsManualTimePasses) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Device(u"Out"));
  Install(config);
  const WAVEFORMATEX format = Pcm(2, 48000, 16);
  Event done;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &format, done.AsCallback(), 0, CALLBACK_EVENT), kOk);
  // Opening signals the event too; left pending, that signal would be taken for the first buffer's
  // return.
  done.Wait();  // WOM_OPEN
  // Three buffers of 10 ms (480 frames) each.
  Buffer a(Ramp(480 * 4, 1)), b(Ramp(480 * 4, 2)), c(Ramp(480 * 4, 3));
  for (Buffer* buf : {&a, &b, &c}) {
    ASSERT_EQ(waveOutPrepareHeader(out, &buf->header, sizeof(WAVEHDR)), kOk);
    ASSERT_EQ(waveOutWrite(out, &buf->header, sizeof(WAVEHDR)), kOk);
    EXPECT_TRUE(buf->header.dwFlags & WHDR_INQUEUE);
  }
  // A queued header belongs to the device: it can be neither queued again nor unprepared until it
  // comes back.
  EXPECT_EQ(waveOutWrite(out, &a.header, sizeof(WAVEHDR)), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
  EXPECT_EQ(waveOutUnprepareHeader(out, &a.header, sizeof(WAVEHDR)), static_cast<MMRESULT>(WAVERR_STILLPLAYING));

  clock_.AdvanceMs(9);
  MMTIME pos{};
  pos.wType = TIME_SAMPLES;
  ASSERT_EQ(waveOutGetPosition(out, &pos, sizeof pos), kOk);
  EXPECT_EQ(pos.wType, static_cast<UINT>(TIME_SAMPLES));
  // 48 frames a millisecond for 9 ms is 432. The position moves within a buffer, while the header
  // comes back only at its end, frame 480.
  EXPECT_EQ(pos.u.sample, 432u);
  EXPECT_FALSE(a.Done());
  clock_.AdvanceMs(1);
  done.Wait();
  EXPECT_TRUE(a.Done());
  EXPECT_FALSE(a.header.dwFlags & WHDR_INQUEUE);
  EXPECT_FALSE(b.Done());
  clock_.AdvanceMs(20);
  // b and c both finish in this advance, and the auto-reset event may merge their signals into
  // one. The loop after this wait looks at c's flag and sleeps only while it is still clear.
  done.Wait();
  while (!c.Done()) done.Wait();
  EXPECT_TRUE(b.Done());
  pos.wType = TIME_BYTES;
  ASSERT_EQ(waveOutGetPosition(out, &pos, sizeof pos), kOk);
  EXPECT_EQ(pos.u.cb, 3u * 480 * 4);

  std::vector<BYTE> expected = a.data;
  expected.insert(expected.end(), b.data.begin(), b.data.end());
  expected.insert(expected.end(), c.data.begin(), c.data.end());
  EXPECT_EQ(sound_->Captured(0), expected);

  // Starved, the device waits; its position holds, and the next buffer
  // plays from when it arrives.
  clock_.AdvanceMs(50);
  ASSERT_EQ(waveOutGetPosition(out, &pos, sizeof pos), kOk);
  EXPECT_EQ(pos.u.cb, 3u * 480 * 4);
  // b and c may have signalled twice before the loop above looked: a signal
  // left over must not stand for a's return.
  ResetEvent(done.handle);
  // A returned header stays prepared and can be written again as it is. The write clears
  // WHDR_DONE, which the check after 9 ms relies on.
  ASSERT_EQ(waveOutWrite(out, &a.header, sizeof(WAVEHDR)), kOk);
  clock_.AdvanceMs(9);
  EXPECT_FALSE(a.Done());
  clock_.AdvanceMs(1);
  done.Wait();
  EXPECT_TRUE(a.Done());

  for (Buffer* buf : {&a, &b, &c}) EXPECT_EQ(waveOutUnprepareHeader(out, &buf->header, sizeof(WAVEHDR)), kOk);
  ASSERT_EQ(waveOutClose(out), kOk);
  done.Wait();  // WOM_CLOSE
  // The handle is dead after the first close, and a second close reports that.
  EXPECT_EQ(waveOutClose(out), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
}

// Passed to OnWave as its instance value. The counters are atomic because tests read them while a
// device thread may be adding to them.
struct Callbacks {
  std::atomic<int> opens{0}, dones{0}, closes{0};
  std::vector<WAVEHDR*> order;  // written by one device thread at a time
};

// Serves outputs and inputs alike. The header is recorded before dones goes up, so a test that has
// seen the count reach n can read the first n entries of order.
void CALLBACK OnWave(HANDLE, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
  auto* calls = reinterpret_cast<Callbacks*>(instance);
  if (msg == WOM_OPEN || msg == WIM_OPEN) ++calls->opens;
  if (msg == WOM_CLOSE || msg == WIM_CLOSE) ++calls->closes;
  if (msg == WOM_DONE || msg == WIM_DATA) {
    calls->order.push_back(reinterpret_cast<WAVEHDR*>(param1));
    ++calls->dones;
  }
}

TEST_F(WaveVirtual, PauseHoldsThePositionAndResetReturnsEveryHeader) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Device(u"Out"));
  Install(config);
  const WAVEFORMATEX format = Pcm(1, 8000, 8);
  Callbacks calls;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(OnWave),
                        reinterpret_cast<DWORD_PTR>(&calls), CALLBACK_FUNCTION | WAVE_ALLOWSYNC),
            kOk);
  // The open callback has already run when waveOutOpen returns, so there is nothing to wait for.
  EXPECT_EQ(calls.opens, 1);
  // At 8 frames a millisecond and one byte a frame, 800 bytes last 100 ms.
  Buffer a(Ramp(800, 1)), b(Ramp(800, 2)), unprepared(Ramp(800, 3));
  // A header that was never prepared is refused and does not enter the queue, so it has no part in
  // the counts below.
  EXPECT_EQ(waveOutWrite(out, &unprepared.header, sizeof(WAVEHDR)), static_cast<MMRESULT>(WAVERR_UNPREPARED));
  for (Buffer* buf : {&a, &b}) {
    ASSERT_EQ(waveOutPrepareHeader(out, &buf->header, sizeof(WAVEHDR)), kOk);
    ASSERT_EQ(waveOutWrite(out, &buf->header, sizeof(WAVEHDR)), kOk);
  }
  clock_.AdvanceMs(25);
  ASSERT_EQ(waveOutPause(out), kOk);
  clock_.AdvanceMs(500);
  MMTIME pos{TIME_SAMPLES, {}};
  ASSERT_EQ(waveOutGetPosition(out, &pos, sizeof pos), kOk);
  // 25 ms at 8 frames each; the 500 ms spent paused add nothing.
  EXPECT_EQ(pos.u.sample, 200u);
  EXPECT_FALSE(a.Done());
  ASSERT_EQ(waveOutRestart(out), kOk);
  clock_.AdvanceMs(74);
  ASSERT_EQ(waveOutGetPosition(out, &pos, sizeof pos), kOk);
  // 25 + 74 = 99 ms of play give 792 frames, one millisecond short of the end of a.
  EXPECT_EQ(pos.u.sample, 792u);
  EXPECT_FALSE(a.Done());

  EXPECT_EQ(waveOutClose(out), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
  // Returns both headers in the order they were written, although b never started, and has run
  // their callbacks by the time it returns. It also sets the position back to 0.
  ASSERT_EQ(waveOutReset(out), kOk);
  EXPECT_TRUE(a.Done());
  EXPECT_TRUE(b.Done());
  EXPECT_EQ(calls.dones, 2);
  ASSERT_EQ(calls.order.size(), 2u);
  EXPECT_EQ(calls.order[0], &a.header);
  EXPECT_EQ(calls.order[1], &b.header);
  ASSERT_EQ(waveOutGetPosition(out, &pos, sizeof pos), kOk);
  EXPECT_EQ(pos.u.sample, 0u);
  // What played before the reset was kept, no more.
  const std::vector<BYTE> captured = sound_->Captured(0);
  EXPECT_LE(captured.size(), 800u);
  EXPECT_TRUE(std::equal(captured.begin(), captured.end(), a.data.begin()));

  // The device plays on after a reset.
  ASSERT_EQ(waveOutWrite(out, &b.header, sizeof(WAVEHDR)), kOk);
  // The clock jumps at once, but the header comes back on the device's thread. The loop below
  // yields until the third return, as closing with a header still queued would be refused.
  clock_.AdvanceMs(100);
  while (calls.dones < 3) SwitchToThread();
  ASSERT_EQ(waveOutClose(out), kOk);
  EXPECT_EQ(calls.closes, 1);
}

TEST_F(WaveVirtual, PositionsInTheDevicesUnitAndAtTheRateOffset) {
  PlatVirtualSoundConfig config;
  PlatVirtualWave bytesOnly = Device(u"Bytes");
  // The device answers in bytes whatever unit is asked for and says so in wType, so a caller has
  // to read wType before using the value.
  bytesOnly.positionUnits = TIME_BYTES;
  bytesOnly.rateOffset = 0.01;  // 1% fast
  bytesOnly.capture = PlatCapture::None;
  config.waveOut.push_back(bytesOnly);
  Install(config);
  const WAVEFORMATEX format = Pcm(2, 48000, 16);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &format, 0, 0, CALLBACK_NULL), kOk);
  // Two seconds of frames at the nominal rate, so the device, running 1% fast, can't run dry in
  // the one second that passes.
  Buffer big(std::vector<BYTE>(48000 * 4 * 2));
  ASSERT_EQ(waveOutPrepareHeader(out, &big.header, sizeof(WAVEHDR)), kOk);
  ASSERT_EQ(waveOutWrite(out, &big.header, sizeof(WAVEHDR)), kOk);
  clock_.AdvanceMs(1000);
  for (UINT asked : {TIME_SAMPLES, TIME_MS, TIME_BYTES, TIME_SMPTE}) {
    MMTIME pos{asked, {}};
    ASSERT_EQ(waveOutGetPosition(out, &pos, sizeof pos), kOk);
    EXPECT_EQ(pos.wType, static_cast<UINT>(TIME_BYTES)) << asked;
    // 48000 * 1.01 = 48,480 frames of 4 bytes, or 193,920 bytes.
    EXPECT_EQ(pos.u.cb, 48480u * 4) << asked;
  }
  EXPECT_EQ(waveOutGetPosition(out, nullptr, sizeof(MMTIME)), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  // About half of the buffer is still to play, so the device has to be reset before it can be
  // closed.
  ASSERT_EQ(waveOutReset(out), kOk);
  ASSERT_EQ(waveOutClose(out), kOk);
}

TEST_F(WaveVirtual, ByteAndSamplePositionsWrapAt32Bits) {
  PlatVirtualSoundConfig config;
  PlatVirtualWave dev = Device(u"Wide");
  dev.channels = 8;
  // Over 4 GiB passes through this device, so none of it is kept.
  dev.capture = PlatCapture::None;
  config.waveOut.push_back(dev);
  Install(config);
  // A frame is 8 * 4 = 32 bytes, and 32 * 524,288 = 2^24 bytes a second.
  WAVEFORMATEX format = Pcm(8, 524288, 32);  // 16 MiB a second
  HWAVEOUT out = nullptr;
  Event done;
  ASSERT_EQ(waveOutOpen(&out, 0, &format, done.AsCallback(), 0, CALLBACK_EVENT), kOk);
  // 16 MiB buffers (524,288 frames): 257 of them pass 2^32 bytes.
  Buffer a(std::vector<BYTE>(1u << 24)), b(std::vector<BYTE>(1u << 24));
  for (Buffer* buf : {&a, &b}) ASSERT_EQ(waveOutPrepareHeader(out, &buf->header, sizeof(WAVEHDR)), kOk);
  ASSERT_EQ(waveOutWrite(out, &a.header, sizeof(WAVEHDR)), kOk);
  ASSERT_EQ(waveOutWrite(out, &b.header, sizeof(WAVEHDR)), kOk);
  const int64_t per = 10000000;  // a second a buffer
  // The two buffers take turns, a in odd rounds and b in even ones. The one that ends is queued
  // again while the other is next to play, and the clock moves on only after that, so the device
  // never starves and the position stays exact. In round 257 a is not written again, but b is
  // still queued, which is why a reset comes before the close.
  for (int i = 1; i <= 257; ++i) {
    Buffer& buf = i % 2 ? a : b;
    clock_.Advance100ns(per);
    while (!buf.Done()) done.Wait();
    if (i < 257) {
      ASSERT_EQ(waveOutWrite(out, &buf.header, sizeof(WAVEHDR)), kOk);
    }
  }
  MMTIME pos{TIME_BYTES, {}};
  ASSERT_EQ(waveOutGetPosition(out, &pos, sizeof pos), kOk);
  // 257 * 2^24 is 4,311,744,512; less 2^32 that leaves 16,777,216.
  EXPECT_EQ(pos.u.cb, static_cast<DWORD>((257ull << 24) & 0xFFFFFFFFu));  // 16 MiB past the wrap
  pos.wType = TIME_SAMPLES;
  ASSERT_EQ(waveOutGetPosition(out, &pos, sizeof pos), kOk);
  // The frame count is 134,742,016, which still fits in 32 bits.
  EXPECT_EQ(pos.u.sample, 257u * 524288u);
  ASSERT_EQ(waveOutReset(out), kOk);
  ASSERT_EQ(waveOutClose(out), kOk);
}

TEST_F(WaveVirtual, FormatQueriesAndOpenResults) {
  PlatVirtualSoundConfig config;
  PlatVirtualWave picky = Device(u"Picky");
  PlatPcmFormat cd;
  cd.channels = 2;
  cd.rate = 44100;
  // A list of accepted formats limits the device to those: the cases below have it refuse 48 kHz
  // and 8 bits. The second device has no list and is limited by its channels.
  picky.accepted.push_back(cd);
  config.waveOut.push_back(picky);
  config.waveOut.push_back(Device(u"Any"));
  Install(config);

  WAVEFORMATEXTENSIBLE floatExt{};
  floatExt.Format = Pcm(2, 96000, 32);
  floatExt.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  floatExt.Format.cbSize = 22;
  floatExt.Samples.wValidBitsPerSample = 32;
  floatExt.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  floatExt.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  WAVEFORMATEX badAlign = Pcm(2, 44100, 16);
  // Two 16-bit channels make a frame of 4 bytes, so 3 contradicts the other fields.
  badAlign.nBlockAlign = 3;
  WAVEFORMATEX adpcm = Pcm(2, 44100, 16);
  adpcm.wFormatTag = WAVE_FORMAT_ADPCM;
  WAVEFORMATEX threeChannels = Pcm(3, 44100, 16);

  struct Case {
    UINT device;
    const WAVEFORMATEX* format;
    MMRESULT expected;
  };
  const WAVEFORMATEX cdFormat = Pcm(2, 44100, 16), dat = Pcm(2, 48000, 16), bytes8 = Pcm(2, 44100, 8),
                     pcm24 = Pcm(2, 44100, 24);
  const Case cases[] = {
      {0, &cdFormat, kOk},
      {WAVE_MAPPER, &cdFormat, kOk},
      {0, &dat, WAVERR_BADFORMAT},
      {0, &bytes8, WAVERR_BADFORMAT},
      {1, &bytes8, kOk},
      {1, &pcm24, kOk},
      {1, &floatExt.Format, kOk},
      {1, &badAlign, WAVERR_BADFORMAT},
      {1, &adpcm, WAVERR_BADFORMAT},
      {1, &threeChannels, WAVERR_BADFORMAT},  // the device has two
      {2, &cdFormat, MMSYSERR_BADDEVICEID},
  };
  for (const Case& c : cases) {
    // A marker value that would show if the query wrote a handle. Each case is asked a second time
    // with no handle at all, and the answer must be the same.
    HWAVEOUT never = reinterpret_cast<HWAVEOUT>(1);
    EXPECT_EQ(waveOutOpen(&never, c.device, c.format, 0, 0, WAVE_FORMAT_QUERY), c.expected) << c.device;
    EXPECT_EQ(never, reinterpret_cast<HWAVEOUT>(1)) << "a query opens nothing";
    EXPECT_EQ(waveOutOpen(nullptr, c.device, c.format, 0, 0, WAVE_FORMAT_QUERY), c.expected);
  }
  HWAVEOUT out = nullptr;
  // CALLBACK_EVENT without an event is a bad parameter, while window callbacks are refused as
  // unsupported even with a value given.
  EXPECT_EQ(waveOutOpen(&out, 0, &cdFormat, 0, 0, CALLBACK_EVENT), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  EXPECT_EQ(waveOutOpen(&out, 0, &cdFormat, 1, 0, CALLBACK_WINDOW), static_cast<MMRESULT>(MMSYSERR_NOTSUPPORTED));

  // An injected refusal comes once; the next open succeeds.
  sound_->FailOpens(true, false, 1, MMSYSERR_ALLOCATED);
  EXPECT_EQ(waveOutOpen(&out, 1, &cdFormat, 0, 0, 0), static_cast<MMRESULT>(MMSYSERR_ALLOCATED));
  ASSERT_EQ(waveOutOpen(&out, 1, &cdFormat, 0, 0, 0), kOk);
  // Starts at a value that is no device's id, so the check shows that the call filled it in.
  UINT id = 99;
  ASSERT_EQ(waveOutGetID(out, &id), kOk);
  EXPECT_EQ(id, 1u);
  ASSERT_EQ(waveOutClose(out), kOk);
}

TEST_F(WaveVirtual, CapsNameTheDevicesCutAt31Characters) {
  PlatVirtualSoundConfig config;
  PlatVirtualWave longName = Device(u"A virtual output with a name far too long for the field");
  longName.channels = 6;
  longName.formats = WAVE_FORMAT_48S16;
  longName.support = WAVECAPS_SAMPLEACCURATE | WAVECAPS_VOLUME;
  config.waveOut.push_back(longName);
  // A %-sign and a path separator are a name like any other.
  config.waveIn.push_back(Device(u"In %s%n\\..\\x"));
  Install(config);
  EXPECT_EQ(waveOutGetNumDevs(), 1u);
  EXPECT_EQ(waveInGetNumDevs(), 1u);
  WAVEOUTCAPSW caps;
  ASSERT_EQ(waveOutGetDevCapsW(0, &caps, sizeof caps), kOk);
  // The name field has room for 32 characters with the terminator, so 31 are kept and the name
  // ends in "fa".
  EXPECT_EQ(std::u16string(caps.szPname), std::u16string(u"A virtual output with a name far too long").substr(0, 31));
  EXPECT_EQ(caps.wChannels, 6);
  EXPECT_EQ(caps.dwFormats, static_cast<DWORD>(WAVE_FORMAT_48S16));
  EXPECT_TRUE(caps.dwSupport & WAVECAPS_SAMPLEACCURATE);
  ASSERT_EQ(waveOutGetDevCapsW(WAVE_MAPPER, &caps, sizeof caps), kOk);
  EXPECT_EQ(waveOutGetDevCapsW(1, &caps, sizeof caps), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
  // A size even one byte short of the structure is refused.
  EXPECT_EQ(waveOutGetDevCapsW(0, &caps, sizeof caps - 1), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  WAVEINCAPSW inCaps;
  ASSERT_EQ(waveInGetDevCapsW(0, &inCaps, sizeof inCaps), kOk);
  EXPECT_EQ(std::u16string(inCaps.szPname), u"In %s%n\\..\\x");
}


TEST_F(WaveVirtual, InputDeliversAWavsFramesInOrderWithAShortLastBuffer) {
  // 100 frames of a sine made by sox.
  tarn_test::TempDir dir;
  const std::string wav = dir.file("feed.wav");
  const std::string raw = dir.file("feed.raw");
  // "100s" means 100 samples, not seconds: 200 bytes at 16 bits mono.
  ASSERT_EQ(std::system(("sox -r 8000 -n -r 8000 -c 1 -b 16 -e signed-integer '" + wav + "' synth 100s sine 440").c_str()), 0);
  // The raw copy is made from the WAV, not synthesised a second time, so it holds the very samples
  // the device is fed.
  ASSERT_EQ(std::system(("sox '" + wav + "' -t raw '" + raw + "'").c_str()), 0);
  std::ifstream rawFile(raw, std::ios::binary);
  const std::vector<BYTE> samples((std::istreambuf_iterator<char>(rawFile)), std::istreambuf_iterator<char>());
  ASSERT_EQ(samples.size(), 200u);

  PlatVirtualSoundConfig config;
  PlatVirtualWave in = Device(u"In");
  in.feedWav = wav;
  config.waveIn.push_back(in);
  Install(config);
  const WAVEFORMATEX format = Pcm(1, 8000, 16);
  EXPECT_EQ(waveInOpen(nullptr, 0, &format, 0, 0, WAVE_FORMAT_QUERY), kOk);
  Callbacks calls;
  HWAVEIN dev = nullptr;
  ASSERT_EQ(waveInOpen(&dev, 0, &format, reinterpret_cast<DWORD_PTR>(OnWave), reinterpret_cast<DWORD_PTR>(&calls),
                       CALLBACK_FUNCTION),
            kOk);
  std::vector<Buffer> buffers;
  // Four buffers offer 160 frames for 100 of input: they take 40, 40, 20 and none.
  for (int i = 0; i < 4; ++i) buffers.emplace_back(std::vector<BYTE>(80, 0xEE));  // 40 frames each
  for (Buffer& b : buffers) {
    ASSERT_EQ(waveInPrepareHeader(dev, &b.header, sizeof(WAVEHDR)), kOk);
    ASSERT_EQ(waveInAddBuffer(dev, &b.header, sizeof(WAVEHDR)), kOk);
  }
  clock_.AdvanceMs(100);  // an input records nothing before it starts
  ASSERT_EQ(waveInStart(dev), kOk);
  // 4 ms is 32 frames, not yet a full buffer.
  clock_.AdvanceMs(4);
  EXPECT_FALSE(buffers[0].Done());
  clock_.AdvanceMs(1);  // 40 frames at 8 kHz
  while (calls.dones < 1) SwitchToThread();
  // Goes far past the 12.5 ms the input lasts. The third buffer comes back with the 20 frames that
  // were left, 40 bytes, without waiting to be filled.
  clock_.AdvanceMs(100);
  while (calls.dones < 3) SwitchToThread();
  EXPECT_EQ(buffers[0].header.dwBytesRecorded, 80u);
  EXPECT_EQ(buffers[1].header.dwBytesRecorded, 80u);
  EXPECT_EQ(buffers[2].header.dwBytesRecorded, 40u);
  std::vector<BYTE> got;
  for (int i = 0; i < 3; ++i)
    got.insert(got.end(), buffers[i].data.begin(), buffers[i].data.begin() + buffers[i].header.dwBytesRecorded);
  EXPECT_EQ(got, samples);
  MMTIME pos{TIME_SAMPLES, {}};
  ASSERT_EQ(waveInGetPosition(dev, &pos, sizeof pos), kOk);
  // The position counts frames recorded, so it stops with the input at 100.
  EXPECT_EQ(pos.u.sample, 100u);
  // The input has ended: the last buffer waits for the reset, empty.
  EXPECT_FALSE(buffers[3].Done());
  EXPECT_EQ(waveInClose(dev), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
  ASSERT_EQ(waveInReset(dev), kOk);
  EXPECT_TRUE(buffers[3].Done());
  EXPECT_EQ(buffers[3].header.dwBytesRecorded, 0u);
  ASSERT_EQ(waveInClose(dev), kOk);
  EXPECT_EQ(calls.closes, 1);
}

TEST_F(WaveVirtual, StoppingAnInputReturnsThePartBufferAndAPairedInputHearsItsOutput) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Device(u"Out"));
  PlatVirtualWave in = Device(u"Loop");
  // The index of the output in waveOut whose sound this input records.
  in.pairedOutput = 0;
  config.waveIn.push_back(in);
  Install(config);
  const WAVEFORMATEX format = Pcm(1, 1000, 8);  // one frame a millisecond
  HWAVEOUT out = nullptr;
  HWAVEIN dev = nullptr;
  Event outDone;
  ASSERT_EQ(waveOutOpen(&out, 0, &format, outDone.AsCallback(), 0, CALLBACK_EVENT), kOk);
  ASSERT_EQ(waveInOpen(&dev, 0, &format, 0, 0, CALLBACK_NULL), kOk);
  Buffer played(Ramp(50, 5));
  ASSERT_EQ(waveOutPrepareHeader(out, &played.header, sizeof(WAVEHDR)), kOk);
  ASSERT_EQ(waveOutWrite(out, &played.header, sizeof(WAVEHDR)), kOk);
  // rec holds 100 ms, so stopping after 60 ms catches it partly filled, with spare behind it in
  // the queue.
  Buffer rec(std::vector<BYTE>(100)), spare(std::vector<BYTE>(100));
  for (Buffer* b : {&rec, &spare}) {
    ASSERT_EQ(waveInPrepareHeader(dev, &b->header, sizeof(WAVEHDR)), kOk);
    ASSERT_EQ(waveInAddBuffer(dev, &b->header, sizeof(WAVEHDR)), kOk);
  }
  // The output's buffer is already queued and the clock has not moved since, so the recording
  // begins with its first byte.
  ASSERT_EQ(waveInStart(dev), kOk);
  clock_.AdvanceMs(50);
  outDone.Wait();  // WOM_OPEN
  while (!played.Done()) outDone.Wait();
  // Records past the end of what was played, so that the byte at index 50 is known to be silence.
  clock_.AdvanceMs(10);
  // Stopping returns only the buffer being filled; spare stays queued until the reset.
  ASSERT_EQ(waveInStop(dev), kOk);
  ASSERT_TRUE(rec.Done());
  EXPECT_FALSE(spare.Done());
  ASSERT_GE(rec.header.dwBytesRecorded, 50u);
  EXPECT_TRUE(std::equal(played.data.begin(), played.data.end(), rec.data.begin()));
  EXPECT_EQ(rec.data[50], 0x80);  // 8-bit silence after what played
  ASSERT_EQ(waveInReset(dev), kOk);
  EXPECT_TRUE(spare.Done());
  ASSERT_EQ(waveInClose(dev), kOk);
  ASSERT_EQ(waveOutClose(out), kOk);
}

TEST(WaveFile, ParsesWhatItWritesAndRefusesDamage) {
  PlatPcmFormat f;
  f.channels = 1;
  f.rate = 8000;
  f.bits = 8;
  f.validBits = 8;
  tarn_test::TempDir dir;
  const std::string path = dir.file("odd.wav");
  {
    // The inner scope destroys the writer, so the file is finished before it is read back.
    PlatWavWriter w;
    ASSERT_TRUE(w.Open(path, f));
    const BYTE three[3] = {1, 2, 3};
    w.Append(three, 3);
  }
  std::ifstream file(path, std::ios::binary);
  const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 44u + 4);  // an odd data chunk is padded
  PlatPcmFormat read;
  std::vector<BYTE> data;
  ASSERT_TRUE(Plat_WavParse(bytes.data(), bytes.size(), &read, &data));
  EXPECT_EQ(read, f);
  // The padding byte is not part of the data: three bytes went in and three come out.
  EXPECT_EQ(data, (std::vector<BYTE>{1, 2, 3}));
  // Cut anywhere in the header, or with a chunk longer than the file.
  for (size_t cut : {0u, 11u, 20u, 40u}) EXPECT_FALSE(Plat_WavParse(bytes.data(), cut, &read, &data)) << cut;
  std::vector<BYTE> longFmt = bytes;
  // Bytes 16 and 17 are the low half of the format chunk's length; this turns it into 65,535 in a
  // file of 48 bytes.
  longFmt[16] = 0xFF;
  longFmt[17] = 0xFF;
  EXPECT_FALSE(Plat_WavParse(longFmt.data(), longFmt.size(), &read, &data));
}

}  // namespace
