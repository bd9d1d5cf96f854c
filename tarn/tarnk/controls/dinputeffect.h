// The few DirectInput records and the effect interface a game controller
// hands the trackbar. No DirectInput library is loaded by the system: the
// component that owns a controller supplies the effect object.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"

#define DIEFF_OBJECTOFFSETS 0x00000002
#define DIEFF_CARTESIAN 0x00000010
#define DIEP_TYPESPECIFICPARAMS 0x00000100
#define DIEP_NORESTART 0x40000000

struct DICONDITION {
  LONG lOffset;
  LONG lPositiveCoefficient;
  LONG lNegativeCoefficient;
  DWORD dwPositiveSaturation;
  DWORD dwNegativeSaturation;
  LONG lDeadBand;
};

struct DIEFFECT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDuration;
  DWORD dwSamplePeriod;
  DWORD dwGain;
  DWORD dwTriggerButton;
  DWORD dwTriggerRepeatInterval;
  DWORD cAxes;
  LPDWORD rgdwAxes;
  LPLONG rglDirection;
  void* lpEnvelope;
  DWORD cbTypeSpecificParams;
  LPVOID lpvTypeSpecificParams;
  DWORD dwStartDelay;
};

struct DIJOYSTATE {
  LONG lX, lY, lZ;
  LONG lRx, lRy, lRz;
  LONG rglSlider[2];
  DWORD rgdwPOV[4];
  BYTE rgbButtons[32];
};

static_assert(sizeof(DICONDITION) == 24);
static_assert(sizeof(DIJOYSTATE) == 80);

// The effect methods in their interface order; the trackbar calls only
// SetParameters.
struct IDirectInputEffect : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE instance, DWORD version, REFGUID guid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEffectGuid(GUID* guid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParameters(DIEFFECT* effect, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParameters(const DIEFFECT* effect, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Start(DWORD iterations, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEffectStatus(LPDWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Download() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unload() = 0;
  virtual HRESULT STDMETHODCALLTYPE Escape(void* escape) = 0;
};
