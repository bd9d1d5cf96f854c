// The platform library answers to the system libraries' names, and tests
// can hide each name again.
#include <gtest/gtest.h>

#include "platform/debugapi.h"
#include "platform/modules/module.h"

namespace {

TEST(SystemModuleNames, ResolveToThePlatformAndHide) {
  // The expected handle comes from a function's address, not from a name, so the name lookups
  // below are checked against something independent of them.
  HMODULE platform = Plat_ModuleFromAddress(reinterpret_cast<const void*>(&GetModuleHandleW));
  for (LPCWSTR name : {u"USER32", u"kernel32", u"KERNEL32.DLL", u"HHCTRL.OCX"}) EXPECT_EQ(GetModuleHandleW(name), platform);
  HMODULE control = LoadLibraryW(u"hhctrl.ocx");
  EXPECT_EQ(control, platform);
  EXPECT_NE(GetProcAddress(control, "HtmlHelpW"), nullptr);
  // Gives back the reference taken by LoadLibraryW above; GetModuleHandleW takes none, so its
  // results need no such call.
  EXPECT_TRUE(FreeLibrary(control));
  auto check = reinterpret_cast<BOOL(WINAPI*)()>(GetProcAddress(GetModuleHandleW(u"KERNEL32"), "IsDebuggerPresent"));
  ASSERT_NE(check, nullptr);
  EXPECT_FALSE(check());

  // The hidden state outlives the call, so each name hidden here has to be shown again further
  // down.
  Plat_HideSystemModuleName(u"KERNEL32", TRUE);
  Plat_HideSystemModuleName(u"HHCTRL.OCX", TRUE);
  EXPECT_EQ(GetModuleHandleW(u"KERNEL32"), nullptr);
  // Hiding KERNEL32 also hides the spelling with .dll and in lower case.
  EXPECT_EQ(GetModuleHandleW(u"kernel32.dll"), nullptr);
  EXPECT_EQ(LoadLibraryW(u"HHCTRL.OCX"), nullptr);
  EXPECT_EQ(GetModuleHandleW(u"USER32"), platform);
  Plat_HideSystemModuleName(u"KERNEL32", FALSE);
  Plat_HideSystemModuleName(u"HHCTRL.OCX", FALSE);
  EXPECT_EQ(GetModuleHandleW(u"KERNEL32"), platform);

  // SetErrorMode returns the mode it replaces, so the last call both checks the value and restores
  // the old one.
  const UINT before = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(GetErrorMode(), static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
  EXPECT_EQ(SetErrorMode(before), static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
}

}  // namespace
