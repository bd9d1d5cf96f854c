// The clock list, its enumerator and the system and mixer clocks.
#include <gtest/gtest.h>

#include "platform/threads/clock.h"
#include "tarnk/core/startup/timebase.h"
#include "tarnk/devices/clocks.h"
#include "tarnk/engine/imixer.h"

namespace {

// Checks the clock objects with no sound device: the system clock against a hand-stepped platform
// clock, the mixer clock before and after it gets a mixer, and the clock list with its enumerator.
// The stub mixer answers a fixed time and records the flag passed in, so the mixer clock's
// conversion can be checked by number. References are counted by hand, so each clock that a getter
// or Next hands out is released by the test.
class ClockMixer final : public PlatComObject<IKVMixer> {
 public:
  HRESULT STDMETHODCALLTYPE GetClockTime(int64_t* t, DWORD* flag) override {
    *t = 123456789;
    lastFlag = *flag;
    return S_OK;
  }
  DWORD lastFlag = 0;
};

TEST(Clocks, SystemClockIsTheKernelMillisecond) {
  PlatManualClock manual(0);
  // The platform clock is global, so the previous one is put back at the end; otherwise later
  // tests would run on a pointer to a dead stack object.
  PlatClock* previous = Plat_SetClock(&manual);
  manual.AdvanceMs(1234);
  IKvClock* c = kvdevices::NewSystemClock();
  ASSERT_NE(c, nullptr);
  DWORD ms = 0;
  int64_t t = 0;
  EXPECT_EQ(c->GetTimeMs(&ms), S_OK);
  EXPECT_EQ(c->GetTime(&t), S_OK);
  EXPECT_EQ(ms, KvGetMillisec());
  // GetTime counts 10000 units to the millisecond, so 1234 ms would read 12340000.
  EXPECT_EQ(t, static_cast<int64_t>(KvGetMillisec()) * 10000);
  c->Release();
  Plat_SetClock(previous);
}

TEST(Clocks, MixerClockIsIdleUntilAttached) {
  IKvRunningClock* c = kvdevices::NewMixerClock();
  ASSERT_NE(c, nullptr);
  int64_t t = 0;
  EXPECT_EQ(c->IsIdle(), 1u);
  // The failing call still writes its output: -1 replaces the 0 set above.
  EXPECT_EQ(c->GetTime(&t), E_UNEXPECTED);
  EXPECT_EQ(t, -1);
  ClockMixer mixer;
  // The mixer lives on the stack, so the test holds its own reference while the clock uses it.
  mixer.AddRef();
  ASSERT_EQ(kvdevices::MixerClockSetMixer(c, &mixer), S_OK);
  EXPECT_EQ(c->IsIdle(), 0u);
  DWORD ms = 0;
  EXPECT_EQ(c->GetTimeMs(&ms), S_OK);
  // 123456789 / 10000 leaves 12345; the remainder is dropped, not rounded.
  EXPECT_EQ(ms, 12345u);
  EXPECT_EQ(mixer.lastFlag, 1u);
  c->Release();
}

TEST(Clocks, ListEnumeratorAndRemoval) {
  IKvClockList* list = kvdevices::NewClockList();
  ASSERT_NE(list, nullptr);
  IKvClock* def = nullptr;
  ASSERT_EQ(list->GetDefaultClock(&def), S_OK);
  IKvClock* current = nullptr;
  list->GetCurrentClock(&current);
  EXPECT_EQ(current, def);
  IKvRunningClock* extra = kvdevices::NewMixerClock();
  ASSERT_EQ(list->AddClock(extra), S_OK);
  EXPECT_EQ(list->Reserved1(0), E_NOTIMPL);

  IKvEnumClocks* e = nullptr;
  ASSERT_EQ(list->EnumClocks(&e), S_OK);
  struct Case {
    const char* what;
    HRESULT got, expected;
  };
  IKvClock* item = nullptr;
  ULONG fetched = 0;
  // Initialisers run from top to bottom, so this table is one sequence on one enumerator: Next
  // steps past the default clock, and the two skips then start from the last.
  const Case cases[] = {
      {"Next first", e->Next(1, &item, &fetched), S_OK},
      {"Skip(0) on the last", e->Skip(0), S_OK},
      {"Skip(1) on the last", e->Skip(1), S_FALSE},
      {"Clone", e->Clone(nullptr), E_NOTIMPL},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_EQ(item, def);
  item->Release();
  ASSERT_EQ(e->Next(1, &item, &fetched), S_OK);  // still on the last
  EXPECT_EQ(item, static_cast<IKvClock*>(extra));
  item->Release();
  EXPECT_EQ(e->Next(1, &item, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // The walk keeps its own clocks: removing them from the list leaves it whole.
  ASSERT_EQ(list->RemoveClock(extra), S_OK);
  ASSERT_EQ(list->RemoveClock(def), S_OK);
  ASSERT_EQ(list->RemoveClock(def), S_OK);  // not there any more: unchanged
  e->Reset();
  ASSERT_EQ(e->Next(1, &item, &fetched), S_OK);
  item->Release();
  e->Release();
  IKvClock* again = nullptr;
  list->GetDefaultClock(&again);
  EXPECT_EQ(again, def);  // the default survives removal from the list
  again->Release();
  IKvEnumClocks* empty = nullptr;
  ASSERT_EQ(list->EnumClocks(&empty), S_OK);
  EXPECT_EQ(empty->Next(1, &item, &fetched), S_FALSE);
  empty->Release();
  def->Release();
  extra->Release();
  list->Release();
}

}  // namespace
