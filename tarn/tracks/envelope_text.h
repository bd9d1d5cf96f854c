// Envelope parameter information and the texts of envelope values: the
// plug-in parameter an effect envelope automates, values as text, the range
// labels of the point menu, and the decibel and percent texts of the editor.
#pragma once

#include "platform/types.h"
#include "tracks/envelope.h"

// What a plug-in says of one of its parameters.
struct tKVENVPARAMINFO {
  DWORD type;  // 0 integer, 1 float, 2 boolean, 3 enumeration
  DWORD caps;  // 1: jumps only
  WCHAR label[32];
  WCHAR unit[32];
  LONG textCount;       // enumeration texts, one per value from min
  WCHAR texts[64][32];  // the first textCount are set
};

// The effect lookup the mixer windows provide: fills the information of
// parameter `param` of the effect at `slot` of the set's owner and its class.
typedef HRESULT (*ENVPARAMLOOKUP)(void* owner, LONG slot, DWORD param, CLSID* effect, tKVENVPARAMINFO* info);
void Envelope_SetParamLookup(ENVPARAMLOOKUP lookup);

// Stores the binding and reads the parameter information; a null envelope
// does nothing.
HRESULT Envelope_SetParamBinding(tKVENVELOPE* envelope, DWORD param, LONG slot, const CLSID* clsid);
// Reads the parameter information: S_OK for a zero class; E_FAIL when the
// effect at the slot is another plug-in. The envelope keeps what it had on
// failure, with the info-read word 0.
HRESULT Envelope_UpdateName(tKVENVELOPE* envelope);
// An effect-parameter value as text by the parameter's type and unit.
HRESULT Envelope_ValueToText(tKVENVELOPE* envelope, float value, LPWSTR buffer, int length);
// The point menu's labels for the minimum, maximum and default.
HRESULT Envelope_GetRangeLabels(tKVENVELOPE* envelope, LPWSTR minText, LPWSTR maxText, LPWSTR defText,
                                int length);
// The editor's text of a value: decibels for gain envelopes, else percent.
HRESULT Envelope_ValueToEditText(const tKVENVELOPE* envelope, float value, LPWSTR buffer, int length);
// Typed text back to a value, clamped to the envelope's range; E_INVALIDARG
// when the text holds no number.
HRESULT Envelope_EditTextToValue(const tKVENVELOPE* envelope, LPCWSTR text, float* value);
