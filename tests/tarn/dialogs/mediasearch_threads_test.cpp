// The missing-file search on its own thread: what it finds waits under the
// record's lock, the dialog's side stops it at any point and joins it, and
// the files found before the stop stay to be taken.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "dialogs/mediasearch.h"
#include "platform/threads/wait.h"
#include "platform/unicode.h"
#include "support/test_env.h"

namespace {

// The worker's notices, taken on its thread; the first found file is held
// until the test says go, so the stop lands while the search runs.
struct MediaSearchThreadsProbe {
  std::mutex lock;
  std::vector<WORD> told;
  LPARAM endedCount = -1;
  std::promise<void> firstFound;
  std::promise<void> go;
  std::shared_future<void> goSignal{go.get_future().share()};
};
MediaSearchThreadsProbe* g_mediaSearchProbe = nullptr;

void MediaSearchThreads_Notify(tKVMEDIASEARCH*, WORD code, LPARAM value) {
  MediaSearchThreadsProbe& p = *g_mediaSearchProbe;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    p.told.push_back(code);
    if (code == KVMEDIASEARCH_ENDED) p.endedCount = value;
  }
  if (code == KVMEDIASEARCH_FIRST) {
    p.firstFound.set_value();
    p.goSignal.wait();
  }
}

class MediaSearchThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TARN_DRIVE_X", dir.path().c_str(), 1);
    for (int i = 0; i < 40; ++i) {
      const std::string folder = dir.file("f" + std::to_string(i));
      std::filesystem::create_directories(folder);
      ASSERT_TRUE(tarn_test::WriteFile(folder + "/bass.wav", "RIFF"));
    }
    g_mediaSearchProbe = &probe;
    search.notify = MediaSearchThreads_Notify;
    lstrcpynW(search.nameSought, u"bass.wav", KVMEDIASEARCH_CHARS);
    lstrcpynW(search.lookIn, u"Scratch (X:)", KVMEDIASEARCH_CHARS);
  }
  void TearDown() override {
    unsetenv("TARN_DRIVE_X");
    g_mediaSearchProbe = nullptr;
  }
  tarn_test::TempDir dir;
  MediaSearchThreadsProbe probe;
  tKVMEDIASEARCH search;
};

TEST_F(MediaSearchThreads, AStopWhileSearchingJoinsTheWorkerAndKeepsWhatItFound) {
  ASSERT_TRUE(MediaSearch_Start(&search));
  probe.firstFound.get_future().wait();
  EXPECT_FALSE(MediaSearch_CurrentFolder(&search).empty());
  search.stop.store(1);  // set before the worker goes on, so it ends at its next entry
  probe.go.set_value();
  MediaSearch_Stop(&search);
  EXPECT_EQ(search.thread, nullptr);
  const std::vector<tKVMEDIASEARCHHIT> kept = MediaSearch_TakeWaiting(&search);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].folder, u"X:\\f0");
  std::lock_guard<std::mutex> hold(probe.lock);
  EXPECT_EQ(probe.told, (std::vector<WORD>{KVMEDIASEARCH_FIRST, KVMEDIASEARCH_ENDED}));
  EXPECT_EQ(probe.endedCount, 1);
}

TEST_F(MediaSearchThreads, ASearchLeftToRunFindsEveryCopyAndIsJoinedAfter) {
  probe.go.set_value();
  ASSERT_TRUE(MediaSearch_Start(&search));
  MediaSearch_Stop(&search);  // may land anywhere: what was found is consistent with the end told
  std::vector<tKVMEDIASEARCHHIT> found = MediaSearch_TakeWaiting(&search);
  std::lock_guard<std::mutex> hold(probe.lock);
  ASSERT_FALSE(probe.told.empty());
  EXPECT_EQ(probe.told.back(), KVMEDIASEARCH_ENDED);
  EXPECT_EQ(static_cast<LPARAM>(found.size()), probe.endedCount);

  // Run again to its end with no stop: all forty.
  probe.told.clear();
  search.notify = nullptr;  // no dialog: nothing posted
  ASSERT_TRUE(MediaSearch_Start(&search));
  WaitForSingleObject(search.thread, INFINITE);  // to its own end, unstopped
  MediaSearch_Stop(&search);
  EXPECT_EQ(MediaSearch_TakeWaiting(&search).size(), 40u);
}

}  // namespace
