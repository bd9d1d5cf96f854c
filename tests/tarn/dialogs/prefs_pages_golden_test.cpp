// The preference pages as the real sheet draws them, compared with golden
// images: each page of the sheet with the Internal page filtered by "midi"
// (the Audio and MIDI pages over their fake engines in their own tests),
// and the colour picker.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dialogs/prefs/colorpicker.h"
#include "dialogs/prefs/prefs_folders.h"
#include "dialogs/prefs/prefs_general.h"
#include "dialogs/prefs/prefs_internal.h"
#include "dialogs/prefsheet.h"
#include "platform/gdi.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "platform/window/message.h"
#include "shell/appstate.h"
#include "tarnk/controls/kvcontrols.h"
#include "tarnk/core/language/lang.h"
#include "tests/tarn/dialogs/prefs_snap.h"

namespace {

class PrefsGolden : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KvControls_Initialize(GetModuleHandleW(nullptr), FALSE); }
  void SetUp() override {
    live_ = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
    Prefs_SetApplyServices(nullptr);
  }
  void TearDown() override {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    Prefs_EndSheet(sheet_);
  }
  PrefsTestTexts texts_;
  std::unique_ptr<tKVPREFS> live_;
  tKVPREFSHEET* sheet_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(PrefsGolden, EveryPageInTheSheet) {
  struct Page {
    UINT id;
    const char* golden;
  };
  const Page pages[] = {
      {KVPREFPAGE_GENERAL, "prefs_general"}, {KVPREFPAGE_KEYBOARD, "prefs_keyboard"},
      {KVPREFPAGE_DISPLAY, "prefs_display"}, {KVPREFPAGE_OTHER, "prefs_other"},
      {KVPREFPAGE_SYNC, "prefs_sync"},       {KVPREFPAGE_VIDEO, "prefs_video"},
      {KVPREFPAGE_FOLDERS, "prefs_folders"}, {KVPREFPAGE_INTERNAL, "prefs_internal_midi"},
      {KVPREFPAGE_EDITING, "prefs_editing"},
      // No effect wrapper or soft-synth driver answers here: the hosting pages are empty.
      {KVPREFPAGE_VSTFX, "prefs_vstfx_empty"}, {KVPREFPAGE_VSTI, "prefs_vsti_empty"},
      {KVPREFPAGE_REWIRE, "prefs_rewire_empty"},
  };
  // Folder texts that depend on the machine are the same on every run.
  for (WCHAR* folder : {live_->defaultProjectFolder, live_->groovePath, live_->tempFilesRoot})
    lstrcpynW(folder, u"Z:\\tmp", KVPREFS_PATHCHARS);
  window_ = Prefs_BeginSheet(nullptr, live_.get(), KVPREFPAGE_GENERAL, TRUE, &sheet_);
  ASSERT_NE(window_, nullptr);
  ShowWindow(window_, SW_SHOW);
  for (const Page& p : pages) {
    SCOPED_TRACE(p.golden);
    int index = -1;
    for (int i = 0; i < sheet_->cPages; ++i)
      if (sheet_->pageIds[i] == p.id) index = i;
    ASSERT_GE(index, 0);
    SendMessageW(window_, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
    HWND page = reinterpret_cast<HWND>(SendMessageW(window_, PSM_GETCURRENTPAGEHWND, 0, 0));
    if (p.id == KVPREFPAGE_INTERNAL) InternalPage_Filter(page, sheet_, u"midi");
    // The free space is this machine's.
    if (p.id == KVPREFPAGE_FOLDERS) SetDlgItemTextW(page, IDC_FOLDERS_FREE, u"");
    PrefsTest_ExpectGolden(window_, p.golden);
  }
}

TEST_F(PrefsGolden, TheColourPicker) {
  tKVCOLORPICKREQUEST request{KVDIBPIXEL{0.25f, 0.5f, 0.75f, 1.0f}, 0, nullptr, 0, 0};
  HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_COLORPICKER), nullptr,
                                   ColorPicker_DlgProc, reinterpret_cast<LPARAM>(&request));
  ASSERT_NE(dialog, nullptr);
  ShowWindow(dialog, SW_SHOW);
  PrefsTest_ExpectGolden(dialog, "prefs_colorpicker");
  DestroyWindow(dialog);
}

}  // namespace
