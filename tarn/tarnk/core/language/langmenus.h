// Menus of a language handle's module (the translation first once the
// interface language is switched) and the kernel's menu editing helpers.
#pragma once

#include "platform/types.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/kvapi.h"

extern "C" {
// The menu without the translators' "^*" mark on any item.
KVAPI HMENU KvLoadMenu(HKVLANG lang, LPCWSTR id);
KVAPI HMENU KvLoadCulledMenu(HKVLANG lang, LPCWSTR id, const UINT* commands, int count, BOOL clean);
// Command lists: a count below 0 reads up to 10,000 ids; a 0 id ends the
// list either way.
KVAPI void KvCullMenu(HMENU menu, const UINT* commands, int count, BOOL clean);
// Drops separators that lead, trail or repeat and popups left empty; an
// emptied menu is deleted from its parent at the position given (NULL
// parent: left to the caller) and TRUE returned.
KVAPI BOOL KvCleanMenu(HMENU menu, HMENU parent, int position);
KVAPI void KvGrayMenu(HMENU menu, const UINT* commands, int count);
// Every item by position; the last EnableMenuItem result.
KVAPI BOOL KvGrayAllMenuItems(HMENU menu);
KVAPI BOOL KvEnableAllMenuItems(HMENU menu);
// TRUE (*found = menu) when the command is a direct item of menu; FALSE
// when it lies deeper (*found = the popup holding it, *position = that
// popup's index in its own parent) or nowhere (outputs untouched).
KVAPI BOOL KvFindSubMenu(HMENU menu, UINT command, HMENU* found, int* position);
// The menu directly holding the command and its index in its own parent
// (-1 for menu itself); NULL and -1 when it is nowhere.
KVAPI HMENU KvGetSubmenuByID(HMENU menu, UINT command, int* position);
// Expands the named "$(Name)" tokens in every item's text, popups
// included. Item texts may hold outside text (file names), so nothing
// else in them is read as a format.
KVAPI void KvMenuReplaceTokens(HMENU menu);
}
