// Both ends of a link driven from threads of their own, each way at once:
// the rings' positions are the only thing the threads share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/rewire/rwchannel.h"

namespace {

constexpr uint32_t kRwThreadsMessages = 2000;

uint32_t RwThreadsTest_Size(uint32_t i) { return 1 + (i * 2654435761u) % 3000; }
uint8_t RwThreadsTest_Byte(uint32_t i, uint32_t at) { return static_cast<uint8_t>(i + at * 13); }

// Sends its messages and checks the other side's, until both are done.
void RwThreadsTest_Run(RwLink* self, bool* ok) {
  std::vector<uint8_t> out(RW_MAX_MESSAGE), in(RW_MAX_MESSAGE);
  uint32_t sent = 0, received = 0;
  *ok = true;
  while (received < kRwThreadsMessages || sent < kRwThreadsMessages) {
    bool progress = false;
    if (sent < kRwThreadsMessages) {
      uint32_t size = RwThreadsTest_Size(sent);
      for (uint32_t b = 0; b < size; ++b) out[b] = RwThreadsTest_Byte(sent, b);
      int32_t code = RwLink_Send(self, 0, size, out.data());
      if (code == RW_OK) ++sent, progress = true;
      else if (code != RW_NO_ROOM) return void(*ok = false);
    }
    uint16_t size = 0;
    if (RwLink_Read(self, 0, &size, in.data()) != RW_OK) return void(*ok = false);
    if (size > 0) {
      if (size != RwThreadsTest_Size(received)) return void(*ok = false);
      for (uint32_t b = 0; b < size; ++b)
        if (in[b] != RwThreadsTest_Byte(received, b)) return void(*ok = false);
      ++received;
      progress = true;
    }
    // The peer's send sets our event; a send we are waiting to make needs
    // the peer to read, which it does without waiting on us.
    if (!progress) RwLink_Wait(self, 5);
  }
}

TEST(RwChannelThreads, BothEndsSendAndReceiveAtOnce) {
  setenv("TARN_REWIRE_SCOPE", ("th" + std::to_string(getpid())).c_str(), 1);
  RwChannelRecord records[1] = {{12, RW_MAX_MESSAGE, RW_MAX_MESSAGE}};
  RwLink* device = nullptr;
  RwLink* panel = nullptr;
  ASSERT_EQ(RwLink_Create("THRD", 1, records, &device), RW_OK);
  ASSERT_EQ(RwLink_Connect("THRD", &panel), RW_OK);
  bool deviceOk = false, panelOk = false;
  std::thread a(RwThreadsTest_Run, device, &deviceOk);
  std::thread b(RwThreadsTest_Run, panel, &panelOk);
  a.join();
  b.join();
  EXPECT_TRUE(deviceOk);
  EXPECT_TRUE(panelOk);
  RwLink_Close(panel);
  RwLink_Close(device);
}

}  // namespace
