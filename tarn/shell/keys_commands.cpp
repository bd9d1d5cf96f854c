#include <algorithm>
#include <vector>

#include "platform/unicode.h"
#include "shell/keys.h"
#include "shell/keys_internal.h"

namespace {

struct KeysGroup {
  const tKVKEYNAME* entries;
  const int* count;
};

const KeysGroup kKeysGroups[5] = {
    {kKeysNames0, &kKeysNameCount0}, {kKeysNames1, &kKeysNameCount1}, {kKeysNames2, &kKeysNameCount2},
    {kKeysNames3, &kKeysNameCount3}, {kKeysNames4, &kKeysNameCount4},
};

// Each group's entries sorted by name, made on first use, freed at exit.
std::vector<const tKVKEYNAME*>* g_keysSorted[5];

const std::vector<const tKVKEYNAME*>* KeysSortedGroup(int group) {
  if (group < 0 || group >= 5) return nullptr;
  if (!g_keysSorted[group]) {
    auto* list = new std::vector<const tKVKEYNAME*>();
    const KeysGroup& g = kKeysGroups[group];
    for (int i = 0; i < *g.count; ++i) list->push_back(&g.entries[i]);
    std::stable_sort(list->begin(), list->end(),
                     [](const tKVKEYNAME* a, const tKVKEYNAME* b) { return lstrcmpW(a->name, b->name) < 0; });
    g_keysSorted[group] = list;
  }
  return g_keysSorted[group];
}

}  // namespace

const tKVKEYNAME* const* Keys_ContextCommandList(int group, int* count) {
  const std::vector<const tKVKEYNAME*>* list = KeysSortedGroup(group);
  if (count) *count = list ? static_cast<int>(list->size()) : 0;
  return list ? list->data() : nullptr;
}

const tKVKEYNAME* Keys_FindCommandName(int group, LPCWSTR name) {
  // The list is in case-sensitive order while names match without case, so
  // a bisection could step past a name ("NoteT" < "Notes" but "notet" >
  // "notes"); the groups are small enough to scan.
  const std::vector<const tKVKEYNAME*>* list = KeysSortedGroup(group);
  if (!list || !name) return nullptr;
  for (const tKVKEYNAME* e : *list)
    if (lstrcmpiW(e->name, name) == 0) return e;
  return nullptr;
}

LPCWSTR Keys_CommandName(int group, WORD command) {
  const std::vector<const tKVKEYNAME*>* list = KeysSortedGroup(group);
  if (!list || command == 0) return nullptr;
  for (const tKVKEYNAME* e : *list)
    if (e->command == command) return e->name;
  return nullptr;
}

void Keys_FreeCommandLists() {
  for (auto*& list : g_keysSorted) {
    delete list;
    list = nullptr;
  }
}
