// The VST instrument host's driver class: its settings, the instruments
// found in its folders (each new library probed in a child process, so a
// library that crashes costs only the child), the settings cache of what
// was found, and the devices it opens.
#pragma once

#include <string>
#include <vector>

#include "softsynths/common/synthdriver.h"
#include "softsynths/vstsynths/vstidevice.h"
#include "softsynths/vstsynths/vstirecord.h"
#include "tarnk/core/settings/metric.h"

namespace kvvsti {

// Sent to a rescan's progress window for each library added.
inline constexpr UINT kVstiScanAdded = 0x8001;

// Driver flags.
inline constexpr DWORD kVstiDrvChanged = 2;
inline constexpr DWORD kVstiDrvExposeMulti = 4;

// FrameSize in milliseconds as stored, to the block length in 100 ns:
// 0 is 6 ms; the rest is held to 1..2000 ms.
int64_t VstiFrameSizeFromSetting(DWORD stored);

// Fills a record from a loaded device or the failure the load gave, as a
// scan does (names, status texts, the enabled flag).
void VstiDescribeRecord(HRESULT loaded, const CKvVstiDevice* device, VstiPlugInRecord* record);
// Loads the library of `record` in this process and describes it.
void VstiProbeHere(VstiPlugInRecord* record);

class CKvVstiDriver final : public kvsynth::CKvSoftSynthClassBase {
 public:
  CKvVstiDriver();
  ~CKvVstiDriver() override;

  HRESULT STDMETHODCALLTYPE Initialize(DWORD_PTR parent, IUnknown* manager) override;
  DWORD STDMETHODCALLTYPE GetSynthKind() override { return KVSYNTH_KIND_VST; }
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(DWORD index, tKVSYNTHDEVICEINFO* info) override;
  HRESULT STDMETHODCALLTYPE OpenDevice(const tKVSYNTHDEVICEINFO* info, void** device) override;
  // The folders page.
  HRESULT STDMETHODCALLTYPE CreatePropertyPage(REFIID iid, void** out) override;

  // Folders 0 (the default: VST_PATH's folders, colon-separated) to 2.
  HRESULT GetFolder(DWORD i, LPWSTR dst, DWORD cch) const;
  HRESULT SetFolder(DWORD i, LPCWSTR path);
  // With a progress window, each library added is sent to it
  // (kVstiScanAdded, lParam the record).
  HRESULT Rescan(bool reset, HWND progress = nullptr);
  // Probes the library of record `index` again (one that failed before).
  HRESULT Reprobe(size_t index);
  const std::vector<VstiPlugInRecord>& Records() const { return list_; }
  std::vector<VstiPlugInRecord>& MutableRecords() { return list_; }
  void MarkChanged() { flags_ |= kVstiDrvChanged; }
  const VstiHostSettings& Settings() const { return settings_; }
  // Writes the settings and, when the list changed, the cache (as the
  // driver's end does).
  void SaveSettings();

 protected:
  LPCWSTR Name() const override { return u"VSTi Synth Type"; }
  DWORD DeviceCount() override;
  HRESULT DescribeDevice(DWORD index, kvsynth::KvSynthDescription* out) override;
  HRESULT CreateDevice(DWORD index, IKvSoftSynthDevice** out) override;

 private:
  void ReadSettings();
  void ReadCache();
  void WriteCache();
  void ScanFolder(const std::u16string& folder);
  HRESULT AddLibrary(const std::string& path);
  HRESULT Probe(VstiPlugInRecord* record);
  const VstiPlugInRecord* Enabled(DWORD index) const;
  void SortList();

  HWND progress_ = nullptr;
  HKVMETRIC settingsKey_ = nullptr;
  std::u16string folders_[3];
  DWORD flags_ = kVstiDrvExposeMulti;
  VstiHostSettings settings_;
  std::vector<VstiPlugInRecord> list_;
};

}  // namespace kvvsti
