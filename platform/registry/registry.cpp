// Registry keys: handles, opening, creating, closing and deleting.
#include "platform/registry/registry.h"

#include <unordered_map>

#include "platform/registry/registry_keys_internal.h"
#include "platform/threads/clock.h"

namespace {

constexpr REGSAM kGenericRead = 0x80000000u;
constexpr REGSAM kGenericWrite = 0x40000000u;
constexpr REGSAM kGenericExecute = 0x20000000u;
constexpr REGSAM kGenericAll = 0x10000000u;
constexpr REGSAM kMaximumAllowed = 0x02000000u;

// Handles given out by Reg_NewHandle, keyed by their numeric value. Predefined keys are never
// entered here. The exported functions hold the store mutex while they use the table, which has no
// lock of its own.
struct HandleTable {
  std::unordered_map<uintptr_t, RegHandleInfo> open;
  uintptr_t next = 0x10000;
};

HandleTable& Handles() {
  // Allocated once and never deleted, so handles can still be used or closed by code that runs
  // during static destruction.
  static HandleTable* t = new HandleTable();
  return *t;
}

// Generic rights become the key rights they stand for; the store has no
// security, so "as much as allowed" is everything.
REGSAM MapAccess(REGSAM sam) {
  REGSAM r = sam & 0x00FFFFFFu & ~kMaximumAllowed;
  if (sam & kGenericRead) r |= KEY_READ;
  if (sam & kGenericWrite) r |= KEY_WRITE;
  if (sam & kGenericExecute) r |= KEY_EXECUTE;
  if (sam & (kGenericAll | kMaximumAllowed)) r |= KEY_ALL_ACCESS;
  // The WOW64 bits select a registry view and grant nothing, so they are not kept. KEY_READ |
  // KEY_WOW64_64KEY is 0x20119 and comes out as 0x20019.
  return r & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
}

bool Predefined(HKEY h, RegHandleInfo* out) {
  RegHandleInfo info;
  info.predefined = true;
  info.access = KEY_ALL_ACCESS;
  // Taken afresh on each call, so a predefined key never goes stale when the store's epoch moves
  // on.
  info.epoch = Reg_StoreEpoch();
  if (h == HKEY_LOCAL_MACHINE) {
    info.root = RegRootId::LocalMachine;
  } else if (h == HKEY_CURRENT_USER) {
    info.root = RegRootId::CurrentUser;
  } else if (h == HKEY_USERS) {
    info.root = RegRootId::Users;
  } else if (h == HKEY_CLASSES_ROOT) {
    info.root = RegRootId::LocalMachine;
    // The one predefined key with a path. These keys may not exist in the tree yet, a case
    // Reg_ResolveHandle handles through the `predefined` flag.
    info.path = {u"Software", u"Classes"};
  } else {
    return false;
  }
  *out = std::move(info);
  return true;
}

// Walks `names` below `from`; null when one is missing.
RegKeyNode* Walk(RegKeyNode* from, const std::vector<std::u16string>& names) {
  // With no names the result is `from` itself, which is how an empty sub-key comes to mean the
  // handle's own key.
  for (const auto& n : names) {
    from = from->FindSubKey(n);
    if (!from) return nullptr;
  }
  return from;
}

// The key itself must not be a root or the predefined HKEY_CLASSES_ROOT key.
bool IsProtected(const RegHandleInfo& base, const std::vector<std::u16string>& sub) {
  return sub.empty() && base.predefined;
}

// Matches by address, so `target` must come from this same tree. Erasing the entry takes
// everything below it along, and `target` must not be used afterwards.
void RemoveSubKey(RegKeyNode* parent, const RegKeyNode* target) {
  for (auto it = parent->subkeys.begin(); it != parent->subkeys.end(); ++it) {
    if (it->get() == target) {
      parent->subkeys.erase(it);
      return;
    }
  }
}

std::vector<std::u16string> Join(const std::vector<std::u16string>& a, const std::vector<std::u16string>& b) {
  std::vector<std::u16string> r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

// The handle's record and the names of a sub-key path below it.
LONG HandleAndPath(HKEY h, LPCWSTR subKey, RegHandleInfo* info, std::vector<std::u16string>* names) {
  LONG err = Reg_GetHandle(h, info);
  return err != ERROR_SUCCESS ? err : Reg_SplitPath(subKey, names);
}

LONG OpenKey(HKEY hKey, LPCWSTR lpSubKey, REGSAM sam, PHKEY phkResult) {
  RegHandleInfo base;
  std::vector<std::u16string> names;
  LONG err = HandleAndPath(hKey, lpSubKey, &base, &names);
  if (err != ERROR_SUCCESS) return err;
  RegTree& tree = Reg_StoreTree(base.root);
  // Resolved without creating, so opening a key below a missing HKEY_CLASSES_ROOT view finds an
  // empty node and ends in ERROR_FILE_NOT_FOUND.
  RegKeyNode* node = Reg_ResolveHandle(tree, base, false, nullptr, &err);
  if (!node) return err;
  RegKeyNode* target = Walk(node, names);
  // RegCreateKeyExW relies on exactly this code to decide that the key has to be created.
  if (!target) return ERROR_FILE_NOT_FOUND;
  RegHandleInfo info = base;
  info.predefined = false;
  info.path = Join(base.path, names);
  info.access = MapAccess(sam);
  // A predefined view that does not exist yet has no id; its sub-keys do.
  if (names.empty() && base.predefined && !base.path.empty()) {
    bool created = false;
    err = Reg_StoreModify(base.root, [&](RegTree& t, bool* changed) {
      LONG e;
      // The new handle is not predefined, so later calls compare its id with the node's. The view
      // therefore has to exist before the handle is made, and opening it may write to the store.
      RegKeyNode* n = Reg_ResolveHandle(t, base, true, &created, &e);
      if (!n) return e;
      *changed = created;
      info.id = n->id;
      return static_cast<LONG>(ERROR_SUCCESS);
    });
    if (err != ERROR_SUCCESS) return err;
  } else {
    info.id = target->id;
  }
  *phkResult = Reg_NewHandle(info);
  return ERROR_SUCCESS;
}

// Creates each missing key along the path within one store modification, and opens those already
// there. The caller has already cleared *phkResult, so a failure leaves it null.
LONG CreateKey(HKEY hKey, LPCWSTR lpSubKey, REGSAM sam, PHKEY phkResult, LPDWORD disposition) {
  RegHandleInfo base;
  std::vector<std::u16string> names;
  LONG err = HandleAndPath(hKey, lpSubKey, &base, &names);
  if (err != ERROR_SUCCESS) return err;
  RegHandleInfo info = base;
  info.predefined = false;
  info.path = Join(base.path, names);
  // The store refuses files nested deeper; such a key could never be read back.
  if (info.path.size() > kRegMaxDepth) return ERROR_INVALID_PARAMETER;
  info.access = MapAccess(sam);
  bool createdAny = false;
  err = Reg_StoreModify(base.root, [&](RegTree& t, bool* changed) {
    LONG e;
    // Kept apart from `createdAny`: building the HKEY_CLASSES_ROOT path is a change to record, but
    // it must not make the disposition report a new key.
    bool viewCreated = false;
    RegKeyNode* n = Reg_ResolveHandle(t, base, true, &viewCreated, &e);
    if (!n) return e;
    int64_t now = Reg_Now();
    for (const auto& name : names) {
      RegKeyNode* next = n->FindSubKey(name);
      // For `A\B\C` with only A present, B and C are added, A and B get a new write time as
      // parents, and the disposition is REG_CREATED_NEW_KEY.
      if (!next) {
        auto k = std::make_unique<RegKeyNode>();
        k->name = name;
        // Ids come from a counter that moves on with every key made, which lets a handle tell its
        // own key from a later one of the same name.
        k->id = t.nextId++;
        k->lastWrite = now;
        next = k.get();
        n->subkeys.push_back(std::move(k));
        n->lastWrite = now;
        createdAny = true;
      }
      n = next;
    }
    info.id = n->id;
    *changed = createdAny || viewCreated;
    return static_cast<LONG>(ERROR_SUCCESS);
  });
  if (err != ERROR_SUCCESS) return err;
  if (disposition) *disposition = createdAny ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *phkResult = Reg_NewHandle(info);
  return ERROR_SUCCESS;
}

}  // namespace

// Gives a copy of the handle's record. Success means only that the handle is open; whether its key
// still exists is found out by Reg_ResolveHandle.
LONG Reg_GetHandle(HKEY h, RegHandleInfo* out) {
  if (Predefined(h, out)) return ERROR_SUCCESS;
  auto& open = Handles().open;
  auto it = open.find(reinterpret_cast<uintptr_t>(h));
  if (it == open.end()) return ERROR_INVALID_HANDLE;
  *out = it->second;
  return ERROR_SUCCESS;
}

HKEY Reg_NewHandle(const RegHandleInfo& info) {
  HandleTable& t = Handles();
  uintptr_t v = t.next;
  // Values only go up and are not reused, so a closed handle does not come to name another key.
  t.next += 4;
  t.open[v] = info;
  // Replaces the epoch copied from the parent handle's record, so the new handle belongs to the
  // store as it is now.
  t.open[v].epoch = Reg_StoreEpoch();
  return reinterpret_cast<HKEY>(v);
}

// Finds the handle's node by walking its path from the root, then checks that it is still the same
// key. `*err` is set only when the result is null. With `create`, missing parts of a predefined
// view are built and `*created` is set; it is never reset here, so callers start it at false.
RegKeyNode* Reg_ResolveHandle(RegTree& tree, const RegHandleInfo& h, bool create, bool* created, LONG* err) {
  // One node shared by all calls: it is emptied on each use, and anything written to it does not
  // reach the store.
  static RegKeyNode empty;
  if (h.epoch != Reg_StoreEpoch()) {
    *err = ERROR_KEY_DELETED;
    return nullptr;
  }
  RegKeyNode* n = &tree.root;
  for (const auto& name : h.path) {
    RegKeyNode* next = n->FindSubKey(name);
    if (!next) {
      if (!h.predefined) {
        *err = ERROR_KEY_DELETED;
        return nullptr;
      }
      if (!create) {
        empty = RegKeyNode();
        return &empty;
      }
      auto k = std::make_unique<RegKeyNode>();
      k->name = name;
      k->id = tree.nextId++;
      k->lastWrite = Reg_Now();
      next = k.get();
      n->subkeys.push_back(std::move(k));
      if (created) *created = true;
    }
    n = next;
  }
  // A key deleted and created again under the same name has the same path but a new id. Without
  // this test an old handle would silently act on the new key.
  if (!h.predefined && n->id != h.id) {
    *err = ERROR_KEY_DELETED;
    return nullptr;
  }
  return n;
}

// Null or empty text gives no names, meaning the key itself. A leading backslash is refused, while
// doubled and trailing ones are skipped: `A\\B\` gives A and B.
LONG Reg_SplitPath(LPCWSTR subKey, std::vector<std::u16string>* names) {
  names->clear();
  if (!subKey || !*subKey) return ERROR_SUCCESS;
  if (*subKey == u'\\') return ERROR_BAD_PATHNAME;
  std::u16string cur;
  for (const WCHAR* p = subKey;; ++p) {
    // The terminator is handled like a separator, so the last name is stored before the loop ends.
    if (*p == u'\\' || *p == 0) {
      if (!cur.empty()) names->push_back(cur);
      cur.clear();
      if (*p == 0) break;
    } else {
      cur += *p;
    }
  }
  return ERROR_SUCCESS;
}

// The returned node belongs to the store's tree, so the caller must hold the store mutex for as
// long as it uses it.
RegKeyNode* Reg_ReadKey(HKEY h, REGSAM needed, LONG* err) {
  RegHandleInfo info;
  if ((*err = Reg_GetHandle(h, &info)) != ERROR_SUCCESS) return nullptr;
  RegKeyNode* n = Reg_ResolveHandle(Reg_StoreTree(info.root), info, false, nullptr, err);
  // Every bit of `needed` must be granted. This comes after resolving, so a deleted key reports
  // ERROR_KEY_DELETED whatever the handle's rights.
  if (n && (info.access & needed) != needed) {
    *err = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  return n;
}

int64_t Reg_Now() { return Plat_SystemTime100ns(); }

extern "C" {

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
  *phkResult = nullptr;
  return OpenKey(hKey, lpSubKey, samDesired, phkResult);
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                        const SECURITY_ATTRIBUTES*, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
  *phkResult = nullptr;
  // An existing key opens without taking the folder's lock.
  LONG err = OpenKey(hKey, lpSubKey, samDesired, phkResult);
  if (err == ERROR_SUCCESS) {
    if (lpdwDisposition) *lpdwDisposition = REG_OPENED_EXISTING_KEY;
    return err;
  }
  // Only a missing key leads to creation; a bad handle, bad path or deleted parent is reported as
  // it is.
  if (err != ERROR_FILE_NOT_FOUND) return err;
  return CreateKey(hKey, lpSubKey, samDesired, phkResult, lpdwDisposition);
}

LSTATUS RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  // No new handle is made here: the caller gets `hKey` back, so closing the result closes the
  // original too.
  if (!lpSubKey || !*lpSubKey) {
    std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
    RegHandleInfo info;
    LONG err = Reg_GetHandle(hKey, &info);
    if (err == ERROR_SUCCESS) *phkResult = hKey;
    return err;
  }
  return RegOpenKeyExW(hKey, lpSubKey, 0, kMaximumAllowed, phkResult);
}

LSTATUS RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (!lpSubKey || !*lpSubKey) return RegOpenKeyW(hKey, lpSubKey, phkResult);
  return RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, kMaximumAllowed, nullptr, phkResult,
                         nullptr);
}

LSTATUS RegCloseKey(HKEY hKey) {
  std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
  RegHandleInfo info;
  // Predefined keys have no table entry, so closing one succeeds and changes nothing.
  if (Predefined(hKey, &info)) return ERROR_SUCCESS;
  return Handles().open.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegFlushKey(HKEY hKey) {
  // Every change is on disk when its call returns.
  std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
  RegHandleInfo info;
  return Reg_GetHandle(hKey, &info);
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
  RegHandleInfo base;
  std::vector<std::u16string> names;
  LONG err = HandleAndPath(hKey, lpSubKey, &base, &names);
  if (err != ERROR_SUCCESS) return err;
  if (IsProtected(base, names)) return ERROR_ACCESS_DENIED;
  return Reg_StoreModify(base.root, [&](RegTree& t, bool* changed) -> LONG {
    LONG e;
    // Only checks that the handle is still valid. The walk below starts at the root, because the
    // parent may lie above the handle's own key.
    RegKeyNode* n = Reg_ResolveHandle(t, base, false, nullptr, &e);
    if (!n) return e;
    // The parent of the key to delete: the handle's own parent when the
    // handle's key itself goes.
    std::vector<std::u16string> full = Join(base.path, names);
    // A handle opened on a root with an empty sub-key is not marked predefined, so it passes
    // IsProtected, but its path is empty and it is stopped here.
    if (full.empty()) return ERROR_ACCESS_DENIED;
    // With a handle on Software and the sub-key `A\B`, the parent is Software\A and the target is
    // B.
    RegKeyNode* parent = Walk(&t.root, std::vector<std::u16string>(full.begin(), full.end() - 1));
    RegKeyNode* target = parent ? parent->FindSubKey(full.back()) : nullptr;
    if (!target) return ERROR_FILE_NOT_FOUND;
    if (!target->subkeys.empty()) return ERROR_ACCESS_DENIED;
    RemoveSubKey(parent, target);
    parent->lastWrite = Reg_Now();
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
  RegHandleInfo base;
  std::vector<std::u16string> names;
  LONG err = HandleAndPath(hKey, lpSubKey, &base, &names);
  if (err != ERROR_SUCCESS) return err;
  constexpr REGSAM kNeeded = KEY_DELETE_RIGHT | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
  // Rights count only when the handle's own key is emptied; deleting a named sub-key does not look
  // at them.
  if (names.empty() && (base.access & kNeeded) != kNeeded) return ERROR_ACCESS_DENIED;
  return Reg_StoreModify(base.root, [&](RegTree& t, bool* changed) -> LONG {
    LONG e;
    RegKeyNode* n = Reg_ResolveHandle(t, base, false, nullptr, &e);
    if (!n) return e;
    int64_t now = Reg_Now();
    if (names.empty()) {
      // Empties the key and keeps it.
      *changed = !n->subkeys.empty() || !n->values.empty();
      // The change flag is worked out before this, since both lists look empty once cleared. An
      // already empty key is neither marked changed nor given a new write time.
      n->subkeys.clear();
      n->values.clear();
      if (*changed) n->lastWrite = now;
      return ERROR_SUCCESS;
    }
    // The target lies below the handle here, so the walk can start at its node. Unlike in
    // RegDeleteKeyW, sub-keys of the target do not stop the deletion.
    RegKeyNode* parent = Walk(n, std::vector<std::u16string>(names.begin(), names.end() - 1));
    RegKeyNode* target = parent ? parent->FindSubKey(names.back()) : nullptr;
    if (!target) return ERROR_FILE_NOT_FOUND;
    RemoveSubKey(parent, target);
    parent->lastWrite = now;
    *changed = true;
    return ERROR_SUCCESS;
  });
}

}  // extern "C"
