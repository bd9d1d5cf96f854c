// Apply copies the live record while a background job reads a text of it:
// under the read lock the job sees one whole text or the other, never a mix
// (and ThreadSanitizer sees no race).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "dialogs/prefsheet.h"
#include "platform/unicode.h"

namespace {

TEST(PrefsApplyThreads, AJobReadingTextsNeverSeesAHalfCopiedRecord) {
  constexpr int kPrefsApplyThreadsRounds = 200;
  const std::u16string first(200, u'a');
  const std::u16string second(250, u'b');
  auto live = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
  auto working = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
  lstrcpynW(live->lastOpenProject, first.c_str(), KVPREFS_PATHCHARS);
  Prefs_SetApplyServices(nullptr);

  std::atomic<bool> done{false};
  std::atomic<int> mixed{0}, reads{0};
  std::thread job([&] {
    while (!done.load()) {
      Prefs_ReadLock();
      const std::u16string seen(live->lastOpenProject);
      Prefs_ReadUnlock();
      if (seen != first && seen != second) mixed.fetch_add(1);
      reads.fetch_add(1);
    }
  });
  for (int i = 0; i < kPrefsApplyThreadsRounds; ++i) {
    lstrcpynW(working->lastOpenProject, (i % 2 ? first : second).c_str(), KVPREFS_PATHCHARS);
    Prefs_Apply(working.get(), live.get());
  }
  // The job reads at least once after the last Apply before it stops.
  const int before = reads.load();
  while (reads.load() < before + 2) std::this_thread::yield();
  done.store(true);
  job.join();
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_EQ(std::u16string(live->lastOpenProject), first);
}

}  // namespace
