// A command line as another program may start ours with (a rendered file's
// project link, the shell, a script): tokens, switch records and groups.
// Every record stays inside the token block, and groups split cleanly.
#include <cstdint>
#include <cstring>
#include <string>

#include "shell/cmdline.h"
#include "tarnk/core/containers/list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string line(size / 2, u'\0');
  if (!line.empty()) std::memcpy(line.data(), data, line.size() * 2);
  line = line.substr(0, line.find(u'\0'));
  int count = 0;
  LPWSTR* tokens = App_TokenizeCommandLine(line.c_str(), &count);
  if (!tokens) {
    if (count != 0) __builtin_trap();
    return 0;
  }
  if (tokens[count] != nullptr) __builtin_trap();
  tKVLIST* list = nullptr;
  const HRESULT hr = App_ParseCommandLine(&list, tokens, 0, count);
  if (FAILED(hr) && list) __builtin_trap();
  if (list) {
    if (FAILED(App_SplitCommandLineGroups(list))) __builtin_trap();
    for (LONG i = 0; i < App_SwitchCount(list); ++i) {
      const tKVSWITCH* rec = App_SwitchAt(list, i);
      if (rec->value && rec->value[0] == u'\0' && rec->code == KVSW_GROUP) __builtin_trap();
    }
    KvList_Destroy(list);
  }
  App_FreeTokens(tokens);
  return 0;
}
