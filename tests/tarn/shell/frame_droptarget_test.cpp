// Files dropped on the frame through its drop target, as the desktop hands
// them over: a project opens, a media file becomes a new track, and a drop
// of nothing readable is told to the user.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/registry_store.h"
#include "platform/shell/dragdrop.h"
#include "host/job.h"
#include "project/projsave.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "shell/openlist.h"
#include "shell_support.h"
#include "support/test_env.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tracks/media_open.h"

namespace {

// Drops files on a real frame window and checks what was opened through a shared log. Hooks for
// opening projects and adding tracks append a line to the log instead of doing the work, and a job
// runner finishes project jobs inside the call. A drop is delivered first, then the message queue
// is pumped, because the opening happens in posted work. Only after that do the tests compare the
// log and the recorded message boxes.
std::vector<std::u16string>& DropTargetTest_Log() {
  static std::vector<std::u16string> log;
  return log;
}
HRESULT DropTargetTest_Older(LPCWSTR path) {
  DropTargetTest_Log().push_back(std::u16string(u"project ") + path);
  return S_OK;
}
HRESULT DropTargetTest_Track(LPCWSTR path, const tKVOPENENTRY*) {
  DropTargetTest_Log().push_back(std::u16string(u"track ") + path);
  return S_OK;
}

// Project jobs run at once, on the test's thread.
HRESULT DropTargetTest_RunNow(tKVJOB* job, BOOL) {
  // The job is called twice: step 0 has its result stored in the job before step 1 runs, and the
  // result of step 1 is the one noted. The runner owns the job and frees it last.
  job->result = job->run(job, 0);
  ProjJobs_NoteResult(job->run(job, 1));
  Job_Free(job);
  return S_OK;
}

// A short 16-bit mono WAV file.
std::string DropTargetTest_Wav() {
  // Writes the low byte first, as RIFF needs: 44100 is 0xAC44, so two bytes give 44 AC.
  auto le = [](uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
  };
  // A tenth of a second at 44100 Hz: 4410 frames of 2 bytes make 8820 data bytes, and the RIFF
  // size is 36 more, 8856.
  const uint32_t frames = 4410, dataBytes = frames * 2;
  std::string w = "RIFF" + le(36 + dataBytes, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(44100, 4) +
                  le(88200, 4) + le(2, 2) + le(16, 2) + "data" + le(dataBytes, 4);
  // The mask keeps samples between 0 and 16383, so none turns negative as a signed 16-bit value.
  // Frame 17 wraps from 16949 to 565.
  for (uint32_t i = 0; i < frames; ++i) w += le((i * 997) & 0x3FFF, 2);
  return w;
}

class ShellFrameDropTarget : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The registry folder and the file I/O manager serve the whole suite; hooks, runner, log and
    // drop target are set again for each test.
    registry_ = new tarn_test::TempDir();
    Plat_RegistrySetFolder(registry_->path().c_str());
    IKvFileIOManager* m = nullptr;
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test"), S_OK);
    Media_SetFileIOManager(m);
    m->Release();
  }
  static void TearDownTestSuite() {
    Media_SetFileIOManager(nullptr);
    // The registry is pointed away from the folder before the folder object is deleted.
    Plat_RegistrySetFolder(nullptr);
    delete registry_;
    registry_ = nullptr;
  }
  void SetUp() override {
    tKVOPENHOOKS hooks{};
    hooks.openOlderProject = DropTargetTest_Older;
    hooks.addFileAsNewTrack = DropTargetTest_Track;
    OpenList_SetHooks(&hooks);
    ProjJobs_SetRunner(DropTargetTest_RunNow);
    // The log is static and outlives a test, so entries of an earlier one must go.
    DropTargetTest_Log().clear();
    ASSERT_EQ(Frame_RegisterDropTarget(fixture_.frame()), S_OK);
  }
  void TearDown() override {
    Frame_RevokeDropTarget(fixture_.frame());
    ProjJobs_SetRunner(nullptr);
    OpenList_SetHooks(nullptr);
  }
  // Drops `names` on the middle of the frame and runs what the drop posted.
  bool Drop(const std::vector<std::u16string>& names) {
    RECT r{};
    GetWindowRect(fixture_.frameWindow(), &r);
    // GetWindowRect gives screen coordinates, so the middle computed here is a screen point too.
    const bool taken = Plat_DeliverDesktopDrop(fixture_.frameWindow(), names,
                                               POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    shell_test::PumpAll();
    return taken;
  }
  static tarn_test::TempDir* registry_;
  shell_test::ShellFixture fixture_;
  tarn_test::TempDir dir_;
};
tarn_test::TempDir* ShellFrameDropTarget::registry_ = nullptr;

TEST_F(ShellFrameDropTarget, ADroppedProjectOpensFirstAndMediaBecomeNewTracks) {
  tarn_test::WriteFile(dir_.file("loop.wav"), DropTargetTest_Wav());
  // The length is given because the bytes hold zeros; without it the string would end after 5 of
  // its 12 bytes.
  tarn_test::WriteFile(dir_.file("old.trn"), std::string("RIFF\4\0\0\0TARN", 12));
  tarn_test::WriteFile(dir_.file("notes.txt"), "not media");
  const std::u16string wav = dir_.winPath("loop.wav"), project = dir_.winPath("old.trn");
  ASSERT_TRUE(Drop({wav, dir_.winPath("notes.txt"), project}));
  // The project was dropped last but is logged first, and the text file between them leaves no
  // entry.
  EXPECT_EQ(DropTargetTest_Log(), (std::vector<std::u16string>{u"project " + project, u"track " + wav}));
  EXPECT_TRUE(shell_test::Boxes().empty()) << "something opened: no complaint";
}

TEST_F(ShellFrameDropTarget, ADropOfNothingReadableSaysSo) {
  tarn_test::WriteFile(dir_.file("notes.txt"), "not media");
  // The second file is never written, so one unreadable and one absent file together must give a
  // single message. The drop itself still counts as taken.
  ASSERT_TRUE(Drop({dir_.winPath("notes.txt"), dir_.winPath("missing.wav")}));
  EXPECT_TRUE(DropTargetTest_Log().empty());
  ASSERT_EQ(shell_test::Boxes().size(), 1u);
  EXPECT_EQ(shell_test::Boxes()[0].text, u"None of the files dropped on TARN could be opened.");
}

}  // namespace
