// The plain media save dialogs: the first free proposed name, what each
// dialog offers, and what it hands back.
#include "dialogs/mediasavedlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry/registry_store.h"
#include "platform/unicode.h"
#include "platform/window/modal.h"
#include "project/projprefs.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tests/support/test_env.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "tracks/track.h"

namespace {

// What MediaSaveTest_Show last saw, together with the reply it is to give. SetUp replaces the
// whole record, so a test begins with a count of 0 and with Cancel as the answer.
struct MediaSaveShownDialog {
  int count = 0;
  std::u16string title, folder, proposed, filterFirst, filterPattern, extension;
  std::u16string answer;  // empty: cancel
};
MediaSaveShownDialog g_mediaSaveShown;

// Records the offer before it looks at the answer, so a cancelled dialog can be checked as fully
// as a confirmed one. Optional texts that are null are recorded as empty strings.
BOOL MediaSaveTest_Show(OPENFILENAMEW* ofn) {
  ++g_mediaSaveShown.count;
  g_mediaSaveShown.title = ofn->lpstrTitle ? ofn->lpstrTitle : u"";
  g_mediaSaveShown.folder = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : u"";
  g_mediaSaveShown.proposed = ofn->lpstrFile;
  g_mediaSaveShown.filterFirst = ofn->lpstrFilter ? ofn->lpstrFilter : u"";
  // The pattern follows the name's terminating null: after a name of 4 characters, such as MIDI,
  // it begins at offset 5.
  g_mediaSaveShown.filterPattern = ofn->lpstrFilter ? ofn->lpstrFilter + lstrlenW(ofn->lpstrFilter) + 1 : u"";
  g_mediaSaveShown.extension = ofn->lpstrDefExt ? ofn->lpstrDefExt : u"";
  if (g_mediaSaveShown.answer.empty()) return FALSE;
  std::char_traits<char16_t>::copy(ofn->lpstrFile, g_mediaSaveShown.answer.c_str(), g_mediaSaveShown.answer.size() + 1);
  return TRUE;
}

// Puts the recording function in the dialog's place for one test. TearDown also resets the project
// preferences, because a confirmed save can move a remembered folder, as the groove export does.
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
  // FALSE asks for the bare name, but the folder still decides the number: once New track 1.wav
  // exists there, the same call gives number 2.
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
  // The buffer still held the full path from the call before, so a null in front shows that the
  // failing call emptied it.
  EXPECT_EQ(out[0], 0);
}

TEST_F(MediaSaveDlgTest, NewMidiFileProposesTheFirstFreeName) {
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("New MIDI track 1.mid"), "taken"));
  const std::u16string folder = dir_.winPath("");
  g_mediaSaveShown.answer = folder + u"Bass.mid";
  WCHAR path[300];
  // The tabs in the caller's filter reach the dialog as nulls, which is why filterFirst ends at
  // the closing bracket. The extension is passed without its dot.
  ASSERT_EQ(MediaSaveDlg_NewMidiQuestion(u"Save New MIDI File", u"Standard MIDI File (*.mid)\t*.mid\t\t", folder.c_str(),
                                         path, 300),
            S_OK);
  EXPECT_EQ(std::u16string(path), g_mediaSaveShown.answer);
  EXPECT_EQ(g_mediaSaveShown.title, u"Save New MIDI File");
  EXPECT_EQ(g_mediaSaveShown.filterFirst, u"Standard MIDI File (*.mid)");
  EXPECT_EQ(g_mediaSaveShown.extension, u"mid");
  // This dialog proposes a full path, folder included. Number 1 is taken, so the name carries 2.
  EXPECT_EQ(g_mediaSaveShown.proposed, folder + u"New MIDI track 2.mid");
  // Cancel leaves the caller's path as it was.
  g_mediaSaveShown.answer.clear();
  EXPECT_EQ(MediaSaveDlg_NewMidiQuestion(u"T", u"MIDI\t*.mid\t\t", folder.c_str(), path, 300), S_FALSE);
  // A path that does not fit is refused, not cut.
  g_mediaSaveShown.answer = folder + u"Bass.mid";
  // The array has room for 300 characters, but the call is told 4, so even a short folder with
  // Bass.mid cannot fit.
  EXPECT_EQ(MediaSaveDlg_NewMidiQuestion(u"T", u"MIDI\t*.mid\t\t", folder.c_str(), path, 4),
            static_cast<HRESULT>(0x8007007A));
}

// The name buffer is both input and output: it goes in as the proposal and comes back as the
// chosen path. A confirmed export returns 1 and moves the rendered media folder to that of the
// saved file; Cancel returns 0.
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

// Each call appends one entry, name with pattern, bar, pattern, bar, to the text already in the
// buffer, so the buffer must start out empty. The bars are turned into nulls in place as a last
// step, since after that the text can no longer be appended to or read as one string.
TEST_F(MediaSaveDlgTest, FilterTextFromReaderTypes) {
  WCHAR filter[128] = {};
  FileDlg_ReaderTypeFilter(u"Wave", u"*.wav", filter, 128);
  FileDlg_ReaderTypeFilter(u"AIFF", u"*.aif;*.aiff", filter, 128);
  EXPECT_EQ(std::u16string(filter), u"Wave (*.wav)|*.wav|AIFF (*.aif;*.aiff)|*.aif;*.aiff|");
  FileDlg_BarsToNulls(filter);
  EXPECT_EQ(std::u16string(filter), u"Wave (*.wav)");
  // Wave (*.wav) has 12 characters, so its null stands at index 12 and the pattern starts at 13.
  EXPECT_EQ(std::u16string(filter + 13), u"*.wav");
  // A full buffer is never written past.
  WCHAR small[8] = {};
  // The whole entry would take 19 characters and a null, against room for 8.
  FileDlg_ReaderTypeFilter(u"Wave", u"*.wav", small, 8);
  EXPECT_EQ(small[7], 0);
}

}  // namespace

namespace {

// Save as New File over the real format manager: without a filter of its
// own the dialog offers the type of the reader that reads the track's file.
class MediaSaveReaderType : public MediaSaveDlgTest {
 protected:
  // Runs once for the suite, while the inherited SetUp still installs the recording dialog before
  // each test. The registry folder and data home are in place before the manager is created.
  static void SetUpTestSuite() {
    registry_ = new tarn_test::TempDir();
    Plat_RegistrySetFolder(registry_->path().c_str());
    setenv("XDG_DATA_HOME", registry_->file("appdata").c_str(), 1);
    std::filesystem::create_directories(registry_->file("appdata"));
    IKvFileIOManager* m = nullptr;
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test"), S_OK);
    Media_SetFileIOManager(m);
    // Media_SetFileIOManager must hold its own reference from here on, as the tests use the
    // manager after this one is gone.
    m->Release();
  }
  static void TearDownTestSuite() {
    Media_SetFileIOManager(nullptr);
    unsetenv("XDG_DATA_HOME");
    Plat_RegistrySetFolder(nullptr);
    delete registry_;
    registry_ = nullptr;
  }
  static tarn_test::TempDir* registry_;
};
tarn_test::TempDir* MediaSaveReaderType::registry_ = nullptr;

// A 16-bit mono WAV file of four silent frames.
std::string MediaSaveTest_Wave() {
  std::string riff = "RIFF";
  auto put32 = [&](uint32_t v) {
    // Lowest byte first, as RIFF requires, whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) riff += static_cast<char>(v >> (8 * i) & 0xFF);
  };
  auto put16 = [&](uint16_t v) {
    riff += static_cast<char>(v & 0xFF);
    riff += static_cast<char>(v >> 8);
  };
  // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and 8 for
  // the data header make 36, and the samples add 8.
  put32(36 + 8);
  riff += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(1);
  put32(44100);
  // The derived fields must agree with the rest: 44100 frames of 2 bytes are 88200 bytes a second,
  // and 4 frames are the 8 bytes of data.
  put32(88200);
  put16(2);
  put16(16);
  riff += "data";
  put32(8);
  riff += std::string(8, '\0');
  return riff;
}

// The MIDI text is given its length, 26, because it contains nulls that would otherwise end it: 14
// bytes of header chunk and 12 of track chunk.
TEST_F(MediaSaveReaderType, FilterNamesTheReaderTypeOfTheTracksFile) {
  // MIDI bytes under another extension: the reader, not the name, decides.
  std::string midi("MThd\0\0\0\x06\0\0\0\x01\x01\xE0MTrk\0\0\0\x04\0\xFF\x2F\0", 26);
  struct Case {
    const char* file;
    std::string bytes;
    const char16_t* name;
    const char16_t* pattern;
    const char16_t* extension;
  };
  const Case cases[] = {
      {"take.wav", MediaSaveTest_Wave(), u"Wave (*.wav;*.wave)", u"*.wav;*.wave", u"wav"},
      {"phrase.dat", midi, u"MIDI (*.mid;*.smf;*.rmi)", u"*.mid;*.smf;*.rmi", u"mid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(tarn_test::WriteFile(dir_.file(c.file), c.bytes));
    // Apart from the path and the link from track to media, both records stay zero, so the type
    // offered has to come from the file on disk.
    tKVMEDIA media{};
    lstrcpynW(media.path, dir_.winPath(c.file).c_str(), KVMEDIA_PATHCHARS);
    tKVTRACK track{};
    track.media = &media;
    WCHAR path[KVFILEDLG_MAXNAMECHARS + 1] = u"Copy";
    // The answer is empty, so the dialog is cancelled and 0 comes back; the checks below read what
    // was recorded before that.
    EXPECT_EQ(MediaSaveDlg_SaveAsNewFile(&track, nullptr, path, nullptr, nullptr), 0);
    EXPECT_EQ(g_mediaSaveShown.title, u"Save as New File with Track Properties");
    EXPECT_EQ(g_mediaSaveShown.filterFirst, c.name);
    EXPECT_EQ(g_mediaSaveShown.filterPattern, c.pattern);
    EXPECT_EQ(g_mediaSaveShown.extension, c.extension);
  }
  // A filter of the caller's own is taken as given.
  tKVMEDIA media{};
  lstrcpynW(media.path, dir_.winPath("take.wav").c_str(), KVMEDIA_PATHCHARS);
  tKVTRACK track{};
  track.media = &media;
  WCHAR path[KVFILEDLG_MAXNAMECHARS + 1] = u"Copy";
  // The track's file is a wave file, so a MIDI type in the dialog can only come from the caller's
  // filter.
  MediaSaveDlg_SaveAsNewFile(&track, nullptr, path, u"Standard MIDI File (*.mid)\t*.mid\t\t", nullptr);
  EXPECT_EQ(g_mediaSaveShown.filterFirst, u"Standard MIDI File (*.mid)");
}

}  // namespace
