// The Record dialog's answers to the record thread: the device question, the
// take the engine closed and the time recorded run beside the GUI thread
// that changes the selection and reads the take, touching atomics only.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "dialogs/recorddlg.h"
#include "dialogs/recorddlg_state.h"
#include "platform/threads/rtprobe.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "support/rt_alloc_probe.h"

namespace {

constexpr int kRecordRounds = 20000;

// The take path of round i: its start and length are i and 2i.
std::u16string RecordThreads_Path(int i) {
  const std::string digits = std::to_string(i);
  return u"Z:\\takes\\Record Take " + std::u16string(digits.begin(), digits.end()) + u".wav";
}

class RecordQueriesThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateWindowExW(0, u"Static", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    RecordShared_Reset();
    g_recordShared.entryKind.store(kRecordAudioEntry);
    g_recordShared.deviceId.store(3);
    g_recordShared.window.store(window_);
  }
  void TearDown() override {
    RecordShared_Reset();
    DestroyWindow(window_);
  }
  HWND window_ = nullptr;
};

TEST_F(RecordQueriesThreads, TheRecordThreadsCallsNeitherWaitNorAllocateAndTakesReadWhole) {
  Plat_RtProbeReset();
  std::atomic<int> done{0};
  std::thread record([&] {
    std::u16string paths[4];
    for (int k = 0; k < 4; ++k) paths[k] = RecordThreads_Path(k + 1);
    Plat_RtProbeBegin();
    for (int i = 0; i < kRecordRounds; ++i) {
      Record_IsRecordingDevice(nullptr, 3);
      const int k = i % 4;
      Record_SetTakeInfo(paths[k].c_str(), k + 1, 2 * (k + 1));
      Record_PostTimeUpdate(i);
    }
    Plat_RtProbeEnd();
    done.store(1);
  });
  // Meanwhile the GUI thread switches the selection and reads whole takes.
  int reads = 0;
  while (!done.load()) {
    g_recordShared.deviceId.store(reads % 2 ? 3 : 4);
    WCHAR path[KVRECORD_PATHCHARS];
    LONGLONG start = 0, length = 0;
    if (RecordShared_TakeSequence() && RecordShared_ReadTake(path, &start, &length)) {
      ASSERT_EQ(length, 2 * start);
      ASSERT_EQ(std::u16string(path), RecordThreads_Path(static_cast<int>(start)));
    }
    ++reads;
  }
  record.join();
  const PlatRtProbeCounts counts = Plat_RtProbeTotals();
  EXPECT_EQ(counts.waits, 0u);
#ifndef RT_ALLOC_PROBE_SANITIZED
  EXPECT_EQ(counts.allocations, 0u);
#endif
  // The last time waits for the GUI thread's refresh, which sends it on.
  EXPECT_TRUE(g_recordShared.timeChanged.load());
  EXPECT_EQ(g_recordShared.time.load(), kRecordRounds - 1);
}

TEST_F(RecordQueriesThreads, TheQueriesFollowTheSelectionAndTheStartingFlag) {
  EXPECT_EQ(Record_IsRecordingDevice(nullptr, 3), 1);
  EXPECT_EQ(Record_IsRecordingDevice(nullptr, 2), 0);
  // A MIDI port is only taken while a recording is being started.
  g_recordShared.entryKind.store(kRecordMidiEntry);
  EXPECT_EQ(Record_IsRecordingDevice(nullptr, 3), 0);
  EXPECT_EQ(Record_CheckMidiPort(nullptr, 3), 1);
  g_recordShared.starting.store(TRUE);
  EXPECT_EQ(Record_CheckMidiPort(nullptr, 3), 0);
  EXPECT_EQ(Record_CheckMidiPort(nullptr, 2), 1);
  EXPECT_TRUE(Record_IsBusy());
  // Closed: nothing is selected and no time is kept.
  g_recordShared.window.store(nullptr);
  EXPECT_EQ(Record_CheckMidiPort(nullptr, 3), 1);
  EXPECT_EQ(Record_IsRecordingDevice(nullptr, 3), 0);
  Record_PostTimeUpdate(5);
  EXPECT_FALSE(g_recordShared.timeChanged.load());
}

}  // namespace
