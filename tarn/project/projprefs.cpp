#include "project/projprefs.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

struct ProjPrefValue {
  LONGLONG integer = 0;
  double real = 0.0;
  std::u16string text;
};

struct ProjPrefStore {
  std::mutex lock;
  std::map<int, ProjPrefValue> values;
};

ProjPrefStore& ProjPrefs_Store() {
  static ProjPrefStore store;
  return store;
}

void ProjPrefs_FillDefaults(std::map<int, ProjPrefValue>& v) {
  v.clear();
  v[kPrefDefaultTempo].real = 120.0;
  v[kPrefDefaultTimeSignature].integer = 0x00040004;
  v[kPrefDefaultFrameRate].real = 29.97;
  v[kPrefDefaultSampleRate].integer = 44100;
  v[kPrefDefaultProjectKey].integer = 127;
  v[kPrefDefaultTrackHeight].integer = 46;
  v[kPrefDefaultTrackVolume].real = 1.0;
  v[kPrefPreviewVolume].real = 1.0;
  v[kPrefDefaultStretchMode].integer = 4;
  v[kPrefOneShotLengthLimit].integer = 500;
  v[kPrefLoopLengthLimit].integer = 30000;
  v[kPrefTempoRangeLow].integer = 70;
  v[kPrefAutoEdgeFades].integer = 1;
  v[kPrefEdgeFadeTime].integer = 100000;  // 10 ms
  v[kPrefEnvVolumeCurve].integer = 1;     // linear
  v[kPrefEnvPanCurve].integer = 1;
  v[kPrefEnvFxCurve].integer = 1;
  v[kPrefTempoRangeHigh].integer = 200;
  v[kPrefSummaryComments].text = u"Made with Halvern TARN 5";
  // The engine host's settings.
  for (auto [id, value] : {std::pair<int, LONGLONG>{10059, 1000000}, {10086, 16}, {10095, 2048}, {10096, 512},
                           {10098, 1}, {10106, 20000000}, {10107, 500000}, {10134, 1}, {10179, 32}, {10251, 1},
                           {10261, 4}, {10420, 3}, {10421, 32}, {10521, 1}, {10522, 1}, {10524, 1}, {10525, 1}})
    v[id].integer = value;
}

ProjPrefValue ProjPrefs_Get(int id) {
  ProjPrefStore& s = ProjPrefs_Store();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.values.empty()) ProjPrefs_FillDefaults(s.values);
  auto it = s.values.find(id);
  return it == s.values.end() ? ProjPrefValue{} : it->second;
}

template <class F>
void ProjPrefs_Change(int id, F change) {
  ProjPrefStore& s = ProjPrefs_Store();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.values.empty()) ProjPrefs_FillDefaults(s.values);
  change(s.values[id]);
}

}  // namespace

DWORD ProjPrefs_GetDword(int id) { return static_cast<DWORD>(ProjPrefs_Get(id).integer); }
double ProjPrefs_GetDouble(int id) { return ProjPrefs_Get(id).real; }
LONGLONG ProjPrefs_GetInt64(int id) { return ProjPrefs_Get(id).integer; }

int ProjPrefs_GetString(int id, LPWSTR out, int size) {
  if (!out || size <= 0) return 0;
  const std::u16string text = ProjPrefs_Get(id).text;
  const int n = static_cast<int>(text.size() < static_cast<size_t>(size - 1) ? text.size() : size - 1);
  for (int i = 0; i < n; ++i) out[i] = text[i];
  out[n] = 0;
  return n;
}

void ProjPrefs_SetDword(int id, DWORD value) {
  ProjPrefs_Change(id, [&](ProjPrefValue& v) { v.integer = value; });
}
void ProjPrefs_SetDouble(int id, double value) {
  ProjPrefs_Change(id, [&](ProjPrefValue& v) { v.real = value; });
}
void ProjPrefs_SetInt64(int id, LONGLONG value) {
  ProjPrefs_Change(id, [&](ProjPrefValue& v) { v.integer = value; });
}
void ProjPrefs_SetString(int id, LPCWSTR text) {
  ProjPrefs_Change(id, [&](ProjPrefValue& v) { v.text = text ? std::u16string(text) : std::u16string(); });
}

void ProjPrefs_Reset() {
  ProjPrefStore& s = ProjPrefs_Store();
  std::lock_guard<std::mutex> hold(s.lock);
  ProjPrefs_FillDefaults(s.values);
}
