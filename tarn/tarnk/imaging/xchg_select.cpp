// Filling an accessor record for a pair of pixel types and a mode word.
#include <cstring>

#include "tarnk/imaging/xchg_codecs.h"
#include "tarnk/skins/dibbits.h"

namespace {

// Entry n belongs to preset n. Preset 1 sets bits 7 and 8, and each later preset adds the next
// lower bit, down to bit 4 for preset 4. Entry 0 only keeps the index direct.
constexpr DWORD kPresetFlags[] = {0, 0x180, 0x1C0, 0x1E0, 0x1F0};
// Bits a preset replaces: the preset itself, 9-11 and 27-31.
constexpr DWORD kPresetClears = 0xF8000E0Fu;

bool HasFastPath(LONG type) {
  return type == KVPT_PAL8 || type == KVPT_RGB24 || type == KVPT_RGB32 || type == KVPT_RGBA32;
}

}  // namespace

// A word without a preset from 1 to 4 comes back unchanged.
DWORD KvXchgApplyPreset(DWORD flags) {
  const DWORD preset = flags & KVXCHG_PRESET_MASK;
  if (preset < 1 || preset > 4) return flags;
  // Bits 4 to 8 are not cleared first, so any the caller has set survive: preset 2 with bit 4
  // already on gives 0x1D0, not 0x1C0.
  return (flags & ~kPresetClears) | kPresetFlags[preset];
}

HRESULT KvXCHGGetFunctionPointers(LONG dstType, LONG srcType, LONG flagsWord, tKVDIBXCHGPARAMS* r,
                                  const tKVDIBBLENDPARAMS* blend) {
  // Clearing first leaves every accessor null on the early error returns, and the blend slots null
  // when no blend is given.
  std::memset(r, 0, sizeof(*r));
  if (!KvIsPixelType(srcType) || !KvIsPixelType(dstType)) return E_INVALIDARG;
  DWORD flags = KvXchgApplyPreset(DWORD(flagsWord));
  // One type without a fast path forces the generic slots on both sides, so reader and writer
  // always come from the same family.
  if (!HasFastPath(srcType) || !HasFastPath(dstType)) flags |= KVXCHG_GENERIC;
  r->flags = flags;
  r->srcType = srcType;
  r->dstType = dstType;
  r->modeByte = (flags >> KVXCHG_MODEBYTE_SHIFT) & 0xFF;
  const bool fast = (flags & KVXCHG_GENERIC) == 0;
  if (blend != nullptr) {
    r->blend = *blend;
    const kvxchg::BlendSlots b = kvxchg::BlendSlotsFor(blend->mode, fast, (flags & KVXCHG_EXACTFADE) != 0,
                                                       (flags & KVXCHG_FADEROUND) != 0);
    r->pfnCombine = b.combine;
    r->pfnCombine4 = b.combine4;
    r->pfnKeyMask = b.keyMask;
    r->pfnKeyBilinear = b.keyBilinear;
    // Only the single combine function is mandatory. On this return the readers and writers are
    // still null.
    if (r->pfnCombine == nullptr) return E_NOTIMPL;
  }
  const bool interpolating = (flags & KVXCHG_INTERPOLATE) != 0;
  const kvxchg::TypeSlots src =
      fast ? kvxchg::FastSlots(srcType, interpolating) : kvxchg::GenericSlots(srcType, interpolating);
  const kvxchg::TypeSlots dst =
      fast ? kvxchg::FastSlots(dstType, interpolating) : kvxchg::GenericSlots(dstType, interpolating);
  r->pfnRead = src.read;
  r->pfnReadBilinear = src.readBilinear;
  r->pfnRead2x2 = src.read2x2;
  r->pfnRead4 = src.read4;
  r->pfnReadVertical = src.readVertical;
  r->pfnReadArea = src.readArea;
  r->pfnWrite = dst.write;
  r->pfnWrite4 = dst.write4;
  return S_OK;
}

// Call this after KvXCHGGetFunctionPointers, which zeroes the whole record and would wipe the
// table.
void KvXchgSetSourceTable(tKVDIBXCHGPARAMS* record, const BITMAPINFOHEADER* dib) {
  record->srcColorTable = KvDibColorTable(dib);
  record->srcColorCount = record->srcColorTable != nullptr ? dib->biClrUsed : 0;
}
