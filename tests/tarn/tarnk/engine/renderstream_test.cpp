// A mixer prepared for rendering hands its whole mix out through bus render
// streams: every frame at its own position, clipped at the end, converted
// to the stream's sample type, repositioned on a jump, and written into a
// WAV file that sox reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/engine/engine.h"
#include "tarnk/engine/engine_state.h"
#include "tarnk/engine/renderstream.h"
#include "tarnk/engine/synthport.h"
#include "tests/support/test_env.h"
#include "tests/tarn/tarnk/engine/render_fakes.h"
#include "tests/tarn/tarnk/engine/synth_fakes.h"

namespace {

using render_test::Ramp;

// The derived fields must agree with each other: stereo at 44100 gives a block align of 4 and
// 176400 bytes per second.
WAVEFORMATEX RsPcm16(WORD channels, DWORD rate = 44100) {
  WAVEFORMATEX f{};
  f.wFormatTag = 1;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<WORD>(2 * channels);
  f.nAvgBytesPerSec = f.nBlockAlign * rate;
  return f;
}

// Returns what the command prints to standard output, or an empty string if it can't be started.
// Error output isn't captured, so callers that want it add 2>&1.
std::string RsRun(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Holds a stereo mixer with a main bus and two sub buses over the fake device, with RampTracks as
// the source. A test makes its streams with Stream and starts the render with Prepare; TearDown
// takes the mixer down before the device reference goes.
class RenderStream : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client is a plain member, not a heap object, so the fixture holds a reference of its own
    // that keeps the mixer's paired AddRef and Release from taking the count to zero.
    client_.AddRef();
    mixer_ = kvengine::NewMixer(nullptr, device_, kvengine::MixerDriverSlot::WaveDevice);
    ASSERT_NE(mixer_, nullptr);
    ASSERT_EQ(mixer_->InitMixer(KVMIXER_STEREO, 2, 2), S_OK);
    // RampTracks picks a level by the bus's user value, so each bus needs its own index here.
    // Level 0 stays 0, which means the main bus adds only its ramp.
    for (LONG i = 0; i < 3; ++i) Bus(i)->SetUserValue(static_cast<DWORD_PTR>(i));
    tracks_.levels[1] = 0.25f;
    tracks_.levels[2] = 0.5f;
    config_.mixingFormat = graph_test::FloatFormat(2);
    config_.outputFormat = graph_test::FloatFormat(2);
    config_.source = &render_test::RampTracks::Callback;
    config_.sourceContext = &tracks_;
  }
  void TearDown() override {
    // A test that gives up the mixer early sets this pointer to null, and then only the device is
    // left to release.
    if (mixer_) {
      mixer_->StopRender();
      mixer_->UnprepareRender(0);
      mixer_->Release();
    }
    device_->Release();
  }
  // Index 0 is the main bus, and 1 and 2 are sub buses 0 and 1. The reference is dropped before
  // returning, so the pointer is borrowed: it's good only while the mixer lives, and callers must
  // not release it.
  IKVMixerIn* Bus(LONG index) {
    IKVMixerIn* p = nullptr;
    mixer_->GetPort(&p, index == 0 ? KVBUS_MAIN : KVBUS_SUB, index == 0 ? 0 : index - 1);
    if (p) p->Release();
    return p;
  }
  // Takes frames and converts them to the mixer's time units, in which 44100 frames are 10000000.
  // A failed ASSERT leaves only this helper, not the test that called it.
  void Prepare(int64_t endFrames, int64_t startFrames = 0) {
    ASSERT_EQ(mixer_->PrepareRender(&client_, &config_, 0xFFFFFFFFu), S_OK);
    EXPECT_EQ(mixer_->IsRenderPrepared(), S_OK);
    ASSERT_EQ(mixer_->StartRender(KvFramesToTime(startFrames, 44100), KvFramesToTime(endFrames, 44100)), S_OK);
  }
  // Asks for the whole mix, which is what bus number -1 selects, and passes 77 as a value to be
  // read back through GetStreamValue. The caller owns the stream returned and must release it.
  IKvReadAudioStream* Stream(const WAVEFORMATEX& f, int64_t endFrames, DWORD flags = 0, int64_t startFrames = 0) {
    IKvReadAudioStream* s = nullptr;
    // The call takes a pointer to a format it may change, so it gets a copy and the caller's stays
    // as it was.
    WAVEFORMATEX copy = f;
    EXPECT_EQ(mixer_->CreateBusRenderStream2(&s, static_cast<DWORD>(-1), flags, KvFramesToTime(startFrames, 44100),
                                             KvFramesToTime(endFrames, 44100), nullptr, &copy, 0, 77),
              S_OK);
    return s;
  }
  // The mix every frame should carry: the three buses' levels and ramps.
  static float Expected(int64_t position) { return 0.75f + 3 * Ramp(position); }

  render_test::Device* device_ = new render_test::Device(1);
  render_test::Client client_;
  render_test::RampTracks tracks_;
  tMIXERPLAYCONFIG config_{};
  kvengine::Mixer* mixer_ = nullptr;
};

TEST_F(RenderStream, ReadsEveryFrameAtItsPositionAndStopsAtTheEnd) {
  IKvReadAudioStream* s = Stream(graph_test::FloatFormat(2), 3000);
  ASSERT_NE(s, nullptr);
  Prepare(3000);
  EXPECT_EQ(tracks_.started, 1);
  EXPECT_EQ(device_->opened, 0);  // no output device is touched
  std::vector<float> buf(2 * 1000);
  struct Read {
    int64_t at;
    DWORD frames;
    HRESULT result;
    DWORD delivered;
  } const reads[] = {
      {0, 1000, S_OK, 1000},     {1000, 700, S_OK, 700},  // consecutive: no jump
      {400, 600, S_OK, 600},                              // a jump back repositions
      {2990, 1000, S_OK, 10},                             // end − 10
      {3000, 1000, S_FALSE, 0},  {5000, 10, S_FALSE, 0},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.at);
    // A start value that no read delivers shows that the count is written even when the result is
    // S_FALSE.
    DWORD got = 12345;
    ASSERT_EQ(s->ReadFrames(r.at, buf.data(), r.frames, &got), r.result);
    ASSERT_EQ(got, r.delivered);
    for (DWORD i = 0; i < got; ++i) {
      // Exact comparison works because the levels and the ramp steps of 1/65536 have no rounding
      // in float. Frame 600, for example, has a ramp of 88/65536, so the sum is 0.75 + 264/65536.
      ASSERT_EQ(buf[2 * i], Expected(r.at + i)) << "frame " << i;
      ASSERT_EQ(buf[2 * i + 1], Expected(r.at + i)) << "frame " << i;
    }
  }
  LONGLONG length = 0, user = 0;
  EXPECT_EQ(s->GetFrameLength(&length), S_OK);
  EXPECT_EQ(length, 3000);
  EXPECT_EQ(s->GetStreamValue(&user), S_OK);
  EXPECT_EQ(user, 77);
  // The pointer starts out non-null, so the check below proves that a refused interface clears it.
  IUnknown* other = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(s->QueryInterface(IID_IKvMediaStream, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  s->Release();
}

// A stream of a later range counts its positions from the range's start,
// as the render job reads it: position 0 is the range's first frame, the
// length is the range's, and a jump lands inside the range.
TEST_F(RenderStream, AStreamOfALaterRangeReadsFromTheRangesStart) {
  constexpr int64_t kStart = 1000, kEnd = 3000;
  IKvReadAudioStream* s = Stream(graph_test::FloatFormat(2), kEnd, 0, kStart);
  ASSERT_NE(s, nullptr);
  Prepare(kEnd, kStart);
  std::vector<float> buf(2 * 1000);
  struct Read {
    int64_t at;
    DWORD frames;
    HRESULT result;
    DWORD delivered;
  } const reads[] = {
      {0, 700, S_OK, 700},   {700, 700, S_OK, 700},  // from the cue on: no jump
      {100, 300, S_OK, 300},                         // a jump back stays in the range
      {1990, 1000, S_OK, 10}, {2000, 10, S_FALSE, 0},
  };
  // Position 100 stands for project frame 1100, and 1990 for 2990, which leaves 10 frames before
  // the end at 3000.
  for (const Read& r : reads) {
    SCOPED_TRACE(r.at);
    DWORD got = 12345;
    ASSERT_EQ(s->ReadFrames(r.at, buf.data(), r.frames, &got), r.result);
    ASSERT_EQ(got, r.delivered);
    for (DWORD i = 0; i < got; ++i) ASSERT_EQ(buf[2 * i], Expected(kStart + r.at + i)) << "frame " << i;
  }
  // The tracks were asked from the range's start, never from time zero.
  ASSERT_FALSE(tracks_.positions.empty());
  EXPECT_EQ(*std::min_element(tracks_.positions.begin(), tracks_.positions.end()), kStart);
  LONGLONG length = 0;
  EXPECT_EQ(s->GetFrameLength(&length), S_OK);
  EXPECT_EQ(length, kEnd - kStart);
  s->Release();
}

TEST_F(RenderStream, ConvertsToTheStreamsTypeAndRefusesAnotherRate) {
  // Made before the render is prepared, as the program does.
  IKvReadAudioStream* pcm = Stream(RsPcm16(2), 600);
  IKvReadAudioStream* mono = Stream(RsPcm16(1), 600);
  IKvReadAudioStream* slow = Stream(graph_test::FloatFormat(2, 22050), 600);
  Prepare(600);
  std::vector<float> expected(2 * 600);
  for (int i = 0; i < 600; ++i) expected[2 * i] = expected[2 * i + 1] = Expected(i);
  std::vector<int16_t> want(2 * 600), got(2 * 600);
  const WAVEFORMATEX fl = graph_test::FloatFormat(2), p16 = RsPcm16(2);
  // The expected samples come from the library's own conversion, so this checks that the stream
  // converts as KvAudio_Copy does, and fixes no rounding rule of its own.
  ASSERT_EQ(KvAudio_Copy(&p16, want.data(), &fl, expected.data(), 600, 1.0f), S_OK);
  DWORD n = 0;
  ASSERT_EQ(pcm->ReadFrames(0, got.data(), 600, &n), S_OK);
  EXPECT_EQ(n, 600u);
  EXPECT_EQ(got, want);
  // Mono takes the left channel, at its own position again from 0.
  std::vector<int16_t> left(600);
  // The first stream has already moved the render on to frame 600, so this read from 0 also checks
  // that a second stream gets its own position.
  ASSERT_EQ(mono->ReadFrames(0, left.data(), 600, &n), S_OK);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(left[i], want[2 * i]) << i;
  // Another rate would play at the wrong speed: nothing is delivered.
  n = 9;
  EXPECT_EQ(slow->ReadFrames(0, expected.data(), 100, &n), E_UNEXPECTED);
  EXPECT_EQ(n, 0u);
  IKvReadAudioStream* refused = nullptr;
  // The 22050 stream was accepted before the render was prepared and fails only on reading; with
  // the render prepared, a wrong rate is already refused at creation.
  WAVEFORMATEX other = graph_test::FloatFormat(2, 48000);
  EXPECT_EQ(mixer_->CreateBusRenderStream(&refused, static_cast<DWORD>(-1), 0, 0, 1000, nullptr, &other, 0),
            E_INVALIDARG);
  EXPECT_EQ(refused, nullptr);
  // A block align smaller than the samples would let reads write past the caller's buffer.
  WAVEFORMATEX narrow = RsPcm16(2);
  narrow.nBlockAlign = 2;
  EXPECT_EQ(mixer_->CreateBusRenderStream(&refused, static_cast<DWORD>(-1), 0, 0, 1000, nullptr, &narrow, 0),
            E_INVALIDARG);
  EXPECT_EQ(refused, nullptr);
  for (IKvReadAudioStream* s : {pcm, mono, slow}) s->Release();
}

TEST_F(RenderStream, GetFormatReportsTheStoredFormatByBufferSize) {
  // The stored format takes 40 bytes: the 18-byte head plus the 22 extra bytes given in cbSize.
  WAVEFORMATEXTENSIBLE x{};
  x.Format = graph_test::FloatFormat(2);
  x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  x.Format.cbSize = 22;
  x.Samples.wValidBitsPerSample = 32;
  x.dwChannelMask = 3;
  x.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  IKvReadAudioStream* s = nullptr;
  ASSERT_EQ(mixer_->CreateBusRenderStream2(&s, 0, 3, 0, 10000000, nullptr, &x.Format, 0, 0), S_OK);
  struct Case {
    DWORD size;
    HRESULT result;
    WORD cbSize;
    size_t compared;
  } const cases[] = {{40, S_OK, 22, 40}, {64, S_OK, 22, 40}, {18, S_OK, 0, 16}, {17, E_OUTOFMEMORY, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    BYTE buffer[64];
    // The 0xCD fill shows which bytes the call wrote, both in the format buffer and in the extra
    // one, whose last byte must come back as 0.
    std::memset(buffer, 0xCD, sizeof buffer);
    BYTE extra[8];
    std::memset(extra, 0xCD, sizeof extra);
    DWORD needed = 0, extraNeeded = 7;
    EXPECT_EQ(s->GetFormat(reinterpret_cast<WAVEFORMATEX*>(buffer), c.size, &needed, extra, sizeof extra,
                           &extraNeeded),
              c.result);
    // The size needed is reported on failure too, so a caller can allocate it and ask again.
    EXPECT_EQ(needed, 40u);
    EXPECT_EQ(extraNeeded, 0u);
    EXPECT_EQ(extra[7], 0);
    if (c.result != S_OK) continue;
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(buffer)->cbSize, c.cbSize);
    EXPECT_EQ(std::memcmp(buffer, &x, c.compared), 0);
    if (c.size == 18) {
      EXPECT_EQ(buffer[18], 0xCD);  // nothing past the head
    }
  }
  DWORD needed = 0;
  // A null buffer of size 0 is a plain size query and succeeds, unlike the 17-byte buffer above.
  EXPECT_EQ(s->GetFormat(nullptr, 0, &needed, nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(needed, 40u);
  s->Release();
}

TEST_F(RenderStream, AStreamKeepsItsMixerAndWritesAWavFileSoxReads) {
  IKvReadAudioStream* s = Stream(RsPcm16(2), 4410);
  Prepare(4410);
  // The program lets go of the mixer first; the stream still reads.
  kvengine::Mixer* mixer = mixer_;
  // Clearing the member keeps TearDown from stopping and releasing the mixer a second time.
  mixer_ = nullptr;
  mixer->Release();
  std::vector<int16_t> all;
  std::vector<int16_t> block(2 * 1024);
  // 4410 frames come as four reads of 1024 and one of 314. The short read still answers S_OK; the
  // next one, at 4410, delivers nothing and ends the loop with S_FALSE.
  for (int64_t at = 0;;) {
    DWORD n = 0;
    const HRESULT hr = s->ReadFrames(at, block.data(), 1024, &n);
    ASSERT_TRUE(SUCCEEDED(hr));
    all.insert(all.end(), block.begin(), block.begin() + 2 * n);
    at += n;
    if (hr == S_FALSE) break;
  }
  ASSERT_EQ(all.size(), 2u * 4410);
  const uint32_t bytes = static_cast<uint32_t>(all.size() * 2);
  std::string wav = "RIFF";
  // Both helpers append the number's bytes as they lie in memory, which matches the WAV order on a
  // little-endian host.
  auto u32 = [&](uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
  // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk and
  // 8 for the data header make 36. With 17640 data bytes the field is 17676.
  u32(36 + bytes);
  wav += "WAVEfmt ";
  u32(16);
  u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
  wav += "data";
  u32(bytes);
  wav.append(reinterpret_cast<const char*>(all.data()), bytes);
  tarn_test::TempDir dir;
  const std::string path = dir.file("render.wav");
  ASSERT_TRUE(tarn_test::WriteFile(path, wav));
  const std::string info = RsRun("soxi '" + path + "' 2>&1");
  // Without sox the shell prints only an error, which lacks this word, and the test is skipped
  // instead of failing.
  if (info.find("Channels") == std::string::npos) GTEST_SKIP() << "sox is not installed";
  EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
  EXPECT_NE(info.find("Sample Rate    : 44100"), std::string::npos) << info;
  EXPECT_NE(info.find("4410 samples"), std::string::npos) << info;
  const std::string stat = RsRun("sox '" + path + "' -n stat 2>&1");
  double maximum = 0, minimum = 0;
  const size_t mx = stat.find("Maximum amplitude:"), mn = stat.find("Minimum amplitude:");
  ASSERT_NE(mx, std::string::npos) << stat;
  // 18 is the length of both labels, so atof starts just after the colon and skips the blanks.
  maximum = std::atof(stat.c_str() + mx + 18);
  minimum = std::atof(stat.c_str() + mn + 18);
  // The 4410 frames hold several whole ramps of 512, so the peak is 0.75 + 3 * 511/65536, about
  // 0.7734, and the minimum is the bare 0.75 at each ramp's start. The tolerance covers rounding
  // to 16 bits.
  EXPECT_NEAR(maximum, Expected(511), 1e-3);
  EXPECT_NEAR(minimum, 0.75, 1e-3);
  s->Release();
}

// A fixture instrument on a soft-synth bus: the note sent through its port
// sounds in the render at the note's pitch, summed into the main bus.
TEST_F(RenderStream, ASoftSynthNoteSoundsAtItsPitch) {
  // Adopt takes over the reference that the new object starts with, so no separate Release is
  // needed.
  auto synth = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  synth->playsNotes = true;
  synth->sampleRate = 44100;
  PlatComPtr<IKVMixerIn> bus;
  ASSERT_EQ(mixer_->AddSoftSynth(static_cast<IKvSoftSynthDevice*>(synth.get()), 0, bus.put()), S_OK);
  IKvSynthPort* port = mixer_->FindMIDIPortByDevice(synth.get());
  ASSERT_NE(port, nullptr);
  // The low byte comes first: 0x90 is note-on for the first channel, 0x51 is note 81 and 0x64 is
  // velocity 100. It is sent before the render is prepared, so the note has to be kept until the
  // render plays it.
  ASSERT_EQ(port->SendShortMessage(0, 0x645190), S_OK);  // A5, 880 Hz
  constexpr int64_t kFrames = 4410;                      // 0.1 s
  IKvReadAudioStream* s = Stream(graph_test::FloatFormat(2), kFrames);
  ASSERT_NE(s, nullptr);
  Prepare(kFrames);
  std::vector<float> buf(2 * kFrames);
  DWORD got = 0;
  ASSERT_EQ(s->ReadFrames(0, buf.data(), kFrames, &got), S_OK);
  ASSERT_EQ(got, static_cast<DWORD>(kFrames));
  // What is left after the tracks is the instrument's sine.
  int crossings = 0;
  float peak = 0.0f, last = 0.0f;
  for (int64_t i = 0; i < kFrames; ++i) {
    // Taking away the buses' known levels and ramps leaves the instrument alone. Both channels
    // must hold the same remainder, within float rounding.
    const float v = buf[2 * i] - Expected(i);
    ASSERT_NEAR(buf[2 * i + 1] - Expected(i), v, 1e-5f);
    // Frame 0 has no sample before it to compare with. A sine changes sign twice in a cycle, so
    // 880 Hz over 0.1 s gives about 176 changes.
    if (i > 0 && ((last < 0.0f) != (v < 0.0f))) ++crossings;
    peak = std::max(peak, std::fabs(v));
    last = v;
  }
  EXPECT_NEAR(crossings, 176, 2);  // 88 cycles
  EXPECT_NEAR(peak, 0.5f, 0.01f);
  s->Release();
}

// A client's own bus render while the mixer keeps its play setup: the
// buses of the mask connect in the client's two-channel form, and the end
// puts everything back.
TEST_F(RenderStream, BusRenderSwapsFormatsAndConnectsTheMask) {
  config_.bufferTime = 1000000;
  WAVEFORMATEX asked{};
  asked.wFormatTag = WAVE_FORMAT_PCM;
  // Six channels are asked for on purpose: the call must rewrite the format to two, with a block
  // align of 4, and keep the rate of 48000.
  asked.nChannels = 6;
  asked.nSamplesPerSec = 48000;
  asked.wBitsPerSample = 16;
  EXPECT_EQ(mixer_->BeginBusRender(nullptr, nullptr, 0, 1), E_POINTER);
  ASSERT_EQ(mixer_->PrepareRender(&client_, &config_, 0xFFFFFFFFu), S_OK);
  // The render is unprepared again before the bus render begins, since a bus render that finds one
  // running is refused, as the second call below shows.
  ASSERT_EQ(mixer_->UnprepareRender(0), S_OK);
  auto callback = reinterpret_cast<KVMIXERCALLBACK>(reinterpret_cast<void*>(&render_test::RampTracks::Callback));
  // Bit 0 of the mask is the main bus, so sub bus 0 must stay unprepared.
  ASSERT_EQ(mixer_->BeginBusRender(callback, &asked, reinterpret_cast<DWORD_PTR>(&tracks_), 0x1), S_OK);
  EXPECT_EQ(asked.nChannels, 2);
  EXPECT_EQ(asked.nBlockAlign, 4);
  EXPECT_EQ(asked.nSamplesPerSec, 48000u);
  EXPECT_EQ(mixer_->IsRenderPrepared(), S_OK);
  auto* main = static_cast<kvengine::CKvMixerBus*>(Bus(0));
  auto* sub = static_cast<kvengine::CKvMixerBus*>(Bus(1));
  EXPECT_NE(main->Flags() & kvengine::kPortPrepared, 0u);
  EXPECT_EQ(sub->Flags() & kvengine::kPortPrepared, 0u);
  // The bus connects in float at the client's 48000, although the client asked for 16-bit PCM and
  // the play setup runs at 44100.
  const WAVEFORMATEX busFormat = main->ConnectionFormat();
  EXPECT_EQ(busFormat.nSamplesPerSec, 48000u);
  EXPECT_EQ(busFormat.wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
  EXPECT_EQ(mixer_->BeginBusRender(callback, &asked, 0, 0x1), E_UNEXPECTED);
  ASSERT_EQ(mixer_->EndBusRender(), S_OK);
  EXPECT_EQ(mixer_->IsRenderPrepared(), S_FALSE);
  EXPECT_EQ(main->Flags() & kvengine::kPortPrepared, 0u);
}

}  // namespace

namespace {

// Stands in for a client's fold-down callback: it records the channel mask of each call and
// returns a preset answer, which tells the stream what to do with that pair. Fold is passed as a
// void pointer, so the compiler can't check that its signature fits.
struct RsFoldLog {
  LONG answer = 1;
  std::vector<DWORD> masks;
  static LONG CALLBACK Fold(IKvReadAudioStream*, DWORD_PTR context, const WAVEFORMATEX*, void*, const WAVEFORMATEX*,
                            const void*, DWORD, DWORD mask, DWORD, void*, DWORD) {
    auto* self = reinterpret_cast<RsFoldLog*>(context);
    self->masks.push_back(mask);
    return self->answer;
  }
};

// Holds a six-channel mixer with no sub buses over three stereo outputs. SetUp already prepares
// and starts the render, up to frame 1000, so tests here make their streams while it runs.
// RampTracks scales the pairs by 1, 2 and 4, which lets a sample show the pair it came from.
class RenderSurround : public ::testing::Test {
 protected:
  void SetUp() override {
    client_.AddRef();
    mixer_ = kvengine::NewMixer(nullptr, device_, kvengine::MixerDriverSlot::WaveDevice);
    ASSERT_NE(mixer_, nullptr);
    ASSERT_EQ(mixer_->InitMixer(KVMIXER_SURROUND, 6, 0), S_OK);
    IKVMixerIn* main = nullptr;
    mixer_->GetPort(&main, KVBUS_MAIN, 0);
    // User value 1 makes the main bus use levels[1], the 0.25 set below.
    main->SetUserValue(1);
    main->Release();
    tracks_.levels[1] = 0.25f;
    config_.mixingFormat = graph_test::FloatFormat(2);
    config_.outputFormat = graph_test::FloatFormat(2);
    config_.source = &render_test::RampTracks::Callback;
    config_.sourceContext = &tracks_;
    tracks_.byPair = true;
    ASSERT_EQ(mixer_->PrepareRender(&client_, &config_, 0xFFFFFFFFu), S_OK);
    ASSERT_EQ(mixer_->StartRender(0, KvFramesToTime(1000, 44100)), S_OK);
  }
  void TearDown() override {
    mixer_->StopRender();
    mixer_->UnprepareRender(0);
    mixer_->Release();
    device_->Release();
  }
  // With a fold log the stream is made through the call that takes a callback, and the log becomes
  // its context, so the log must outlive the stream's reads. The caller releases the stream.
  IKvReadAudioStream* Stream(WORD channels, DWORD flags, RsFoldLog* fold) {
    IKvReadAudioStream* s = nullptr;
    WAVEFORMATEX f = graph_test::FloatFormat(channels);
    const int64_t end = KvFramesToTime(1000, 44100);
    const HRESULT hr =
        fold ? mixer_->CreateBusRenderStreamEx(&s, static_cast<DWORD>(-1), flags, 0, end,
                                               reinterpret_cast<void*>(&RsFoldLog::Fold), &f,
                                               reinterpret_cast<DWORD_PTR>(fold), 0)
             : mixer_->CreateBusRenderStream2(&s, static_cast<DWORD>(-1), flags, 0, end, nullptr, &f, 0, 0);
    EXPECT_EQ(hr, S_OK);
    return s;
  }
  // The front pair's value, before the factors of 2 and 4 for the other pairs.
  static float Level(int64_t position) { return 0.25f + Ramp(position); }

  render_test::Device* device_ = new render_test::Device(3);
  render_test::Client client_;
  render_test::RampTracks tracks_;
  tMIXERPLAYCONFIG config_{};
  kvengine::Mixer* mixer_ = nullptr;
};

TEST_F(RenderSurround, AFiveOneStreamCarriesEachPairInItsChannels) {
  IKvReadAudioStream* s = Stream(6, 0x3F, nullptr);
  // 700 frames go past the ramp's wrap at 512, so the positions are checked across it.
  std::vector<float> buf(6 * 700);
  DWORD n = 0;
  ASSERT_EQ(s->ReadFrames(0, buf.data(), 700, &n), S_OK);
  ASSERT_EQ(n, 700u);
  for (DWORD i = 0; i < n; ++i) {
    const float v = Level(i), want[6] = {v, v, 2 * v, 2 * v, 4 * v, 4 * v};
    for (int c = 0; c < 6; ++c) ASSERT_EQ(buf[6 * i + c], want[c]) << "frame " << i << " channel " << c;
  }
  s->Release();
  // Only the whole mix streams from a surround mixer.
  IKvReadAudioStream* refused = nullptr;
  WAVEFORMATEX f = graph_test::FloatFormat(6);
  EXPECT_EQ(mixer_->CreateBusRenderStream2(&refused, 0, 0x3F, 0, 1000, nullptr, &f, 0, 0), E_UNEXPECTED);
  EXPECT_EQ(refused, nullptr);
}

TEST_F(RenderSurround, FoldDownSumsThePairsOrLeavesThemToTheCallback) {
  struct Case {
    // An answer of 1 makes the stream add the pairs itself: 1 + 2 + 4 gives 7 times the level. An
    // answer of 0 means the callback has done the mixing; the fake writes nothing, so silence is
    // expected. A failure code becomes the result of the read.
    const char* name;
    WORD channels;
    DWORD flags;
    bool withCallback;
    LONG answer;
    HRESULT result;
    float sum;  // times the level; -1: nothing delivered
  } const cases[] = {
      {"stereo, callback asks the stream to add", 2, 0x3, true, 1, S_OK, 7.0f},
      {"stereo, callback wrote the pairs", 2, 0x3, true, 0, 0, 0.0f},
      {"stereo, no callback sums at unity", 2, 0x3, false, 0, S_OK, 7.0f},
      {"stereo, callback fails", 2, 0x3, true, static_cast<LONG>(E_FAIL), E_FAIL, -1.0f},
      {"mono fold-down", 1, kRenderStreamMonoFold, true, 1, S_OK, 7.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RsFoldLog log;
    log.answer = c.answer;
    IKvReadAudioStream* s = Stream(c.channels, c.flags, c.withCallback ? &log : nullptr);
    // The 99 fill shows that the stream clears the buffer when the callback answers 0. The size
    // fits stereo; the mono case uses the first half.
    std::vector<float> buf(2 * 300, 99.0f);
    DWORD n = 0;
    ASSERT_EQ(s->ReadFrames(100, buf.data(), 300, &n), c.result);
    if (c.sum < 0) {
      EXPECT_EQ(n, 0u);
    } else {
      ASSERT_EQ(n, 300u);
      for (DWORD i = 0; i < n; ++i)
        for (WORD ch = 0; ch < c.channels; ++ch)
          ASSERT_EQ(buf[i * c.channels + ch], c.sum * Level(100 + i)) << "frame " << i;
    }
    if (c.withCallback && c.sum >= 0) {
      // The callback runs once for each pair, in the order front, centre and LFE, back. The
      // failing case is left out because it doesn't deliver a full set.
      EXPECT_EQ(log.masks, (std::vector<DWORD>{0x3, 0xC, 0x30}));
    }
    s->Release();
  }
}

}  // namespace
