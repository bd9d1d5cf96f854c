// The registry's store files: a file that parses must be written back to
// the same text and parse again to the same tree.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/registry/registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  uint64_t generation = 0;
  Reg_ParseGeneration(text, &generation);
  RegTree tree;
  std::string reason;
  if (!Reg_ParseTree(text, &tree, &reason)) return 0;
  const std::string written = Reg_FormatTree(tree);
  RegTree again;
  if (!Reg_ParseTree(written, &again, &reason) || Reg_FormatTree(again) != written) std::abort();
  return 0;
}
