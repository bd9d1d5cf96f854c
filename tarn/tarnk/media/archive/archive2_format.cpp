/*
 * Moves UTF-16 text between stored bytes, low byte first, and WCHAR arrays, with lengths in units,
 * not bytes.
 */
#include "tarnk/media/archive/archive2_format.h"

#include <algorithm>

#include "platform/files/file.h"

namespace kvarc2 {

// `out` needs room for keep + 1 units because of the terminator.
bool ReadText(HANDLE file, uint64_t length, WCHAR* out, DWORD keep) {
  out[0] = 0;
  uint64_t kept = std::min<uint64_t>(length, keep);
  std::vector<BYTE> raw(kept * 2);
  if (kept && !kvarc::ReadExact(file, raw.data(), static_cast<DWORD>(raw.size()))) return false;
  for (uint64_t i = 0; i < kept; ++i) out[i] = static_cast<WCHAR>(kvarc::Get16(raw.data() + 2 * i));
  out[kept] = 0;
  // With length 300 and keep 259, the other 41 units are skipped as 82 bytes.
  if (length > kept) {
    uint64_t at = 0;
    if (!kvarc::Tell(file, &at) || !kvarc::Seek(file, at + 2 * (length - kept))) return false;
  }
  return true;
}

void AppendText(std::vector<BYTE>* out, const WCHAR* text, DWORD length) {
  for (DWORD i = 0; i < length; ++i) {
    out->push_back(static_cast<BYTE>(text[i]));
    out->push_back(static_cast<BYTE>(text[i] >> 8));
  }
}

}  // namespace kvarc2
