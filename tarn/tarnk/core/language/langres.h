// Inside the kernel: how the resource loaders reach a handle's translation.
#pragma once

#include "platform/types.h"
#include "tarnk/core/language/lang.h"

// The handle itself, the kernel's for KVLANG_KERNEL.
HKVLANG KvLang_Resolve(HKVLANG lang);
// Whether lookups go to the translation module first.
bool KvLang_TranslationActive(HKVLANG lang);
// The bytes of the translation's resource in the handle's language; NULL
// when the translation is not active or lacks it.
const void* KvLang_TranslatedResource(HKVLANG lang, LPCWSTR name, LPCWSTR type);
