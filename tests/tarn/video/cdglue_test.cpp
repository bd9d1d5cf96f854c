// The program's CD glue: frame alignment, the CD track position text, the
// temporary image's path and deletion, the project's burn source, and the
// track-at-once record the burn dialog receives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/cd/cdimagedrive.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "platform/window/devicechange.h"
#include "platform/msgbox.h"
#include "platform/window/dialog.h"
#include "platform/window/filedlg.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/modal.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "prefs/prefs.h"
#include "project/cdburn.h"
#include "project/projprefs.h"
#include "project/groovepool_edits.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/marker.h"
#include "video/cdglue.h"
#include "video/cdglue_cda.h"
#include "video/cdextract.h"
#include "platform/files/pathmap.h"
#include "tarnk/core/errors/kvresult.h"
#include <cstdlib>

namespace {

constexpr LONGLONG kCdGlueSecond = 10000000;

TEST(CdGlueTime, FramesFloorCeilAndNearest) {
  struct Row {
    LONGLONG time, floor, ceil, nearest;
  };
  // One CD frame is 133,333.3 units of 100 ns.
  const Row rows[] = {
      {0, 0, 0, 0},
      {1, 0, 133333, 0},                 // a hair past a frame rounds up only in the ceiling
      {133333, 0, 133333, 133333},       // just short of the first frame
      {200000, 133333, 266666, 266666},  // a frame and a half: the nearest goes up
      {kCdGlueSecond, kCdGlueSecond, kCdGlueSecond, kCdGlueSecond},  // on a boundary nothing moves
      {832 * kCdGlueSecond / 10, 832 * kCdGlueSecond / 10, 832 * kCdGlueSecond / 10, 832 * kCdGlueSecond / 10},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CdTime_FloorToFrame(r.time), r.floor) << r.time;
    EXPECT_EQ(CdTime_CeilToFrame(r.time), r.ceil) << r.time;
    EXPECT_EQ(CdTime_NearestFrame(r.time), r.nearest) << r.time;
  }
}

// A ".cda" file's track: the form, the chunk's size and first word, and
// bytes that end early or claim more than they hold.
TEST(CdGlueCda, TrackNumberFromTheFmtChunk) {
  auto cda = [](uint16_t first, uint16_t track, uint32_t fmtSize = 24, const std::string& form = "CDDA") {
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::string body = form + "junk" + le32(3) + "abc" + std::string(1, '\0') + "fmt " + le32(fmtSize) +
                       std::string{char(first), char(first >> 8), char(track), char(track >> 8)} + std::string(20, '\0');
    return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
  };
  const struct {
    std::string bytes;
    HRESULT result;
    DWORD track;
  } cases[] = {
      {cda(1, 5), S_OK, 5},
      {cda(1, 99), S_OK, 99},
      {cda(1, 0), E_FAIL, 0},
      {cda(1, 100), E_FAIL, 0},
      {cda(2, 5), E_FAIL, 0},
      {cda(1, 5, 20), E_FAIL, 0},
      {cda(1, 5, 24, "WAVE"), E_FAIL, 0},
      {cda(1, 5).substr(0, 40), E_FAIL, 0},  // the chunk's body cut short
      {"RIFF", E_FAIL, 0},
  };
  for (const auto& c : cases) {
    DWORD track = 77;
    EXPECT_EQ(CdGlue_ReadCdaTrack(reinterpret_cast<const BYTE*>(c.bytes.data()), c.bytes.size(), &track), c.result);
    EXPECT_EQ(track, c.track);
  }
}

class CdGlueProjectTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    Project_SetCurrentRecord(project);
    g_kvPrefs = g_kvPrefsDefaults;
  }
  void TearDown() override {
    CdBurn_SetTaoDialog(nullptr);
    CdBurn_DeleteTempImage();
    CdGlue_Stop();
    KvCdImage_RemoveAll();
    g_kvPrefs = g_kvPrefsDefaults;
    Project_SetCurrentRecord(nullptr);
    ProjectTest::TearDown();
  }
  void CdMarker(LONGLONG time) {
    MarkerList_Add(Project_GetCdTrackMarkerList(project), time, 0, 0, KVMARKER_ABSOLUTETIME, u"", nullptr);
  }
  tarn_test::TempDir dir;
};

TEST_F(CdGlueProjectTest, PositionTextCountsMarkersAndSplitsTheOffsetInCdFrames) {
  EXPECT_FALSE(CdGlue_HasTrackMarkers());
  WCHAR text[32];
  EXPECT_EQ(std::u16string(CdTrack_PositionText(5 * kCdGlueSecond, text, 32)), u"00+00:05:00");
  CdMarker(10 * kCdGlueSecond);
  CdMarker(20 * kCdGlueSecond);
  CdMarker(30 * kCdGlueSecond);
  EXPECT_TRUE(CdGlue_HasTrackMarkers());
  const struct {
    LONGLONG position;
    const char16_t* text;
  } rows[] = {
      {30 * kCdGlueSecond + 832 * kCdGlueSecond / 10, u"03+01:23:15"},
      {5 * kCdGlueSecond, u"00+00:05:00"},
      {20 * kCdGlueSecond, u"02+00:00:00"},  // on a marker: counted, offset 0
      {15 * kCdGlueSecond + kCdGlueSecond / 75, u"01+00:05:01"},
  };
  for (const auto& r : rows) EXPECT_EQ(std::u16string(CdTrack_PositionText(r.position, text, 32)), r.text);
  // A short buffer is cut, never overrun.
  WCHAR shortText[4];
  EXPECT_EQ(std::u16string(CdTrack_PositionText(5 * kCdGlueSecond, shortText, 4)).size(), 3u);
}

TEST_F(CdGlueProjectTest, TempImagePathInTheFolderOrBesideTheProgram) {
  WCHAR path[MAX_PATH];
  const std::u16string folder = dir.winPath("");
  std::u16string bare = folder;
  while (!bare.empty() && bare.back() == u'\\') bare.pop_back();
  CdBurn_GetTempImagePath(bare.c_str(), path);
  EXPECT_EQ(std::u16string(path), bare + u"\\taotemp.dat");
  CdBurn_GetTempImagePath((bare + u"\\").c_str(), path);
  EXPECT_EQ(std::u16string(path), bare + u"\\taotemp.dat") << "no second backslash";
  WCHAR program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::u16string beside(program);
  beside = beside.substr(0, beside.find_last_of(u"\\/") + 1) + u"taotemp.dat";
  for (const std::u16string& missing : {bare + u"\\missing", std::u16string()}) {
    CdBurn_GetTempImagePath(missing.empty() ? nullptr : missing.c_str(), path);
    EXPECT_EQ(std::u16string(path), beside);
  }
  // A file of that name is not a folder.
  tarn_test::WriteFile(dir.file("plain"), "x");
  CdBurn_GetTempImagePath((bare + u"\\plain").c_str(), path);
  EXPECT_EQ(std::u16string(path), beside);
}

TEST_F(CdGlueProjectTest, SourceLengthRoundsToFramesAndRefusesReadsWhileClosed) {
  const struct {
    LONGLONG length;
    LONGLONG frames;
  } rows[] = {{0, 0}, {113, 0}, {114, 1}, {kCdGlueSecond, 44100}, {365700000, 1612737}};
  for (const auto& r : rows) EXPECT_EQ(CdSource_FramesOf(r.length), r.frames) << r.length;

  IKvCDTrackAudioSource* source = nullptr;
  ASSERT_EQ(CProjectCdSource_Create(project, 10 * kCdGlueSecond, 2 * kCdGlueSecond, kCdGlueSecond, &source), S_OK);
  EXPECT_EQ(source->GetLength(), 441000);
  EXPECT_EQ(source->SetSelectionOnly(1), S_OK);
  EXPECT_EQ(source->GetLength(), 44100) << "the selection's length";
  // The format record is packed: its fields are read by value.
  const WAVEFORMATEX* f = source->GetFormat();
  EXPECT_EQ(static_cast<DWORD>(f->nSamplesPerSec), 44100u);
  EXPECT_EQ(static_cast<int>(f->nChannels), 2);
  EXPECT_EQ(static_cast<int>(f->wBitsPerSample), 16);
  EXPECT_EQ(static_cast<int>(f->nBlockAlign), 4);
  EXPECT_EQ(static_cast<DWORD>(f->nAvgBytesPerSec), 176400u);
  BYTE buffer[64];
  DWORD read = 7;
  EXPECT_EQ(source->Read(buffer, 16, &read), E_UNEXPECTED);
  EXPECT_EQ(read, 0u);
  // Without an engine there is no stream: the open fails and reads stay refused.
  EXPECT_TRUE(FAILED(source->Open()));
  EXPECT_EQ(source->Read(buffer, 16, &read), E_UNEXPECTED);
  EXPECT_EQ(source->Close(), S_OK);
  EXPECT_EQ(source->Read(buffer, 16, &read), E_UNEXPECTED);
  // The burn reads through the plain source interface.
  IKvCDAudioSource* plain = nullptr;
  ASSERT_EQ(source->QueryInterface(IID_IKvCDAudioSource, reinterpret_cast<void**>(&plain)), S_OK);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(source->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(source->QueryInterface(IID_IKvCDBurnAudioTAO, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(plain->Release(), 2u);
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(source->Release(), 0u);
}

// What the burn dialog received, and the choices it hands back.
struct CdGlueSeen {
  _kvtaoxburntag record{};
  LONGLONG length = -1;
  std::u16string imagePath;
  int calls = 0;
};
CdGlueSeen* g_cdGlueSeen = nullptr;

LONG CdGlueTest_Dialog(HWND, _kvtaoxburntag* r) {
  g_cdGlueSeen->record = *r;
  g_cdGlueSeen->length = r->audio ? r->audio->GetLength() : -1;
  g_cdGlueSeen->imagePath = r->imagePath;
  ++g_cdGlueSeen->calls;
  r->action = KVTAOX_ACTION_CLOSE;
  r->options = KVTAOX_OPT_CLOSE | KVTAOX_OPT_TEMPIMAGE;
  r->writeSpeed = 1764;
  return 0;
}

TEST_F(CdGlueProjectTest, TrackAtOnceRecordFromThePreferencesAndChoicesKept) {
  ProjPrefs_SetString(kPrefTempFilesRoot, dir.winPath("").c_str());
  tKVCDIMAGEDRIVE reader{}, writer{};
  lstrcpynW(reader.name, u"Reader", 64);
  reader.capabilities = KVCDDEV_CAN_READ;
  reader.driveLetter = writer.driveLetter = -1;
  lstrcpynW(writer.name, u"Writer", 64);
  KvCdImage_RemoveAll();
  KvCdImage_AddDrive(&reader);
  KvCdImage_AddDrive(&writer);
  EXPECT_EQ(CdGlue_Start(nullptr, TRUE), 0);
  tKVLIST* first = CdGlue_Recorders();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CdGlue_Start(nullptr, TRUE), 1) << "started once";
  EXPECT_EQ(CdGlue_Recorders(), first) << "the first list is kept";
  // No recorder was remembered: the first that burns track-at-once is.
  EXPECT_EQ(g_kvPrefs.burnDriveHost, 1);

  CdGlueSeen seen;
  g_cdGlueSeen = &seen;
  CdBurn_SetTaoDialog(CdGlueTest_Dialog);
  g_kvPrefs.burnAction = KVTAOX_ACTION_TEST;
  g_kvPrefs.burnOptions = KVTAOX_OPT_EJECT;
  g_kvPrefs.burnWriteSpeed = 65535;
  EXPECT_EQ(CdBurn_TrackAtOnceDialog(nullptr, project, 2 * kCdGlueSecond, 0, kCdGlueSecond), S_OK);
  ASSERT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.record.recorders, first);
  EXPECT_EQ(seen.record.recorder.address[0], 1);
  EXPECT_EQ(std::u16string(seen.record.recorder.identA), std::u16string(g_kvPrefs.burnDriveVendor));
  EXPECT_EQ(seen.record.features, 17u);
  EXPECT_EQ(seen.record.action, static_cast<DWORD>(KVTAOX_ACTION_TEST));
  EXPECT_EQ(seen.record.options, KVTAOX_OPT_EJECT);
  EXPECT_EQ(seen.record.writeSpeed, 65535u);
  EXPECT_EQ(seen.length, 88200);
  EXPECT_EQ(seen.imagePath, dir.winPath("taotemp.dat"));
  // The choices are remembered for the next burn and the next run.
  EXPECT_EQ(g_kvPrefs.burnAction, KVTAOX_ACTION_CLOSE);
  EXPECT_EQ(g_kvPrefs.burnOptions, KVTAOX_OPT_CLOSE | KVTAOX_OPT_TEMPIMAGE);
  EXPECT_EQ(g_kvPrefs.burnWriteSpeed, 1764);

  // A project of no length opens the dialog without audio.
  EXPECT_EQ(CdBurn_TrackAtOnceDialog(nullptr, project, 0, 0, 0), S_OK);
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.record.audio, nullptr);

  // An edit makes the image stale: it goes, and the next burn renders anew.
  tarn_test::WriteFile(dir.file("taotemp.dat"), "image");
  Undo_NoteSaved(project, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("taotemp.dat")));
  EXPECT_EQ(CdBurn_TrackAtOnceDialog(nullptr, project, 0, 0, 0), S_OK);
  EXPECT_EQ(seen.imagePath, dir.winPath("taotemp.dat"));
  // So does an undo and a redo: the image holds the mix before it, and a
  // burn takes an existing image as it is.
  UndoJournal_Destroy(project);
  ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
  tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
  tKVGROOVEREC* groove = nullptr;
  ASSERT_EQ(GroovePool_NewGroove(project, &groove), S_OK);
  for (bool undo : {true, false}) {
    EXPECT_EQ(CdBurn_TrackAtOnceDialog(nullptr, project, 0, 0, 0), S_OK);
    tarn_test::WriteFile(dir.file("taotemp.dat"), "image");
    ASSERT_EQ(UndoJournal_MoveStep(j, undo ? &j->undo : &j->redo, undo ? &j->redo : &j->undo, nullptr), S_OK);
    EXPECT_FALSE(std::filesystem::exists(dir.file("taotemp.dat"))) << (undo ? "undo" : "redo");
  }
  EXPECT_EQ(CdBurn_TrackAtOnceDialog(nullptr, project, 0, 0, 0), S_OK);
  tarn_test::WriteFile(dir.file("taotemp.dat"), "image");
  EXPECT_EQ(CdBurn_DeleteTempImage(), S_OK);
  EXPECT_FALSE(std::filesystem::exists(dir.file("taotemp.dat")));
  EXPECT_EQ(CdBurn_DeleteTempImage(), 1);
  EXPECT_EQ(CdBurn_TempImage()[0], 0);
  g_cdGlueSeen = nullptr;
}

// The disc-at-once command: the glue starts the layer and hands the burn
// request the recorders it found; the dialog's result is the command's.
_kvdaoxburntag g_cdGlueDao;
HRESULT CdGlueDaoStandIn(HWND, _kvdaoxburntag* request) {
  g_cdGlueDao = *request;
  return 5;
}

// Silence in place of the engine's render.
HRESULT CdGlueSilenceOpen(tKVPROJECT*, LONGLONG, LONGLONG, void** context) {
  *context = nullptr;
  return S_OK;
}
HRESULT CdGlueSilenceRead(void*, LONGLONG, void*, DWORD, DWORD* read) {
  *read = 0;
  return S_OK;
}
void CdGlueSilenceClose(tKVPROJECT*, void*) {}

TEST_F(CdGlueProjectTest, DiscAtOnceCommandNeedsCdMarkersAndGetsTheRecorders) {
  static const tKVDAORENDER silence = {CdGlueSilenceOpen, CdGlueSilenceRead, CdGlueSilenceClose};
  CdBurn_SetRender(&silence);
  CdBurn_SetDialog(CdGlueDaoStandIn);
  g_cdGlueDao = _kvdaoxburntag{};
  project->lengthTime = 10 * kCdGlueSecond;
  // Without CD track markers there is nothing to burn.
  EXPECT_EQ(CdGlue_Command(nullptr, 51115), 1);
  EXPECT_EQ(g_cdGlueDao.markers, nullptr);
  CdMarker(0);
  EXPECT_TRUE(CdGlue_HasTrackMarkers());
  EXPECT_EQ(CdGlue_Command(nullptr, 51115), S_OK);
  EXPECT_NE(CdGlue_Recorders(), nullptr);
  EXPECT_EQ(g_cdGlueDao.recorders, CdGlue_Recorders());
  EXPECT_EQ(g_cdGlueDao.daoFlags, KVDAOX_FLAG_VALIDATE | KVDAOX_FLAG_CDTEXT);
  CdBurn_SetDialog(nullptr);
  CdBurn_SetRender(nullptr);
  TempFile_DeletePending();
}

// A removed volume makes the glue search for drives again, but never under
// a dialog holding the list: the search waits until the dialog is over.
struct CdGlueRescanSeen {
  bool sameList = false;
  LONG count = -1;
};
CdGlueRescanSeen g_cdGlueRescan;
const DEV_BROADCAST_VOLUME kCdGlueRemoved = {sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0, 1u << 3, 1};

HRESULT CdGlueRescanDialog(HWND, _kvdaoxburntag* request) {
  tKVCDIMAGEDRIVE plugged{};
  plugged.driveLetter = -1;
  lstrcpynW(plugged.name, u"Plugged", 64);
  KvCdImage_AddDrive(&plugged);
  CdGlue_OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, &kCdGlueRemoved);
  g_cdGlueRescan.sameList = request->recorders == CdGlue_Recorders();
  g_cdGlueRescan.count = request->recorders->count;
  return S_OK;
}

TEST_F(CdGlueProjectTest, ARemovedVolumeRescansOnceNoDialogHoldsTheList) {
  static const tKVDAORENDER silence = {CdGlueSilenceOpen, CdGlueSilenceRead, CdGlueSilenceClose};
  CdBurn_SetRender(&silence);
  CdBurn_SetDialog(CdGlueRescanDialog);
  project->lengthTime = 10 * kCdGlueSecond;
  CdMarker(0);
  tKVCDIMAGEDRIVE drive{};
  drive.driveLetter = -1;
  lstrcpynW(drive.name, u"Image", 64);
  KvCdImage_RemoveAll();
  KvCdImage_AddDrive(&drive);
  // Not started: nothing to search again.
  CdGlue_OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, &kCdGlueRemoved);
  EXPECT_EQ(CdGlue_Recorders(), nullptr);
  CdGlue_Start(nullptr, TRUE);
  tKVLIST* first = CdGlue_Recorders();
  ASSERT_NE(first, nullptr);
  const LONG before = first->count;
  // An arrival, or a removal of anything but a volume, changes nothing.
  CdGlue_OnDeviceChange(DBT_DEVICEARRIVAL, &kCdGlueRemoved);
  DEV_BROADCAST_HDR other{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_DEVICEINTERFACE, 0};
  CdGlue_OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, &other);
  EXPECT_EQ(CdGlue_Recorders(), first);

  g_cdGlueRescan = CdGlueRescanSeen{};
  EXPECT_EQ(CdGlue_Command(nullptr, 51115), S_OK);
  EXPECT_TRUE(g_cdGlueRescan.sameList) << "the dialog's list was replaced under it";
  EXPECT_EQ(g_cdGlueRescan.count, before);
  ASSERT_NE(CdGlue_Recorders(), nullptr);
  EXPECT_EQ(CdGlue_Recorders()->count, before + 1) << "searched once the dialog ended";
  // With nothing holding the list the search runs at once.
  KvCdImage_RemoveAll();
  CdGlue_OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, &kCdGlueRemoved);
  ASSERT_NE(CdGlue_Recorders(), nullptr);
  EXPECT_EQ(CdGlue_Recorders()->count, before - 1);
  CdBurn_SetDialog(nullptr);
  CdBurn_SetRender(nullptr);
  TempFile_DeletePending();
}

TEST_F(CdGlueProjectTest, ExtractedFilesAreNamedPastExistingOnes) {
  _kvdaexitem item{};
  item.kind = 1;
  item.track = 4;
  item.discId = 1234;
  WCHAR name[MAX_PATH];
  for (int n = 1; n <= 3; ++n) {
    // A folder without its closing backslash gets one.
    std::u16string folder = dir.winPath("");
    folder.pop_back();
    ASSERT_EQ(CdExtract_AutoName(&item, folder.c_str(), name, MAX_PATH), S_OK);
    tarn_test::WriteFile(Plat_LinuxPathOf(name), "");
  }
  EXPECT_EQ(std::u16string(name), dir.winPath("CD1234-Track05-3.wav"));
  const struct {
    DWORD kind;
    const char* label;
  } kinds[] = {{2, "Entire Disc"}, {3, "Range"}, {0, "Track05"}};
  for (const auto& k : kinds) {
    item.kind = k.kind;
    ASSERT_EQ(CdExtract_AutoName(&item, dir.winPath("").c_str(), name, MAX_PATH), S_OK);
    EXPECT_EQ(std::u16string(name), dir.winPath(std::string("CD1234-") + k.label + (k.kind ? "-1.wav" : "-4.wav")));
  }
}

// A ".cda" file on the image drive's letter: its track extracted into the
// extraction folder without asking (the switch is on), the bytes the BIN's.
TEST_F(CdGlueProjectTest, CdaFilesExtractTheirTrackFromTheDriveOfTheirLetter) {
  tarn_test::TempDir disc;
  std::string track1(300 * 2352, '\1'), track2(450 * 2352, '\0');
  for (size_t i = 0; i < track2.size(); ++i) track2[i] = static_cast<char>(i * 7 + i / 2352);
  tarn_test::WriteFile(disc.file("disc.cue"), "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                              "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n");
  tarn_test::WriteFile(disc.file("disc.bin"), track1 + track2);
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  tarn_test::WriteFile(disc.file("Track02.CDA"), "RIFF" + le32(36) + "CDDAfmt " + le32(24) + std::string{1, 0, 2, 0} +
                                                     std::string(20, '\0'));
  tarn_test::WriteFile(disc.file("Track09.cda"), "RIFF" + le32(36) + "CDDAfmt " + le32(24) + std::string{1, 0, 9, 0} +
                                                     std::string(20, '\0'));
  setenv("TARN_DRIVE_E", disc.path().c_str(), 1);
  tKVCDIMAGEDRIVE drive{};
  const std::u16string folder = disc.winPath("");
  lstrcpynW(drive.folder, folder.c_str(), 260);
  lstrcpynW(drive.imageName, u"disc", 64);
  drive.driveLetter = 4;
  KvCdImage_RemoveAll();
  // Another drive listed first: the extraction must read the one of the letter.
  tKVCDIMAGEDRIVE other{};
  other.driveLetter = -1;
  lstrcpynW(other.name, u"Other", 64);
  KvCdImage_AddDrive(&other);
  KvCdImage_AddDrive(&drive);
  ProjPrefs_SetString(kPrefCdExtractionPath, dir.winPath("").c_str());
  g_kvPrefs.cdExtractAutoName = TRUE;
  WCHAR out[MAX_PATH];
  EXPECT_EQ(CdGlue_OpenCdaFile(nullptr, u"E:\\Track02.wav", out, MAX_PATH), KVERR_UNSUPPORTEDFORMAT);
  EXPECT_EQ(CdGlue_OpenCdaFile(nullptr, u"F:\\Track02.cda", out, MAX_PATH), E_FAIL) << "no drive F:";
  EXPECT_EQ(CdGlue_OpenCdaFile(nullptr, u"E:\\Track09.cda", out, MAX_PATH), E_FAIL) << "no track 9";
  ASSERT_EQ(CdGlue_OpenCdaFile(nullptr, u"E:\\Track02.CDA", out, MAX_PATH), S_OK);
  const std::string wav = tarn_test::ReadFile(Plat_LinuxPathOf(out));
  EXPECT_EQ(wav.size(), 46 + track2.size());
  EXPECT_TRUE(wav.substr(46) == track2);
  EXPECT_NE(std::u16string(out).find(u"-Track02-1.wav"), std::u16string::npos);
  EXPECT_FALSE(CdExtract_IsBusy());
  unsetenv("TARN_DRIVE_E");
}

// The save dialog's name (typed over the proposed one) that names a file
// already there: No to the overwrite question cancels and leaves the file
// as it was; Yes extracts, and the old file gives way to the complete new one.
void CALLBACK CdGlueTest_TypeName(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = GetActiveWindow();
  if (!dialog || !GetDlgItem(dialog, edt1)) return;
  KillTimer(nullptr, id);
  SetDlgItemTextW(dialog, edt1, u"take");
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

TEST_F(CdGlueProjectTest, ARefusedOverwriteKeepsTheFileThere) {
  tarn_test::TempDir disc;
  std::string audio(300 * 2352, '\0');
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 5 + i / 2352);
  tarn_test::WriteFile(disc.file("disc.cue"), "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  tarn_test::WriteFile(disc.file("disc.bin"), audio);
  tKVCDIMAGEDRIVE drive{};
  const std::u16string folder = disc.winPath("");
  lstrcpynW(drive.folder, folder.c_str(), 260);
  lstrcpynW(drive.imageName, u"disc", 64);
  drive.driveLetter = -1;
  KvCdImage_RemoveAll();
  KvCdImage_AddDrive(&drive);
  CdGlue_Start(nullptr, TRUE);
  ASSERT_NE(CdGlue_Recorders(), nullptr);
  ASSERT_EQ(CdGlue_Recorders()->count, 1);
  const auto* d = static_cast<const tPARAMETERS_DEVDES* const*>(CdGlue_Recorders()->items)[0];
  _kvdaexitem item{};
  item.address0 = d->id.address[0];
  item.address1 = d->id.address[1];
  item.address2 = d->id.address[2];
  item.start = 150;
  item.sectors = 300;
  item.kind = 1;
  item.discId = 42;
  ProjPrefs_SetString(kPrefCdExtractionPath, dir.winPath("").c_str());
  g_kvPrefs.cdExtractAutoName = FALSE;
  tarn_test::WriteFile(dir.file("take.wav"), "the take kept");
  const struct {
    int answer;
    HRESULT result;
  } answers[] = {{IDNO, KVERR_CANCELLED}, {IDYES, S_OK}};
  for (const auto& a : answers) {
    SCOPED_TRACE(a.answer);
    const int used = Plat_ModalAnswersUsed(PlatModalKind::MessageBox);
    Plat_PushModalAnswer(PlatModalKind::MessageBox, a.answer);
    SetTimer(nullptr, 0, 10, CdGlueTest_TypeName);
    WCHAR path[MAX_PATH] = {};
    EXPECT_EQ(CdExtract_RipItem(nullptr, &item, path, MAX_PATH, 1, 1), a.result);
    EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::MessageBox), used + 1) << "the overwrite question";
    const std::string now = tarn_test::ReadFile(dir.file("take.wav"));
    if (a.result == S_OK) {
      EXPECT_EQ(std::u16string(path), dir.winPath("take.wav"));
      EXPECT_EQ(now.size(), 46 + audio.size());
      EXPECT_TRUE(now.substr(46) == audio);
    } else {
      EXPECT_EQ(now, "the take kept");
    }
  }
  EXPECT_FALSE(CdExtract_IsBusy());
}

TEST_F(CdGlueProjectTest, OtherCommandsAnswerNothing) {
  EXPECT_EQ(CdGlue_Command(nullptr, 40105), S_OK);
  EXPECT_EQ(CdGlue_Recorders(), nullptr) << "the layer is not started for them";
}

}  // namespace
