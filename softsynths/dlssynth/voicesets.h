// The DLS synthesizer's voice sets: every set in use or opened by the
// user, which one is the default, how many devices use each, and the
// merged collection that fills a file's missing patches from the default.
#pragma once

#include <vector>

#include "platform/sound/dmsynth.h"
#include "softsynths/dlssynth/voicesetinfo.h"

inline constexpr IID IID_IKvDLSMergedSource = {
    0x99E49267, 0xB9FA, 0x4C19, {0xA3, 0xF4, 0xBF, 0x5B, 0x1A, 0x19, 0x83, 0xA2}};
// Which collection of a merged collection supplies a patch (referenced).
struct IKvDLSMergedSource : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSupplier(DWORD patch, IDirectMusicCollection** out) = 0;
};
PLAT_INTERFACE(IKvDLSMergedSource, IID_IKvDLSMergedSource, IUnknown);

namespace kvdls {

// What the manager asks of its driver when sets change.
struct IKvVoiceSetOwner {
  // Devices on the old default (or on none) take the current default.
  virtual HRESULT ApplyDefault(const tKVVOICESETINFO* oldDefault) = 0;
  // Devices on `older` take `newer`.
  virtual HRESULT MoveDevices(const tKVVOICESETINFO* older, const tKVVOICESETINFO* newer) = 0;

 protected:
  ~IKvVoiceSetOwner() = default;
};

// The descriptor of DirectMusic's General MIDI collection.
tKVVOICESETINFO GmVoiceSet();
// Same name, GUID and path.
bool SameVoiceSet(const tKVVOICESETINFO& a, const tKVVOICESETINFO& b);
// Copies min(both size words) bytes, keeping the destination's size word.
void CopyVoiceSet(tKVVOICESETINFO* to, const tKVVOICESETINFO& from);

// A file's instruments, then every default-set instrument whose patch the
// file lacks.
class CKvDLSMergedCollection final : public PlatComObject<IDirectMusicCollection, IKvDLSMergedSource> {
 public:
  CKvDLSMergedCollection(IDirectMusicCollection* primary, IDirectMusicCollection* secondary);
  ~CKvDLSMergedCollection() override;
  HRESULT STDMETHODCALLTYPE GetInstrument(DWORD patch, IDirectMusicInstrument** out) override;
  HRESULT STDMETHODCALLTYPE EnumInstrument(DWORD index, DWORD* patch, LPWSTR name, DWORD nameLength) override;
  HRESULT STDMETHODCALLTYPE GetSupplier(DWORD patch, IDirectMusicCollection** out) override;
  IDirectMusicCollection* Primary() const { return primary_; }

 private:
  void Recount();
  IDirectMusicCollection* primary_;
  IDirectMusicCollection* secondary_;
  DWORD primaryCount_ = 0;
  std::vector<DWORD> secondaryOnly_;  // patches, in the secondary's order
  std::vector<DWORD> secondaryIndex_;  // their indices in the secondary
};

class CKvVoiceSetManager final : public PlatComObject<IKvVoiceSetManager> {
 public:
  CKvVoiceSetManager(IDirectMusic8* music, IKvVoiceSetOwner* owner);
  ~CKvVoiceSetManager() override;

  // Makes the loader and the default set (the GM collection when `info`
  // is null or cannot be loaded; then that load's result).
  HRESULT Initialize(const tKVVOICESETINFO* info);

  HRESULT STDMETHODCALLTYPE AddVoiceSet(tKVVOICESETINFO* info) override { return Load(info, false); }
  HRESULT STDMETHODCALLTYPE RemoveVoiceSet(const tKVVOICESETINFO* info) override;
  HRESULT STDMETHODCALLTYPE ReplaceVoiceSet(tKVVOICESETINFO* newer, const tKVVOICESETINFO* older) override;
  HRESULT STDMETHODCALLTYPE SetDefaultVoiceSet(tKVVOICESETINFO* info) override;
  HRESULT STDMETHODCALLTYPE GetDefaultVoiceSet(tKVVOICESETINFO* info) override;
  HRESULT STDMETHODCALLTYPE GetVoiceSet(LONG index, tKVVOICESETINFO* info) override;
  HRESULT STDMETHODCALLTYPE FindVoiceSet(DWORD* index, const tKVVOICESETINFO* info) override;
  HRESULT STDMETHODCALLTYPE GetInstrumentInfo(DWORD instrument, DWORD voiceSet, tKVDLSINSTRUMENTINFO* out) override;

  // Loads a set; with merge a file's set is wrapped in a merged collection
  // over the default set.
  HRESULT Load(tKVVOICESETINFO* info, bool merge);
  // A loaded set whose name or path is `text`; -1 none.
  LONG FindByString(LPCWSTR text) const;
  LONG FindByGuid(const GUID& guid) const;
  void AddUser(const tKVVOICESETINFO& info);
  void RemoveUser(const tKVVOICESETINFO& info);
  DWORD Count() const { return static_cast<DWORD>(sets_.size()); }
  // "Open DLS Voice Set": the file the user picks, loaded; its index, -1
  // when cancelled or not loaded.
  LONG OpenFile(HWND owner, bool merge);

 private:
  HRESULT LoadFile(tKVVOICESETINFO* item, bool merge);
  HRESULT LoadByGuid(tKVVOICESETINFO* item);
  HRESULT LoadDescribed(DMUS_OBJECTDESC* desc, tKVVOICESETINFO* item, bool merge);
  HRESULT Finish(tKVVOICESETINFO* item, IDirectMusicCollection* collection);
  LONG FindSame(const tKVVOICESETINFO& info) const;
  LONG DefaultIndex() const;
  void ReleaseSet(tKVVOICESETINFO* item);

  IDirectMusic8* music_;
  IKvVoiceSetOwner* owner_;
  IDirectMusicLoader8* loader_ = nullptr;
  std::vector<tKVVOICESETINFO> sets_;
};

}  // namespace kvdls
