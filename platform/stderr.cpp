/*
 * Sends bytes or UTF-16 text to standard error with write(), without stdio buffering.
 */
#include "platform/stderr.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/unicode.h"

void Plat_WriteStandardError(const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(STDERR_FILENO, bytes, count);
    // An interrupted write moved no bytes, so the same span is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

void Plat_WriteStandardErrorW(LPCWSTR text) {
  if (!text) return;
  std::string utf8 = Plat_ToUtf8(std::u16string_view(text));
  Plat_WriteStandardError(utf8.data(), utf8.size());
}
