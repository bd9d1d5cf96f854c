// The plain media save dialogs: the first free proposed name, what each
// dialog offers, and what it hands back.
#include "dialogs/mediasavedlg.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/window/modal.h"
#include "project/projprefs.h"
#include "tests/support/test_env.h"

namespace {

struct MediaSaveShownDialog {
  int count = 0;
  std::u16string title, folder, proposed, filterFirst, extension;
  std::u16string answer;  // empty: cancel
};
MediaSaveShownDialog g_mediaSaveShown;

BOOL MediaSaveTest_Show(OPENFILENAMEW* ofn) {
  ++g_mediaSaveShown.count;
  g_mediaSaveShown.title = ofn->lpstrTitle ? ofn->lpstrTitle : u"";
  g_mediaSaveShown.folder = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : u"";
  g_mediaSaveShown.proposed = ofn->lpstrFile;
  g_mediaSaveShown.filterFirst = ofn->lpstrFilter ? ofn->lpstrFilter : u"";
  g_mediaSaveShown.extension = ofn->lpstrDefExt ? ofn->lpstrDefExt : u"";
  if (g_mediaSaveShown.answer.empty()) return FALSE;
  std::char_traits<char16_t>::copy(ofn->lpstrFile, g_mediaSaveShown.answer.c_str(), g_mediaSaveShown.answer.size() + 1);
  return TRUE;
}

class MediaSaveDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_mediaSaveShown = MediaSaveShownDialog{};
    MediaSaveDlg_SetDialogShow(MediaSaveTest_Show);
  }
  void TearDown() override {
    MediaSaveDlg_SetDialogShow(nullptr);
    Plat_ClearModalAnswers();
    ProjPrefs_Reset();
  }
  tarn_test::TempDir dir_;
};

TEST_F(MediaSaveDlgTest, UniqueNameSkipsNamesThatExist) {
  const std::u16string folder = dir_.winPath("");
  WCHAR out[300];
  ASSERT_TRUE(FileDlg_UniqueName(folder.c_str(), 1541, u"wav", FALSE, out, 300));
  EXPECT_EQ(std::u16string(out), u"New track 1.wav");
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("New track 1.wav"), "taken"));
  ASSERT_TRUE(FileDlg_UniqueName(folder.c_str(), 1541, u"wav", FALSE, out, 300));
  EXPECT_EQ(std::u16string(out), u"New track 2.wav");
  // Without a trailing separator one is added; the full path is asked for.
  std::u16string bare = folder;
  while (!bare.empty() && (bare.back() == u'\\' || bare.back() == u'/')) bare.pop_back();
  ASSERT_TRUE(FileDlg_UniqueName(bare.c_str(), 1541, u"wav", TRUE, out, 300));
  EXPECT_EQ(std::u16string(out), bare + u"\\New track 2.wav");
  // A buffer too short for the name gets nothing rather than a cut path.
  EXPECT_FALSE(FileDlg_UniqueName(bare.c_str(), 1541, u"wav", TRUE, out, 8));
  EXPECT_EQ(out[0], 0);
}

TEST_F(MediaSaveDlgTest, NewMidiFileProposesTheFirstFreeName) {
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("New MIDI track 1.mid"), "taken"));
  const std::u16string folder = dir_.winPath("");
  g_mediaSaveShown.answer = folder + u"Bass.mid";
  WCHAR path[300];
  ASSERT_EQ(MediaSaveDlg_NewMidiQuestion(u"Save New MIDI File", u"Standard MIDI File (*.mid)\t*.mid\t\t", folder.c_str(),
                                         path, 300),
            S_OK);
  EXPECT_EQ(std::u16string(path), g_mediaSaveShown.answer);
  EXPECT_EQ(g_mediaSaveShown.title, u"Save New MIDI File");
  EXPECT_EQ(g_mediaSaveShown.filterFirst, u"Standard MIDI File (*.mid)");
  EXPECT_EQ(g_mediaSaveShown.extension, u"mid");
  EXPECT_EQ(g_mediaSaveShown.proposed, folder + u"New MIDI track 2.mid");
  // Cancel leaves the caller's path as it was.
  g_mediaSaveShown.answer.clear();
  EXPECT_EQ(MediaSaveDlg_NewMidiQuestion(u"T", u"MIDI\t*.mid\t\t", folder.c_str(), path, 300), S_FALSE);
  // A path that does not fit is refused, not cut.
  g_mediaSaveShown.answer = folder + u"Bass.mid";
  EXPECT_EQ(MediaSaveDlg_NewMidiQuestion(u"T", u"MIDI\t*.mid\t\t", folder.c_str(), path, 4),
            static_cast<HRESULT>(0x8007007A));
}

TEST_F(MediaSaveDlgTest, GrooveExportMovesTheRenderFolder) {
  g_mediaSaveShown.answer = dir_.winPath("swing.groove");
  WCHAR name[300] = u"swing";
  ASSERT_EQ(GrooveExport_SaveDialog(nullptr, name, nullptr), 1);
  EXPECT_EQ(std::u16string(name), g_mediaSaveShown.answer);
  EXPECT_EQ(g_mediaSaveShown.title, u"Export Groove to File");
  EXPECT_EQ(g_mediaSaveShown.filterFirst, u"TARN Groove (*.groove)");
  WCHAR folder[300];
  ProjPrefs_GetString(kPrefRenderedMediaPath, folder, 300);
  EXPECT_EQ(std::u16string(folder), dir_.winPath(""));
  g_mediaSaveShown.answer.clear();
  EXPECT_EQ(GrooveExport_SaveDialog(nullptr, name, nullptr), 0);
}

TEST_F(MediaSaveDlgTest, FilterTextFromReaderTypes) {
  WCHAR filter[128] = {};
  FileDlg_ReaderTypeFilter(u"Wave", u"*.wav", filter, 128);
  FileDlg_ReaderTypeFilter(u"AIFF", u"*.aif;*.aiff", filter, 128);
  EXPECT_EQ(std::u16string(filter), u"Wave (*.wav)|*.wav|AIFF (*.aif;*.aiff)|*.aif;*.aiff|");
  FileDlg_BarsToNulls(filter);
  EXPECT_EQ(std::u16string(filter), u"Wave (*.wav)");
  EXPECT_EQ(std::u16string(filter + 13), u"*.wav");
  // A full buffer is never written past.
  WCHAR small[8] = {};
  FileDlg_ReaderTypeFilter(u"Wave", u"*.wav", small, 8);
  EXPECT_EQ(small[7], 0);
}

}  // namespace
