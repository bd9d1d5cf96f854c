// The walks over the mixer's two MIDI port lists that the program gets:
// the ports it sends MIDI into (synth ports) and the ports that deliver MIDI
// to it (MIDI input ports). Both walk the mixer's live list.
#pragma once

#include <vector>

#include "platform/com/unknown.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/kvapi.h"

struct IKvSynthPort;
struct IKVMixerMIDIOut;

inline constexpr IID IID_IKvSynthPort = {0x2A311A7F, 0x7188, 0x4304, {0x8B, 0x80, 0x09, 0xA3, 0xD5, 0x34, 0x94, 0xA1}};
inline constexpr IID IID_IEnumMIDIMixerIn = {0x0F6C30E5, 0x1565, 0x472B, {0x93, 0x9E, 0x4F, 0x3F, 0xAF, 0x42, 0x88, 0x99}};
inline constexpr IID IID_IEnumMIDIMixerOut = {0x0FB1E75A, 0x00D1, 0x452C, {0xA2, 0x97, 0xC9, 0x73, 0xFF, 0xFC, 0x74, 0xB2}};

// The GUID that names a MIDI port from one run to the next. An output
// keeps it in its device's four port-settings words, an input in its
// device's record.
inline constexpr IID IID_IKvPortGuid = {0x6D1F0B52, 0x2C7E, 0x4A93, {0xB5, 0x0E, 0x3F, 0x81, 0x27, 0xC4, 0x9A, 0x6B}};
struct IKvPortGuid : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetGuid(GUID* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetGuid(REFGUID guid) = 0;
};
PLAT_INTERFACE(IKvPortGuid, IID_IKvPortGuid, IUnknown);

namespace kvengine {
// A port's IKvPortGuid face, part of the port: counted with it and
// answering every other query through it.
template <class Port>
class KvPortGuidFace final : public IKvPortGuid {
 public:
  explicit KvPortGuidFace(Port* port) : port_(port) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return port_->QueryInterface(iid, out); }
  ULONG STDMETHODCALLTYPE AddRef() override { return port_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return port_->Release(); }
  HRESULT STDMETHODCALLTYPE GetGuid(GUID* out) override { return port_->ReadGuid(out); }
  HRESULT STDMETHODCALLTYPE SetGuid(REFGUID guid) override { return port_->WriteGuid(guid); }

 private:
  Port* port_;
};
}  // namespace kvengine

// Next: with a count above 1 the caller's fetched value is also an upper
// limit and must be given. S_OK when at least one port was fetched.
template <class T>
struct IKvMixerMidiEnum : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, T** items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IKvMixerMidiEnum** out) = 0;
};
struct IEnumMIDIMixerIn : IKvMixerMidiEnum<IKvSynthPort> {};
struct IEnumMIDIMixerOut : IKvMixerMidiEnum<IKVMixerMIDIOut> {};
PLAT_INTERFACE(IEnumMIDIMixerIn, IID_IEnumMIDIMixerIn, IUnknown);
PLAT_INTERFACE(IEnumMIDIMixerOut, IID_IEnumMIDIMixerOut, IUnknown);

namespace kvengine {

// An enumerator over `list`, which `owner` keeps; the enumerator holds the
// owner so that the list outlives it. Null when memory runs out.
KVAPI IEnumMIDIMixerIn* NewMixerMidiInEnum(IUnknown* owner, const std::vector<IUnknown*>* list);
KVAPI IEnumMIDIMixerOut* NewMixerMidiOutEnum(IUnknown* owner, const std::vector<IUnknown*>* list);

}  // namespace kvengine
