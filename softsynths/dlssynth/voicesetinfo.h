// The DLS synthesizer's voice sets as others reach them: the descriptor,
// the manager's interface (through the driver's QueryService) and the
// 1,080-byte form a descriptor takes in project files.
#pragma once

#include <cstring>

#include "platform/com/unknown.h"
#include "platform/types.h"

struct IDirectMusicCollection;

inline constexpr IID IID_IKvVoiceSetManager = {
    0x1CBA3546, 0xAF71, 0x4A66, {0xA5, 0x79, 0x04, 0xF4, 0xC1, 0xD6, 0x1D, 0x18}};

// A voice set: a collection of instruments from a file or by GUID. Copies
// move min(the caller's size word, the source's) bytes and keep the
// caller's size word.
struct tKVVOICESETINFO {
  DWORD size;          // sizeof(tKVVOICESETINFO)
  DWORD instruments;   // instruments in the collection
  DWORD isDefault;     // 1 for the default voice set
  DWORD users;         // devices using the set
  WCHAR name[260];     // the collection's own name
  GUID guid;           // the collection's object GUID
  WCHAR path[260];     // file path (empty for a set loaded by GUID)
  IUnknown* offered;   // an already loaded collection to use instead of a file
  IDirectMusicCollection* collection;  // the loaded collection (held by the manager's item)
};

// The byte form in project files.
inline constexpr DWORD KVVOICESET_RECORD_BYTES = 1080;

inline void KvVoiceSet_ToRecord(const tKVVOICESETINFO& info, BYTE* record) {
  std::memset(record, 0, KVVOICESET_RECORD_BYTES);
  const DWORD words[4] = {KVVOICESET_RECORD_BYTES, info.instruments, info.isDefault, info.users};
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b) record[4 * w + b] = static_cast<BYTE>(words[w] >> (8 * b));
  for (int i = 0; i < 260; ++i) {
    record[16 + 2 * i] = static_cast<BYTE>(info.name[i]);
    record[17 + 2 * i] = static_cast<BYTE>(info.name[i] >> 8);
    record[552 + 2 * i] = static_cast<BYTE>(info.path[i]);
    record[553 + 2 * i] = static_cast<BYTE>(info.path[i] >> 8);
  }
  BYTE g[16];
  for (int b = 0; b < 4; ++b) g[b] = static_cast<BYTE>(info.guid.Data1 >> (8 * b));
  for (int b = 0; b < 2; ++b) g[4 + b] = static_cast<BYTE>(info.guid.Data2 >> (8 * b));
  for (int b = 0; b < 2; ++b) g[6 + b] = static_cast<BYTE>(info.guid.Data3 >> (8 * b));
  std::memcpy(g + 8, info.guid.Data4, 8);
  std::memcpy(record + 536, g, 16);
}

// Name, GUID, path and counts from a record; no collection.
inline void KvVoiceSet_FromRecord(const BYTE* record, tKVVOICESETINFO* info) {
  std::memset(info, 0, sizeof *info);
  info->size = sizeof *info;
  auto word = [record](int at) {
    return static_cast<DWORD>(record[at] | record[at + 1] << 8 | record[at + 2] << 16 |
                              static_cast<DWORD>(record[at + 3]) << 24);
  };
  info->instruments = word(4);
  info->isDefault = word(8);
  info->users = word(12);
  for (int i = 0; i < 259; ++i) {
    info->name[i] = static_cast<WCHAR>(record[16 + 2 * i] | record[17 + 2 * i] << 8);
    info->path[i] = static_cast<WCHAR>(record[552 + 2 * i] | record[553 + 2 * i] << 8);
  }
  info->guid.Data1 = word(536);
  info->guid.Data2 = static_cast<WORD>(record[540] | record[541] << 8);
  info->guid.Data3 = static_cast<WORD>(record[542] | record[543] << 8);
  std::memcpy(info->guid.Data4, record + 544, 8);
}

// The instrument record GetInstrumentInfo fills.
struct tKVDLSINSTRUMENTINFO {
  DWORD size;  // sizeof(tKVDLSINSTRUMENTINFO)
  GUID collection;
  WCHAR collectionName[64];
  WCHAR fileName[64];
  DWORD patch;  // program, bank LSB << 8, bank MSB << 16, bit 31 a drum kit
  WCHAR name[64];
};

struct IKvVoiceSetManager : IUnknown {
  // Loads the set (without merge) unless it is loaded already; the
  // descriptor receives the loaded set.
  virtual HRESULT STDMETHODCALLTYPE AddVoiceSet(tKVVOICESETINFO* info) = 0;
  // S_FALSE when not loaded.
  virtual HRESULT STDMETHODCALLTYPE RemoveVoiceSet(const tKVVOICESETINFO* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReplaceVoiceSet(tKVVOICESETINFO* newer, const tKVVOICESETINFO* older) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultVoiceSet(tKVVOICESETINFO* info) = 0;
  // S_FALSE when no set is the default, E_UNEXPECTED when none is loaded.
  virtual HRESULT STDMETHODCALLTYPE GetDefaultVoiceSet(tKVVOICESETINFO* info) = 0;
  // Index -1 is the default; S_FALSE past the end.
  virtual HRESULT STDMETHODCALLTYPE GetVoiceSet(LONG index, tKVVOICESETINFO* info) = 0;
  // S_FALSE and -1 when not loaded.
  virtual HRESULT STDMETHODCALLTYPE FindVoiceSet(DWORD* index, const tKVVOICESETINFO* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInstrumentInfo(DWORD instrument, DWORD voiceSet,
                                                      tKVDLSINSTRUMENTINFO* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1(DWORD, DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved2(DWORD, DWORD, DWORD) { return E_NOTIMPL; }
};
PLAT_INTERFACE(IKvVoiceSetManager, IID_IKvVoiceSetManager, IUnknown);
