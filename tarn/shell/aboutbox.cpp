// Help > About: the kernel's about box filled with the program's name,
// version and maker.
#include "shell/aboutbox.h"

#include "shell/appservices.h"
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
  SIZE size{};
  BITMAPINFOHEADER* picture = App_LoadDibResource(KVPIC_ABOUT, &size);
  info.picture = picture;
  info.pictureWidth = size.cx;
  info.pictureHeight = size.cy;
  const HRESULT hr = KvAboutBox(owner, &info, sizeof info);
  App_FreeDib(picture);
  return hr;
}
