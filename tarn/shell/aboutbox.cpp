// Help > About: the kernel's about box filled with the program's name,
// version and maker.
#include "shell/aboutbox.h"

#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/aboutbox.h"

namespace {
constexpr UINT kAboutMakerSentence = 2901;
constexpr UINT kAboutLegalNotice = 2680;
// General, computer and text-file pages.
constexpr DWORD kAboutPages = 0x1003;
}  // namespace

HRESULT App_ShowAboutBox(HWND owner) {
  tKVAPPSTATE& s = App_State();
  WCHAR maker[96] = {};
  KvFormatWithText(maker, 96, App_String(kAboutMakerSentence), u"Halvern");
  KvAboutInfo info{};
  info.appName = s.displayName;
  info.version = s.versionText;
  info.copyright = App_String(kAboutLegalNotice);
  info.comments = maker;
  info.pageMask = kAboutPages;
  // No about picture of the program's own yet: the box shows its texts.
  return KvAboutBox(owner, &info, sizeof info);
}
