// The resource compiler's scripts: preprocessing (includes, macros,
// conditions), every statement the compiler parses, and the resource
// section built from them. The script may only name files beside it, so no
// run reads anything outside the scratch folder.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tools/tarnrc/compiler.h"
#include "tools/tarnrc/preprocess.h"
#include "tools/tarnrc/section.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  for (size_t i = 0; i < size; ++i)
    if (data[i] == '/' || data[i] == '\\') return 0;
  tarn_fuzz::WriteScratch("in.rc", data, size);
  const std::vector<std::string> includes{tarn_fuzz::ScratchDir()};
  try {
    tarnrc::Preprocessor pre(includes);
    std::vector<tarnrc::Token> tokens;
    pre.Run(tarn_fuzz::ScratchPath("in.rc"), &tokens);
    tarnrc::Compiler compiler(std::move(tokens), includes);
    compiler.Parse();
    tarnrc::BuildSection(compiler.Finish());
  } catch (const std::exception&) {
    // Refused scripts are the common case.
  }
  return 0;
}
