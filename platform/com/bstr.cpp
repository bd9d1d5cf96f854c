/*
 * Allocates strings as one heap block with a length prefix and hands out a pointer just past that
 * prefix. The allocating calls all end in AllocBytes, while freeing and measuring step back
 * through BlockOf to the block's start. A pointer that did not come from these allocators must
 * therefore not be passed to them.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>

#include "platform/unicode.h"

namespace {

// Block layout: DWORD byte length, the characters, a two-byte terminator.
BSTR AllocBytes(const void* data, UINT bytes) {
  if (bytes > 0xFFFFFFFFu - sizeof(DWORD) - sizeof(OLECHAR)) return nullptr;
  // Room for a whole terminator character even when the byte length is odd.
  size_t total = sizeof(DWORD) + bytes + sizeof(OLECHAR) + (bytes & 1);
  auto* block = static_cast<BYTE*>(std::malloc(total));
  if (!block) return nullptr;
  DWORD len = bytes;
  std::memcpy(block, &len, sizeof len);
  if (data) std::memcpy(block + sizeof(DWORD), data, bytes);
  // Clears the terminator and any padding: 3 bytes of data make a 10-byte block whose last 3 bytes
  // are zeroed.
  std::memset(block + sizeof(DWORD) + bytes, 0, total - sizeof(DWORD) - bytes);
  return reinterpret_cast<BSTR>(block + sizeof(DWORD));
}

BYTE* BlockOf(BSTR s) { return reinterpret_cast<BYTE*>(s) - sizeof(DWORD); }

}  // namespace

extern "C" BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return SysAllocStringLen(psz, static_cast<UINT>(lstrlenW(psz)));
}

extern "C" BSTR SysAllocStringLen(const OLECHAR* str, UINT len) {
  // Keeps the byte count below from wrapping.
  if (len > 0x7FFFFFFFu / sizeof(OLECHAR)) return nullptr;
  return AllocBytes(str, len * static_cast<UINT>(sizeof(OLECHAR)));
}

extern "C" BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocBytes(psz, len); }

extern "C" void SysFreeString(BSTR bstr) {
  if (bstr) std::free(BlockOf(bstr));
}

extern "C" UINT SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  DWORD len;
  std::memcpy(&len, BlockOf(bstr), sizeof len);
  return len;
}

// An odd trailing byte is not counted: 5 bytes give 2.
extern "C" UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }
