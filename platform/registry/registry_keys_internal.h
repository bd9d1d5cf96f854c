// Key handles of the registry API and their resolution in the store's trees;
// shared by registry.cpp (keys) and registry_values.cpp (values). Callers
// hold Reg_StoreMutex().
#pragma once

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"

struct RegHandleInfo {
  RegRootId root = RegRootId::LocalMachine;
  // Key names from the root of the store file.
  std::vector<std::u16string> path;
  uint64_t id = 0;
  REGSAM access = 0;
  // Predefined keys always exist; HKEY_CLASSES_ROOT's key is made on first
  // write.
  bool predefined = false;
  uint64_t epoch = 0;
};

// The handle's record; ERROR_INVALID_HANDLE for unknown handles.
LONG Reg_GetHandle(HKEY h, RegHandleInfo* out);
HKEY Reg_NewHandle(const RegHandleInfo& info);

// The handle's key in `tree`. With `create`, missing keys of a predefined
// path are made (and *created set); without it a missing predefined key reads
// as an empty key. A key deleted since the handle was opened gives
// ERROR_KEY_DELETED.
RegKeyNode* Reg_ResolveHandle(RegTree& tree, const RegHandleInfo& h, bool create, bool* created, LONG* err);

// Splits "a\b\c" into names. A leading backslash is ERROR_BAD_PATHNAME; NULL
// and "" give no names.
LONG Reg_SplitPath(LPCWSTR subKey, std::vector<std::u16string>* names);

// The handle's key as it is now, checked for the rights asked.
RegKeyNode* Reg_ReadKey(HKEY h, REGSAM needed, LONG* err);

// Now, in FILETIME units.
int64_t Reg_Now();
