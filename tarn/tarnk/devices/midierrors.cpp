// MIDI device results as HRESULTs and the error detail line naming the
// device that failed.
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/devices/mmresult.h"

HRESULT MIDIDevice_ErrorToHResult(MMRESULT result) {
  // The wave devices' mapping, without their format answers: a MIDI device
  // has no format to refuse.
  if (result == MMSYSERR_NOTSUPPORTED || result == WAVERR_BADFORMAT) return E_UNEXPECTED;
  return KvDevices_MMResultToHResult(result);
}

namespace {

UINT MidiErrorStringId(MMRESULT result) {
  switch (result) {
    case MMSYSERR_BADDEVICEID: return 48170;
    case MMSYSERR_NODRIVER: return 48171;
    case MMSYSERR_NOMEM: return 48172;
    case MIDIERR_UNPREPARED: return 48174;
    case MIDIERR_STILLPLAYING: return 48175;
    default: break;
  }
  if (result == 3 || result == 5 || (result >= 8 && result <= 20) || (result >= 66 && result <= 71)) return 48173;
  return 48169;  // in use: 1, 4, 21-63, above 71 and the device's own -1
}

}  // namespace

void MIDIDevice_ReportError(MMRESULT result, HRESULT code, BOOL input, LPCWSTR deviceName) {
  if (result == MMSYSERR_NOERROR) return;
  WCHAR sentence[256] = {};
  KvLoadString(KVLANG_KERNEL, MidiErrorStringId(result), sentence, 256);
  // The sentence is ours; the direction and the name only fill its %s.
  KvErrorHandler_DetailsAddString(code, sentence, input ? u"input" : u"output", deviceName ? deviceName : u"");
}
