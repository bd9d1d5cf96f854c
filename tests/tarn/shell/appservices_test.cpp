// The shell's small services: resource pictures and their freeing, the
// project file lock, popup menus from the language module, the hidden
// static, and the external editors' questions and failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/files/file.h"
#include "platform/threads/handle.h"
#include "platform/files/pathmap.h"
#include "platform/unicode.h"
#include "platform/window/menu.h"
#include "platform/window/modal.h"
#include "prefs/prefs.h"
#include "shell/aboutbox.h"
#include "shell/appservices.h"
#include "shell/exteditor.h"
#include "shell/splash.h"
#include "tarnk/core/containers/list.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "tarnk/core/language/lang.h"
#include "tests/support/test_env.h"
#include "tests/tarn/shell/shell_support.h"

namespace {

constexpr UINT kTestBitmap = 9001;
constexpr UINT kTestMenu = 9002;

class ShellServices : public ::testing::Test {
 protected:
  void SetUp() override {
    tKVAPPSTATE& s = App_State();
    ASSERT_EQ(KvLang_Open(&s.lang, s.instance, 0, 0), S_OK);
  }
  void TearDown() override {
    App_ReleaseProjectFileLock();
    UI_DestroyHiddenStatic();
    App_ResetEditorAgreement();
    Plat_ClearModalAnswers();
    tKVAPPSTATE& s = App_State();
    if (s.lang) KvLang_Close(s.lang);
    s.lang = nullptr;
  }
  shell_test::ShellFixture fixture_{false};
};

TEST_F(ShellServices, ResourcePicturesDecodedOrInPlaceAndOnlyCopiesFreed) {
  SIZE size{-1, -1};
  // A PNG is decoded into a copy of its own.
  BITMAPINFOHEADER* about = App_LoadDibResource(KVPIC_ABOUT, &size);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(size.cx, 80);
  EXPECT_EQ(size.cy, 80);
  EXPECT_FALSE(App_IsResourceDib(about));
  App_FreeDib(about);
  // A bitmap is used where it lies: freeing it must leave it alone (a free
  // of resource memory would fault under the address checker).
  BITMAPINFOHEADER* glyphs = App_LoadDibResource(kTestBitmap, &size);
  ASSERT_NE(glyphs, nullptr);
  EXPECT_TRUE(App_IsResourceDib(glyphs));
  EXPECT_GT(size.cx, 0);
  App_FreeDib(glyphs);
  App_FreeDib(nullptr);
  EXPECT_EQ(App_LoadDibResource(kTestBitmap, &size), glyphs);
  // Asked for PNGs only, the bitmap is not found; a missing id gives no size.
  EXPECT_EQ(App_LoadDibResource(kTestBitmap, &size, APPDIB_PNG), nullptr);
  EXPECT_EQ(size.cx, 0);
  EXPECT_EQ(App_LoadDibResource(4242, &size), nullptr);
  EXPECT_EQ(size.cy, 0);
}

TEST_F(ShellServices, ProjectFileLockKeepsOtherWritersOutAndMovesOn) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("a.trn"), "a"));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("b.trn"), "b"));
  const std::u16string a = dir.winPath("a.trn"), b = dir.winPath("b.trn");
  auto writable = [](const std::u16string& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
  };
  auto readable = [](const std::u16string& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
  };
  EXPECT_FALSE(App_ReleaseProjectFileLock());
  ASSERT_TRUE(App_HoldProjectFileLock(a.c_str()));
  EXPECT_FALSE(writable(a));
  EXPECT_TRUE(readable(a));
  // A missing file holds nothing new and keeps the lock held.
  EXPECT_FALSE(App_HoldProjectFileLock(dir.winPath("missing.trn").c_str()));
  EXPECT_FALSE(writable(a));
  // A second file lets the first go.
  ASSERT_TRUE(App_HoldProjectFileLock(b.c_str()));
  EXPECT_TRUE(writable(a));
  EXPECT_FALSE(writable(b));
  EXPECT_TRUE(App_ReleaseProjectFileLock());
  EXPECT_TRUE(writable(b));
  EXPECT_FALSE(App_ReleaseProjectFileLock());
}

TEST_F(ShellServices, PopupMenusComeDetachedAndReturnTheChoice) {
  HMENU second = UI_LoadPopupMenu(kTestMenu, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetMenuItemCount(second), 2);
  EXPECT_EQ(GetMenuItemID(second, 1), 9202u);
  EXPECT_EQ(UI_LoadPopupMenu(kTestMenu, 5), nullptr);
  EXPECT_EQ(UI_LoadPopupMenu(4343, 0), nullptr);
  HWND owner = UI_CreateHiddenStatic();
  Plat_PushModalAnswer(PlatModalKind::Menu, 9202);
  POINT at{10, 10};
  EXPECT_EQ(UI_TrackPopupMenu(owner, second, &at, 0), 9202u);
  EXPECT_FALSE(IsMenu(second));  // destroyed after the choice
  EXPECT_FALSE(UI_IsTrackingPopupMenu());
  HMENU first = UI_LoadPopupMenu(kTestMenu, 0);
  Plat_PushModalAnswer(PlatModalKind::Menu, 0);
  EXPECT_EQ(UI_TrackPopupMenu(owner, first, nullptr, 0), 0u);
  EXPECT_EQ(UI_TrackPopupMenu(owner, nullptr, &at, 0), 0u);
}

TEST_F(ShellServices, HiddenStaticIsMadeOnceAndNeverShown) {
  HWND hidden = UI_CreateHiddenStatic();
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(UI_CreateHiddenStatic(), hidden);
  EXPECT_FALSE(IsWindowVisible(hidden));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hidden, GWL_STYLE)) & WS_POPUP, WS_POPUP);
  WCHAR name[16] = {};
  GetClassNameW(hidden, name, 16);
  EXPECT_EQ(lstrcmpiW(name, u"Static"), 0);
  UI_DestroyHiddenStatic();
  EXPECT_FALSE(IsWindow(hidden));
}

TEST_F(ShellServices, ExternalEditorsAskOnceAndReportAFailedStart) {
  tKVPREFS saved = g_kvPrefs;
  const std::u16string program = Plat_LinuxToWinPath("/bin/true");
  const std::u16string missing = Plat_LinuxToWinPath("/no/such/editor");
  auto& boxes = shell_test::Boxes();
  // Declined: nothing starts and nothing is remembered.
  boxes.clear();
  shell_test::SetBoxAnswer(IDNO);
  EXPECT_EQ(App_OpenInEditor2(u"C:\\a.wav", program.c_str()), 0u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(App_EditorCloseMediaAgreed());
  // Agreed once: the editor starts, and the question is not asked again.
  shell_test::SetBoxAnswer(IDYES);
  EXPECT_NE(App_OpenInEditor2(u"C:\\a \"b\".wav", program.c_str()), 0u);
  EXPECT_TRUE(App_EditorCloseMediaAgreed());
  boxes.clear();
  EXPECT_NE(App_OpenInEditor2(u"C:\\a.wav", program.c_str()), 0u);
  EXPECT_TRUE(boxes.empty());
  // An editor that cannot start is named in the failure box.
  lstrcpynW(g_kvPrefs.externalEditor1, missing.c_str(), KVPREFS_PATHCHARS);
  EXPECT_EQ(App_OpenInExternalEditor(u"C:\\a.wav", 10, 20, 1, TRUE), 0u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(u"audio editor can not be opened"), std::u16string::npos);
  EXPECT_NE(boxes[0].text.find(missing), std::u16string::npos);
  // No editor: nothing asked.
  boxes.clear();
  EXPECT_EQ(App_OpenInEditor2(u"C:\\a.wav", u""), 0u);
  EXPECT_TRUE(boxes.empty());
  // A MIDI file needs an editor that takes MIDI; without one the user is
  // offered the preferences.
  shell_test::SetBoxAnswer(IDNO);
  g_kvPrefs.editor1Type = g_kvPrefs.editor2Type = g_kvPrefs.editor3Type = g_kvPrefs.editor4Type = 0;
  EXPECT_EQ(App_OpenInMidiEditor(u"C:\\a.mid"), 0u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(u"No MIDI editor"), std::u16string::npos);
  boxes.clear();
  lstrcpynW(g_kvPrefs.editor3Exe, program.c_str(), KVPREFS_PATHCHARS);
  g_kvPrefs.editor3Type = 1;
  EXPECT_NE(App_OpenInMidiEditor(u"C:\\a.mid"), 0u);
  EXPECT_TRUE(boxes.empty());
  g_kvPrefs = saved;
}

// A view's track media in the editors: offline media is refused; the first
// editor is told an audio track's selection in samples (whichever way it
// was dragged), or no region without one; 40142 and 40143 take the second
// and third editors without a region.
TEST_F(ShellServices, ATracksMediaOpensWithItsSelectionInSamplesUnlessOffline) {
  tKVPREFS saved = g_kvPrefs;
  tarn_test::TempDir dir;
  const std::string said = dir.file("said.txt");
  tarn_test::WriteFile(dir.file("editor.sh"), "#!/bin/sh\necho \"$*\" >> '" + said + "'\n");
  ASSERT_EQ(std::system(("chmod +x '" + dir.file("editor.sh") + "'").c_str()), 0);
  const std::u16string editor = Plat_LinuxToWinPath(dir.file("editor.sh"));
  for (WCHAR* path : {g_kvPrefs.externalEditor1, g_kvPrefs.externalEditor2, g_kvPrefs.editor3Exe})
    lstrcpynW(path, editor.c_str(), KVPREFS_PATHCHARS);
  shell_test::SetBoxAnswer(IDYES);

  tKVMEDIASTREAM stream{};
  stream.kind = KVMEDIASTREAM_AUDIO;
  auto* format = reinterpret_cast<WAVEFORMATEX*>(stream.format);
  format->nSamplesPerSec = 48000;
  tKVMEDIA media{};
  lstrcpynW(media.path, u"C:\\drums.wav", KVMEDIA_PATHCHARS);
  ASSERT_EQ(KvList_CreateExZ(&media.streams, sizeof(void*), 1, 1, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(KvList_InsertPtr(media.streams, -1, &stream), S_OK);
  tKVTRACK track{};
  track.streamKind = KVSTREAM_AUDIO;
  constexpr LONGLONG kSecond = 10'000'000;
  struct Case {
    UINT command;
    LONGLONG cursor, selection;
    const char* line;
  };
  const Case cases[] = {
      {40141, 2 * kSecond, kSecond / 2, "C:\\drums.wav /Region:96000,24000,0"},
      {40140, 2 * kSecond, -kSecond, "C:\\drums.wav /Region:48000,48000,0"},
      {40141, 2 * kSecond, 0, "C:\\drums.wav /Region:0,-1,0"},
      {40142, 2 * kSecond, kSecond, "C:\\drums.wav"},
      {40143, 0, 0, "C:\\drums.wav"},
  };
  // The editor runs on its own: its line is awaited.
  auto saidLine = [&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string text;
    while ((text = tarn_test::ReadFile(said)).find('\n') == std::string::npos && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return text;
  };
  for (const Case& c : cases) {
    std::remove(said.c_str());
    EXPECT_NE(App_EditTrackMedia(nullptr, &track, &media, c.cursor, c.selection, c.command), 0u) << c.command;
    EXPECT_EQ(saidLine(), std::string(c.line) + "\n") << c.command;
  }
  // Offline: a message, and no editor starts.
  media.flags |= KVMEDIA_OFFLINE;
  std::remove(said.c_str());
  auto& boxes = shell_test::Boxes();
  boxes.clear();
  EXPECT_EQ(App_EditTrackMedia(nullptr, &track, &media, 0, kSecond, 40141), 0u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Cannot open in sound editor, media is offline.");
  EXPECT_FALSE(std::filesystem::exists(said));
  KvList_Destroy(media.streams);
  g_kvPrefs = saved;
}

TEST_F(ShellServices, ShellOpenNeedsAnExistingFile) {
  EXPECT_FALSE(App_ShellOpenFile(nullptr));
  EXPECT_FALSE(App_ShellOpenFile(Plat_LinuxToWinPath("/no/such/file.wav").c_str()));
  EXPECT_EQ(App_CreateProcessAndWait({}), 0u);
  EXPECT_EQ(App_CreateProcessAndWait({Plat_LinuxToWinPath("/no/such/program")}), 0u);
}

}  // namespace
