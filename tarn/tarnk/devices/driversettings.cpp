/*
 * Copies a driver model's settings and its channels' properties between memory and the metric
 * store. Load and save take the same path: a guard, the class key for the model's own values, then
 * a walk over the outputs and one over the inputs with a key per channel name. The id pairs in the
 * two functions must stay matched, or a value is saved under one id and looked for under another.
 * A key that cannot be opened is passed over.
 */
#include "tarnk/devices/driversettings.h"

namespace kvdevices {

namespace {

constexpr DWORD kSurroundMapper = 11;
constexpr DWORD kNameChars = 64;

// True when the value exists as a DWORD: two reads with different defaults
// tell a stored value from a missing one.
bool ReadValue(HKVMETRIC key, LONG id, LONG& out) {
  // A stored 5 reads 5 and 5; a missing value reads 0 and 1, and `out` keeps what the caller put
  // there.
  const DWORD a = KvGetMetricEx(key, id, 0, 0, 0);
  const DWORD b = KvGetMetricEx(key, id, 0, 0, 1);
  if (a != b) return false;
  out = static_cast<LONG>(a);
  return true;
}

HKVMETRIC OpenKey(HKVMETRIC root, const std::u16string& path) {
  HKVMETRIC key = nullptr;
  if (FAILED(KvMetric_OpenSubKey(&key, root, path.c_str()))) return nullptr;
  return key;
}

// Walks the channels of an enumerator, handing each with its key.
template <class Channel, class Step>
void EachChannel(IKvEnum<Channel>* list, HKVMETRIC root, LPCWSTR folder, Step step) {
  if (!list) return;
  list->Reset();
  for (;;) {
    PlatComPtr<Channel> channel;
    ULONG fetched = 0;
    // Any result but S_OK ends the walk, so a failing enumerator cannot keep it going.
    if (list->Next(1, channel.put(), &fetched) != S_OK || !channel) break;
    WCHAR name[kNameChars] = {};
    channel->GetName(name, kNameChars);
    name[kNameChars - 1] = 0;
    if (HKVMETRIC key = OpenKey(root, KvSettingsKeyPath(folder, name))) {
      step(channel.get(), key);
      KvMetric_Close(key);
    }
  }
}

template <class Channel>
void LoadProperty(Channel* channel, HKVMETRIC key, LONG id, DWORD property) {
  LONG v = 0;
  if (ReadValue(key, id, v)) channel->SetProperty(property, &v);
}

template <class Channel>
void SaveProperty(Channel* channel, HKVMETRIC key, LONG id, DWORD property) {
  DWORD v = 0;
  // S_FALSE, the interfaces' default answer, is a success code too; testing for S_OK keeps the
  // zero in `v` from being stored for a property the channel lacks.
  if (channel->GetProperty(property, &v) == S_OK) KvSetMetric(key, id, v);
}

}  // namespace

std::u16string KvSettingsKeyPath(LPCWSTR folder, LPCWSTR name) {
  std::u16string path = u"Audio Hardware\\";
  path += folder;
  path += u'\\';
  // The name `a\b` becomes `a%5Cb`, while a name that already reads `a%5Cb` becomes `a%255Cb`, so
  // the two keep separate keys. A null name adds nothing.
  for (const WCHAR* p = name; p && *p; ++p) {
    if (*p == u'\\')
      path += u"%5C";
    else if (*p == u'%')
      path += u"%25";
    else
      path += *p;
  }
  return path;
}

HRESULT DriverModel_LoadSettings(HKVMETRIC root, DWORD modelId, LPCWSTR modelName, KvModelSettings& s,
                                 IKvEnumWaveOutputs* outputs, IKvEnumWaveInputs* inputs) {
  // Without a root of its own the model keeps its defaults: the engine's
  // own settings are no place for them.
  if (modelId == kSurroundMapper || !root) return S_OK;
  if (HKVMETRIC cls = OpenKey(root, KvSettingsKeyPath(u"Classes", modelName))) {
    LONG v = 0;
    // A stored 1 becomes 2 and a stored 40 becomes 16; a missing value leaves `buffers` alone.
    if (ReadValue(cls, kSetBuffers, v)) s.buffers = v < 2 ? 2 : v > 16 ? 16 : v;
    // Once the class key is open, this and the next two fields start from their defaults. A stored
    // priority of 7 is not in the list, so 15 stays.
    s.priority = 15;
    if (ReadValue(cls, kSetPriority, v))
      for (LONG p : kModelPriorities)
        if (p == v) s.priority = v;
    s.bufferSize = -1;
    if (ReadValue(cls, kSetBufferSize, v)) s.bufferSize = v;
    s.inputMonitoring = 0;
    if (ReadValue(cls, kSetMonitoring, v)) s.inputMonitoring = v;
    KvMetric_Close(cls);
  }
  EachChannel(outputs, root, u"Outputs", [](IKvWaveOutput* out, HKVMETRIC key) {
    LoadProperty(out, key, kSetInterpolate, kChannelInterpolate);
    LoadProperty(out, key, kSetNoPreroll, kChannelNoPreroll);
    LoadProperty(out, key, kSetBias, kChannelBias);
  });
  EachChannel(inputs, root, u"Inputs", [](IKvWaveInput* in, HKVMETRIC key) {
    LoadProperty(in, key, kSetInterpolate, kChannelInterpolate);
    LoadProperty(in, key, kSetBias, kChannelBias);
  });
  return S_OK;
}

HRESULT DriverModel_SaveSettings(HKVMETRIC root, DWORD modelId, LPCWSTR modelName, const KvModelSettings& s,
                                 IKvEnumWaveOutputs* outputs, IKvEnumWaveInputs* inputs) {
  // S_FALSE comes from this guard alone; past it the answer is S_OK, whichever keys opened.
  if (modelId == kSurroundMapper || !root) return S_FALSE;
  if (HKVMETRIC cls = OpenKey(root, KvSettingsKeyPath(u"Classes", modelName))) {
    KvSetMetric(cls, kSetBuffers, static_cast<DWORD>(s.buffers));
    KvSetMetric(cls, kSetPriority, static_cast<DWORD>(s.priority));
    // The default -1 is stored as 0xFFFFFFFF, and the cast in ReadValue turns it back into -1.
    KvSetMetric(cls, kSetBufferSize, static_cast<DWORD>(s.bufferSize));
    KvSetMetric(cls, kSetMonitoring, static_cast<DWORD>(s.inputMonitoring));
    KvMetric_Close(cls);
  }
  EachChannel(outputs, root, u"Outputs", [](IKvWaveOutput* out, HKVMETRIC key) {
    SaveProperty(out, key, kSetInterpolate, kChannelInterpolate);
    SaveProperty(out, key, kSetNoPreroll, kChannelNoPreroll);
    SaveProperty(out, key, kSetBias, kChannelBias);
  });
  EachChannel(inputs, root, u"Inputs", [](IKvWaveInput* in, HKVMETRIC key) {
    SaveProperty(in, key, kSetInterpolate, kChannelInterpolate);
    SaveProperty(in, key, kSetBias, kChannelBias);
  });
  return S_OK;
}

}  // namespace kvdevices
