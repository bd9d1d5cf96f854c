/*
 * Turns envelope values into text and back, and keeps the plug-in parameter information that text
 * depends on. Binding an envelope to an effect parameter asks the registered lookup for type,
 * unit, label and enumeration texts and stores them in the envelope. Effect-parameter values are
 * then written from that stored information, which is read again on demand while it is marked
 * unread. The editor's texts need no lookup: gains pass through tenths of a decibel, everything
 * else through percent. The lookup is one program-wide pointer, and until it is set a bound
 * envelope cannot be read.
 */
#include "tracks/envelope_text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/guid.h"
#include "platform/unicode.h"
#include "tarnk/core/text/format.h"
#include "tracks/media_strings.h"

namespace {

ENVPARAMLOOKUP g_envParamLookup = nullptr;

bool EnvText_IsParam(DWORD id) { return id >= KVENV_FIRSTPARAM && id <= KVENV_LASTPARAM; }
bool EnvText_IsGain(DWORD id) { return id == KVENV_VOLUME || (id >= 3 && id <= 29) || (id >= 65 && id <= 96); }

constexpr LONG kEnvGainFloor = -600;  // tenths of a dB: -60.0 dB and below is silence

// Gain as tenths of a decibel, never below the floor.
LONG EnvText_GainToTenths(double gain) {
  // Written as a negated test so that NaN is caught along with zero and negative gains before the
  // logarithm.
  if (!(gain > 0.0)) return kEnvGainFloor;
  const double v = 200.0 * std::log10(gain);
  // The cast cuts toward zero, so a value a hair short of a whole tenth would lose it. The nudge
  // prevents that: 34.9999 becomes 35.0999 and gives 35, and a gain of 0.5 gives -60.2, then
  // -60.3, then -60.
  const double moved = v + (v > 0 ? 0.1 : v < 0 ? -0.1 : 0.0);
  const LONG tenths = static_cast<LONG>(moved);
  return tenths < kEnvGainFloor ? kEnvGainFloor : tenths;
}

double EnvText_TenthsToGain(LONG tenths) {
  // The floor maps to exact silence, not to the 0.001 the formula would give; above it, -60 tenths
  // gives about 0.501.
  if (tenths <= kEnvGainFloor) return 0.0;
  return std::pow(10.0, tenths / 200.0);
}

// The count includes the terminator, so 32 keeps at most 31 characters; it must be at least 1,
// because the terminator is written in any case.
void EnvText_CopyTrunc(LPWSTR out, const WCHAR* in, int chars) {
  int n = 0;
  while (n < chars - 1 && in[n]) {
    out[n] = in[n];
    ++n;
  }
  out[n] = 0;
}

}  // namespace

void Envelope_SetParamLookup(ENVPARAMLOOKUP lookup) { g_envParamLookup = lookup; }

HRESULT Envelope_UpdateName(tKVENVELOPE* envelope) {
  if (!envelope) return E_INVALIDARG;
  if (envelope->fxClsid == GUID{}) return S_OK;
  StringFromGUID2(envelope->fxClsid, envelope->clsidText, 64);
  // Cleared before anything can fail, so that every early return below leaves the information
  // marked unread and Envelope_ValueToText tries again.
  envelope->infoRead = 0;
  if (!g_envParamLookup) return E_NOTIMPL;  // no mixer windows to ask
  void* owner = envelope->set ? envelope->set->owner : nullptr;
  auto* info = new (std::nothrow) tKVENVPARAMINFO{};
  if (!info) return E_OUTOFMEMORY;
  CLSID effect{};
  HRESULT hr = g_envParamLookup(owner, envelope->fxIndex, envelope->fxParam, &effect, info);
  // The slot may now hold a different plug-in, whose parameter of the same number would give the
  // wrong label and unit.
  if (SUCCEEDED(hr) && effect != envelope->fxClsid) hr = E_FAIL;
  if (SUCCEEDED(hr)) {
    envelope->paramType = info->type;
    envelope->paramCaps = info->caps;
    if ((info->type == 3 || info->type == 2) && info->caps == 1) envelope->defaultCurve = 0;  // hold
    EnvText_CopyTrunc(envelope->label, info->label, 32);
    EnvText_CopyTrunc(envelope->unit, info->unit, 32);
    if (info->type == 3) {
      tKVLIST* texts = nullptr;
      hr = KvList_CreateExZ(&texts, 64, 8, 8, KVLIST_ANYTHREAD | KVLIST_OWNSITEMS, 0, 0, 0);
      // One text for each whole value of the range: min 0 and max 3 want 4. The loop also stops at
      // the count supplied and at the 64 the record can hold.
      const LONG wanted = static_cast<LONG>(std::trunc(envelope->max) - std::trunc(envelope->min)) + 1;
      const LONG have = info->textCount < 64 ? info->textCount : 64;
      for (LONG i = 0; SUCCEEDED(hr) && i < wanted && i < have; ++i) {
        WCHAR item[32];
        EnvText_CopyTrunc(item, info->texts[i], 32);
        hr = KvList_AllocAndInsertItem(texts, item, sizeof item, -1, nullptr);
      }
      // The old texts are replaced only once the new list is complete; a partly filled list is
      // destroyed instead.
      if (SUCCEEDED(hr)) {
        if (envelope->enumTexts) KvList_Destroy(envelope->enumTexts);
        envelope->enumTexts = texts;
      } else if (texts) {
        KvList_Destroy(texts);
      }
    }
  }
  delete info;
  envelope->infoRead = SUCCEEDED(hr) ? 1u : 0u;
  return hr;
}

// The binding is stored before the lookup runs, so it stays even when the lookup fails. A null
// class is stored as the zero class, for which no lookup is made.
HRESULT Envelope_SetParamBinding(tKVENVELOPE* envelope, DWORD param, LONG slot, const CLSID* clsid) {
  if (!envelope) return S_OK;
  envelope->fxParam = param;
  envelope->fxIndex = slot;
  envelope->fxClsid = clsid ? *clsid : CLSID{};
  return Envelope_UpdateName(envelope);
}

HRESULT Envelope_ValueToText(tKVENVELOPE* envelope, float value, LPWSTR buffer, int length) {
  if (!envelope || !buffer || length <= 0) return E_INVALIDARG;
  buffer[0] = 0;
  // The result is ignored on purpose of the display: if the read fails, the type and unit stored
  // earlier are used.
  if (!envelope->infoRead) Envelope_UpdateName(envelope);
  const int whole = static_cast<int>(value);
  switch (envelope->paramType) {
    case 0: KvPrintF(buffer, length, u"%d %s", whole, envelope->unit); break;
    case 1: KvPrintF(buffer, length, u"$.3f %s", static_cast<double>(value), envelope->unit); break;
    case 2: KvPrintF(buffer, length, u"%s", whole ? u"TRUE" : u"FALSE"); break;
    case 3: {
      // Texts are numbered from the minimum: with min 10, the value 12 takes text 2. A value
      // without a text is shown as its number.
      const LONG i = whole - static_cast<LONG>(envelope->min);
      if (envelope->enumTexts && i >= 0 && i < envelope->enumTexts->count) {
        const auto* text = static_cast<const WCHAR* const*>(envelope->enumTexts->items)[i];
        KvPrintF(buffer, length, u"%s %s", text, envelope->unit);
      } else {
        KvPrintF(buffer, length, u"%d %s", whole, envelope->unit);
      }
      break;
    }
    default: break;  // not read yet: no text
  }
  return S_OK;
}

HRESULT Envelope_GetRangeLabels(tKVENVELOPE* envelope, LPWSTR minText, LPWSTR maxText, LPWSTR defText,
                                int length) {
  if (!envelope || !minText || !maxText || !defText || length <= 0) return E_INVALIDARG;
  if (EnvText_IsParam(envelope->id)) {
    Envelope_ValueToText(envelope, envelope->min, minText, length);
    Envelope_ValueToText(envelope, envelope->max, maxText, length);
    return Envelope_ValueToText(envelope, envelope->def, defText, length);
  }
  // Each group is three consecutive strings in the order minimum, maximum, default, so first + 1
  // and first + 2 must stay in step.
  UINT first = KVENVMSG_GAINLABELS;
  if (envelope->id == KVENV_PAN) first = KVENVMSG_PANLABELS;
  if (envelope->id == KVENV_FRONTREAR) first = KVENVMSG_FRONTREARLABELS;
  lstrcpynW(minText, Media_String(first), length);
  lstrcpynW(maxText, Media_String(first + 1), length);
  lstrcpynW(defText, Media_String(first + 2), length);
  return S_OK;
}

HRESULT Envelope_ValueToEditText(const tKVENVELOPE* envelope, float value, LPWSTR buffer, int length) {
  if (!envelope || !buffer || length <= 0) return E_INVALIDARG;
  if (EnvText_IsGain(envelope->id)) {
    lstrcpynW(buffer, KvGetLabeledStringFixed(EnvText_GainToTenths(value), 1, kEnvGainFloor, u" dB"), length);
  } else {
    KvPrintF(buffer, length, u"$.1f %%", static_cast<double>(value) * 100.0);
  }
  return S_OK;
}

HRESULT Envelope_EditTextToValue(const tKVENVELOPE* envelope, LPCWSTR text, float* value) {
  if (!envelope || !text || !value) return E_INVALIDARG;
  char narrow[64];
  int n = 0;
  // Only the first 63 characters count. Anything outside ASCII becomes a space, which ends a
  // number already begun.
  for (const WCHAR* p = text; *p && n < 63; ++p) narrow[n++] = *p < 128 ? static_cast<char>(*p) : ' ';
  narrow[n] = 0;
  char* end = nullptr;
  const double x = std::strtod(narrow, &end);
  // strtod also accepts "inf" and "nan", which must not reach an envelope. Text after the number
  // is ignored, so "-6 dB" reads as -6.
  if (end == narrow || !std::isfinite(x)) return E_INVALIDARG;
  double v;
  if (EnvText_IsGain(envelope->id)) {
    // Rounds to the nearest tenth: -6.04 gives -60.4, then floor(-59.9) = -60, a gain of about
    // 0.501.
    const double tenths = std::floor(10.0 * x + 0.5);
    // Limited before the cast, because converting a double outside the range of LONG is undefined.
    // A huge entry becomes an enormous gain that the clamp below brings down to the maximum.
    v = EnvText_TenthsToGain(tenths < -1e9 ? kEnvGainFloor : tenths > 1e9 ? 1000000000 : static_cast<LONG>(tenths));
  } else {
    v = x * 0.01;
  }
  if (v < envelope->min) v = envelope->min;
  if (v > envelope->max) v = envelope->max;
  *value = static_cast<float>(v);
  return S_OK;
}
