// Loop export: one file per tempo (and key for rooted loops) of a 120 ->
// 140 -> 120 BPM project, one media exported once, the lengths by soxi, the
// overwrite question, and the root note the exported files carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/loopexport.h"
#include "platform/files/file.h"
#include "platform/msgbox.h"
#include "platform/registry/registry_store.h"
#include "project/project.h"
#include "project/render.h"
#include "support/test_env.h"
#include "tests/tarn/media/test_audio_stream.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/loopchunk.h"
#include "tests/tarn/media/looptrack_fixture.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"

namespace {

// Takes a small project through the whole loop export: building the list of files, rendering each
// one, reading the results back, then building the list again over files that now exist. The
// fixture lays three tracks over two media and a tempo map, and replaces the overwrite question
// with a function that logs the path and gives a preset answer. The order inside the test matters,
// since the questions arise only because the earlier rendering left its files in the folder. File
// names are compared after a character-by-character narrowing that suits plain ASCII names only.
std::string LoopExportTestName(const std::u16string& path) {
  const size_t at = path.rfind(u'\\');
  const std::u16string name = path.substr(at == std::u16string::npos ? 0 : at + 1);
  return std::string(name.begin(), name.end());
}

// Globals because the question hook is a plain function pointer without a context argument; SetUp
// resets both for each test.
std::vector<std::u16string> g_loopExportAsked;
int g_loopExportAnswer = IDYES;
int LoopExportTestAsk(LPCWSTR path) {
  g_loopExportAsked.emplace_back(path);
  return g_loopExportAnswer;
}

class LoopExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    const LONGLONG bar = 4 * 24576;
    // Tempos are microseconds per beat: 60,000,000 / 500,000 = 120 BPM, and 428,571 below gives
    // 140.000. The 57 is the key, an A, and it still names the files at the later tempo, whose
    // event passes 0.
    ASSERT_EQ(TempoMapSetEvent(&project->tempoMap, 0, 500000, 57, 0), S_OK);
    ASSERT_EQ(TempoMapSetEvent(&project->tempoMap, 4 * bar, 428571, 0, 0), S_OK);
    // Goes back to the first tempo, so the map has three events but only two distinct tempos, and
    // a repeated tempo must not add a file.
    ASSERT_EQ(TempoMapSetEvent(&project->tempoMap, 8 * bar, 500000, 0, 0), S_OK);
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("Drums.wav"), "x"));
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("Bass.wav"), "x"));
    Media_Create(dir.winPath("Drums.wav").c_str(), &drums);
    Media_Create(dir.winPath("Bass.wav").c_str(), &bass);
    ASSERT_TRUE(drums && bass);
    // The files hold a single byte and no real audio, so the offline flag is cleared by hand; the
    // sound itself comes from the fixture's tracks.
    drums->flags &= ~KVMEDIA_OFFLINE;
    bass->flags &= ~KVMEDIA_OFFLINE;
    a.track.media = drums;
    b.track.media = drums;  // a second track on the same media
    c.track.media = bass;
    a.track.loop.info.flags = b.track.loop.info.flags = 0;  // drums have no root note
    for (tKVTRACK* t : {&a.track, &b.track, &c.track}) KvList_InsertPtr(project->tracks, -1, t);
    g_loopExportAsked.clear();
    g_loopExportAnswer = IDYES;
    Loops_SetOverwriteQuestion(LoopExportTestAsk);
  }
  void TearDown() override {
    Loops_SetOverwriteQuestion(nullptr);
    // The tracks are members of the fixture and not heap objects, so they are taken off the list
    // before the project is destroyed.
    KvList_DeleteList(project->tracks, 0, -1, FALSE);
    Project_Destroy(project, 0);
    Media_Destroy(drums);
    Media_Destroy(bass);
  }
  tarn_test::TempDir dir;
  tKVPROJECT* project = nullptr;
  tKVMEDIA* drums = nullptr;
  tKVMEDIA* bass = nullptr;
  LoopStreamTestTrack a{440.0}, b{440.0}, c{220.0};
};

TEST_F(LoopExportTest, EachMediaOncePerTempoAndKeyWithTheTempoLengths) {
  std::vector<tKVLOOPEXPORTENTRY> list;
  ASSERT_EQ(Loops_BuildExportList(project, &list, dir.winPath("export.wav").c_str()), S_OK);
  ASSERT_EQ(list.size(), 2u) << "two tracks on one media export once";
  std::vector<std::string> names;
  for (const auto& e : list)
    for (const auto& f : e.files) names.push_back(LoopExportTestName(f.path));
  EXPECT_EQ(names, (std::vector<std::string>{"Drums 120.000 BPM.wav", "Drums 140.000 BPM.wav",
                                              "Bass 120.000 BPM A.wav", "Bass 140.000 BPM A.wav"}));

  tarn_test::TempDir registry;
  Plat_RegistrySetFolder(registry.path().c_str());
  IKvFileIOManager* m = nullptr;
  ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test"), S_OK);
  Render_SetFileIOManager(m);
  // Only the local reference goes here; the renderer lookup that follows still works through the
  // manager just set.
  m->Release();
  IKvRenderFileClass* renderer = nullptr;
  ASSERT_EQ(Render_FindRendererForPath(u"x.wav", &renderer), S_OK);
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 176400;
  for (const auto& e : list)
    for (const auto& f : e.files) ASSERT_EQ(Loops_RenderFile(nullptr, e.track, f, renderer, &format), S_OK);
  renderer->Release();
  Render_SetFileIOManager(nullptr);
  Plat_RegistrySetFolder(nullptr);

  // 4 beats: 2 s at 120 BPM, 1.714 s at 140.
  EXPECT_EQ(tarn_test::TestCommandOutput("soxi -D '" + dir.file("Drums 120.000 BPM.wav") + "'"), "2.000000\n");
  // Four beats of 428,571 microseconds come to about 75,600 frames at 44,100 Hz, and 75,600 /
  // 44,100 prints as 1.714286.
  EXPECT_EQ(tarn_test::TestCommandOutput("soxi -D '" + dir.file("Drums 140.000 BPM.wav") + "'"), "1.714286\n");
  EXPECT_EQ(tarn_test::TestCommandOutput("soxi -D '" + dir.file("Bass 140.000 BPM A.wav") + "'"), "1.714286\n");
  BYTE record[KVLOOPINFO_BYTES];
  ASSERT_EQ(KvLoopChunk_Read(dir.winPath("Bass 120.000 BPM A.wav").c_str(), record), S_OK);
  tKVLOOPINFO info{};
  LoopInfo_FromBytes(record, &info);
  // The track's own root is 60, so reading 57 shows that the export stored the key it transposed
  // to and did not copy the source's root.
  EXPECT_EQ(info.rootNote & 0xFF, 57u) << "the file's key is its root";
  EXPECT_EQ(info.beats, 4u);

  // Exporting again asks about each existing file; a cancel stops the list.
  g_loopExportAnswer = IDNO;
  // A "no" drops only the file asked about: all four questions are put, and the call still
  // succeeds with nothing left to render.
  ASSERT_EQ(Loops_BuildExportList(project, &list, dir.winPath("export.wav").c_str()), S_OK);
  EXPECT_EQ(g_loopExportAsked.size(), 4u);
  for (const auto& e : list) EXPECT_TRUE(e.files.empty());
  g_loopExportAnswer = KVLOOPEXPORT_YESTOALL;
  g_loopExportAsked.clear();
  ASSERT_EQ(Loops_BuildExportList(project, &list, dir.winPath("export.wav").c_str()), S_OK);
  EXPECT_EQ(g_loopExportAsked.size(), 1u) << "yes to all asks once";
  g_loopExportAnswer = IDCANCEL;
  // The list still holds the entries of the previous call, so finding it empty shows that a cancel
  // also clears old content.
  EXPECT_EQ(Loops_BuildExportList(project, &list, dir.winPath("export.wav").c_str()), KVERR_CANCELLED);
  EXPECT_TRUE(list.empty());
}

}  // namespace
