// The project's DLS file references over the voice-set manager.
#include "project/dlsrefs.h"

#include <new>
#include <utility>

#include "platform/com/unknown.h"
#include "project/softsynths.h"
#include "softsynths/dlssynth/voicesetinfo.h"
#include "tarnk/engine/isoftsynth.h"

namespace {

// Translates between the caller's byte records and the manager's tKVVOICESETINFO. It holds a
// reference to the manager for as long as it lives.
class DlsRefsOverManager final : public IKvDlsReferences {
 public:
  explicit DlsRefsOverManager(PlatComPtr<IKvVoiceSetManager> manager) : manager_(std::move(manager)) {}

  // Any answer of the manager other than S_OK is passed on as it is, and the record is then left
  // untouched.
  HRESULT Enumerate(DWORD index, BYTE* record) override {
    if (!record) return E_POINTER;
    tKVVOICESETINFO info{};
    info.size = sizeof info;
    // A larger index would turn negative in the cast to LONG.
    if (index > 0x7FFFFFFF) return S_FALSE;
    const HRESULT hr = manager_->GetVoiceSet(static_cast<LONG>(index), &info);
    if (hr != S_OK) return hr;
    KvVoiceSet_ToRecord(info, record);
    return S_OK;
  }
  HRESULT Load(const BYTE* record) override {
    if (!record) return E_POINTER;
    tKVVOICESETINFO info{};
    KvVoiceSet_FromRecord(record, &info);
    // What the file says of the set's counts is not the manager's.
    info.instruments = info.isDefault = info.users = 0;
    return manager_->AddVoiceSet(&info);
  }
  // There is no reference count: one call ends the object and lets the manager go.
  void Release() override { delete this; }

 private:
  PlatComPtr<IKvVoiceSetManager> manager_;
};

}  // namespace

// With no manager found this still returns S_OK and leaves *out null, so callers must test the
// pointer as well as the result.
HRESULT DlsRefs_Create(IKvDlsReferences** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  PlatComPtr<IKvVoiceSetManager> manager;
  // The callback answers S_FALSE once a DLS driver has supplied a manager, and S_OK for a driver
  // of another kind or without one.
  SoftSynth_ForEachDriver(
      [](IKvSoftSynthClass* driver, void* context) -> HRESULT {
        if (driver->GetSynthKind() != KVSYNTH_KIND_DLS) return S_OK;
        auto** found = static_cast<IKvVoiceSetManager**>(context);
        return SUCCEEDED(driver->QueryService(IID_IKvVoiceSetManager, reinterpret_cast<void**>(found))) && *found
                   ? S_FALSE
                   : S_OK;
      },
      manager.put());
  if (!manager) return S_OK;
  auto* made = new (std::nothrow) DlsRefsOverManager(std::move(manager));
  if (!made) return E_OUTOFMEMORY;
  *out = made;
  return S_OK;
}
