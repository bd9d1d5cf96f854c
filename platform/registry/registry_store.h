// The file-backed store behind the registry API: one tree of keys and typed
// values per root, each kept in its own file in the registry folder.
//
// The folder is TARN_REGISTRY_DIR, or ~/.config/tarn/registry when that is
// not set; it is read when the store is first used. Several processes may use
// one folder at once: every change is made under the folder's lock on the
// newest tree and written whole, by a temporary file renamed over the store,
// so a change is never lost to another process's and a killed process leaves
// either the old or the new file.
//
// Everything here except Plat_RegistrySetFolder and Plat_RegistryFolder is
// for the registry's own sources; callers hold Reg_StoreMutex() throughout.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/types.h"

struct RegValueRec {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct RegKeyNode {
  std::u16string name;
  // Unique within the store file and never reused, so a handle can tell its
  // key from a later key of the same name.
  uint64_t id = 0;
  // Last change of the key or its values, FILETIME units.
  int64_t lastWrite = 0;
  // Both in creation order.
  std::vector<RegValueRec> values;
  std::vector<std::unique_ptr<RegKeyNode>> subkeys;

  // Case-insensitive look-ups; null or -1 when missing.
  RegKeyNode* FindSubKey(const std::u16string& name) const;
  int FindValue(const std::u16string& name) const;
};

// Keys nest at most this deep below a root: the store's reader and writer
// walk the tree by recursion, and a file nested deeper is refused as damaged.
constexpr size_t kRegMaxDepth = 512;

// Key ids beyond this are renumbered when a store is read, so the counter
// can never wrap into ids the next read would refuse.
constexpr uint64_t kRegMaxKeyId = uint64_t{1} << 62;

struct RegTree {
  // Counts the writes of the file; a tree is current while it matches.
  uint64_t generation = 0;
  uint64_t nextId = 1;
  RegKeyNode root;
};

enum class RegRootId { LocalMachine, CurrentUser, Users, Count };

std::recursive_mutex& Reg_StoreMutex();
// The tree of a root as its file now holds it (reloaded when another process
// has written it since).
RegTree& Reg_StoreTree(RegRootId root);
// Runs `change` on the newest tree under the folder's lock and writes the
// tree when the change succeeded and set *changed. A failed write leaves the
// tree as the file holds it and returns the error.
LONG Reg_StoreModify(RegRootId root, const std::function<LONG(RegTree& tree, bool* changed)>& change);
// Changes when the folder is switched; handles remember it to go stale.
uint64_t Reg_StoreEpoch();

// Text form of a tree and back (registry_format.cpp). Parsing fails with a
// reason on any damage: a bad header, a malformed line, a wrong checksum.
std::string Reg_FormatTree(const RegTree& tree);
bool Reg_ParseTree(const std::string& text, RegTree* tree, std::string* reason);
// The generation recorded in a file's header, or false when there is none.
bool Reg_ParseGeneration(const std::string& head, uint64_t* generation);

// Switches the store to another folder (a Linux path; NULL returns to the
// environment's setting). Drops all loaded state; every change is already on
// disk, so nothing is lost. Handles opened before refer to the old folder's
// keys and report ERROR_KEY_DELETED.
PLATAPI void Plat_RegistrySetFolder(const char* linuxPath);
// The registry folder as a Linux path (also the home of WIN.INI).
PLATAPI std::string Plat_RegistryFolder();
