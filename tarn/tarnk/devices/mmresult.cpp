// Wave device results as HRESULTs.
#include "tarnk/devices/mmresult.h"

#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/engine/enginetypes.h"

// Turns wave driver results into the engine's HRESULTs and builds the error detail for a failed
// playback open. The reporting function picks its sentence from the raw result, then sends the
// mapped HRESULT along with it.
HRESULT KvDevices_MMResultToHResult(MMRESULT result) {
  switch (result) {
    case MMSYSERR_NOERROR:
      return S_OK;
    case MMSYSERR_ERROR:
    case MMSYSERR_ALLOCATED:
      return KVERR_DEVICEINUSE;
    case MMSYSERR_BADDEVICEID:
      return KVERR_INVALIDDEVICE;
    case MMSYSERR_NODRIVER:
      return KVERR_DEVICENOTEXIST;
    case MMSYSERR_NOMEM:
      return E_OUTOFMEMORY;
    case MMSYSERR_NOTSUPPORTED:
    case WAVERR_BADFORMAT:
      return KVERR_UNSUPPORTEDMEDIATYPE;
    default:
      return E_UNEXPECTED;
  }
}

HRESULT KvDevices_ReportPlaybackOpenError(MMRESULT result, LPCWSTR deviceName) {
  // The general sentence stays for results without a case below. MMSYSERR_NOTSUPPORTED, for one,
  // keeps 48184 although it maps to the same HRESULT as WAVERR_BADFORMAT.
  UINT id = 48184;  // could not be opened
  switch (result) {
    case WAVERR_BADFORMAT:
      id = 48182;
      break;
    case MMSYSERR_ERROR:
    case MMSYSERR_ALLOCATED:
      id = 48183;
      break;
    case MMSYSERR_NODRIVER:
      id = 48185;
      break;
    case MMSYSERR_NOMEM:
      id = 48186;
      break;
    default:
      break;
  }
  // Zeroed so that the sentence is an empty string if the load writes nothing.
  WCHAR sentence[256] = {};
  KvLoadString(KVLANG_KERNEL, id, sentence, 256);
  // The sentence is ours; the device name only ever fills its %s.
  return KvErrorHandler_DetailsAddString(KvDevices_MMResultToHResult(result), sentence,
                                         deviceName ? deviceName : u"");
}
