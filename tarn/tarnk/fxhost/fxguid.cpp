// Class id normalisation and mappings between the variants of one effect.
#include "tarnk/fxhost/fxguid.h"

#include <cstring>

#include "tarnk/fxhost/pluginlist_vst.h"

namespace {

constexpr WORD kWrapperData2 = 0x0F56;
constexpr WORD kWrapperData3 = 0x11D2;
constexpr BYTE kWrapperTails[3][8] = {
    {0x98, 0x87, 0x00, 0x00, 0x00, 0x8F, 0xDE, 0xB6},
    {0x98, 0x87, 0x00, 0x00, 0x00, 0x8F, 0xBE, 0x7A},
    {0x98, 0x87, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x5B},
};
constexpr DWORD kMarkA = 0x7ABE8F00;
constexpr DWORD kMarkB = 0xB6DE8F00;
constexpr DWORD kWrapperHigh = 0xA0000000;
constexpr DWORD kWrapperTail = 0x5B7269C9;
constexpr DWORD kOtherHigh = 0xAA000000;
constexpr DWORD kOtherTail = 0xBAA26B00;

// The pairs {this program's id, the sister editor's id} of the maker's own
// effects. None are shipped: the mappings answer that they know no such id.
struct FxGuidPair {
  GUID ours;
  GUID sister;
};
const FxGuidPair* SisterTable(size_t* rows) {
  *rows = 0;
  return nullptr;
}

// Reads four bytes lowest first, whatever the machine's byte order or the alignment: 98 87 00 A0
// gives 0xA0008798.
DWORD FxGuidWord(const BYTE* b) {
  return static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) | (static_cast<DWORD>(b[2]) << 16) |
         (static_cast<DWORD>(b[3]) << 24);
}
void FxGuidPutWord(BYTE* b, DWORD w) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<BYTE>(w >> (8 * i));
}

// Turns the void normaliser into a mapping: an id that did not change answers E_NOINTERFACE, so a
// reader moves on instead of trying the same id again. clsid must not be null, as it is copied
// first.
HRESULT NormalizeAsMapping(GUID* clsid) {
  const GUID before = *clsid;
  KvGraph_NormalizeFxGUID(clsid);
  return before == *clsid ? E_NOINTERFACE : S_OK;
}

}  // namespace

// Data1 is not compared, so ids that differ only there all pass.
extern "C" KVAPI BOOL KvGraph_IsWrapperFxGUID(GUID clsid) {
  if (clsid.Data2 != kWrapperData2 || clsid.Data3 != kWrapperData3) return FALSE;
  for (const auto& tail : kWrapperTails)
    if (std::memcmp(clsid.Data4, tail, 8) == 0) return TRUE;
  return FALSE;
}

extern "C" KVAPI void KvGraph_NormalizeFxGUID(GUID* clsid) {
  if (!clsid) return;
  const bool wrapper = KvGraph_IsWrapperFxGUID(*clsid);
  const DWORD high = wrapper ? kWrapperHigh : kOtherHigh;
  const DWORD tail = wrapper ? kWrapperTail : kOtherTail;
  const DWORD word2 = FxGuidWord(clsid->Data4);
  const DWORD word3 = FxGuidWord(clsid->Data4 + 4);
  // Tests that the bits of a mark are set, not that the word equals it. Neither replacement tail
  // passes this test, so normalising twice gives the same id as normalising once.
  if ((word3 & kMarkA) != kMarkA && (word3 & kMarkB) != kMarkB) return;
  // The first two bytes of Data4 survive and the other six are replaced. The wrapper tail 98 87 00
  // 00 00 8F DE B6 has the last word 0xB6DE8F00, which matches kMarkB, and becomes 98 87 00 A0 C9
  // 69 72 5B.
  FxGuidPutWord(clsid->Data4, (word2 & 0xFFFF) | high);
  FxGuidPutWord(clsid->Data4 + 4, tail);
}

extern "C" KVAPI void FxGuid_Normalize(GUID* clsid) { KvGraph_NormalizeFxGUID(clsid); }

extern "C" KVAPI HRESULT KvGraph_MapFxGUID_OriginalToBrenvikVideo(GUID* clsid) {
  if (!clsid) return E_POINTER;
  size_t rows = 0;
  const FxGuidPair* table = SisterTable(&rows);
  for (size_t i = 0; i < rows; ++i) {
    if (table[i].ours == *clsid) {
      *clsid = table[i].sister;
      // Leaves the result in the same form that the opposite mapping searches by.
      KvGraph_NormalizeFxGUID(clsid);
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

extern "C" KVAPI HRESULT KvGraph_MapFxGUID_BrenvikVideoToOriginal(GUID* clsid) {
  if (!clsid) return E_POINTER;
  // Searches with a normalised copy, so the caller's id stays as it was when no row matches. A
  // sister id in the table must itself be in normal form to be found.
  GUID normal = *clsid;
  KvGraph_NormalizeFxGUID(&normal);
  size_t rows = 0;
  const FxGuidPair* table = SisterTable(&rows);
  for (size_t i = 0; i < rows; ++i) {
    if (table[i].sister == normal) {
      *clsid = table[i].ours;
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

extern "C" KVAPI HRESULT KvGraph_MapFxGUID_FindVstMapping(GUID* clsid) {
  if (!clsid) return E_POINTER;
  IKvVstList* vst = kvplugin::VstList();
  return vst ? vst->MapClsid(clsid) : E_NOINTERFACE;
}

const KVFXGUIDMAP kKvFxGuidVariants[4] = {NormalizeAsMapping, KvGraph_MapFxGUID_OriginalToBrenvikVideo,
                                          KvGraph_MapFxGUID_BrenvikVideoToOriginal,
                                          KvGraph_MapFxGUID_FindVstMapping};
