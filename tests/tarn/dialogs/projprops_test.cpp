// Project Properties: the UPC text, the sample rate list, typed values held
// to their ranges, and the audio page's changes applied as one undo step
// that keeps the original configuration.
#include "dialogs/projprops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/msgbox.h"
#include "platform/window/modal.h"
#include "playback/enginehost.h"
#include "prefs/prefs.h"
#include "project/buses.h"
#include "project/cdburn.h"
#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "support/test_env.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/media/summary.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/marker.h"

namespace {

TEST(ProjPropsUpc, DigitsFillTheTemplateFromTheRight) {
  struct Case {
    const char16_t* typed;
    const char16_t* stored;
    const char16_t* shown;
  };
  for (const Case& c : {Case{u"12345", u"0000000012345", u"0-0-0000-00123-4-5"},
                        Case{u"1-2 3x4.5", u"0000000012345", u"0-0-0000-00123-4-5"},
                        // Beyond thirteen digits the leftmost are dropped.
                        Case{u"99876543210987", u"9876543210987", u"9-8-7654-32109-8-7"},
                        Case{u"abc", u"0000000000000", u"0-0-0000-00000-0-0"}, Case{u"", u"", u""}}) {
    SCOPED_TRACE(std::u16string(c.typed).size());
    WCHAR stored[32], shown[32];
    ProjProps_FormatUpc(c.typed, stored, FALSE);
    ProjProps_FormatUpc(c.typed, shown, TRUE);
    EXPECT_EQ(std::u16string(stored), c.stored);
    EXPECT_EQ(std::u16string(shown), c.shown);
    // The stored form shown again is the same text.
    ProjProps_FormatUpc(stored, shown, TRUE);
    EXPECT_EQ(std::u16string(shown), c.shown);
  }
}

std::vector<DWORD> ProjPropsTest_Rates(DWORD edited, DWORD original, int* selected) {
  DWORD out[16];
  const int n = ProjProps_SampleRates(edited, original, out, 16, selected);
  return std::vector<DWORD>(out, out + n);
}

TEST(ProjPropsRates, OffTableRatesTakeTheirPlace) {
  int selected = -1;
  const std::vector<DWORD> table = {8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
  EXPECT_EQ(ProjPropsTest_Rates(22050, 22050, &selected), table);
  EXPECT_EQ(selected, 2);
  std::vector<DWORD> with = {8000, 11025, 12000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
  EXPECT_EQ(ProjPropsTest_Rates(12000, 12000, &selected), with);
  EXPECT_EQ(selected, 2);
  // The project's own rate stays on offer beside an edited one.
  with = {8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
  EXPECT_EQ(ProjPropsTest_Rates(16000, 12000, &selected), with);
  EXPECT_EQ(selected, 3);
  // Above the table's top the edited rate goes last.
  const std::vector<DWORD> high = ProjPropsTest_Rates(200000, 44100, &selected);
  EXPECT_EQ(high.back(), 200000u);
  EXPECT_EQ(selected, static_cast<int>(high.size()) - 1);
}

TEST(ProjPropsRates, TypedValuesAreHeld) {
  EXPECT_EQ(ProjProps_ClampRate(1000), 2000u);
  EXPECT_EQ(ProjProps_ClampRate(500000), 192000u);
  EXPECT_EQ(ProjProps_ClampRate(48000), 48000u);
  EXPECT_EQ(ProjProps_ClampCutoff(5), 20u);
  EXPECT_EQ(ProjProps_ClampCutoff(1000), 240u);
  EXPECT_EQ(ProjProps_ClampCutoff(116), 116u);
}

}  // namespace

namespace {

// What the configuration records of one step saved: the record's kind with
// the master layout and the bus count the project had at that moment.
std::vector<std::string> g_projPropsRecorded;

HRESULT ProjPropsTest_Write(const char* kind, tKVUNDOJOURNAL* journal, IStream* s) {
  const _tmixerprops& p = journal->project->audioConfig.props;
  g_projPropsRecorded.push_back(std::string(kind) + " " + std::to_string(static_cast<int>(p.mixerType)) + " " +
                                std::to_string(p.busCounts[0]));
  ULONG n = 0;
  const DWORD word = 0;
  return s->Write(&word, 4, &n);
}
HRESULT ProjPropsTest_WriteFull(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD*) {
  return ProjPropsTest_Write("full", j, s);
}
HRESULT ProjPropsTest_WriteShort(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD*) {
  return ProjPropsTest_Write("short", j, s);
}
HRESULT ProjPropsTest_Apply(tKVUNDOJOURNAL*, IStream*, const tKVUNDORECORD&, ULONG) { return S_OK; }

class ProjPropsAudioStep : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    for (int i = 0; i < 2; ++i) {
      const DWORD fourcc = UndoFourCC(i ? "prml" : "prm ");
      const tKVUNDOKIND* installed = UndoKinds_Find(fourcc);
      saved_[i] = installed ? *installed : tKVUNDOKIND{fourcc, nullptr, nullptr};
      had_[i] = installed != nullptr;
      UndoKinds_Register(
          tKVUNDOKIND{fourcc, i ? ProjPropsTest_WriteShort : ProjPropsTest_WriteFull, ProjPropsTest_Apply});
    }
    g_projPropsRecorded.clear();
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir_.winPath().c_str()), S_OK);
    Project_InitAudioConfig(&project->audioConfig);
    project->audioConfig.props.busCounts[0] = 2;
  }
  void TearDown() override {
    for (int i = 0; i < 2; ++i) {
      if (had_[i])
        UndoKinds_Register(saved_[i]);
      else
        UndoKinds_Unregister(saved_[i].fourcc);
    }
    Plat_ClearModalAnswers();
    ProjectTest::TearDown();
  }
  tKVUNDOKIND saved_[2];
  bool had_[2] = {};
  tarn_test::TempDir dir_;
};

TEST_F(ProjPropsAudioStep, SurroundThenBusesKeepTheOriginalOnce) {
  tKVPROJPROPS r{};
  r.project = project;
  ProjProps_Init(&r);
  ASSERT_EQ(Undo_Begin(project, 279, nullptr), S_OK);
  // Without an engine the mixer refuses; the box is answered.
  for (int i = 0; i < 3; ++i) Plat_PushModalAnswer(PlatModalKind::MessageBox, IDOK);
  r.audio.props.mixerType = KVMIXER_SURROUND;
  r.audio.props.channelCount = 6;
  ProjProps_ApplyAudio(project, &r);
  EXPECT_EQ(project->audioConfig.props.mixerType, KVMIXER_SURROUND);
  r.audio.props.busCounts[0] = 4;
  ProjProps_ApplyAudio(project, &r);
  r.audio.props.busCounts[0] = 5;
  ProjProps_ApplyAudio(project, &r);
  EXPECT_EQ(project->audioConfig.props.busCounts[0], 5u);
  // The bus change's full record holds the stereo project with two buses,
  // as the step began; nothing is recorded twice.
  EXPECT_EQ(g_projPropsRecorded, (std::vector<std::string>{"short 1 2", "full 1 2"}));
  Undo_MarkChanged(project);
  EXPECT_EQ(Undo_End(project, 0), S_OK);
  KvSummary_Free(&r.summary);
}

}  // namespace

namespace {

// A mixer whose device takes or refuses the format it is asked about.
class ProjPropsFormatMixer final : public PlatComObject<IKVMixer> {
 public:
  HRESULT answer = S_OK;
  int asked = 0;
  WAVEFORMATEX format{};
  DWORD inputs = 99, flags = 99;
  HRESULT STDMETHODCALLTYPE SetDeviceFormat(const WAVEFORMATEX* f, DWORD in, DWORD fl) override {
    ++asked;
    format = *f;
    inputs = in;
    flags = fl;
    return answer;
  }
};

std::vector<std::u16string> g_projPropsBoxes;
int CALLBACK ProjPropsTest_Box(LPVOID, HWND, LPCWSTR text, LPCWSTR, UINT) {
  g_projPropsBoxes.emplace_back(text ? text : u"");
  return IDOK;
}

class ProjPropsDeviceFormat : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir_.winPath().c_str()), S_OK);
    ASSERT_EQ(Undo_Begin(project, 279, nullptr), S_OK);
    Project_InitAudioConfig(&project->audioConfig);
    // Surround filter settings the sheet shows as they are.
    project->projectWords[1] = 120;
    CEngineHost* host = EngineHost_Create();
    ASSERT_NE(host, nullptr);
    mixer_ = new ProjPropsFormatMixer;
    host->SetMixer(mixer_);
    g_projPropsBoxes.clear();
    KvMsgBoxSetAppData(nullptr, nullptr, u"TARN");
    KvMsgBoxSetHook(ProjPropsTest_Box, nullptr);
    ProjPrefs_SetDword(kPrefKeepAudioPortsOpen, 0);
  }
  void TearDown() override {
    Undo_MarkChanged(project);
    Undo_End(project, 0);
    KvMsgBoxSetHook(nullptr, nullptr);
    EngineHost_Destroy();
    if (mixer_) mixer_->Release();
    ProjectTest::TearDown();
  }
  ProjPropsFormatMixer* mixer_ = nullptr;
  tarn_test::TempDir dir_;
};

TEST_F(ProjPropsDeviceFormat, ARefusedFormatIsShownAndKeepsThePortsOpen) {
  struct Case {
    HRESULT answer;
    bool refused;
  };
  // A mixer that cannot ask its devices has not refused.
  for (const Case& c : {Case{E_FAIL, true}, Case{E_NOTIMPL, false}, Case{S_OK, false}}) {
    SCOPED_TRACE(c.answer);
    g_projPropsBoxes.clear();
    ProjPrefs_SetDword(kPrefKeepAudioPortsOpen, 0);
    project->projectWords[1] = 120;
    tKVPROJPROPS r{};
    r.project = project;
    ProjProps_Init(&r);
    mixer_->answer = c.answer;
    mixer_->asked = 0;
    // Only the cutoff differs from the project: a refusal stops nothing.
    r.lfeCutoff = 116;
    ProjProps_ApplyAudio(project, &r);
    EXPECT_EQ(mixer_->asked, 1);
    ASSERT_EQ(g_projPropsBoxes.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      EXPECT_NE(g_projPropsBoxes[0].find(u"do not support the current sample rate"), std::u16string::npos);
    }
    EXPECT_EQ(ProjPrefs_GetDword(kPrefKeepAudioPortsOpen), c.refused ? 1u : 0u);
    EXPECT_EQ(project->projectWords[1], 116u) << "applying went on";
    EXPECT_EQ(r.appliedThisCall, 1u);
    KvSummary_Free(&r.summary);
  }
}

TEST_F(ProjPropsDeviceFormat, TheDeviceIsAskedForTheEditedRateAndDepth) {
  struct Case {
    DWORD rate, bits;
    WORD blockAlign;
    DWORD bytesPerSecond;
  };
  for (const Case& c : {Case{48000, 24, 6, 288000}, Case{22050, 8, 2, 44100}, Case{96000, 16, 4, 384000}}) {
    SCOPED_TRACE(c.rate);
    // The project already has the format: it is asked about, nothing applied.
    project->audioConfig.props.sampleRate = c.rate;
    project->audioConfig.props.bitsPerSample = c.bits;
    tKVPROJPROPS r{};
    r.project = project;
    ProjProps_Init(&r);
    mixer_->asked = 0;
    ProjProps_ApplyAudio(project, &r);
    EXPECT_EQ(mixer_->asked, 1);
    EXPECT_EQ(mixer_->format.wFormatTag, project->audioConfig.props.formatTag);
    EXPECT_EQ(mixer_->format.nChannels, 2);
    EXPECT_EQ(mixer_->format.nSamplesPerSec, c.rate);
    EXPECT_EQ(mixer_->format.wBitsPerSample, c.bits);
    EXPECT_EQ(mixer_->format.nBlockAlign, c.blockAlign);
    EXPECT_EQ(mixer_->format.nAvgBytesPerSec, c.bytesPerSecond);
    EXPECT_EQ(mixer_->inputs, 0u);
    EXPECT_EQ(mixer_->flags, 1u);
    EXPECT_EQ(r.appliedThisCall, 0u);
    KvSummary_Free(&r.summary);
  }
  // A format the device takes shows nothing and leaves the ports as they were.
  EXPECT_TRUE(g_projPropsBoxes.empty());
  EXPECT_EQ(ProjPrefs_GetDword(kPrefKeepAudioPortsOpen), 0u);
}

// Applying drops the disc image an earlier burn left: it holds the project
// as it was.
HRESULT ProjPropsTest_RenderOpen(tKVPROJECT*, LONGLONG, LONGLONG, void** context) {
  *context = nullptr;
  return S_OK;
}
HRESULT ProjPropsTest_RenderRead(void*, LONGLONG, void*, DWORD, DWORD* read) {
  *read = 0;
  return S_OK;
}
void ProjPropsTest_RenderClose(tKVPROJECT*, void*) {}
HRESULT ProjPropsTest_Burn(HWND, _kvdaoxburntag*) { return S_OK; }

TEST_F(ProjPropsDeviceFormat, ApplyingDeletesThePendingDiscImage) {
  tarn_test::TempDir dir;
  ProjPrefs_SetString(kPrefTempFilesRoot, dir.winPath("").c_str());
  static const tKVDAORENDER render = {ProjPropsTest_RenderOpen, ProjPropsTest_RenderRead, ProjPropsTest_RenderClose};
  CdBurn_SetRender(&render);
  CdBurn_SetDialog(ProjPropsTest_Burn);
  project->lengthTime = KVCDTIME_UNITS;
  MarkerList_Add(Project_GetCdTrackMarkerList(project), 0, 0, 0, KVMARKER_ABSOLUTETIME, u"", nullptr);
  ASSERT_EQ(CdBurn_BurnProjectDao(nullptr, project, 0), S_OK);
  // The CD library writes its image where the request said.
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("daotemp.dat"), "image"));
  Project_SetCurrent(project);
  tKVPROJPROPS r{};
  r.project = project;
  ProjProps_Init(&r);
  // Nothing applied: the image stays.
  r.audioApplied = TRUE;
  ProjProps_Apply(&r);
  EXPECT_TRUE(std::filesystem::exists(dir.file("daotemp.dat")));
  r.audioApplied = TRUE;
  r.lfeCutoff = 116;
  ProjProps_Apply(&r);
  EXPECT_FALSE(std::filesystem::exists(dir.file("daotemp.dat")));
  EXPECT_EQ(TempFile_DeletePending(), 1) << "nothing left pending";
  Project_SetCurrent(nullptr);
  CdBurn_SetRender(nullptr);
  CdBurn_SetDialog(nullptr);
  KvSummary_Free(&r.summary);
}

}  // namespace
