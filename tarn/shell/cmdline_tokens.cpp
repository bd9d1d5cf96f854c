// Splitting the command line into tokens in one block: the pointer array,
// then a copy of the line that the tokens point into.
#include <cstring>

#include "platform/memory.h"
#include "platform/unicode.h"
#include "shell/cmdline.h"

namespace {

bool IsSpace(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

// Removes the character at p (the rest moves left by one).
void RemoveAt(LPWSTR p) { std::memmove(p, p + 1, (lstrlenW(p + 1) + 1) * sizeof(WCHAR)); }

}  // namespace

LPWSTR* App_TokenizeCommandLine(LPCWSTR line, int* count) {
  if (count) *count = 0;
  if (!line || !*line) return nullptr;
  int length = lstrlenW(line);
  // One pointer per character at most plus the terminator, sized for the
  // pointers of this build, then the copy of the line.
  SIZE_T pointers = static_cast<SIZE_T>(length) / 2 + 2;
  SIZE_T bytes = pointers * sizeof(LPWSTR) + (static_cast<SIZE_T>(length) + 1) * sizeof(WCHAR);
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (!mem) return nullptr;
  auto* tokens = static_cast<LPWSTR*>(GlobalLock(mem));
  LPWSTR text = reinterpret_cast<LPWSTR>(tokens + pointers);
  std::memcpy(text, line, (length + 1) * sizeof(WCHAR));
  int n = 0;
  LPWSTR p = text;
  for (;;) {
    while (*p && IsSpace(*p)) ++p;
    if (!*p) break;
    tokens[n++] = p;
    bool quoted = false;
    for (;;) {
      if (!*p) break;
      if (*p == u'"') {
        RemoveAt(p);
        if (!quoted) {
          quoted = true;
        } else if (*p == u'"') {
          ++p;  // two quotes in a row: one literal quote, still quoted
        } else {
          quoted = false;
        }
        continue;
      }
      if (IsSpace(*p)) {
        if (quoted) {
          while (*p && IsSpace(*p)) ++p;
          continue;
        }
        *p++ = 0;
        break;
      }
      ++p;
    }
  }
  tokens[n] = nullptr;
  if (n == 0) {
    App_FreeTokens(tokens);
    return nullptr;
  }
  if (count) *count = n;
  return tokens;
}

void App_FreeTokens(LPWSTR* tokens) {
  if (!tokens) return;
  HGLOBAL mem = GlobalHandle(tokens);
  GlobalUnlock(mem);
  GlobalFree(mem);
}
