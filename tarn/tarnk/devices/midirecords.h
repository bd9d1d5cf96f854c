// The device manager's snapshot of the MIDI driver models: per model its
// kind, name, port counts and the active flags the program sets for its
// ports, kept for the mixers made later.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/unknown.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/kvapi.h"

namespace kvdevices {

struct KvMidiModelRecord {
  EMIDIDRVMODEL kind = 0;
  WCHAR name[260] = {};
  DWORD outputs = 0;
  DWORD inputs = 0;
  PlatComPtr<IKvSoftSynthDriver> model;
  // Outputs' flags, then the inputs'.
  std::vector<DWORD> active;
};

class KVAPI KvMidiRecords {
 public:
  // One record per driver of the manager; S_FALSE when there is none.
  HRESULT Build(IKvMIDIDriverManager* manager);
  void Clear() { records_.clear(); }
  KvMidiModelRecord* Find(EMIDIDRVMODEL kind) const;
  KvMidiModelRecord* At(LONG index) const;

  HRESULT ModelName(EMIDIDRVMODEL kind, LPWSTR buffer, DWORD length) const;
  HRESULT GetActive(EMIDIDRVMODEL kind, BOOL input, DWORD* flags, LONG* count) const;
  HRESULT SetActive(EMIDIDRVMODEL kind, BOOL input, const DWORD* flags, LONG count);
  HRESULT PortName(EMIDIDRVMODEL kind, LONG index, BOOL input, LPWSTR buffer, DWORD length) const;
  HRESULT FindPort(EMIDIDRVMODEL kind, int* index, BOOL input, LPCWSTR name) const;

 private:
  std::vector<std::unique_ptr<KvMidiModelRecord>> records_;
};

}  // namespace kvdevices
