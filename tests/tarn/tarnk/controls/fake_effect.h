// A fake force-feedback spring effect that records the parameters the
// value controls set on it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tarnk/controls/dinputeffect.h"

namespace ctl_test {

// Stands in for a DirectInput effect without any device and keeps what it is told. SetParameters
// checks the shape of a call, then appends its two condition records and its flags, so conditions
// grows by two for each entry in flags. X and Y read the last pair and so need at least one
// earlier call. The reference count is a constant 1 and nothing deletes the object, so whoever
// creates it owns it.
struct FakeEffect : IDirectInputEffect {
  std::vector<DICONDITION> conditions;  // two per call
  std::vector<DWORD> flags;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD, REFGUID) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetEffectGuid(GUID*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetParameters(DIEFFECT*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetParameters(const DIEFFECT* e, DWORD f) override {
    EXPECT_EQ(e->cbTypeSpecificParams, 2 * sizeof(DICONDITION));
    EXPECT_EQ(e->dwFlags, static_cast<DWORD>(DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS));
    const auto* c = static_cast<const DICONDITION*>(e->lpvTypeSpecificParams);
    // Both records are copied by value, because the caller's array need not outlive the call.
    conditions.push_back(c[0]);
    conditions.push_back(c[1]);
    flags.push_back(f);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetEffectStatus(LPDWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Download() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Unload() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Escape(void*) override { return S_OK; }
  // The last call's x and y records.
  const DICONDITION& X() const { return conditions[conditions.size() - 2]; }
  const DICONDITION& Y() const { return conditions.back(); }
};

}  // namespace ctl_test
