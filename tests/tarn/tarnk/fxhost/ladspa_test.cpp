// Installed LADSPA effects in effect chains, judged by the LADSPA SDK's own
// host (applyplugin) and by sox's ladspa effect on the same file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

#include "platform/ladspa/ladspa_ids.h"
#include "platform/modules/module.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/fxhost/streamio.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

constexpr const char* kSdkAmp = "/usr/lib/ladspa/amp.so";
constexpr const char* kCmt = "/usr/lib/ladspa/cmt.so";

std::string LadspaModulePath() {
  return tarn_test::BinDir() + "/Effect Plug-Ins/kvladspa.dll";
}

// Reads headerless 16-bit samples in the machine's byte order; an odd last byte is dropped, so 7
// bytes give 3 samples.
std::vector<SHORT> ReadRaw(const std::string& path) {
  const std::string bytes = tarn_test::ReadFile(path);
  std::vector<SHORT> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The command goes through the shell, so callers put file paths in single quotes. A tool that is
// missing and one that fails both give false.
bool RunTool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Loads the LADSPA module and registers one mono and one stereo amplifier class for each test.
// ThroughChain builds a chain around one plug-in, loads its controls as saved state and plays
// 16-bit audio through it.
class FxLadspa : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp before the module is loaded, so module_ stays null, which TearDown has
    // to allow for.
    if (access(kSdkAmp, R_OK) != 0 || access(kCmt, R_OK) != 0) GTEST_SKIP() << "ladspa-sdk and cmt are not installed";
    module_ = LoadLibraryW(Plat_LinuxToWinPath(LadspaModulePath()).c_str());
    ASSERT_NE(module_, nullptr);
    // Each registry change is written through, so the tests name only the
    // classes they use; the registration itself is tested on one library.
    for (const CLSID& clsid : {Plat_LadspaClassId(1048, "amp_mono"), Plat_LadspaClassId(1068, "amp_stereo")})
      fxtest::RegisterClass(clsid, Plat_LinuxToWinPath(LadspaModulePath()));
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  // The file through a chain of one LADSPA plug-in with the given controls,
  // back at 16 bits.
  std::vector<SHORT> ThroughChain(const std::vector<SHORT>& input, WORD channels, REFCLSID clsid,
                                  const std::vector<float>& controls, std::vector<BYTE>* saved = nullptr) {
    // Declared before the graph so that it is destroyed after it; the graph keeps a plain pointer
    // to it.
    fxtest::Receiver out;
    const WAVEFORMATEX f = fxtest::Format(3, channels, 44100, 32);
    auto graph = fxtest::MakeGraph(&out, f);
    auto w = fxtest::Add(graph.get(), clsid);
    if (!w) return {};
    PlatComPtr<IPersistStream> persist;
    EXPECT_EQ(w->QueryFilterInterface(IID_IPersistStream, persist.putVoid()), S_OK);
    PlatComPtr<IStream> state;
    CreateStreamOnHGlobal(nullptr, TRUE, state.put());
    // The state is a DWORD count followed by that many floats: one control of 0.5 takes 4 + 4 = 8
    // bytes.
    const DWORD count = static_cast<DWORD>(controls.size());
    KvFx_WriteValue(state.get(), count);
    KvFx_WriteAll(state.get(), controls.data(), count * sizeof(float));
    // Writing leaves the position at the end, so Load would find nothing to read without this.
    KvFx_SeekTo(state.get(), 0);
    EXPECT_EQ(persist->Load(state.get()), S_OK);
    // The chain is saved after its controls are loaded but before any audio runs. The stream
    // starts empty, so the position after Save is the size of the saved data.
    if (saved) {
      PlatComPtr<IStream> s;
      CreateStreamOnHGlobal(nullptr, TRUE, s.put());
      graph->Save(s.get(), TRUE);
      ULONGLONG size = 0;
      KvFx_Tell(s.get(), &size);
      saved->resize(size);
      KvFx_SeekTo(s.get(), 0);
      KvFx_ReadExact(s.get(), saved->data(), static_cast<ULONG>(size));
    }
    return Play(graph.get(), input, channels, &out);
  }

  // Converts the input to float, plays it in blocks of 441 frames (10 ms at 44100 Hz) and converts
  // what the receiver collected back to 16 bits. If playing fails part way, the result holds only
  // what arrived until then. The receiver must have keep set, or the result is empty.
  static std::vector<SHORT> Play(IKVGraphBuilder* graph, const std::vector<SHORT>& input, WORD channels,
                                 fxtest::Receiver* out) {
    const WAVEFORMATEX f = fxtest::Format(3, channels, 44100, 32);
    const WAVEFORMATEX p16 = fxtest::Format(1, channels, 44100, 16);
    std::vector<float> floats(input.size());
    KvAudio_Copy(&f, floats.data(), &p16, input.data(), static_cast<LONG>(input.size() / channels), 1.0f);
    fxtest::Play(graph, floats, channels, 441);
    std::vector<SHORT> result(out->samples.size());
    KvAudio_Copy(&p16, result.data(), &f, out->samples.data(), static_cast<LONG>(result.size() / channels), 1.0f);
    return result;
  }

  // One step of difference is allowed because hosts may round to 16 bits differently. The sizes
  // are compared first, since the loop indexes both vectors by the length of ours. The subtraction
  // is done in int, so even 32767 - (-32768) does not overflow.
  static void ExpectWithinOneStep(const std::vector<SHORT>& ours, const std::vector<SHORT>& reference) {
    ASSERT_EQ(ours.size(), reference.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - reference[i]));
    EXPECT_LE(worst, 1);
  }

  // The first member, so COM is started before the other members are built and closed after they
  // are destroyed.
  fxtest::ComScope com_;
  tarn_test::TempDir dir_;
  HMODULE module_ = nullptr;
};

TEST_F(FxLadspa, RegistrationNamesEveryPlugInAsAnAudioFilter) {
  // A relative folder in the path is passed over.
  ASSERT_EQ(symlink(kSdkAmp, dir_.file("amp.so").c_str()), 0);
  const std::string path = "ladspa:" + dir_.path();
  setenv("LADSPA_PATH", path.c_str(), 1);
  auto reg = reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)()>(GetProcAddress(module_, "DllRegisterServer"));
  ASSERT_NE(reg, nullptr);
  const HRESULT registered = reg();
  // Cleared before the result is asserted, because a failed assertion leaves the test and the
  // variable would stay set for later tests in the process.
  unsetenv("LADSPA_PATH");
  ASSERT_EQ(registered, S_OK);
  const CLSID amp = Plat_LadspaClassId(1048, "amp_mono");
  WCHAR text[CHARS_IN_GUID];
  StringFromGUID2(amp, text, CHARS_IN_GUID);
  WCHAR name[128] = {};
  // RegQueryValueW takes the buffer size in bytes, not characters.
  LONG size = sizeof(name);
  ASSERT_EQ(RegQueryValueW(HKEY_CLASSES_ROOT, (u"Filter\\" + std::u16string(text)).c_str(), name, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Mono Amplifier");
  HKEY key = nullptr;
  // The check is that this key exists: it lists the audio major type under the class's output pin.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT,
                          (u"CLSID\\" + std::u16string(text) +
                           u"\\Pins\\Output\\Types\\{73647561-0000-0010-8000-00AA00389B71}\\"
                           u"{00000000-0000-0000-0000-000000000000}")
                              .c_str(),
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
  if (key) RegCloseKey(key);
}

// A class whose registration names a module that is no longer there (where
// an earlier installation kept it) cannot be made until the update
// registers it to this module again.
TEST_F(FxLadspa, TheUpdateRegistersAgainAClassLeftToAModuleElsewhere) {
  ASSERT_EQ(symlink(kSdkAmp, dir_.file("amp.so").c_str()), 0);
  setenv("LADSPA_PATH", dir_.path().c_str(), 1);
  // Registered in full, then the class pointed at the old place.
  auto reg = reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)()>(GetProcAddress(module_, "DllRegisterServer"));
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(reg(), S_OK);
  const CLSID amp = Plat_LadspaClassId(1048, "amp_mono");
  // Changes only the server path; the rest of the full registration made above stays.
  fxtest::RegisterClass(amp, u"Z:\\gone\\Effect Plug-Ins\\kvladspa.dll");
  PlatComPtr<IBaseFilter> filter;
  EXPECT_EQ(CoCreateInstance(amp, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.putVoid()),
            CO_E_DLLNOTFOUND);
  // The update is a separate export of the module already loaded, so it can be called although the
  // registry no longer leads to that module.
  auto update =
      reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)()>(GetProcAddress(module_, "KvLadspa_UpdateRegistrations"));
  ASSERT_NE(update, nullptr);
  const HRESULT updated = update();
  unsetenv("LADSPA_PATH");
  ASSERT_EQ(updated, S_OK);
  EXPECT_EQ(CoCreateInstance(amp, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.putVoid()), S_OK);
  EXPECT_NE(filter, nullptr);
}

// Sends one generated file through three hosts, applyplugin, sox and the effect chain, and holds
// the chain's output to within one step of the other two. The chain saved on the way is then
// loaded into a new graph and has to give the same output.
TEST_F(FxLadspa, ChainsMatchTheSdkHostAndSox) {
  struct Case {
    const char* module;
    const char* label;
    unsigned long id;
    WORD channels;
    float gain;
  } cases[] = {{kSdkAmp, "amp_mono", 1048, 1, 0.5f}, {kCmt, "amp_stereo", 1068, 2, 0.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // 0.3 seconds at 44100 Hz are 13230 frames, exactly 30 blocks of 441. The case gains are below
    // 1, so they cannot push the signal into clipping.
    const std::string in = dir_.file("in.wav");
    ASSERT_TRUE(RunTool("sox -n -r 44100 -c " + std::to_string(c.channels) + " -b 16 '" + in +
                    "' synth 0.3 sine 440 sine 660 vol 0.7"));
    ASSERT_TRUE(RunTool("sox '" + in + "' -t raw '" + dir_.file("in.raw") + "'"));
    // 0.5 and 0.25 are exact both in binary and in the six decimals to_string writes, so all hosts
    // work with the same gain.
    const std::string gain = std::to_string(c.gain);
    ASSERT_TRUE(RunTool("applyplugin '" + in + "' '" + dir_.file("ap.wav") + "' " + c.module + " " + c.label + " " + gain));
    ASSERT_TRUE(RunTool("sox '" + dir_.file("ap.wav") + "' -t raw '" + dir_.file("ap.raw") + "'"));
    // The option -D turns off sox's dither, whose random noise on the way to 16 bits could exceed
    // the one step allowed.
    ASSERT_TRUE(RunTool(std::string("sox -D '") + in + "' -t raw -e signed -b 16 '" + dir_.file("sox.raw") +
                    "' ladspa " + c.module + " " + c.label + " " + gain));
    const auto input = ReadRaw(dir_.file("in.raw"));
    std::vector<BYTE> saved;
    const auto ours = ThroughChain(input, c.channels, Plat_LadspaClassId(c.id, c.label), {c.gain}, &saved);
    ExpectWithinOneStep(ours, ReadRaw(dir_.file("ap.raw")));
    ExpectWithinOneStep(ours, ReadRaw(dir_.file("sox.raw")));

    // The saved chain brings the plug-in and its control back.
    fxtest::Receiver out;
    PlatComPtr<IKVGraphBuilder> loaded;
    ASSERT_EQ(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, loaded.putVoid()), S_OK);
    PlatComPtr<IStream> s;
    CreateStreamOnHGlobal(nullptr, TRUE, s.put());
    KvFx_WriteAll(s.get(), saved.data(), static_cast<ULONG>(saved.size()));
    KvFx_SeekTo(s.get(), 0);
    // Load takes the place of InitNew, and neither a plug-in nor a format is set by hand: what the
    // chain needs has to come from the saved stream.
    ASSERT_EQ(loaded->Load(s.get()), S_OK);
    ASSERT_EQ(loaded->Init(0, &fxtest::Receiver::Callback, &out), S_OK);
    // Compared exactly, without the one-step margin, because the same plug-in gets the same input
    // and the same control value.
    EXPECT_EQ(Play(loaded.get(), input, c.channels, &out), ours);
  }
}

// Feeds damaged states to one and the same plug-in object. The loop requires that Load copes with
// each of them, and the last part that a wrong control count is refused.
TEST_F(FxLadspa, StateReaderRefusesWhatDoesNotFit) {
  PlatComPtr<IPersistStream> amp;
  ASSERT_EQ(CoCreateInstance(Plat_LadspaClassId(1048, "amp_mono"), nullptr, CLSCTX_INPROC_SERVER, IID_IPersistStream,
                             amp.putVoid()),
            S_OK);
  std::vector<BYTE> good(8);
  const DWORD one = 1;
  const float half = 0.5f;
  std::memcpy(good.data(), &one, 4);
  std::memcpy(good.data() + 4, &half, 4);
  // A fixed seed makes each run try the same damaged states.
  std::mt19937 random(1048);
  int accepted = 0;
  for (int round = 0; round < 200; ++round) {
    auto state = good;
    // Round 0 loads the intact state, so at least one Load has to succeed.
    if (round > 0) {
      state[random() % state.size()] = static_cast<BYTE>(random());
      // The size is still 8 here, so the cut leaves 0 to 7 bytes. The next line may then add up to
      // 15 bytes of 0xFF, also to a state just cut.
      if (random() % 3 == 0) state.resize(random() % state.size());
      if (random() % 4 == 0) state.resize(state.size() + random() % 16, 0xFF);
    }
    PlatComPtr<IStream> s;
    CreateStreamOnHGlobal(nullptr, TRUE, s.put());
    KvFx_WriteAll(s.get(), state.data(), static_cast<ULONG>(state.size()));
    KvFx_SeekTo(s.get(), 0);
    // Either answer is accepted for a damaged state, as some changes still leave a state that can
    // be read.
    if (amp->Load(s.get()) == S_OK) ++accepted;
  }
  EXPECT_GE(accepted, 1);
  const DWORD two = 2;
  std::memcpy(good.data(), &two, 4);  // another plug-in's state
  PlatComPtr<IStream> s;
  CreateStreamOnHGlobal(nullptr, TRUE, s.put());
  // The count now announces two values, 4 + 2 * 4 = 12 bytes, but the stream holds 8 and the
  // plug-in was given one control above.
  KvFx_WriteAll(s.get(), good.data(), 8);
  KvFx_SeekTo(s.get(), 0);
  EXPECT_EQ(amp->Load(s.get()), E_FAIL);
}

}  // namespace
