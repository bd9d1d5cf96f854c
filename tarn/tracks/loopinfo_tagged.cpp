/*
 * Decodes one tagged list of stretch information 2 from a byte buffer into a tKVSTRETCHINFO2. The
 * GUID in the list header picks one of three record layouts: general settings, which overwrite
 * fields, or markers and transients, which are appended to lists made on first use.
 * Media_LoadLoopInfo passes one list at a time with the same info, so the parts build up over
 * several calls.
 */
#include <cstring>

#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/chunkio.h"
#include "tracks/loopinfo.h"
#include "tracks/media.h"

namespace {

// The GUIDs in their stored byte order (the first three fields little-endian).
constexpr BYTE kTaggedHeaderGuid[16] = {0x47, 0x43, 0x57, 0x62, 0xA7, 0x69, 0x3A, 0x47,
                                        0xA8, 0x9E, 0xD5, 0xB0, 0xFA, 0x7C, 0x9F, 0x7E};
constexpr BYTE kTaggedMarkerGuid[16] = {0x52, 0xA1, 0xA0, 0xB2, 0x5E, 0x05, 0x75, 0x44,
                                        0x86, 0xF1, 0x5D, 0x78, 0xAF, 0x15, 0xA0, 0x56};
constexpr BYTE kTaggedTransientGuid[16] = {0x75, 0x4B, 0xE3, 0x3A, 0x5E, 0xF5, 0xEC, 0x44,
                                           0xA2, 0xF0, 0xF4, 0xEB, 0x3C, 0x53, 0xAF, 0x7D};
constexpr size_t kTaggedHeaderBytes = 28;
constexpr DWORD kTaggedVersion = 100;
constexpr DWORD kTaggedListFlags = KVLIST_ANYTHREAD | KVLIST_INPLACE;

HRESULT TaggedEnsureList(tKVLIST** list, DWORD itemSize) {
  if (*list) return S_OK;
  return KvList_CreateExZ(list, itemSize, 16, 16, kTaggedListFlags, 0, 0, 0);
}

}  // namespace

HRESULT LoopInfo_ReadTaggedList(const BYTE* data, size_t size, tKVSTRETCHINFO2* info, DWORD* present) {
  if ((!data && size) || !info) return E_INVALIDARG;
  if (size < kTaggedHeaderBytes) return KVERR_FILEREAD;
  const LONG count = static_cast<LONG>(kvmedia::Le32(data + 4));
  const BYTE* guid = data + 8;
  // The count is read as signed, so a stored value of 0x80000000 or more also ends here as an
  // empty list.
  if (count <= 0) return S_OK;
  size_t recordBytes = 0;
  if (std::memcmp(guid, kTaggedHeaderGuid, 16) == 0) {
    // This is the least payload a record needs, in whole 4-byte words. A longer payload is
    // accepted and its tail skipped: 60 bytes for a marker give 13 words and 8 unused bytes.
    recordBytes = 20;
  } else if (std::memcmp(guid, kTaggedMarkerGuid, 16) == 0) {
    recordBytes = 52;
  } else if (std::memcmp(guid, kTaggedTransientGuid, 16) == 0) {
    recordBytes = 12;
  } else {
    return S_OK;  // another kind of list
  }
  size_t at = kTaggedHeaderBytes;
  for (LONG n = 0; n < count; ++n) {
    // The offset never passes size, so neither this test nor the payload test below can wrap.
    if (size - at < kTaggedHeaderBytes) return KVERR_FILEREAD;
    const BYTE* h = data + at;
    const DWORD payload = kvmedia::Le32(h + 24);
    if (kvmedia::Le32(h) != kTaggedHeaderBytes || kvmedia::Le32(h + 4) != kTaggedVersion ||
        std::memcmp(h + 8, guid, 16) != 0)
      return KVERR_FILEREAD;
    at += kTaggedHeaderBytes;
    if (payload < recordBytes || size - at < payload) return KVERR_FILEREAD;
    const BYTE* p = data + at;
    at += payload;
    DWORD w[13] = {};
    for (size_t i = 0; i < recordBytes / 4; ++i) w[i] = kvmedia::Le32(p + 4 * i);
    if (recordBytes == 20) {
      info->method = static_cast<INT32>(w[0]);
      info->tightness = static_cast<INT32>(w[1]);
      info->spacing = static_cast<INT32>(w[2]);
      info->sensitivity = w[3];
      info->ticksPerQuarter = w[4];
      if (present) *present = 1;
    } else if (recordBytes == 52) {
      KV_RETURN_IF_FAILED(TaggedEnsureList(&info->markers, sizeof(tKVSTRETCHMARKER)));
      // The stored 13 words are not in memory order: word 12 moves to slot 4, words 4 to 9 to
      // slots 6 to 11, and words 10 and 11 to slots 12 and 13. Slots 5, 14 and 15 stay zero.
      DWORD e[16] = {};
      for (int i = 0; i < 4; ++i) e[i] = w[i];
      e[4] = w[12];
      for (int i = 0; i < 6; ++i) e[6 + i] = w[4 + i];
      e[12] = w[10];
      e[13] = w[11];
      tKVSTRETCHMARKER m;
      static_assert(sizeof(m) == sizeof(e));
      std::memcpy(&m, e, sizeof(m));
      KV_RETURN_IF_FAILED(KvList_InsertOne(info->markers, -1, &m));
    } else {
      KV_RETURN_IF_FAILED(TaggedEnsureList(&info->transients, sizeof(tKVTRANSIENT)));
      const DWORD e[4] = {w[0], w[1], w[2], 0};
      tKVTRANSIENT t;
      static_assert(sizeof(t) == sizeof(e));
      std::memcpy(&t, e, sizeof(t));
      KV_RETURN_IF_FAILED(KvList_InsertOne(info->transients, -1, &t));
    }
  }
  return S_OK;
}
