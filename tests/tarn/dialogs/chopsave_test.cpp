// The chop command's MIDI question without a display: the name the chop
// reserved with an empty file is offered without a question to replace it,
// under the "Chop to New Track" title and the MIDI file filter; a cancel
// answers S_FALSE and a chosen name comes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dialogs/chopsave.h"
#include "dialogs/mediasavedlg.h"
#include "platform/unicode.h"
#include "playback/chop.h"
#include "support/test_env.h"

namespace {

struct ChopSaveShown {
  int calls = 0;
  std::u16string title, name, filter, answer;
  bool claimPresent = true;
};
ChopSaveShown g_chopSaveShown;
std::string g_chopSaveClaim;

BOOL ChopSaveTest_Show(OPENFILENAMEW* ofn) {
  ++g_chopSaveShown.calls;
  g_chopSaveShown.title = ofn->lpstrTitle ? ofn->lpstrTitle : u"";
  g_chopSaveShown.name = ofn->lpstrFile;
  g_chopSaveShown.filter = ofn->lpstrFilter ? ofn->lpstrFilter : u"";
  g_chopSaveShown.claimPresent = std::filesystem::exists(g_chopSaveClaim);
  if (g_chopSaveShown.answer.empty()) return FALSE;
  lstrcpynW(ofn->lpstrFile, g_chopSaveShown.answer.c_str(), static_cast<int>(ofn->nMaxFile));
  return TRUE;
}

TEST(ChopSaveDialogs, TheMidiQuestionOffersTheReservedNameAndHandsBackTheChoice) {
  tarn_test::TempDir dir;
  MediaSaveDlg_SetDialogShow(ChopSaveTest_Show);
  g_chopSaveShown = {};
  g_chopSaveClaim = dir.file("Piano - Chopped (1.1.000 - 2.1.000) 1.mid");
  ASSERT_TRUE(tarn_test::WriteFile(g_chopSaveClaim, ""));
  const std::u16string claimed = dir.winPath("Piano - Chopped (1.1.000 - 2.1.000) 1.mid");
  const tKVCHOPDIALOGS* dialogs = ChopSave_Dialogs();
  ASSERT_NE(dialogs, nullptr);
  ASSERT_NE(dialogs->askMidiPath, nullptr);
  ASSERT_NE(dialogs->askRender, nullptr);

  WCHAR path[KVCHOP_PATHCHARS];
  lstrcpynW(path, claimed.c_str(), KVCHOP_PATHCHARS);
  EXPECT_EQ(dialogs->askMidiPath(nullptr, path, KVCHOP_PATHCHARS), S_FALSE);
  EXPECT_EQ(g_chopSaveShown.calls, 1);
  EXPECT_EQ(g_chopSaveShown.title, u"Chop to New Track");
  EXPECT_EQ(g_chopSaveShown.name, claimed);
  EXPECT_EQ(g_chopSaveShown.filter, u"Standard MIDI File (*.mid)") << "the filter's first entry";
  EXPECT_FALSE(g_chopSaveShown.claimPresent) << "the empty reservation would be asked about";

  // A file with content under the proposed name is the user's: it stays.
  ASSERT_TRUE(tarn_test::WriteFile(g_chopSaveClaim, "MThd"));
  g_chopSaveShown.answer = dir.winPath("Piano riff.mid");
  ASSERT_EQ(dialogs->askMidiPath(nullptr, path, KVCHOP_PATHCHARS), S_OK);
  EXPECT_TRUE(g_chopSaveShown.claimPresent);
  EXPECT_EQ(std::u16string(path), g_chopSaveShown.answer);
  // A name longer than the caller's buffer is refused, not cut.
  lstrcpynW(path, claimed.c_str(), KVCHOP_PATHCHARS);
  EXPECT_EQ(dialogs->askMidiPath(nullptr, path, 8), E_INVALIDARG);
  MediaSaveDlg_SetDialogShow(nullptr);
}

}  // namespace
