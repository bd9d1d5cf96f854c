// A bus effect's automation in the program's own render: a project whose
// Master carries the stereo amplifier (cmt) with a gain envelope rising from
// 0 to 1 over two seconds, written here by the program's project writer, is
// rendered by `tarn50 -NOWINDOW -RENDERAS`, and sox finds the render's level
// rising with the envelope window by window, then holding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/com/unknown.h"
#include "platform/files/pathmap.h"
#include "platform/ladspa/ladspa_ids.h"
#include "platform/registry/registry_store.h"
#include "playback/busmodel.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projsave.h"
#include "project/render.h"
#include "project/tracklist_items.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/engine/graphports.h"
#include "tarnk/fxhost/fxapi.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tests/tarn/shell/program_start.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"
#include "tracks/envelope.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/loopinfo_media.h"
#include "tracks/media_open.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "trackview/busheader.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_BUSFXAUTO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_BUSFXAUTO_SANITIZED 1
#endif
#endif

namespace {

constexpr const char* kBusFxAutoLadspa = "/usr/lib/ladspa";
constexpr double kBusFxAutoRampSeconds = 2.0;  // 4 quarters at the default 120 BPM
constexpr double kBusFxAutoToneSeconds = 3.0;
constexpr double kBusFxAutoWindow = 0.25;

std::string BusFxAuto_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_BUSFXAUTO_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v sox >/dev/null 2>&1") != 0) return "sox is not installed";
  if (std::system((std::string("test -f ") + kBusFxAutoLadspa + "/cmt.so").c_str()) != 0) return "cmt is not installed";
  return {};
}

// One track playing `tone` from the start, and a Master whose chain holds
// the amplifier and whose envelope node ramps the amplifier's gain.
HRESULT BusFxAuto_WriteProject(const std::u16string& tone, const std::u16string& path) {
  const CLSID amp = Plat_LadspaClassId(1068, "amp_stereo");
  fxtest::RegisterClass(amp, Plat_LinuxToWinPath(tarn_test::BinDir() + "/Effect Plug-Ins/kvladspa.dll"));
  tKVPROJECT* p = Project_Create();
  if (!p) return E_OUTOFMEMORY;
  Project_InitAudioConfig(&p->audioConfig);
  Project_SetCurrent(p);
  const LONGLONG quarter = KVTEMPO_TICKSPERQUARTER;
  tKVTRACK* track = nullptr;
  HRESULT hr = Project_AddTrackAt(&track, p, KVSTREAM_AUDIO, -1, u"Tone");
  if (SUCCEEDED(hr)) hr = Track_Setup(p, track, FALSE);
  tKVMEDIA* media = nullptr;
  if (SUCCEEDED(hr)) hr = MediaPool_OpenMedia(&p->mediaMap, tone.c_str(), &media, 0);
  if (SUCCEEDED(hr)) {
    hr = Track_SetMedia(track, media, KVTRACKTYPE_ONESHOT, TRUE, TRUE);
    MediaPool_ReleaseMedia(&p->mediaMap, media);
  }
  tKVEVENT* event = nullptr;
  if (SUCCEEDED(hr)) hr = Event_Create(&event, p, track, 0, 6 * quarter, 0);

  // The Master as the project writer captures a live bus.
  kvengine::KvRenderContext engine;
  WAVEFORMATEX mix{3, 2, 44100, 352800, 8, 32, 0};
  engine.SetFormat(mix);
  auto* master = new kvengine::CKvMixerBus(&engine, KVBUS_MAIN);
  if (SUCCEEDED(hr) && !p->audioConfig.buses)
    hr = KvList_CreateExZ(&p->audioConfig.buses, sizeof(void*), 4, 4, KVLIST_ANYTHREAD, 0, 0, 0);
  if (SUCCEEDED(hr)) hr = KvList_InsertPtr(p->audioConfig.buses, -1, master);  // the list holds it now
  if (FAILED(hr)) master->Release();
  tKVBUSENVHOLDER* holder = SUCCEEDED(hr) ? BusEnvHolder_Create(nullptr, master, &hr) : nullptr;
  if (holder) hr = Bus_AddAttachment(master, &holder->node);
  if (SUCCEEDED(hr)) {
    const tKVENVPOINT points[2] = {{0, 0.0f, KVENVCURVE_LINEAR}, {4 * quarter, 1.0f, KVENVCURVE_HOLD}};
    tKVENVELOPE* gain = nullptr;
    hr = Envelope_Create(&gain, 0.0f, 1.0f, 1.0f, KVENV_FIRSTPARAM, 2, points);
    if (SUCCEEDED(hr)) {
      gain->fxIndex = 0;
      gain->fxParam = 0;
      gain->fxClsid = amp;
      hr = EnvEdit_AddEnvelope(&holder->envelopes, gain, -1);
    }
  }
  if (SUCCEEDED(hr)) {
    PlatComPtr<IUnknown> chain;
    PlatComPtr<IKVGraphBuilder> graph;
    PlatComPtr<IBaseFilter> filter;
    hr = master->GetEffectChain(chain.put());
    if (SUCCEEDED(hr)) hr = chain->QueryInterface(IID_IKVGraphBuilder, graph.putVoid());
    if (SUCCEEDED(hr)) hr = CoCreateInstance(amp, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.putVoid());
    if (SUCCEEDED(hr)) hr = graph->AddFilter(filter.get(), nullptr);
  }
  if (SUCCEEDED(hr)) hr = Project_UpdateLength(p, TRUE);
  if (SUCCEEDED(hr)) {
    p->untitled = 0;
    Project_SetDefaultPath(p, path.c_str());
    hr = Project_SaveNow(p, path.c_str());
  }
  Project_FreeBuses(p, 0, TRUE);
  Project_SetCurrent(nullptr);
  Project_Destroy(p, 1);
  return hr;
}

// The RMS amplitude of the render's window starting at `at` seconds.
double BusFxAuto_WindowRms(const std::string& wav, double at) {
  const std::string out = ProgramTest_Run("sox '" + wav + "' -n trim " + std::to_string(at) + " " +
                                          std::to_string(kBusFxAutoWindow) + " stat 2>&1 | grep 'RMS     amplitude'");
  const size_t colon = out.find(':');
  return colon == std::string::npos ? -1.0 : std::atof(out.c_str() + colon + 1);
}

TEST(ProgramBusFxAutomation, TheMastersAmplifierRendersItsGainRamp) {
  if (std::string why = BusFxAuto_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string tone = dir.file("tone.wav"), project = dir.file("ramp.trn"), wav = dir.file("ramp.wav");
  // A half-scale sine: RMS 0.354 at unity gain.
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth " + std::to_string(kBusFxAutoToneSeconds) +
                         " sine 440 vol 0.5")
                            .c_str()),
            0);
  {
    // The plug-in's class goes into a registry of the project's own.
    ASSERT_EQ(std::system(("mkdir -p '" + dir.file("registry") + "'").c_str()), 0);
    const std::string suiteRegistry = Plat_RegistryFolder();
    Plat_RegistrySetFolder(dir.file("registry").c_str());
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IKvFileIOManager* manager = nullptr;
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&manager, nullptr, 0, 0, 0x100010, u"TARN", 0, nullptr, u"TARN"),
              S_OK);
    Render_SetFileIOManager(manager);
    Media_SetFileIOManager(manager);
    manager->Release();
    BusModel_Install();
    BusEnvHolder_InstallNodeKind();
    const HRESULT written = BusFxAuto_WriteProject(Plat_LinuxToWinPath(tone), Plat_LinuxToWinPath(project));
    BusEnvHolder_UninstallNodeKind();
    BusModel_Uninstall();
    Render_SetFileIOManager(nullptr);
    Media_SetFileIOManager(nullptr);
    CoUninitialize();
    Plat_RegistrySetFolder(suiteRegistry.c_str());
    ASSERT_EQ(written, S_OK);
  }
  setenv("LADSPA_PATH", kBusFxAutoLadspa, 1);
  const int rendered = std::system(("'" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project +
                                    "' '-RENDERAS:" + wav + "' >/dev/null 2>&1")
                                       .c_str());
  unsetenv("LADSPA_PATH");
  ASSERT_EQ(rendered, 0);
  // The gain g = t / 2 s: a window [a, b] of the sine has the RMS of the
  // tone times the root of g's mean square there.
  const double toneRms = 0.5 / std::sqrt(2.0);
  for (double a = 0.0; a + kBusFxAutoWindow <= kBusFxAutoToneSeconds - 0.25; a += kBusFxAutoWindow) {
    const double b = a + kBusFxAutoWindow;
    double meanSquare = 1.0;
    if (b <= kBusFxAutoRampSeconds)
      meanSquare = (b * b * b - a * a * a) / 3.0 / (b - a) / (kBusFxAutoRampSeconds * kBusFxAutoRampSeconds);
    const double want = toneRms * std::sqrt(meanSquare);
    const double got = BusFxAuto_WindowRms(wav, a);
    EXPECT_NEAR(got, want, 0.05 * toneRms + 0.05 * want) << "the window from " << a << " s";
  }
}

}  // namespace
