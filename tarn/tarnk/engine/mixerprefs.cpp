// Preferences by numeric id: the values the program pushes into the mixer
// (SetPref/GetPref), and the record the engine pulls from the program once.
#include "tarnk/engine/mixerprefs.h"

#include <cstring>

#include "tarnk/engine/engine_state.h"
#include "tarnk/engine/mixer.h"

namespace {

// configFlags bits the option ids set.
constexpr DWORD kPrefPacked24Play = 0x1;    // 114
constexpr DWORD kPrefOption115 = 0x2;       // 115
constexpr DWORD kPrefPacked24Record = 0x4;  // 116
constexpr DWORD kPrefPortsClosed = 0x10;    // 130
constexpr DWORD kPrefGroupFx = 0x20;        // 131

// The values follow the order of the struct's fields, not that of the ids: the fourth value is
// pref131 and the fifth pref6. A field added in the middle shifts the meaning of those after it.
constexpr KvEnginePrefs kPrefDefaults = {0, 0, 0, 1, 2500000, 2500000, 50000000, 2500000, 1, 1, 0, 100, 512, 1, 1, 0,
                                         0, 0, 0};

KvEnginePrefs g_enginePrefs = kPrefDefaults;

// Copied byte by byte because the caller's pointer need not be aligned for 64 bits. Eight bytes
// must be readable there.
int64_t PrefWide(const void* value) {
  int64_t v;
  std::memcpy(&v, value, sizeof v);
  return v;
}
DWORD PrefWord(const void* value) {
  DWORD v;
  std::memcpy(&v, value, sizeof v);
  return v;
}
void PrefPutWide(void* out, int64_t v) { std::memcpy(out, &v, sizeof v); }
void PrefPutWord(void* out, DWORD v) { std::memcpy(out, &v, sizeof v); }

}  // namespace

// Offers the program each listed field in a fixed order. A field the callback leaves alone keeps
// what it had, which is the default after a reset. A null callback changes nothing, and
// metronomeAudible is not asked for.
HRESULT Mixer_SetMixerPrefs(KVMIXERPREFSCALLBACK callback, void* context) {
  if (!callback) return S_OK;
  IKVMixer* mixer = kvengine::Engine().currentMixer;
  KvEnginePrefs& r = g_enginePrefs;
  // The fields have two widths, so their addresses are held untyped. The cast to DWORD* in the
  // call does not make a 64-bit field smaller.
  struct Asked {
    DWORD id;
    void* value;
  } const order[] = {{130, &r.pref130}, {112, &r.pref112}, {113, &r.pref113}, {131, &r.pref131}, {6, &r.pref6},
                     {7, &r.pref7},     {10, &r.pref10},   {11, &r.pref11},   {114, &r.pref114}, {116, &r.pref116},
                     {115, &r.pref115}, {96, &r.pref96},   {97, &r.pref97},   {64, &r.pref64},   {144, &r.pref144},
                     {145, &r.pref145}, {128, &r.pref128}, {129, &r.pref129}};
  for (const Asked& a : order) callback(mixer, context, a.id, static_cast<DWORD*>(a.value));
  return S_OK;
}

namespace kvengine {

// Returns the live record, so a reference kept by a caller also shows later answers and resets.
const KvEnginePrefs& KvEnginePrefsRecord() { return g_enginePrefs; }
void KvEnginePrefsReset() { g_enginePrefs = kPrefDefaults; }

// Stores a preference, forwards it to the buses or record inputs, or does both, depending on the
// id. The first four bytes are read for any id, known or not, so `value` must point to at least
// that much.
HRESULT Mixer::SetPref(DWORD id, void* value) {
  if (!value) return E_POINTER;
  const DWORD word = PrefWord(value);
  auto toBuses = [&] {
    for (IKVMixerIn* b : mainSub_) b->SetOption(id, value);
  };
  auto toInputs = [&] {
    for (IKVMixerIn* in : recordInputs_) in->SetProperty(id, value);
  };
  // Only the lowest bit of the word counts. With flags 0x5 and bit 0x4, a word of 2 gives 0x1 and
  // a word of 3 gives 0x5.
  auto setBit = [&](DWORD bit) { configFlags_ = (configFlags_ & ~bit) | ((word & 1) ? bit : 0); };
  switch (id) {
    case 6:
      prefTimes_[0] = PrefWide(value);
      // The driver may not exist yet, so the time is stored in either case.
      if (driverC_) driverC_->SetBufferTime(prefTimes_[0]);
      toBuses();
      return S_OK;
    // Accepted without effect. GetPref answers 7 from bufferTime_, not from anything set here.
    case 7:
    case 8: return S_OK;
    case 10: prefTimes_[1] = PrefWide(value); return S_OK;
    case 11: prefTimes_[2] = PrefWide(value); return S_OK;
    case 16: prefWords_[0] = word; return S_OK;
    case 17: prefWords_[1] = word; return S_OK;
    case 64:
      // Kept as well as forwarded, because synth buses made later take their limit from
      // maxEffects_.
      maxEffects_ = word;
      toBuses();
      return S_OK;
    // Forwarded only. The mixer keeps no copy, so GetPref does not know these ids.
    case 96:
    case 97: toBuses(); return S_OK;
    case 112: prefWords_[2] = word; return S_OK;
    case 113: prefWords_[3] = word; return S_OK;
    case 114:
      setBit(kPrefPacked24Play);
      toBuses();
      return S_OK;
    case 115:
      setBit(kPrefOption115);
      toBuses();
      toInputs();
      return S_OK;
    case 116:
      setBit(kPrefPacked24Record);
      toInputs();
      return S_OK;
    case 128:
    case 129:
    case 144:
    case 145: toInputs(); return S_OK;
    case 130:
      toBuses();
      setBit(kPrefPortsClosed);
      return S_OK;
    case 131: setBit(kPrefGroupFx); return S_OK;
    case 4096:
      pref4096_ = word;
      toBuses();
      return S_OK;
    default: return E_NOTIMPL;
  }
}

HRESULT Mixer::GetPref(DWORD id, void* value) {
  // The range is tested before the pointer. Ids such as 144 and 4096 can be set but not read, and
  // answer E_NOTIMPL even with a null pointer.
  if (id < 6 || id > 131) return E_NOTIMPL;
  if (!value) return E_POINTER;
  // A set flag reads back as all ones, so a value set as 1 returns as 0xFFFFFFFF. Callers should
  // test for nonzero, not for 1.
  auto bit = [&](DWORD b) {
    PrefPutWord(value, (configFlags_ & b) ? static_cast<DWORD>(-1) : 0);
    return S_OK;
  };
  switch (id) {
    case 6: PrefPutWide(value, prefTimes_[0]); return S_OK;
    case 7: PrefPutWide(value, bufferTime_); return S_OK;
    case 10: PrefPutWide(value, prefTimes_[1]); return S_OK;
    case 11: PrefPutWide(value, prefTimes_[2]); return S_OK;
    // The caller's value is left unwritten.
    case 12: return S_FALSE;
    case 16: PrefPutWord(value, prefWords_[0]); return S_OK;
    case 17: PrefPutWord(value, prefWords_[1]); return S_OK;
    // Taken from the current format on each call, and not settable through SetPref.
    case 18: PrefPutWord(value, CurrentFormat().nSamplesPerSec); return S_OK;
    case 64: PrefPutWord(value, maxEffects_); return S_OK;
    case 112: PrefPutWord(value, prefWords_[2]); return S_OK;
    case 113: PrefPutWord(value, prefWords_[3]); return S_OK;
    case 114: return bit(kPrefPacked24Play);
    case 115: return bit(kPrefOption115);
    case 116: return bit(kPrefPacked24Record);
    case 130: return bit(kPrefPortsClosed);
    case 131: return bit(kPrefGroupFx);
    default: return E_NOTIMPL;
  }
}

}  // namespace kvengine
