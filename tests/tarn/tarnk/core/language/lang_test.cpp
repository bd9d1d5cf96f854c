/*
 * Checks the language handle: strings come from the owner module until the language is switched,
 * then from the translation beside it, with the module's own text filling gaps. The fixture opens
 * a handle on a test module and closes it before the module is freed. Other tests cover cached
 * strings, the handle's temporary buffers, name order, the saved user language and the record of
 * international settings. Some of this state belongs to the process, so tests put the language,
 * the diagnostic hook and the registry folder back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/diagnostics_internal.h"
#include "platform/modules/module.h"
#include "platform/files/pathmap.h"
#include "platform/unicode.h"
#include "platform/registry/registry_store.h"
#include "support/test_env.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/language/locale.h"
#include "tarnk/core/language/tokens.h"
#include "tarnk/core/text/format.h"

namespace {

using S = std::u16string;

class LangTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::u16string path = Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/langmodule.so");
    module_ = LoadLibraryW(path.c_str());
    ASSERT_NE(module_, nullptr);
    ASSERT_EQ(KvLang_Open(&lang_, module_, 0, 0), S_OK);
  }
  void TearDown() override {
    // Back to US English while the handle is still open. The handle refers to the module, so it is
    // closed before the module is freed.
    KvLang_UpdateKernelLCID(lang_, 1033, 0);
    KvLang_Close(lang_);
    FreeLibrary(module_);
  }
  // Loads a string and also checks that the returned count is its length without the terminator.
  S Load(UINT id) {
    WCHAR buf[64];
    int n = KvLoadString(lang_, id, buf, 64);
    EXPECT_EQ(n, static_cast<int>(S(buf).size()));
    return buf;
  }
  HMODULE module_ = nullptr;
  HKVLANG lang_ = nullptr;
};

TEST_F(LangTest, TranslationOnlyAfterTheSwitch) {
  // The translation is already loaded when the handle is opened, yet it is not used until the
  // language is switched.
  ASSERT_NE(lang_->lng, nullptr);
  EXPECT_EQ(Load(1), u"Open");  // the translators' mark is dropped
  EXPECT_EQ(KvLang_InstFromLang(lang_), module_);
  ASSERT_TRUE(KvLang_UpdateKernelLCID(lang_, 0x0407, 0));
  EXPECT_EQ(KvLang_GetLCID(lang_), 0x0407u);
  EXPECT_EQ(Load(1), u"Öffnen");
  // String resources are stored in blocks of 16 ids, so 17 lies in the second block, apart from
  // ids 1 and 2.
  EXPECT_EQ(Load(17), u"Siebzehn");
  EXPECT_EQ(Load(2), u"Close");  // missing from the translation's block
  EXPECT_EQ(KvLang_InstFromLang(lang_), lang_->lng);
  WCHAR langs[16];
  // The result counts characters, not languages: "DEU" gives 3.
  EXPECT_EQ(KvEnumResourceLanguages(lang_, 1, langs, 16), 3);
  EXPECT_EQ(S(langs), u"DEU");
  ASSERT_TRUE(KvLang_UpdateKernelLCID(lang_, 0x0809, 0));  // English (UK): no translation
  EXPECT_EQ(Load(17), u"Seventeen");
  WCHAR small[4];
  // Four elements hold three characters and the terminator, so "Seventeen" is cut to "Sev".
  EXPECT_EQ(KvLoadString(lang_, 17, small, 4), 3);
  EXPECT_EQ(S(small), u"Sev");
}

std::vector<std::string> g_reports;

// A language file that is there but damaged is refused and the user told;
// having none is the usual case and says nothing.
TEST(LangFileTest, DamagedLanguageFileIsReportedAndMissingOneIsNot) {
  Plat_ResetDiagnostics();
  g_reports.clear();
  // The hook is a plain function pointer, so the lambda captures nothing and writes to the global
  // g_reports.
  PLAT_DIAGNOSTIC_HOOK old = Plat_SetDiagnosticHook(
      [](const char* area, const char* text) { g_reports.push_back(std::string(area) + ": " + text); });
  for (bool damaged : {false, true}) {
    tarn_test::TempDir dir;
    // Only the module is copied, so the first pass has no language file beside it; the second pass
    // writes a broken one before the module is loaded.
    std::filesystem::copy_file(tarn_test::BuildDir() + "/tests/fixtures/langmodule.so", dir.file("langmodule.so"));
    if (damaged) {
      ASSERT_TRUE(tarn_test::WriteFile(dir.file("langmodule.LNG"), "not a language file"));
    }
    HMODULE module = LoadLibraryW(dir.winPath("langmodule.so").c_str());
    ASSERT_NE(module, nullptr);
    HKVLANG lang = nullptr;
    // Opening succeeds in both passes; a damaged language file only leaves lng null.
    ASSERT_EQ(KvLang_Open(&lang, module, 0, 0), S_OK);
    EXPECT_EQ(lang->lng, nullptr);
    KvLang_Close(lang);
    FreeLibrary(module);
    if (damaged) {
      ASSERT_EQ(g_reports.size(), 1u);
      EXPECT_EQ(g_reports[0], "language: the language file " + Plat_ToUtf8(dir.winPath("langmodule.LNG")) +
                                  " is damaged; the module's own texts are used");
    } else {
      EXPECT_TRUE(g_reports.empty());
    }
  }
  Plat_SetDiagnosticHook(old);
}

TEST_F(LangTest, CachedStrings) {
  LPCWSTR a = KvGetString(lang_, 2);
  EXPECT_EQ(S(a), u"Close");
  // Compares the pointers, not the texts: a second request must return the cached string itself.
  EXPECT_EQ(KvGetString(lang_, 2), a);
  EXPECT_EQ(S(KvGetString(lang_, 99)), u"");
  // Asked twice on purpose, since a missing string must also read as empty when it is requested
  // again.
  EXPECT_EQ(S(KvGetString(lang_, 99)), u"");
  EXPECT_EQ(S(KvGetMenuString(lang_, 3)), u"Tab\bhere");
  EXPECT_EQ(S(KvGetString(nullptr, 2)), u"");
}

TEST_F(LangTest, TemporaryBuffersAndNames) {
  // A requested size of 0 gives the default of 8192. Small requests are raised to 2048, as with
  // 100 below, and 5000 is kept as it is.
  EXPECT_EQ(lang_->tempSize, 8192u);
  HKVLANG h = nullptr;
  ASSERT_EQ(KvLang_Open(&h, module_, 0, 100), S_OK);
  EXPECT_EQ(h->tempSize, 2048u);
  KvLang_Close(h);
  // 1041 is Japanese, where the second name comes first: "B A" instead of "A B".
  ASSERT_EQ(KvLang_Open(&h, module_, 1041, 5000), S_OK);
  EXPECT_EQ(h->tempSize, 5000u);
  WCHAR name[16];
  EXPECT_EQ(KvLang_LocalizeUserName(h, u"A", u"B", name, 16), 3);
  EXPECT_EQ(S(name), u"B A");
  EXPECT_EQ(KvLang_LocalizeUserName(lang_, u"A", u"B", name, 16), 3);
  EXPECT_EQ(S(name), u"A B");
  EXPECT_EQ(KvLang_LocalizeUserName(lang_, u"Alexander", u"B", name, 4), 3);
  EXPECT_EQ(S(name), u"Ale");
  // The ring restarts once it passes size minus margin.
  LPWSTR first = KvGetTempStringBuffer(h, 1000);
  LPWSTR p = first;
  // Eleven requests of 1000 cannot fit into 5000 elements one after another, so the ring must have
  // restarted, and the last buffer must still end inside it.
  for (int i = 0; i < 10; ++i) p = KvGetTempStringBuffer(h, 1000);
  EXPECT_GE(p, first);
  EXPECT_LT(p + 1000, h->temp + h->tempSize);
  // A single request can be refused although it is smaller than the whole buffer.
  EXPECT_EQ(KvGetTempStringBuffer(h, 2000), nullptr);
  KvLang_Close(h);
  EXPECT_STREQ(KvGetMultiByteFromPrintString(lang_, u"Caf\u00e9"), "Caf\xe9");
  EXPECT_EQ(S(KvGetPrintFromMultiByteString(lang_, "Caf\xe9")), u"Caf\u00e9");
  EXPECT_STREQ(KvGetMultiByteFromPrintString(lang_, u""), "");
  EXPECT_TRUE(KvLang_IsLCIDEnglish(0x0809));
  EXPECT_FALSE(KvLang_IsLCIDEnglish(0x0407));
}

TEST(LangMetricTest, UserLanguageRoundTrip) {
  tarn_test::TempDir dir;
  // Sends the registry to a temporary folder, so the first load finds nothing and must leave id at
  // 7.
  Plat_RegistrySetFolder(dir.path().c_str());
  DWORD id = 7;
  EXPECT_FALSE(KvLang_LoadUserLCIDMetric(u"X", 0x05000000, &id));
  EXPECT_EQ(id, 7u);
  EXPECT_TRUE(KvLang_SaveUserLCIDMetric(u"X", 0x05000000, 0x0C07));
  EXPECT_TRUE(KvLang_LoadUserLCIDMetric(u"X", 0x05000000, &id));
  // Only the primary language survives: 0x0C07, Austrian German, is primary 0x07 with sublanguage
  // 3 and comes back as 0x0407, with sublanguage 1.
  EXPECT_EQ(id, 0x0407u);
  Plat_RegistrySetFolder(nullptr);
}

TEST(LocaleTest, RecordCopiesAndFields) {
  KvLang_GetInternationals(nullptr, 0);
  tKVINTERNATIONALS copy;
  // The fill pattern shows where copying stops: with a size of 100, byte 100 must still be 0xEE.
  std::memset(&copy, 0xEE, sizeof copy);
  EXPECT_EQ(KvLang_GetInternationals(&copy, 100), S_OK);
  EXPECT_EQ(copy.size, 100u);
  EXPECT_EQ(reinterpret_cast<BYTE*>(&copy)[100], 0xEE);
  EXPECT_EQ(KvLang_GetInternationals(&copy, 1000), S_OK);
  // The size is capped at the full record, so asking for 1000 bytes gives 796.
  EXPECT_EQ(copy.size, 796u);
  // This is decimal 409, the hexadecimal digits of 0x0409 read as a decimal number.
  EXPECT_EQ(copy.languageNumber, 409u);
  WCHAR t[64];
  EXPECT_EQ(KvGetInat(KVINAT_DECIMAL, t), 1);
  EXPECT_EQ(S(t), u".");
  EXPECT_EQ(KvGetInat(KVINAT_SMPTEDROP, t), 1);
  EXPECT_EQ(S(t), u",");
  // This item is returned as the result itself, so it needs no text buffer.
  EXPECT_EQ(KvGetInat(KVINAT_SYSLOCALE, nullptr), 1033);
  EXPECT_EQ(KvGetInat(55, t), 0);
  EXPECT_EQ(KvSetLangID(u"DEUTSCH"), 3);
  EXPECT_EQ(KvSetLangID(nullptr), 3);
  WCHAR out[32];
  // The label still expands to its English text after the language id was set to German above.
  KvPrintF(out, 32, u"$(MusicTime.Label.Full)");
  EXPECT_EQ(S(out), u"measures.beats.ticks");
}

}  // namespace
