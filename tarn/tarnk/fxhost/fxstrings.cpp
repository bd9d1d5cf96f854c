/*
 * Looks up an effect host text by id and turns a missing one into an empty string.
 */
#include "tarnk/fxhost/fxstrings.h"

#include "tarnk/core/language/lang.h"

LPCWSTR KvFx_String(UINT id) {
  LPCWSTR text = KvGetString(KVLANG_KERNEL, id);
  return text ? text : u"";
}
