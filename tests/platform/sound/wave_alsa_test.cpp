// Wave and MIDI devices on ALSA without a sound card: the null and file
// PCMs of a test configuration, judged by sox; the sequencer where the
// system has one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/sound/backend.h"
#include "platform/sound/midi_devices.h"
#include "sound_support.h"
#include "support/test_env.h"

namespace {

using namespace sound_test;

constexpr const char* kSystemConfig = "/usr/share/alsa/alsa.conf";

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Runs a shell command and returns its standard output, or an empty string if it can't be started.
// The exit status is dropped, so callers judge the text; error output is included only where the
// command says 2>&1.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Sets an environment variable for the test's length.
class ScopedEnv {
 public:
  // A null value unsets the variable. The name is kept as a pointer and must outlive the object;
  // the old value is copied, because setenv may invalidate what getenv returned.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // had_ keeps a variable that was unset apart from one that was set but empty.
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// An ALSA configuration with a null PCM and a file PCM (WAV out, raw in),
// offered as the wave devices.
class WaveAlsa : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Exists(kSystemConfig)) GTEST_SKIP() << "no ALSA configuration";
    outWav_ = dir_.file("out.wav");
    inRaw_ = dir_.file("in.raw");
    std::ofstream conf(dir_.file("asound.conf"));
    // ALSA_CONFIG_PATH replaces the default configuration, so the system's file is included first;
    // the "null" slave of the file PCM is looked up there.
    conf << "<" << kSystemConfig << ">\n"
         << "pcm.tarnnull { type null }\n"
         << "pcm.tarnfile { type file slave.pcm \"null\" format \"wav\" file \"" << outWav_ << "\" infile \""
         << inRaw_ << "\" }\n";
    // Flushes the file to disk before ALSA can read it.
    conf.close();
    config_ = std::make_unique<ScopedEnv>("ALSA_CONFIG_PATH", dir_.file("asound.conf").c_str());
    // The order gives the device ids: tarnnull is 0 and tarnfile is 1.
    pcms_ = std::make_unique<ScopedEnv>("TARN_ALSA_PCMS", "tarnnull,tarnfile");
    backend_ = std::make_unique<ScopedEnv>("TARN_SOUND_BACKEND", "alsa");
    // Comes after the variables are set, so that a backend chosen under the old environment is not
    // kept.
    Plat_SetSoundBackend(nullptr);
  }
  void TearDown() override { Plat_SetSoundBackend(nullptr); }

  tarn_test::TempDir dir_;
  std::string outWav_, inRaw_;
  std::unique_ptr<ScopedEnv> config_, pcms_, backend_;
};

// Plays `count` buffers of `frames` stereo frames made by `fill` and waits
// until every one is done.
template <class Fill>
void Play(UINT device, const WAVEFORMATEX& format, int count, size_t frames, Fill fill) {
  Event done;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, device, &format, done.AsCallback(), 0, CALLBACK_EVENT), kOk);
  std::vector<Buffer> buffers;
  buffers.reserve(count);
  for (int i = 0; i < count; ++i) {
    std::vector<BYTE> bytes(frames * format.nBlockAlign);
    fill(i, reinterpret_cast<int16_t*>(bytes.data()));
    buffers.emplace_back(std::move(bytes));
  }
  // Everything is queued up front, so the stream does not depend on this thread keeping pace.
  for (Buffer& b : buffers) {
    ASSERT_EQ(waveOutPrepareHeader(out, &b.header, sizeof(WAVEHDR)), kOk);
    ASSERT_EQ(waveOutWrite(out, &b.header, sizeof(WAVEHDR)), kOk);
  }
  // The event is auto-reset and holds one signal at most, so several returns can merge into one,
  // and the open may signal too. The loop therefore trusts each header's flag and uses the event
  // only to sleep, for up to 10 seconds at a time.
  for (Buffer& b : buffers)
    while (!b.Done()) ASSERT_EQ(WaitForSingleObject(done.handle, 10000), WAIT_OBJECT_0);
  MMTIME pos{TIME_SAMPLES, {}};
  ASSERT_EQ(waveOutGetPosition(out, &pos, sizeof pos), kOk);
  // The position must not pass what was written, for example 200 * 512 = 102,400 frames for the
  // null PCM.
  EXPECT_LE(pos.u.sample, count * frames);
  for (Buffer& b : buffers) EXPECT_EQ(waveOutUnprepareHeader(out, &b.header, sizeof(WAVEHDR)), kOk);
  ASSERT_EQ(waveOutClose(out), kOk);
}

TEST_F(WaveAlsa, TheSettingNamesTheDevicesTheFirstServingAsMapper) {
  ASSERT_EQ(waveOutGetNumDevs(), 2u);
  WAVEOUTCAPSW caps;
  ASSERT_EQ(waveOutGetDevCapsW(WAVE_MAPPER, &caps, sizeof caps), kOk);
  EXPECT_EQ(std::u16string(caps.szPname), u"tarnnull");
  ASSERT_EQ(waveOutGetDevCapsW(1, &caps, sizeof caps), kOk);
  EXPECT_EQ(std::u16string(caps.szPname), u"tarnfile");
  const WAVEFORMATEX cd = Pcm(2, 44100, 16);
  // A format query needs no handle to fill in.
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &cd, 0, 0, WAVE_FORMAT_QUERY), kOk);
}

TEST_F(WaveAlsa, AStreamPlaysToItsEndThroughTheNullPcm) {
  // The buffers start zeroed and the fill leaves them so: about 2.1 seconds of silence.
  Play(0, Pcm(2, 48000, 16), 200, 512, [](int, int16_t*) {});
}

TEST_F(WaveAlsa, ASineThroughTheFilePcmLandsInAWavThatSoxJudges) {
  const double kPi = 3.14159265358979323846;
  // One second of a 1 kHz sine at half scale, in 441-frame buffers.
  Play(1, Pcm(2, 44100, 16), 100, 441, [&](int buffer, int16_t* s) {
    for (int i = 0; i < 441; ++i) {
      // Time runs on across buffers, so the sine has no jump at their edges: buffer 1 starts at
      // frame 441, which is 10 ms or ten whole periods.
      const double t = (buffer * 441 + i) / 44100.0;
      s[2 * i] = s[2 * i + 1] = static_cast<int16_t>(std::lround(16384 * std::sin(2 * kPi * 1000 * t)));
    }
  });
  const std::string info = Output("soxi '" + outWav_ + "' 2>&1");
  EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
  EXPECT_NE(info.find("Sample Rate    : 44100"), std::string::npos) << info;
  const double seconds = std::atof(Output("soxi -D '" + outWav_ + "'").c_str());
  EXPECT_NEAR(seconds, 1.0, 0.05);
  // The stat effect writes its report to the error output, hence 2>&1; remix 1 measures the first
  // channel alone, which is enough as both carry the same samples.
  const std::string stat = Output("sox '" + outWav_ + "' -n remix 1 stat 2>&1");
  // Reads the number after the first colon that follows the label. A missing label gives -1, which
  // fails the checks below.
  auto field = [&](const std::string& name) {
    const size_t at = stat.find(name);
    return at == std::string::npos ? -1.0 : std::atof(stat.c_str() + stat.find(':', at) + 1);
  };
  // 16384 out of a full scale of 32768 is 0.5.
  EXPECT_NEAR(field("Maximum amplitude"), 0.5, 0.01) << stat;
  EXPECT_NEAR(field("Rough   frequency"), 1000, 20) << stat;
}

TEST_F(WaveAlsa, CaptureFromTheFilePcmReturnsItsInputFilesSamples) {
  // The input file is made before the device is opened. It holds 0.1 s, that is 4410 frames of 4
  // bytes.
  ASSERT_EQ(std::system(("sox -r 44100 -n -r 44100 -c 2 -b 16 -e signed-integer -t raw '" + inRaw_ +
                         "' synth 0.1 sine 440")
                            .c_str()),
            0);
  std::ifstream file(inRaw_, std::ios::binary);
  const std::vector<BYTE> expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(expected.size(), 4410u * 4);
  const WAVEFORMATEX cd = Pcm(2, 44100, 16);
  Event done;
  HWAVEIN in = nullptr;
  ASSERT_EQ(waveInOpen(&in, 1, &cd, done.AsCallback(), 0, CALLBACK_EVENT), kOk);
  std::vector<Buffer> buffers;
  // Four buffers take 4 * 441 = 1764 frames, well short of the file's 4410, so all of them come
  // back full and the comparison below stays inside the expected bytes.
  for (int i = 0; i < 4; ++i) buffers.emplace_back(std::vector<BYTE>(441 * 4));
  for (Buffer& b : buffers) {
    ASSERT_EQ(waveInPrepareHeader(in, &b.header, sizeof(WAVEHDR)), kOk);
    ASSERT_EQ(waveInAddBuffer(in, &b.header, sizeof(WAVEHDR)), kOk);
  }
  ASSERT_EQ(waveInStart(in), kOk);
  for (Buffer& b : buffers)
    while (!b.Done()) ASSERT_EQ(WaitForSingleObject(done.handle, 10000), WAIT_OBJECT_0);
  std::vector<BYTE> got;
  for (Buffer& b : buffers) {
    EXPECT_EQ(b.header.dwBytesRecorded, 441u * 4);
    got.insert(got.end(), b.data.begin(), b.data.begin() + b.header.dwBytesRecorded);
  }
  EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
  ASSERT_EQ(waveInReset(in), kOk);
  ASSERT_EQ(waveInClose(in), kOk);
}

TEST(SoundAlsa, NoCardMeansNoDevicesNotAFailure) {
  if (Exists("/dev/snd")) GTEST_SKIP() << "this machine has sound devices";
  // Both variables are cleared so that the default choice of devices is tested, not one left in
  // the environment.
  ScopedEnv pcms("TARN_ALSA_PCMS", nullptr);
  ScopedEnv backend("TARN_SOUND_BACKEND", nullptr);
  Plat_SetSoundBackend(nullptr);
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
  EXPECT_EQ(waveInGetNumDevs(), 0u);
  EXPECT_EQ(midiOutGetNumDevs(), 0u);
  EXPECT_EQ(midiInGetNumDevs(), 0u);
  const WAVEFORMATEX cd = Pcm(2, 44100, 16);
  HWAVEOUT out = nullptr;
  EXPECT_EQ(waveOutOpen(&out, WAVE_MAPPER, &cd, 0, 0, 0), static_cast<MMRESULT>(MMSYSERR_NODRIVER));
  HMIDIOUT midi = nullptr;
  EXPECT_EQ(midiOutOpen(&midi, MIDI_MAPPER, 0, 0, 0), static_cast<MMRESULT>(MIDIERR_NODEVICE));
  // Drops the backend chosen here, so later tests don't inherit it; the variables are restored
  // right after, as the scope ends.
  Plat_SetSoundBackend(nullptr);
}

struct Received {
  std::atomic<int> notes{0};
  Event both;
};

// Masking with 0xF0 ignores the channel. Only note-ons are counted, so the file's 0x80 note-offs
// don't matter, and the event is set exactly once, at the second note.
void CALLBACK OnMidiIn(HANDLE, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
  auto* r = reinterpret_cast<Received*>(instance);
  if (msg == MIM_DATA && (p1 & 0xF0) == 0x90 && ++r->notes == 2) SetEvent(r->both.handle);
}

TEST(SoundAlsa, TheSequencerDeliversWhatAplaymidiSendsToOurPort) {
  if (!Exists("/dev/snd/seq")) GTEST_SKIP() << "no sequencer on this machine";
  ScopedEnv pcms("TARN_ALSA_PCMS", nullptr);
  ScopedEnv backend("TARN_SOUND_BACKEND", "alsa");
  Plat_SetSoundBackend(nullptr);
  ASSERT_GE(midiInGetNumDevs(), 1u);
  Received received;
  HMIDIIN in = nullptr;
  ASSERT_EQ(midiInOpen(&in, 0, reinterpret_cast<DWORD_PTR>(OnMidiIn), reinterpret_cast<DWORD_PTR>(&received),
                       CALLBACK_FUNCTION),
            kOk);
  ASSERT_EQ(midiInStart(in), kOk);
  const std::string ports = Output("aconnect -o -l");
  // Takes the client number from the last "client " before the quoted name: with "client 128:"
  // there, the 7 skips the word and its space and atoi stops at the colon, giving 128.
  const size_t at = ports.find("client ", ports.find("'TARN MIDI In'") == std::string::npos
                                              ? 0
                                              : ports.rfind("client ", ports.find("'TARN MIDI In'")));
  ASSERT_NE(ports.find("TARN MIDI In"), std::string::npos) << ports;
  const int client = std::atoi(ports.c_str() + at + 7);
  // A one-track file with two notes.
  tarn_test::TempDir dir;
  // The track length of 20 covers four events of 4 bytes, each with its delta time, and the 4-byte
  // end of track; it must change along with the events.
  const BYTE smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 20,
                      0, 0x90, 60, 100, 10, 0x80, 60, 0, 0, 0x90, 62, 100, 10, 0x80, 62, 0, 0, 0xFF, 0x2F, 0};
  // The temporary stream closes at the end of the statement, so the file is complete before
  // aplaymidi opens it.
  std::ofstream(dir.file("two.mid"), std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
  ASSERT_EQ(std::system(("aplaymidi -p " + std::to_string(client) + ":0 '" + dir.file("two.mid") + "'").c_str()),
            0);
  EXPECT_EQ(WaitForSingleObject(received.both.handle, 10000), WAIT_OBJECT_0);
  // The last note-off follows the note that set the event, so the input is drained before the
  // count is read and the device closed.
  Plat_MidiInDrain(in);
  EXPECT_EQ(received.notes, 2);
  ASSERT_EQ(midiInClose(in), kOk);
  Plat_SetSoundBackend(nullptr);
}

}  // namespace
