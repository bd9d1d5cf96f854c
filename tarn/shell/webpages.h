// The product's web pages, opened in the user's browser.
#pragma once

#include <string>

#include "platform/types.h"

// The address of a page kind ("update", "support", "feedback", "home",
// "sitehome", "news", "media") with the product, version, build, language
// and locale filled in; empty for an unknown kind.
std::u16string App_WebPageAddress(LPCWSTR kind, LPCWSTR lang, DWORD locale);
// The page kind of a Help menu command, or NULL.
LPCWSTR App_WebPageOfCommand(UINT command);
HRESULT App_BrowseWebPage(HWND owner, LPCWSTR kind);
