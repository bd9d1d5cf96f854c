// "keyboard.ini" as it may be found beside the program: every context's
// section reads into records that merge into the built-in map, and the
// map stays sorted.
#include <cstdint>

#include "fuzz_support.h"
#include "shell/keys.h"
#include "shell/keys_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string path = tarn_fuzz::WriteScratch("keyboard.ini", data, size);
  for (int c = 0; c < KVKEYS_CONTEXTS; ++c) {
    tKVLIST* table = nullptr;
    if (FAILED(Keys_LoadContextBindings(&table, Keys_ContextDefaults(c), Keys_ContextName(c), path.c_str())))
      __builtin_trap();
    const tKVKEYBIND* items = static_cast<const tKVKEYBIND*>(table->items);
    for (LONG i = 1; i < table->count; ++i)
      if (Keys_CompareBindings(items[i - 1], items[i]) > 0) __builtin_trap();
    KvList_Destroy(table);
  }
  Keys_FreeCommandLists();
  return 0;
}
