// The soft-synth driver class base.
#include "softsynths/common/synthdriver.h"

#include "tarnk/core/errors/kvresult.h"

namespace kvsynth {

HRESULT CKvSoftSynthClassBase::Initialize(DWORD_PTR parent, IUnknown* manager) {
  settings_ = parent;
  manager_ = manager;
  initialized_ = true;
  return S_OK;
}

HRESULT CKvSoftSynthClassBase::QueryService(REFIID, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT CKvSoftSynthClassBase::GetName(LPWSTR buffer, DWORD length) {
  CopyName(Name(), buffer, length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(length));
  return S_OK;
}

HRESULT CKvSoftSynthClassBase::EnumMIDIIn(IEnumMIDIIn** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT CKvSoftSynthClassBase::EnumMIDIOut(IEnumMIDIOut** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT CKvSoftSynthClassBase::GetDeviceInfo(DWORD index, tKVSYNTHDEVICEINFO* info) {
  if (!info) return E_POINTER;
  // An index past the end is answered with S_FALSE, not an error, and info is left untouched, so a
  // caller can count up until it stops getting S_OK.
  if (index >= DeviceCount()) return S_FALSE;
  KvSynthDescription d;
  return FillDeviceInfo(DescribeDevice(index, &d), d, info);
}

// Describes each device afresh and compares it with the record; the first match is created.
HRESULT CKvSoftSynthClassBase::OpenDevice(const tKVSYNTHDEVICEINFO* info, void** device) {
  if (!device) return E_POINTER;
  *device = nullptr;
  if (!info) return E_POINTER;
  // The record names the device by the strings and ids GetDeviceInfo gave.
  const DWORD count = DeviceCount();
  for (DWORD i = 0; i < count; ++i) {
    tKVSYNTHDEVICEINFO mine{};
    // Asks for the same strings the record carries, so both sides are compared on the same fields.
    mine.mask = info->mask & KVSYNTH_STR_ALL;
    // S_FALSE is skipped as well as failures, since neither filled the record.
    if (GetDeviceInfo(i, &mine) != S_OK) continue;
    const BOOL same = KvDeviceInfo_IsEqual(&mine, info);
    // Freed before the result is looked at, so a match and a mismatch both release the copies.
    KvDeviceInfo_FreeStrings(&mine);
    if (!same) continue;
    // A local pointer keeps the caller's at null if CreateDevice fails.
    IKvSoftSynthDevice* made = nullptr;
    KV_RETURN_IF_FAILED(CreateDevice(i, &made));
    *device = made;
    return S_OK;
  }
  return E_INVALIDARG;
}

}  // namespace kvsynth
