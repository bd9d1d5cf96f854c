// The VST wrapper beside the program, driven through the kernel as the
// program drives it: installed VST effects join the plug-in list, run in
// effect chains exactly as a bare VST host runs them, keep their state
// through a chain's save and load, and a plug-in that crashes the scan
// does not take the program down.
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/proppage.h"
#include "platform/unicode.h"
#include "platform/vst/vst2.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "tarnk/core/startup/kernelstate.h"
#include "tarnk/core/text/format.h"
#include "tarnk/fxhost/fxguid.h"
#include "tarnk/fxhost/pluginlist.h"
#include "tarnk/fxhost/streamio.h"
#include "tarnk/fxhost/vstwrap.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// Runs VST libraries from a folder of symlinks through the kernel's plug-in list, its effect
// graphs and its preferences page, and compares what comes back with a second, minimal host. The
// fixture links the libraries, points VST_PATH at them and clears the registry cache afterwards; a
// test then scans, picks an effect by name and uses its class id. Parameters travel as a
// hand-built state in a stream, loaded into the effect before any sound is played. A scan has to
// come before any step that uses a class id, and the list it returns is freed by the test.
constexpr const char* kVstDir = "/usr/lib/vst";
constexpr int32_t kVerbId = 0x444d6776;      // "MaGigaverb", two in, two out, eight parameters
constexpr int32_t kFreeverbId = 0x444d6676;  // "MaFreeverb", one in, one out, four parameters

// Builds the registry path of the scan cache from the program's name and the top two bytes of
// KVKERNEL_VERSION: 0x05030000 would give 5 and 3. The checks and the cleanup both use it, so they
// look where the kernel writes.
std::u16string VstTestCachePath() {
  WCHAR name[128], path[300];
  KvPrintF(name, 128, u"$(AppName)");
  KvPrintF(path, 300, KVVST_CACHE_FORMAT, name, static_cast<int>(KVKERNEL_VERSION >> 24),
           static_cast<int>((KVKERNEL_VERSION >> 16) & 0xFF));
  return path;
}

// The saved state of a wrapped effect: header, then the parameter values.
std::vector<BYTE> VstTestState(int32_t uniqueId, const std::vector<float>& values) {
  std::vector<BYTE> out;
  // Writes the low byte first whatever the machine's byte order. Six such words make a 24-byte
  // header, so eight parameters give 24 + 8 * 4 = 56 bytes.
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
  };
  put(0x5356564B);
  put(1);
  put(static_cast<uint32_t>(uniqueId));
  put(2);
  put(0);
  // The count in the header comes from the same vector as the values, so a state with too few
  // values is still consistent in itself and can only be refused against the plug-in's own
  // parameter count.
  put(static_cast<uint32_t>(values.size()));
  for (float v : values) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put(bits);
  }
  return out;
}

PlatComPtr<IStream> VstTestStream(const std::vector<BYTE>& bytes) {
  PlatComPtr<IStream> s;
  CreateStreamOnHGlobal(nullptr, TRUE, s.put());
  // An empty vector writes nothing and leaves an empty stream, which is the "nothing" case of the
  // refused states. The rewind that follows is needed because a load reads from the current
  // position.
  if (!bytes.empty()) KvFx_WriteAll(s.get(), bytes.data(), static_cast<ULONG>(bytes.size()));
  KvFx_SeekTo(s.get(), 0);
  return s;
}

std::vector<BYTE> VstTestSaved(IStream* s) {
  // The position is taken as the size, so this must be called with the stream still standing at
  // the end of what was saved. It rewinds before reading and leaves the position at the end again.
  ULONGLONG size = 0;
  KvFx_Tell(s, &size);
  std::vector<BYTE> bytes(size);
  KvFx_SeekTo(s, 0);
  KvFx_ReadExact(s, bytes.data(), static_cast<ULONG>(size));
  return bytes;
}

// A bare VST host: loads the library itself and runs the effect block by
// block, with one instance per channel for a mono effect.
class BareVstHost {
 public:
  // Static because the library's entry point takes a plain function pointer. The rate and block
  // size match what the tests play, 44100 and 441; every other question is answered with 0.
  static intptr_t Callback(VstEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == kVstHostVersion) return 2400;
    if (opcode == kVstHostGetSampleRate) return 44100;
    if (opcode == kVstHostGetBlockSize) return 441;
    return 0;
  }
  // Returns interleaved output as long as the input, or nothing when the library does not load,
  // which the caller notices as a size mismatch. Parameters, rate and block size are set before
  // the effect is switched on, so processing starts with them in place.
  std::vector<float> Run(const std::string& path, const std::vector<float>& values, const std::vector<float>& input,
                         int channels, int frames) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return {};
    auto entry = reinterpret_cast<VstEntryPoint>(dlsym(library, "VSTPluginMain"));
    // Older VST libraries export their entry point as "main", so that name is tried second.
    if (!entry) entry = reinterpret_cast<VstEntryPoint>(dlsym(library, "main"));
    std::vector<VstEffect*> effects;
    for (int i = 0; entry && i < channels; ++i) {
      VstEffect* e = entry(&Callback);
      e->dispatcher(e, kVstEffOpen, 0, 0, nullptr, 0.0f);
      for (size_t p = 0; p < values.size(); ++p) e->setParameter(e, static_cast<int32_t>(p), values[p]);
      e->dispatcher(e, kVstEffSetSampleRate, 0, 0, nullptr, 44100.0f);
      e->dispatcher(e, kVstEffSetBlockSize, 0, frames, nullptr, 0.0f);
      e->dispatcher(e, kVstEffMainsChanged, 0, 1, nullptr, 0.0f);
      e->dispatcher(e, kVstEffStartProcess, 0, 0, nullptr, 0.0f);
      effects.push_back(e);
      // For two channels, MaGigaverb has two inputs and stops here with one instance, while
      // MaFreeverb has one input and goes round again for a second.
      if (e->numInputs == channels) break;  // one instance takes every channel
    }
    std::vector<float> output(input.size());
    std::vector<std::vector<float>> in(channels, std::vector<float>(frames)), out = in;
    for (size_t at = 0; at < input.size(); at += static_cast<size_t>(frames * channels)) {
      // The last block may be short. With 2 channels and 441 frames, `at` moves by 882 samples; if
      // 118 samples remain, n is 59.
      const int n = static_cast<int>(std::min<size_t>(frames, (input.size() - at) / channels));
      for (int f = 0; f < n; ++f)
        for (int c = 0; c < channels; ++c) in[c][f] = input[at + f * channels + c];
      for (size_t i = 0; i < effects.size(); ++i) {
        // The port arrays hold eight pointers, so `channels` must not exceed 8.
        float* ins[8];
        float* outs[8];
        // Several instances mean one port each, with instance i on channel i; a single instance
        // gets port p on channel p.
        const int ports = effects.size() > 1 ? 1 : channels;
        for (int p = 0; p < ports; ++p) {
          ins[p] = in[effects.size() > 1 ? i : p].data();
          outs[p] = out[effects.size() > 1 ? i : p].data();
        }
        effects[i]->processReplacing(effects[i], ins, outs, n);
      }
      for (int f = 0; f < n; ++f)
        for (int c = 0; c < channels; ++c) output[at + f * channels + c] = out[c][f];
    }
    for (VstEffect* e : effects) {
      e->dispatcher(e, kVstEffMainsChanged, 0, 0, nullptr, 0.0f);
      e->dispatcher(e, kVstEffClose, 0, 0, nullptr, 0.0f);
    }
    return output;
  }
};

class VstWrapper : public ::testing::Test {
 protected:
  // The libraries are linked, not copied, into a fresh folder, so each test decides exactly what a
  // scan finds. A skip here leaves out the test body, but TearDown still runs.
  void SetUp() override {
    if (access((std::string(kVstDir) + "/MaGigaverb-vst.so").c_str(), R_OK) != 0)
      GTEST_SKIP() << "dpf-plugins-vst is not installed";
    // Two effects and a synth that is no effect; one of them a folder down,
    // as bundles are.
    ASSERT_EQ(mkdir(dir_.file("bundle").c_str(), 0755), 0);
    for (const char* name : {"MaGigaverb-vst.so", "Kars-vst.so"}) Link(name);
    ASSERT_EQ(symlink((std::string(kVstDir) + "/MaFreeverb-vst.so").c_str(),
                      dir_.file("bundle/MaFreeverb-vst.so").c_str()),
              0);
    SetPath(dir_.path());
  }
  // Deleting the cache keeps tests independent: a scan keeps earlier names and flags, so a rename
  // or exclusion left by one test would change what the next one lists.
  void TearDown() override {
    KvPlugIn_FreeList(nullptr);
    unsetenv("VST_PATH");
    RegDeleteTreeW(HKEY_CURRENT_USER, VstTestCachePath().c_str());
  }
  void Link(const char* name) {
    ASSERT_EQ(symlink((std::string(kVstDir) + "/" + name).c_str(), dir_.file(name).c_str()), 0);
  }
  void SetPath(const std::string& folders) {
    // A relative folder is passed over.
    setenv("VST_PATH", ("vst:" + folders).c_str(), 1);
  }

  // The list with the VST effects, rescanned.
  tKVPLUGIN_LIST_NODE* Scan(LONG* count, tKVPLUGIN_LIST_NODE* list = nullptr, DWORD flags = 0x2) {
    // The list passed in is handed over and the returned one takes its place. `count` goes both
    // ways: the length of the given list in, the length of the result out. With flags 0 the cache
    // may answer instead of a new scan.
    return KvPlugIn_AddVstPlugIns(list, count, flags, nullptr);
  }

  // The node found still belongs to the list and is gone once the list is freed; null means no
  // entry has that name.
  static const tKVPLUGIN_LIST_NODE* Named(const tKVPLUGIN_LIST_NODE* list, const std::u16string& name) {
    for (; list; list = list->next)
      if (name == list->name) return list;
    return nullptr;
  }

  static std::u16string CacheText(REFCLSID clsid, LPCWSTR value) {
    WCHAR id[CHARS_IN_GUID], text[128] = {};
    StringFromGUID2(clsid, id, CHARS_IN_GUID);
    // Holds back one WCHAR of the zeroed buffer, so the text ends in a zero whatever was stored. A
    // missing value reads as an empty string.
    DWORD size = sizeof text - 2;
    RegGetValueW(HKEY_CURRENT_USER, (VstTestCachePath() + u"\\Plugins\\" + id).c_str(), value, RRF_RT_REG_SZ,
                 nullptr, text, &size);
    return text;
  }
  static DWORD CacheNumber(REFCLSID clsid, LPCWSTR value) {
    WCHAR id[CHARS_IN_GUID];
    StringFromGUID2(clsid, id, CHARS_IN_GUID);
    // 0xDEAD marks a value that could not be read, which tells it apart from a stored 0.
    DWORD number = 0xDEAD, size = sizeof number;
    RegGetValueW(HKEY_CURRENT_USER, (VstTestCachePath() + u"\\Plugins\\" + id).c_str(), value, RRF_RT_REG_DWORD,
                 nullptr, &number, &size);
    return number;
  }

  // The program's GUI thread runs COM in its apartment, and the kernel's
  // loader insists on that.
  struct ApartmentScope {
    // As a fixture member this is built before SetUp and destroyed after TearDown, so COM outlives
    // every interface pointer held in a test body.
    ApartmentScope() { CoInitialize(nullptr); }
    ~ApartmentScope() { CoUninitialize(); }
  } com_;
  tarn_test::TempDir dir_;
};

// Starts from a list holding one foreign entry, to show that the scan merges into it, sorts by
// name and renumbers. Then a name and two flags are given to one effect and followed through the
// cache, a freed list and two rescans.
TEST_F(VstWrapper, EffectsJoinTheListOnceAndRenamesAndFlagsLandInItsCache) {
  const CLSID directX = {0x11112222, 0x3333, 0x4444, {5, 6, 7, 8, 9, 10, 11, 12}};
  // Zeroed memory leaves `next` null, which makes this node a complete list of one.
  auto* node = static_cast<tKVPLUGIN_LIST_NODE*>(std::calloc(1, sizeof(tKVPLUGIN_LIST_NODE)));
  node->kind = 4;
  node->flags = KVPLUGIN_VALID;
  node->clsid = directX;
  // Ten characters and the terminating zero are 11 WCHARs, 22 bytes.
  std::memcpy(node->name, u"Mixer Echo", 22);
  LONG count = 1;
  tKVPLUGIN_LIST_NODE* list = Scan(&count, node, 0x2 | 0x40);
  ASSERT_EQ(count, 3) << "the synth is no effect";
  std::u16string names;
  DWORD index = 0;
  for (auto* n = list; n; n = n->next) {
    names += std::u16string(n->name) + u";";
    EXPECT_EQ(n->index, index++);
    if (n->clsid == directX) continue;
    EXPECT_EQ(n->kind, 4u);
    EXPECT_EQ(n->flags & (KVPLUGIN_VALID | KVPLUGIN_VST | KVPLUGIN_AUTOMATION),
              KVPLUGIN_VALID | KVPLUGIN_VST | KVPLUGIN_AUTOMATION);
    EXPECT_TRUE(KvPlugIn_ClsidIsVst(n->clsid));
  }
  EXPECT_EQ(names, u"MaFreeverb;MaGigaverb;Mixer Echo;");

  // Asked again (from the cache now), each effect still appears once.
  list = Scan(&count, list, 0);
  EXPECT_EQ(count, 3);

  // Copied by value, because the class id is still used after the list is freed.
  const CLSID eq = Named(list, u"MaGigaverb")->clsid;
  const std::u16string longName(80, u'q');
  ASSERT_EQ(KvPlugIn_Rename(eq, longName.c_str()), S_OK);
  EXPECT_EQ(CacheText(eq, u"Name"), longName.substr(0, KVVST_NAME_CHARS));
  ASSERT_EQ(KvPlugIn_SetFlags(eq, 0x80, FALSE), S_OK);
  // Excluding must add to the flags set just before: 0x80 and 0x02000000 together read back as
  // 0x02000080.
  ASSERT_EQ(KvPlugIn_Ignore(eq, TRUE, 0x02000000), S_OK);
  EXPECT_EQ(CacheNumber(eq, u"Flags"), 0x02000080u);

  // A chain saved where the library had another file name maps to it.
  CLSID moved = eq;
  // The XOR with a non-zero number always gives a different id, so the lookup cannot succeed by a
  // plain match. The id found is written back over the one passed in.
  moved.Data3 ^= 0x0123;
  ASSERT_EQ(KvGraph_MapFxGUID_FindVstMapping(&moved), S_OK);
  EXPECT_EQ(moved, eq);

  // A rescan keeps the name and flags given; the exclusion drops it from the
  // list handed out with the exclusion mask.
  KvPlugIn_FreeList(list);
  EXPECT_EQ(KvPlugIn_Rename(eq, u"After"), E_FAIL) << "no VST list object, no DXCache entry";
  count = 0;
  // The exclusion bit 0x02000000 lies inside the mask 0xFF000000, so MaGigaverb is dropped and one
  // effect remains. The scan after it passes no mask and lists it again under the shortened name.
  list = Scan(&count, nullptr, 0xFF000000u);
  EXPECT_EQ(count, 1);
  KvPlugIn_FreeList(list);
  count = 0;
  list = Scan(&count, nullptr, 0x2);
  ASSERT_NE(Named(list, longName.substr(0, KVVST_NAME_CHARS)), nullptr);
  KvPlugIn_FreeList(list);
}

// Plays the same signal three ways: through a graph with loaded parameters, through the bare host,
// and through a second graph loaded from what the first one saved. The two effects cover both
// layouts, one stereo instance and one mono instance per channel.
TEST_F(VstWrapper, ChainsSoundAsABareHostAndKeepTheirStateThroughSaveAndLoad) {
  LONG count = 0;
  tKVPLUGIN_LIST_NODE* list = Scan(&count);
  ASSERT_EQ(count, 2);
  struct Case {
    const char16_t* name;
    const char* library;
    int32_t id;
    std::vector<float> values;
  } cases[] = {{u"MaGigaverb", "MaGigaverb-vst.so", kVerbId, {0.9f, 0.2f, 0.7f, 0.6f, 0.3f, 0.8f, 0.5f, 0.4f}},
               {u"MaFreeverb", "MaFreeverb-vst.so", kFreeverbId, {0.8f, 0.4f, 0.5f, 0.9f}}};
  const std::vector<float> input = fxtest::Signal(441 * 2 * 8, 0.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.library));
    const tKVPLUGIN_LIST_NODE* n = Named(list, c.name);
    ASSERT_NE(n, nullptr);
    // Declared before the graph that is given its address, so it is destroyed after it.
    fxtest::Receiver out;
    auto graph = fxtest::MakeGraph(&out, fxtest::FloatStereo());
    auto w = fxtest::Add(graph.get(), n->clsid);
    ASSERT_TRUE(w);
    PlatComPtr<IPersistStream> persist;
    ASSERT_EQ(w->QueryFilterInterface(IID_IPersistStream, persist.putVoid()), S_OK);
    ASSERT_EQ(persist->Load(VstTestStream(VstTestState(c.id, c.values)).get()), S_OK);
    PlatComPtr<IStream> saved;
    CreateStreamOnHGlobal(nullptr, TRUE, saved.put());
    ASSERT_EQ(graph->Save(saved.get(), TRUE), S_OK);
    fxtest::Play(graph.get(), input, 2, 441);

    const std::vector<float> bare =
        BareVstHost().Run(std::string(kVstDir) + "/" + c.library, c.values, input, 2, 441);
    ASSERT_EQ(out.samples.size(), bare.size());
    double energy = 0;
    for (size_t i = 0; i < bare.size(); ++i) {
      // A small tolerance is allowed between the two hosts. The reloaded chain is compared for
      // exact equality further down, since it takes the same path with the same parameters.
      ASSERT_NEAR(out.samples[i], bare[i], 1e-6f) << i;
      energy += bare[i] * bare[i];
    }
    // Without this, two silent outputs would agree and the comparison would prove nothing.
    EXPECT_GT(energy, 0.1) << "the effect gave sound";

    fxtest::Receiver again;
    PlatComPtr<IKVGraphBuilder> loaded;
    ASSERT_EQ(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, loaded.putVoid()), S_OK);
    ASSERT_EQ(loaded->Load(VstTestStream(VstTestSaved(saved.get())).get()), S_OK);
    ASSERT_EQ(loaded->Init(0, &fxtest::Receiver::Callback, &again), S_OK);
    fxtest::Play(loaded.get(), input, 2, 441);
    EXPECT_EQ(again.samples, out.samples) << "the loaded chain has the saved parameters";
  }
  KvPlugIn_FreeList(list);
}

// Loads 300 damaged copies of a good state. A refusal is a fine answer; a state that is accepted
// must save back at full length with each value from 0 to 1.
TEST_F(VstWrapper, StateReaderStaysInBoundsOnMutatedStates) {
  LONG count = 0;
  tKVPLUGIN_LIST_NODE* list = Scan(&count);
  const tKVPLUGIN_LIST_NODE* n = Named(list, u"MaGigaverb");
  ASSERT_NE(n, nullptr);
  PlatComPtr<IPersistStream> eq;
  ASSERT_EQ(CoCreateInstance(n->clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistStream, eq.putVoid()), S_OK);
  const std::vector<BYTE> good = VstTestState(kVerbId, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
  ASSERT_EQ(eq->Load(VstTestStream(good).get()), S_OK);
  // A fixed seed gives the same mutations on every run, so a failure can be repeated.
  std::mt19937 random(kVerbId);
  int accepted = 0;
  for (int round = 0; round < 300; ++round) {
    auto state = good;
    state[random() % state.size()] = static_cast<BYTE>(random());
    // About one state in three is cut to between 0 and 55 of its 56 bytes, and about one in four
    // then grows by up to 15 bytes of 0xFF, so both short and overlong input occur.
    if (random() % 3 == 0) state.resize(random() % state.size());
    if (random() % 4 == 0) state.resize(state.size() + random() % 16, 0xFF);
    if (eq->Load(VstTestStream(state).get()) != S_OK) continue;
    ++accepted;
    // Whatever was taken reads back as a state of this plug-in with values
    // a plug-in accepts.
    PlatComPtr<IStream> s;
    CreateStreamOnHGlobal(nullptr, TRUE, s.put());
    ASSERT_EQ(eq->Save(s.get(), TRUE), S_OK);
    const std::vector<BYTE> back = VstTestSaved(s.get());
    ASSERT_EQ(back.size(), good.size());
    // Values start after the 24-byte header. A NaN fails the range check too, since it compares
    // false with everything.
    for (size_t at = 24; at < back.size(); at += 4) {
      float v;
      std::memcpy(&v, back.data() + at, 4);
      ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
    }
  }
  // Makes sure the checks inside the loop ran at least once.
  EXPECT_GE(accepted, 1);
  const struct {
    const char* what;
    // Eight values are given under the other id, so the id alone is the reason for refusal.
    std::vector<BYTE> bytes;
  } refused[] = {{"another plug-in's state", VstTestState(kFreeverbId, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f})},
                 {"too few values", VstTestState(kVerbId, {0.1f, 0.2f})},
                 {"a value past 1", VstTestState(kVerbId, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 7.0f})},
                 {"a value that is no number", VstTestState(kVerbId, {0.1f, 0.2f, NAN, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f})},
                 {"nothing", {}}};
  for (const auto& r : refused) EXPECT_EQ(eq->Load(VstTestStream(r.bytes).get()), E_FAIL) << r.what;
  KvPlugIn_FreeList(list);
}

TEST_F(VstWrapper, APlugInThatCrashesTheScanIsRefusedAndTheRestListed) {
  const std::string crash = tarn_test::BuildDir() + "/tests/fixtures/vstcrash.so";
  ASSERT_EQ(symlink(crash.c_str(), dir_.file("0crash.so").c_str()), 0);
  // Beside it an effect whose outputs do not match its inputs: not listed.
  Link("3BandSplitter-vst.so");
  LONG count = 0;
  tKVPLUGIN_LIST_NODE* list = Scan(&count);
  // MaGigaverb and MaFreeverb remain; neither the crashing library nor the splitter is counted.
  EXPECT_EQ(count, 2);
  EXPECT_NE(Named(list, u"MaFreeverb"), nullptr);
  HKEY refused = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (VstTestCachePath() + u"\\Refused").c_str(), 0, KEY_READ, &refused),
            ERROR_SUCCESS);
  DWORD type = 0;
  // The refused library is recorded as a value named by its full path. Only its presence is asked
  // for, so no data buffer is passed.
  EXPECT_EQ(RegQueryValueExW(refused, Plat_FromUtf8(dir_.file("0crash.so")).c_str(), nullptr, &type, nullptr, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(refused);
  KvPlugIn_FreeList(list);
}

TEST_F(VstWrapper, PreferencesPageShowsTheFoldersAndRescansOnApply) {
  // The program lists the effects before it shows its preferences.
  LONG count = 0;
  // With no cache yet, even flags 0 leads to a scan, and that fills the cache with the two
  // effects. The third library is linked only afterwards, so it stays unseen until the page
  // rescans.
  KvPlugIn_FreeList(Scan(&count, nullptr, 0));
  ASSERT_EQ(count, 2);
  Link("MaBitcrush-vst.so");
  tKVPLUGIN_LIST_NODE* list = Scan(&count, nullptr, 0);
  ASSERT_EQ(count, 2) << "the cache answers until a rescan";
  PlatComPtr<IPropertyPage> page;
  ASSERT_EQ(KvPlugIn_CreateVstPrefsPage(nullptr, page.put()), S_OK);
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"VST Effects");
  CoTaskMemFree(info.pszTitle);
  // The page itself serves as an object of the wrong kind.
  IUnknown* other = page.get();
  EXPECT_EQ(page->SetObjects(1, &other), E_INVALIDARG) << "only the wrapper's preferences";

  HWND parent = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 320, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  const RECT rect{0, 0, 300, 140};
  ASSERT_EQ(page->Activate(parent, &rect, FALSE), S_OK);
  // Activating the page creates its pane as a child of the parent window, and this is how the test
  // reaches the controls.
  HWND pane = GetWindow(parent, GW_CHILD);
  ASSERT_NE(pane, nullptr);
  HWND rescan = GetDlgItem(pane, 1001);
  ASSERT_NE(rescan, nullptr);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  // BM_SETCHECK sends no click notification, so the page has to report itself dirty from the state
  // of the box.
  SendMessageW(rescan, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  ASSERT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  page->Deactivate();
  DestroyWindow(parent);
  // The scan the page ran filled the cache.
  HKEY plugIns = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (VstTestCachePath() + u"\\Plugins").c_str(), 0, KEY_READ, &plugIns),
            ERROR_SUCCESS);
  DWORD subKeys = 0;
  RegQueryInfoKeyW(plugIns, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(plugIns);
  // MaGigaverb, MaFreeverb and the newly linked MaBitcrush; the synth gets no key here.
  EXPECT_EQ(subKeys, 3u);
  KvPlugIn_FreeList(list);
}

}  // namespace
