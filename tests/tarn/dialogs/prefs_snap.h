// A window of the preference dialogs as its surface holds it after a full
// repaint, compared with a golden image (tests/data/gdi/<name>.png).
#pragma once

#include <string>

#include "dialogs/prefs/prefs_general.h"
#include "platform/gdi.h"
#include "platform/modules/module.h"
#include "platform/window.h"
#include "shell/appstate.h"
#include "tarnk/core/language/lang.h"
#include "tests/platform/gdi/gdi_support.h"

// While it lives the program's texts come from its string table, through a
// language over this module; the General page's labels are built again.
class PrefsTestTexts {
 public:
  PrefsTestTexts() {
    if (KvLang_Open(&lang_, GetModuleHandleW(nullptr), 0, 0) == S_OK) App_State().lang = lang_;
    GeneralPage_FreeLabels();
  }
  ~PrefsTestTexts() {
    GeneralPage_FreeLabels();
    App_State().lang = nullptr;
    if (lang_) KvLang_Close(lang_);
  }
  PrefsTestTexts(const PrefsTestTexts&) = delete;
  PrefsTestTexts& operator=(const PrefsTestTexts&) = delete;

 private:
  HKVLANG lang_ = nullptr;
};

inline void PrefsTest_ExpectGolden(HWND window, const std::string& golden) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  RECT r{};
  GetClientRect(window, &r);
  gdi_test::MemCanvas c(r.right, r.bottom);
  HDC dc = GetDC(window);
  BitBlt(c.dc, 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
  ReleaseDC(window, dc);
  gdi_test::ExpectGoldenFuzzy(golden, c, 10, 40);
}
