// The twelve settings the file-format manager keeps go to and come from its
// settings interface under its own numbers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>

#include "platform/com/unknown.h"
#include "prefs/prefs.h"
#include "prefs/prefs_fileio.h"
#include "tarnk/media/fileio/fiointerfaces.h"

namespace {

// The manager's settings: a plain map, and the defaults it was asked with.
class PrefsFakeFioPrefs : public IKvFioPrefs {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKvFioPrefs) {
      *out = static_cast<IKvFioPrefs*>(this);
      // A successful query hands out a counted reference, which the caller must release. The check
      // of refs at the end of the first test depends on this.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Release never deletes the object, since it lives on the test's stack. The count starts at 1
  // for the test itself.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // S_FALSE is a success code, so a caller has to compare with S_OK to learn that an id is absent;
  // SUCCEEDED would accept both.
  HRESULT STDMETHODCALLTYPE DoesMetricExist(LONG id, DWORD) override { return values.count(id) ? S_OK : S_FALSE; }
  DWORD STDMETHODCALLTYPE GetMetric(LONG id) override { return values.count(id) ? values[id] : 0; }
  DWORD STDMETHODCALLTYPE GetMetricEx(LONG id, DWORD, DWORD, DWORD def) override {
    return values.count(id) ? values[id] : def;
  }
  BOOL STDMETHODCALLTYPE GetMetricBool(LONG id, BOOL def) override {
    // The default is noted even when a value is stored, so asked shows which ids were read and
    // what fallback came with each.
    asked[id] = def;
    return values.count(id) ? values[id] != 0 : def;
  }
  DWORD STDMETHODCALLTYPE GetMetricBinary(LONG, void*, DWORD) override { return 0; }
  int STDMETHODCALLTYPE GetMetricString(LONG, LPWSTR, int) override { return 0; }
  int STDMETHODCALLTYPE GetMetricStringEx(LONG, LPWSTR, int, LPCWSTR, BOOL) override { return 0; }
  HRESULT STDMETHODCALLTYPE SetMetric(LONG id, DWORD value) override {
    values[id] = value;
    return S_OK;
  }
  // Only SetMetric changes the store. A setting written as binary or text would be refused here
  // and missing from the count below.
  HRESULT STDMETHODCALLTYPE SetMetricBinary(LONG, const void*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMetricString(LONG, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteMetric(LONG id, DWORD) override {
    values.erase(id);
    return S_OK;
  }

  std::atomic<ULONG> refs{1};
  std::map<LONG, DWORD> values;
  std::map<LONG, BOOL> asked;
};

// An object that offers no settings interface.
class PrefsFakeOther : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    // Each query is refused, even one for IUnknown, and the fixed counts below suit an object that
    // nobody owns.
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

TEST(PrefsFileIo, ReadsAndWritesTheManagersOwnNumbers) {
  PrefsFakeFioPrefs manager;
  // Empty store: every setting comes back as the default it was asked with.
  tKVPREFS p = g_kvPrefsDefaults;
  // Both fields are set against the values expected after the read. If the record's current values
  // were passed as defaults, the empty store would hand them straight back and the two checks
  // below would fail.
  p.ignoreThirdPartyDVCodecs = 0;
  p.renderLargeWaveAsW64 = 1;
  Prefs_ReadFileIoSettingsFrom(&p, &manager);
  // Comparing whole maps catches a missing id, an extra id and a wrong default in one step.
  EXPECT_EQ(manager.asked,
            (std::map<LONG, BOOL>{{10002, 0}, {10003, 1}, {10004, 0}, {10010, 0}, {10011, 0}, {10012, 0},
                                  {10013, 0}, {10015, 0}, {10016, 1}, {10022, 1}, {10026, 0}, {10028, 0}}));
  EXPECT_EQ(p.ignoreThirdPartyDVCodecs, 1);
  EXPECT_EQ(p.renderLargeWaveAsW64, 0);

  // The numbers map to their rows; any nonzero word reads as on.
  manager.values = {{10013, 7}, {10028, 1}, {10016, 0}};
  Prefs_ReadFileIoSettingsFrom(&p, &manager);
  // The stored 7 arrives as 1, because GetMetricBool answers whether the word is nonzero.
  EXPECT_EQ(p.disableMultiProcessorAVIRendering, 1);
  EXPECT_EQ(p.mp3MarkersInExternalKvl, 1);
  // A stored zero wins over the default of 1 that id 10016 was asked with above.
  EXPECT_EQ(p.useWMF9ReaderInPreferenceToWMF8, 0);

  // The store is cut down to id 10005 alone, set to 1. Writing then adds twelve entries to make 13
  // and turns 10005 to 0.
  manager.values = {{10005, 1}};
  p.loadFFPluginsFromAllHives = 1;
  Prefs_WriteFileIoSettingsFrom(&p, &manager);
  // The size is checked before the lookups below, since operator[] on a map inserts an id that is
  // not there and would hide a missing write.
  EXPECT_EQ(manager.values.size(), 13u);  // the twelve and the manager's own running marker
  EXPECT_EQ(manager.values[10010], 1u);
  EXPECT_EQ(manager.values[10013], 1u);
  EXPECT_EQ(manager.values[10016], 0u);
  EXPECT_EQ(manager.values[10005], 0u);
  // Back at 1, the count shows that both reads and the write released what they acquired.
  EXPECT_EQ(manager.refs.load(), 1u);
}

TEST(PrefsFileIo, WithoutTheSettingsInterfaceNothingChanges) {
  PrefsFakeOther other;
  tKVPREFS p = g_kvPrefsDefaults;
  p.useMicrosoftDVCodec = 1;
  const tKVPREFS before = p;
  for (IUnknown* manager : {static_cast<IUnknown*>(&other), static_cast<IUnknown*>(nullptr)}) {
    Prefs_ReadFileIoSettingsFrom(&p, manager);
    Prefs_WriteFileIoSettingsFrom(&p, manager);
    // Comparing the raw bytes covers the whole record, not just the file-format fields.
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
  }
}

}  // namespace
