// Probing memory without touching it, and the module an address lies in.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/memprobe.h"
#include "platform/modules/module.h"
#include "platform/virtualmem.h"

namespace {

// Gives the module test an address inside the test program itself. Being kept out of line, it has
// code of its own to point at.
__attribute__((noinline)) int ProgramCode() { return 7; }

TEST(MemProbe, RegionsReadableAndNot) {
  const size_t page = 4096;
  auto* region = static_cast<BYTE*>(VirtualAlloc(nullptr, 3 * page, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(region, nullptr);
  // One page of three is committed; the two after it stay reserved and unreadable.
  ASSERT_NE(VirtualAlloc(region, page, MEM_COMMIT, PAGE_READWRITE), nullptr);

  EXPECT_FALSE(IsBadReadPtr(region, page));
  EXPECT_TRUE(IsBadReadPtr(region + page - 1, 2));  // runs into the reserved page
  EXPECT_TRUE(IsBadReadPtr(region + page, 1));
  EXPECT_TRUE(IsBadReadPtr(nullptr, 1));
  EXPECT_FALSE(IsBadReadPtr(nullptr, 0));
  // The start is 4 below the top address, so adding 16 overflows to a small number. A plain
  // comparison of end and limit would let it pass.
  EXPECT_TRUE(IsBadReadPtr(reinterpret_cast<void*>(~uintptr_t{0} - 4), 16));  // wraps around

  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(region + 10, &info, sizeof info), sizeof info);
  // An address 10 bytes into the page is rounded down to the page start. The region ends after one
  // page, because the next differs in state.
  EXPECT_EQ(info.BaseAddress, region);
  EXPECT_EQ(info.Protect, PAGE_READWRITE);
  EXPECT_EQ(info.State, MEM_COMMIT);
  EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_PRIVATE));
  EXPECT_EQ(info.RegionSize, page - 0u);
  ASSERT_EQ(VirtualQuery(region + page, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.Protect, PAGE_NOACCESS);
  // A buffer one byte too small gets 0 and no partial answer.
  EXPECT_EQ(VirtualQuery(region, &info, sizeof info - 1), 0u);
  VirtualFree(region, 0, MEM_RELEASE);
}

TEST(MemProbe, CodeLiesInItsModule) {
  // An address inside the platform library, taken from one of its own functions.
  const void* code = reinterpret_cast<const void*>(&VirtualQuery);
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(code, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_IMAGE));
  EXPECT_EQ(info.AllocationBase, reinterpret_cast<PVOID>(Plat_ModuleFromAddress(code)));
  PLAT_MODULE_AT module{};
  ASSERT_TRUE(Plat_ModuleAtAddress(code, &module));
  EXPECT_STREQ(module.name, "libtarnplatform.so");
  EXPECT_EQ(module.base, info.AllocationBase);
  EXPECT_FALSE(module.inProgramFolder);  // beside the tests, not in their folder
  int local = 0;
  // A variable on the stack belongs to no module, so the lookup must fail instead of naming the
  // nearest one.
  EXPECT_FALSE(Plat_ModuleAtAddress(&local, &module));
  // The program itself lies in the program's folder.
  ASSERT_TRUE(Plat_ModuleAtAddress(reinterpret_cast<const void*>(&ProgramCode), &module));
  EXPECT_STREQ(module.name, "platform_tests");
  EXPECT_TRUE(module.inProgramFolder);
}

}  // namespace
