/*
 * Makes real faults, raised exceptions and C++ throws happen inside guarded calls and checks what
 * the guard reports. A small function does the damage, Plat_GuardedCall or a relative runs it, and
 * the outcome is false with a filled EXCEPTION_RECORD, or true when the body finished. Filter
 * functions decide whether a fault is handled, passed on or continued from. Faults with no guard
 * around them would end the test program, so those run in child processes, where the way the child
 * ends is the evidence.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cfenv>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/crash.h"
#include "platform/threads/handle.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"

namespace {

// The faults are made on purpose: keep the sanitizers' own checks out of
// them so that the hardware fault itself happens.
#define FAULTY __attribute__((noinline, no_sanitize("undefined", "address", "thread")))

// The pointer itself is volatile, so the compiler must load it at run time and cannot see the null
// and drop or replace the access.
int* volatile g_null = nullptr;
volatile int g_zero = 0;
volatile int g_sink = 0;

FAULTY void WriteNull(void*) { *g_null = 1; }
FAULTY void ReadNull(void*) { g_sink = *g_null; }
FAULTY void DivideByZero(void*) { g_sink = 100 / g_zero; }
FAULTY void IllegalInstruction(void*) { __builtin_trap(); }
FAULTY void FloatDivideByZero(void*) {
  // Floating-point exceptions are masked by default, and 1.0 / 0.0 would quietly give infinity.
  // Unmasking this one makes the division trap; the body never masks it again.
  feenableexcept(FE_DIVBYZERO);
  volatile double zero = 0.0;
  volatile double r = 1.0 / zero;
  (void)r;
}
// Uses up the stack with at least 512 bytes a level. Adding frame[0] after the inner call keeps it
// from being a tail call that could become a loop, and g_zero stays 0, so no level returns by
// itself.
FAULTY int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (g_zero == 0) return Recurse(depth + 1) + frame[0];
  return frame[0];
}
FAULTY void OverflowStack(void*) { g_sink = Recurse(0); }
void Fine(void* p) { *static_cast<int*>(p) = 42; }

TEST(Crash, GuardedFaultsReportTheirCodeAndTheProgramGoesOn) {
  struct Case {
    const char* name;
    void (*fn)(void*);
    DWORD code;
  } cases[] = {
      {"null write", WriteNull, EXCEPTION_ACCESS_VIOLATION},
      {"null read", ReadNull, EXCEPTION_ACCESS_VIOLATION},
      {"integer divide", DivideByZero, EXCEPTION_INT_DIVIDE_BY_ZERO},
      {"illegal instruction", IllegalInstruction, EXCEPTION_ILLEGAL_INSTRUCTION},
      {"float divide", FloatDivideByZero, EXCEPTION_FLT_DIVIDE_BY_ZERO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXCEPTION_RECORD record{};
    EXPECT_FALSE(Plat_GuardedCall(c.fn, nullptr, &record));
    EXPECT_EQ(record.ExceptionCode, c.code);
    EXPECT_NE(record.ExceptionAddress, nullptr);
    // The same thread can go on and guard again.
    int value = 0;
    EXPECT_TRUE(Plat_GuardedCall(Fine, &value, &record));
    EXPECT_EQ(value, 42);
  }
}

TEST(Crash, AccessViolationTellsReadFromWriteAndTheAddress) {
  EXCEPTION_RECORD record{};
  ASSERT_FALSE(Plat_GuardedCall(WriteNull, nullptr, &record));
  ASSERT_EQ(record.NumberParameters, 2u);
  EXPECT_EQ(record.ExceptionInformation[0], 1u);
  EXPECT_EQ(record.ExceptionInformation[1], 0u);
  ASSERT_FALSE(Plat_GuardedCall(ReadNull, nullptr, &record));
  EXPECT_EQ(record.ExceptionInformation[0], 0u);
}

TEST(Crash, FloatControlStateIsRestoredAfterAFault) {
  // Start with nothing unmasked, so that fegetexcept() must be 0 again after the fault although
  // FloatDivideByZero unmasked one exception and left it so.
  fedisableexcept(FE_ALL_EXCEPT);
  const unsigned before = __builtin_ia32_stmxcsr();
  __builtin_ia32_ldmxcsr(before | 0x8040);  // flush-to-zero, denormals-are-zero
  EXCEPTION_RECORD record{};
  EXPECT_FALSE(Plat_GuardedCall(FloatDivideByZero, nullptr, &record));
  EXPECT_EQ(fegetexcept(), 0);
  EXPECT_EQ(__builtin_ia32_stmxcsr() & 0x8040u, 0x8040u);
  __builtin_ia32_ldmxcsr(before);
}

// The overflow uses up the stack of a thread of its own, not the one the test runner stands on.
// That thread writes record, so it is read only after join().
TEST(Crash, StackOverflowIsReported) {
  EXCEPTION_RECORD record{};
  std::thread t([&] { EXPECT_FALSE(Plat_GuardedCall(OverflowStack, nullptr, &record)); });
  t.join();
  EXPECT_EQ(record.ExceptionCode, EXCEPTION_STACK_OVERFLOW);
}

LONG PassOnFilter(EXCEPTION_POINTERS*, void* seen) {
  ++*static_cast<int*>(seen);
  return EXCEPTION_CONTINUE_SEARCH;
}

LONG HandleFilter(EXCEPTION_POINTERS* p, void* seen) {
  *static_cast<DWORD*>(seen) = p->ExceptionRecord->ExceptionCode;
  return EXCEPTION_EXECUTE_HANDLER;
}

struct Nested {
  int innerSeen = 0;
  bool innerResult = true;
};

TEST(Crash, NestedGuardsPassOnToTheOuterOne) {
  Nested n;
  DWORD outerSeen = 0;
  EXCEPTION_RECORD record{};
  // The division faults in the inner guard; PassOnFilter raises innerSeen to 1 and declines;
  // HandleFilter stores the code and accepts. The outer call returns false, and the assignment to
  // innerResult never takes place.
  const bool ok = Plat_GuardedCallFilter(
      [](void* p) {
        auto* n = static_cast<Nested*>(p);
        n->innerResult = Plat_GuardedCallFilter(DivideByZero, nullptr, PassOnFilter, &n->innerSeen, nullptr);
      },
      &n, HandleFilter, &outerSeen, &record);
  EXPECT_FALSE(ok);
  EXPECT_EQ(n.innerSeen, 1);
  EXPECT_TRUE(n.innerResult);  // never returned: the outer guard abandoned it
  EXPECT_EQ(outerSeen, EXCEPTION_INT_DIVIDE_BY_ZERO);
  EXPECT_EQ(record.ExceptionCode, EXCEPTION_INT_DIVIDE_BY_ZERO);

  // An inner guard that handles it keeps the outer call going.
  int innerFailures = 0;
  EXPECT_TRUE(Plat_Guarded(
      [&] {
        if (!Plat_GuardedCall(WriteNull, nullptr, nullptr)) ++innerFailures;
        if (!Plat_GuardedCall(WriteNull, nullptr, nullptr)) ++innerFailures;
      },
      nullptr));
  EXPECT_EQ(innerFailures, 2);
}

TEST(Crash, RaisedExceptionsCarryTheirArguments) {
  EXCEPTION_RECORD record{};
  EXPECT_FALSE(Plat_Guarded(
      [] {
        const ULONG_PTR args[] = {7, 8, 9};
        RaiseException(0xE0001234u, EXCEPTION_NONCONTINUABLE, 3, args);
      },
      &record));
  EXPECT_EQ(record.ExceptionCode, 0xE0001234u);
  EXPECT_EQ(record.ExceptionFlags, static_cast<DWORD>(EXCEPTION_NONCONTINUABLE));
  ASSERT_EQ(record.NumberParameters, 3u);
  EXPECT_EQ(record.ExceptionInformation[2], 9u);

  // A filter may continue a continuable one: RaiseException returns.
  int after = 0;
  // after becomes 1 only if RaiseException comes back to the body. No handler runs, the body
  // finishes, and so the guard returns true.
  EXPECT_TRUE(Plat_GuardedCallFilter(
      [](void* p) {
        RaiseException(0xE0000001u, 0, 0, nullptr);
        *static_cast<int*>(p) = 1;
      },
      &after, [](EXCEPTION_POINTERS*, void*) -> LONG { return EXCEPTION_CONTINUE_EXECUTION; }, nullptr, nullptr));
  EXPECT_EQ(after, 1);
}

TEST(Crash, CppExceptionsLeavingAGuardedCallAreCaught) {
  EXCEPTION_RECORD record{};
  EXPECT_FALSE(Plat_Guarded([] { throw std::runtime_error("plug-in"); }, &record));
  EXPECT_EQ(record.ExceptionCode, EXCEPTION_CPP_EXCEPTION);
  // Passed on by the filter, it keeps propagating as itself.
  int seen = 0;
  // The filter declines, so the logic_error must come out of the guard with its own type, for an
  // ordinary catch further out.
  EXPECT_THROW(
      Plat_GuardedCallFilter([](void*) { throw std::logic_error("x"); }, nullptr, PassOnFilter, &seen, nullptr),
      std::logic_error);
  EXPECT_EQ(seen, 1);
}

// Each thread's guards catch only that thread's faults.
TEST(CrashThreads, GuardsOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> caught(4, 0);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&caught, i] {
      for (int n = 0; n < 200; ++n) {
        EXCEPTION_RECORD record{};
        // The parity of n + i puts neighbouring threads out of step: at n = 0 thread 0 divides by
        // zero and thread 1 writes through null. A record mixed up between them would hold the
        // wrong code and leave a count below 200.
        const bool ok = Plat_GuardedCall((n + i) % 2 ? WriteNull : DivideByZero, nullptr, &record);
        if (!ok && record.ExceptionCode == ((n + i) % 2 ? EXCEPTION_ACCESS_VIOLATION : EXCEPTION_INT_DIVIDE_BY_ZERO))
          ++caught[i];
      }
    });
  for (auto& t : threads) t.join();
  for (int c : caught) EXPECT_EQ(c, 200);
}

DWORD WINAPI GuardedBodyThatExits(LPVOID) {
  // ExitThread does not return, so the thread's code is 5; a 1 would show that the guard had
  // stopped the exit.
  Plat_Guarded([] { ExitThread(5); }, nullptr);
  return 1;
}

// Ending a thread from inside a guarded body is not a fault.
TEST(CrashThreads, ExitThreadPassesThroughAGuard) {
  HANDLE t = CreateThread(nullptr, 0, GuardedBodyThatExits, nullptr, 0, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 5u);
  CloseHandle(t);
}

LONG WINAPI CrashReportFilter(EXCEPTION_POINTERS* p) {
  if (p->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) ExitProcess(99);
  return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI HandleAllFilter(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

class CrashDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style the child runs the test program afresh up to the death statement instead of
    // going on from a bare fork, which matters once threads have been started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The children die on purpose: no core files.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
  }
};

// The last child picks no exit code, so 0xC0000094 becomes the status. A process status keeps only
// the low eight bits, hence the mask: 0x94, or 148.
TEST_F(CrashDeathTest, UnguardedFaultEndsTheProcessAsTheFilterDecides) {
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(CrashReportFilter);
        WriteNull(nullptr);
      },
      ::testing::ExitedWithCode(99), "");
  // A fault on another thread reaches the same process-wide filter.
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(CrashReportFilter);
        std::thread([] { WriteNull(nullptr); }).join();
      },
      ::testing::ExitedWithCode(99), "");
  // Handled without choosing a code: the exception code is the status.
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(HandleAllFilter);
        DivideByZero(nullptr);
      },
      ::testing::ExitedWithCode(static_cast<int>(EXCEPTION_INT_DIVIDE_BY_ZERO & 0xFF)), "");
}

TEST_F(CrashDeathTest, FaultsNoFilterHandlesAreNeverIgnored) {
  // Without a filter (but with the handlers installed by a guard).
  int value = 0;
  // A swallowed fault would let the statement finish and fail the test. CrashReportFilter,
  // installed for the second child, takes only access violations, so the division goes past it.
  EXPECT_DEATH(
      {
        Plat_GuardedCall(Fine, &value, nullptr);
        WriteNull(nullptr);
      },
      "");
  // A filter that passes the fault on.
  EXPECT_DEATH(
      {
        SetUnhandledExceptionFilter(CrashReportFilter);
        DivideByZero(nullptr);
      },
      "");
  // An unhandled software exception.
  EXPECT_DEATH(RaiseException(0xE0000002u, 0, 0, nullptr), "");
}

TEST_F(CrashDeathTest, ExitAndTerminateEndWithTheirCode) {
  EXPECT_EXIT(ExitProcess(3), ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(TerminateProcess(GetCurrentProcess(), 7), ::testing::ExitedWithCode(7), "");
  EXPECT_FALSE(TerminateProcess(reinterpret_cast<HANDLE>(0x1234), 7));
}

}  // namespace
