// The CD library's context: its caption and which module serves its dialogs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cddrvs/kvcdx/kvcdx.h"
#include "platform/cd/cdrecorder.h"
#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "platform/modules/resource.h"
#include "support/test_env.h"

namespace {

// The German language file beside the library while the test runs.
class CdxContextLanguageFile {
 public:
  // Copies the German fixture next to the library, under the library's own name with .LNG in place
  // of its extension. The test creates this object before it calls KvCdx_Initialize, so the file
  // is there when the language is chosen.
  CdxContextLanguageFile() {
    WCHAR module[MAX_PATH];
    GetModuleFileNameW(KvCdx_Instance(), module, MAX_PATH);
    std::string path = Plat_LinuxPathOf(module);
    path_ = path.substr(0, path.rfind('.')) + ".LNG";
    std::string bytes = tarn_test::ReadFile(tarn_test::BuildDir() + "/tests/fixtures/kvcdx_de.LNG");
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(tarn_test::WriteFile(path_, bytes));
  }
  // Taken away again so that later tests do not find a language file there.
  ~CdxContextLanguageFile() { remove(path_.c_str()); }

 private:
  std::string path_;
};

}  // namespace

TEST(CdxContext, CaptionIsCutTo259Characters) {
  std::u16string caption(300, u'c');
  // Index 258 is the last character kept, so the L shows exactly where the cut falls.
  caption[258] = u'L';
  ASSERT_EQ(KvCdx_Initialize(nullptr, 0, caption.c_str(), 1033), S_OK);
  std::u16string kept(KvCdx_Caption());
  EXPECT_EQ(kept.size(), 259u);
  EXPECT_EQ(kept.back(), u'L');
  EXPECT_NE(KvCdx_Lang(), nullptr);
  EXPECT_EQ(KvCdx_Terminate(nullptr), S_OK);
  EXPECT_EQ(KvCdx_Lang(), nullptr);
}

TEST(CdxContext, EnglishTakesTheLibrarysDialogsAndGermanTheLanguageFiles) {
  CdxContextLanguageFile german;
  struct Case {
    DWORD lcid;
    bool fromLanguageFile;
  } cases[] = {{0, false}, {1033, false}, {1031, true}};
  // Language 0 is taken as 1033, and both get the library's own dialog; 1031 has to find it in the
  // language file.
  for (const Case& c : cases) {
    ASSERT_EQ(KvCdx_Initialize(nullptr, 0, u"TARN", c.lcid), S_OK);
    HINSTANCE from = KvFindResInstance(KvCdx_Lang(), MAKEINTRESOURCEW(KVCDX_DLG_PROGRESS), RT_DIALOG);
    EXPECT_EQ(from != KvCdx_Instance(), c.fromLanguageFile) << c.lcid;
    EXPECT_EQ(KvLang_GetLCID(KvCdx_Lang()), c.lcid ? c.lcid : 1033u);
  }
  // The kernel's language goes back to English for the tests after this one.
  KvCdx_Initialize(nullptr, 0, u"TARN", 1033);
  KvCdx_Terminate(nullptr);
}

TEST(CdxContext, DialogScopeTurnsTheDiscHelpersOffAndRestoresThem) {
  // Starting with the agent off and automatic insertion on tells restoring each state apart from
  // simply turning both on. Each call returns the state before it, so calling with FALSE inside
  // the scope reads the state without changing it.
  SystemAgent_HotEnable(FALSE);
  {
    CdxDialogScope scope;
    EXPECT_TRUE(AutoInsert_HotEnable(FALSE) == FALSE);
    EXPECT_TRUE(SystemAgent_HotEnable(FALSE) == FALSE);
  }
  EXPECT_TRUE(AutoInsert_HotEnable(TRUE) == TRUE);      // back on
  EXPECT_TRUE(SystemAgent_HotEnable(TRUE) == FALSE);    // back to what it was
}
