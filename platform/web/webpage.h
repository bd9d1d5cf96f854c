// Page addresses of the web browser control: which it opens, how a link
// resolves against the page it is on, and reading a page's bytes.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

// Only local pages open: "file:" and "res:" addresses (any case). Every
// other scheme (http:, javascript:, about:, ...) and a bare name do not.
PLATAPI bool Plat_WebIsOpenable(std::u16string_view address);
// A link's address on the page at `base`: an address with a scheme stands
// as it is; a fragment alone ("#part") is the page itself; anything else
// replaces the base's last path part.
PLATAPI std::u16string Plat_WebResolve(std::u16string_view base, std::u16string_view link);
// The page's bytes. "file:///" takes a Windows-form or Linux path with %XX
// escapes; "res://module/name" the module's HTML resource (type 23) named
// `name`, the module being the program when it names the program's file.
// A fragment or query is ignored. False when the address is not openable or
// the page cannot be read.
PLATAPI bool Plat_WebReadPage(std::u16string_view address, std::string* bytes);
