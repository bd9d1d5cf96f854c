// Scratch pairs: the two buffers a pulling thread's source nodes write
// into, and the loop renderer's working block.
#include <cstdint>
#include <new>

#include "playback/eventsource.h"

namespace {
constexpr SIZE_T kScratchAlign = 16;

// Rounds an address up to the next multiple of 16: 0x1008 becomes 0x1010, while 0x1010 stays. The
// move is at most 15 bytes, which the extra kScratchAlign bytes in each allocation cover.
BYTE* ScratchAligned(void* block) {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  return reinterpret_cast<BYTE*>((address + kScratchAlign - 1) & ~static_cast<std::uintptr_t>(kScratchAlign - 1));
}
}  // namespace

HRESULT SourceScratch_Create(DWORD bytes, BOOL withLoop, tKVSOURCESCRATCH** out) {
  *out = nullptr;
  // The empty braces null the block pointers, so Destroy can run when either reservation fails.
  auto* s = new (std::nothrow) tKVSOURCESCRATCH{};
  if (!s) return E_OUTOFMEMORY;
  HRESULT hr = bytes ? SourceScratch_Reserve(s, bytes) : S_OK;
  if (SUCCEEDED(hr) && withLoop) hr = SourceScratch_ReserveLoop(s);
  if (FAILED(hr)) {
    SourceScratch_Destroy(&s);
    return hr;
  }
  *out = s;
  return S_OK;
}

void SourceScratch_Destroy(tKVSOURCESCRATCH** scratch) {
  tKVSOURCESCRATCH* s = *scratch;
  if (!s) return;
  // Frees the raw blocks, not the aligned pointers, because delete[] needs the address new[]
  // returned.
  delete[] static_cast<BYTE*>(s->block[0]);
  delete[] static_cast<BYTE*>(s->block[1]);
  delete[] static_cast<BYTE*>(s->loopBlock);
  delete s;
  *scratch = nullptr;
}

HRESULT SourceScratch_Reserve(tKVSOURCESCRATCH* s, DWORD bytes) {
  // Only growth reallocates; a smaller request keeps the larger pair.
  if (bytes <= s->bytes && s->block[0]) return S_OK;
  // Both new buffers are obtained before the old pair is freed, so a failure leaves the old
  // buffers and size in force.
  BYTE* a = new (std::nothrow) BYTE[static_cast<SIZE_T>(bytes) + kScratchAlign];
  BYTE* b = new (std::nothrow) BYTE[static_cast<SIZE_T>(bytes) + kScratchAlign];
  if (!a || !b) {
    delete[] a;
    delete[] b;
    return E_OUTOFMEMORY;
  }
  // The contents are not kept: a render fills what it hands on.
  delete[] static_cast<BYTE*>(s->block[0]);
  delete[] static_cast<BYTE*>(s->block[1]);
  s->block[0] = a;
  s->block[1] = b;
  s->aligned[0] = ScratchAligned(a);
  s->aligned[1] = ScratchAligned(b);
  s->bytes = bytes;
  return S_OK;
}

HRESULT SourceScratch_ReserveLoop(tKVSOURCESCRATCH* s) {
  // The loop block has one fixed size, so an existing one serves later calls.
  if (s->loopBlock) return S_OK;
  BYTE* block = new (std::nothrow) BYTE[KVLOOPSCRATCH_BYTES + kScratchAlign];
  if (!block) return E_OUTOFMEMORY;
  s->loopBlock = block;
  s->loopAligned = reinterpret_cast<float*>(ScratchAligned(block));
  return S_OK;
}
