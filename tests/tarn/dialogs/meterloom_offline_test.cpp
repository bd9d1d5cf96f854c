// The tempo-mapping wizard run for real over a sox-made song: when the
// song's media goes offline while the sheet is up, the wizard says so
// (string 2125), ends as cancelled and leaves the track as it was.
#include <string>
#include <vector>

#include "dialogs/meterloom/meterloom.h"
#include "platform/msgbox.h"
#include "project/tracklist.h"
#include "tarnk/core/language/lang.h"
#include "shell/appstate.h"
#include "prefs/prefids.h"
#include "project/projprefs.h"
#include "tests/tarn/dialogs/engine_device_fixture.h"
#include "tracks/track.h"

namespace {

using MeterloomOffline = tarn_test::EngineDeviceTest;

std::vector<std::u16string> g_mlOfflineBoxes;
tKVMEDIA* g_mlOfflineMedia = nullptr;

int MeterloomOffline_Box(HWND, LPCWSTR text, LPCWSTR, UINT) {
  g_mlOfflineBoxes.emplace_back(text ? text : u"");
  return IDOK;
}

// Once the sheet is up, the media goes offline and the frame is told of a
// media change; until then the message comes round again.
constexpr UINT kMlOfflineNow = WM_APP + 7;
LRESULT CALLBACK MeterloomOffline_Proc(HWND window, UINT msg, WPARAM w, LPARAM l) {
  if (msg != kMlOfflineNow) return DefWindowProcW(window, msg, w, l);
  HWND sheet = Meterloom_Sheet();
  if (!sheet) {
    PostMessageW(window, kMlOfflineNow, 0, 0);
    return 0;
  }
  g_mlOfflineMedia->flags |= KVMEDIA_OFFLINE;
  App_State().projectWord.fetch_or(0x200);
  PostMessageW(sheet, WM_NULL, 0, 0);
  return 0;
}

TEST_F(MeterloomOffline, MediaGoingOfflineEndsTheWizardWithItsMessageAndWritesNothing) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  // No peak job: nothing runs the job queue in this process, so a queued
  // builder would outlive the test.
  ProjPrefs_SetDword(kPrefNormalPeakRatio, static_cast<DWORD>(-1));
  const std::string path = dir_.file("song.wav");
  ASSERT_EQ(std::system(("sox -D -n -r 44100 -c 2 -b 16 '" + path + "' synth 20 sine 440 2>/dev/null").c_str()), 0);
  tKVMEDIAMAP* pool = MediaPool_Get();
  tKVMEDIA* media = nullptr;
  ASSERT_EQ(MediaPool_OpenMedia(pool, dir_.winPath("song.wav").c_str(), &media, 0), S_OK);
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&track, project_, KVSTREAM_AUDIO, -1, u"Song"), S_OK);
  track->media = media;
  track->type = KVTRACKTYPE_ONESHOT;
  const DWORD flags = track->loop.info.flags;
  // The message comes from the program's string table.
  HKVLANG lang = nullptr;
  ASSERT_EQ(KvLang_Open(&lang, GetModuleHandleW(nullptr), 0, 0), S_OK);
  App_State().lang = lang;
  g_mlOfflineMedia = media;
  g_mlOfflineBoxes.clear();
  const PLAT_MSGBOX_HOOK previous = Plat_SetMessageBoxHook(MeterloomOffline_Box);
  WNDCLASSW wc{};
  wc.lpfnWndProc = MeterloomOffline_Proc;
  wc.lpszClassName = u"MeterloomOfflineTrigger";
  RegisterClassW(&wc);
  HWND trigger = CreateWindowExW(0, u"MeterloomOfflineTrigger", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                 nullptr);
  ASSERT_NE(trigger, nullptr);
  PostMessageW(trigger, kMlOfflineNow, 0, 0);
  // Asked first, the sheet waits on its question page.
  const HRESULT hr = Meterloom_RunForTrack(frame_, track, TRUE);
  Plat_SetMessageBoxHook(previous);
  DestroyWindow(trigger);
  // The words the wizard handed back have no frame to go to here.
  App_State().projectWord.store(0);
  App_State().appWord.store(0);
  App_State().lang = nullptr;
  KvLang_Close(lang);
  media->flags &= ~KVMEDIA_OFFLINE;
  EXPECT_EQ(hr, 1);
  EXPECT_FALSE(Meterloom_IsActive());
  ASSERT_EQ(g_mlOfflineBoxes.size(), 1u);
  EXPECT_EQ(g_mlOfflineBoxes[0], u"The Meterloom cannot proceed with offline media.");
  EXPECT_EQ(track->type, KVTRACKTYPE_ONESHOT);
  EXPECT_EQ(track->loop.info.flags, flags);
  track->media = nullptr;
  MediaPool_ReleaseMedia(pool, media);
}

}  // namespace
