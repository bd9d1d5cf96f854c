// The instrument host's driver: settings, folder scan, cache and devices.
#include "softsynths/vstsynths/vstidriver.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "platform/shell/createprocess.h"
#include "platform/shell/process.h"
#include "platform/threads/sync.h"
#include "platform/unicode.h"
#include "platform/vst/vstlibrary.h"
#include "platform/window.h"
#include "tarnk/core/errors/kvresult.h"

namespace kvvsti {
namespace {

// Finds instrument libraries in three folder settings, keeps what it learns of them in list_, and
// opens devices from that list. Initialize opens the settings key, reads the folders and the
// cached records, then scans, so a library already in the cache is not probed again. A new one is
// run by Probe in a child process, which hands its record back through a temporary file. Device
// indexes count the enabled records in list order, so a scan, which sorts the list, can change
// them. Adding, dropping or reprobing records sets kVstiDrvChanged, which makes the next
// SaveSettings rewrite the cache.
constexpr LONG kVstiDrvFolder0 = 0;
constexpr LONG kVstiDrvFolder1 = 1000;
constexpr LONG kVstiDrvFolder2 = 1001;
constexpr LONG kVstiDrvCacheVersionValue = 1;
constexpr DWORD kVstiDrvCacheVersion = 2;
constexpr LONG kVstiDrvCacheCount = 1002;
// Record i is stored under 2000 + i, so the fourth record sits at 2003, clear of the count at
// 1002.
constexpr LONG kVstiDrvCacheFirst = 2000;
// Sub-keys name their whole path below the product's settings.
constexpr const char16_t kVstiDrvCacheKey[] = u"VSTi Synth\\Plugs";
// A cache claiming more records than this is damaged; it is read no further.
constexpr DWORD kVstiDrvMostCached = 4096;
constexpr DWORD kVstiDrvMostFlush = 3000;
// A probe child that takes longer is taken for hung on its library.
constexpr DWORD kVstiDrvProbeWaitMs = 60000;

// The title identifies a library in the cache and in scans: "C:\vst\Piano.v2.so" gives "Piano.v2".
// Two libraries with the same title in different folders therefore count as one. A dot in first
// place is kept, so ".so" does not become an empty title.
std::u16string VstiDrvTitle(const char16_t* path) {
  std::u16string p(path);
  const size_t slash = p.find_last_of(u"\\/");
  std::u16string name = p.substr(slash == std::u16string::npos ? 0 : slash + 1);
  const size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos && dot > 0) name.resize(dot);
  return name;
}

// Asks the loader which shared object holds this very function, because the probe child has to
// load the same module to reach KvVsti_Probe. If realpath fails, the loader's own name is used. An
// empty result makes Probe give up.
std::u16string VstiDrvModulePath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&VstiDrvModulePath), &info) || !info.dli_fname) return std::u16string();
  char resolved[4096];
  return Plat_LinuxToWinPath(realpath(info.dli_fname, resolved) ? resolved : info.dli_fname);
}

// The rank SortList orders by. The failed flag is tested first, so a failed record that carries
// other flags as well still gets 0. Rescan carries the enabled flag and open count over just
// between records of group 1.
int VstiDrvGroup(const VstiPlugInRecord& r) {
  if (r.flags & kVstiRecFailed) return 0;
  if (r.flags & (kVstiRecNotSynth | kVstiRecNotVst)) return 3;
  if (r.flags & kVstiRecNoEditor) return 2;
  return 1;
}

}  // namespace

// The result is in 100 ns units, 10000 to the millisecond: 6 gives 60000 and 5000 is cut to
// 20000000. The value is read as signed, so 0xFFFFFFFF is -1 and ends at 1 ms, not at 2000.
int64_t VstiFrameSizeFromSetting(DWORD stored) {
  const LONG ms = static_cast<LONG>(stored);
  if (ms == 0) return 60000;
  if (ms < 1) return 10000;
  if (ms > 2000) return 2000 * 10000LL;
  return ms * 10000LL;
}

// S_FALSE means the library loaded but is no instrument. Anything else, S_OK without a device
// included, counts as failed; a name already in the record is then kept, and otherwise the file's
// title stands in.
void VstiDescribeRecord(HRESULT loaded, const CKvVstiDevice* device, VstiPlugInRecord* r) {
  if (loaded == S_OK && device) {
    VstiCopyText(r->name, 64, device->EffectName().c_str());
    VstiCopyText(r->product, 64, device->ProductName().c_str());
  } else if (loaded == S_FALSE) {
    r->flags |= kVstiRecNotSynth;
    VstiCopyText(r->name, 64, u"Not a VST Instrument.");
    VstiCopyText(r->product, 64, u"Unknown");
  } else {
    r->flags |= kVstiRecFailed;
    if (!r->name[0]) VstiCopyText(r->name, 64, VstiDrvTitle(r->path).c_str());
    VstiCopyText(r->product, 64, u"FAILED");
  }
  // An instrument without an editor stays in the list but starts disabled. The flag is cleared
  // explicitly because the record may come in with it set.
  if (!(r->flags & (kVstiRecFailed | kVstiRecNotSynth | kVstiRecNoEditor)))
    r->flags |= kVstiRecEnabled;
  else
    r->flags &= ~kVstiRecEnabled;
}

// Loading runs the library's code in the calling process, which is why scans reach this through
// the child's KvVsti_Probe. The names are read from the device, so the record is described before
// the release. If no device can be made, the record is left as it came.
void VstiProbeHere(VstiPlugInRecord* record) {
  auto* device = new (std::nothrow) CKvVstiDevice(VstiHostSettings{});
  if (!device) return;
  const HRESULT hr = device->LoadPlugIn(record);
  VstiDescribeRecord(hr, device, record);
  device->Release();
}

CKvVstiDriver::CKvVstiDriver() = default;

// Without a key, Initialize never succeeded and there is nothing to save. The save has to come
// before the close because it writes through the key.
CKvVstiDriver::~CKvVstiDriver() {
  if (!settingsKey_) return;
  SaveSettings();
  KvMetric_Close(settingsKey_);
}

void CKvVstiDriver::SaveSettings() {
  if (!settingsKey_) return;
  // Folder 0 is not written back here, so the default list can follow its source on the next
  // start. An empty folder deletes its value instead of storing an empty text.
  for (int i = 1; i < 3; ++i) {
    const LONG id = i == 1 ? kVstiDrvFolder1 : kVstiDrvFolder2;
    if (folders_[i].empty())
      KvDeleteMetric(settingsKey_, id, REG_SZ);
    else
      KvSetMetricString(settingsKey_, id, folders_[i].c_str());
  }
  // This test must come before the version is written. Otherwise a cache of another version would
  // be stamped as current while WriteCache, seeing no change, left its old records in place.
  if (KvGetMetric(settingsKey_, kVstiDrvCacheVersionValue) != kVstiDrvCacheVersion) flags_ |= kVstiDrvChanged;
  KvSetMetric(settingsKey_, kVstiDrvCacheVersionValue, kVstiDrvCacheVersion);
  KvSetMetricUsingName(settingsKey_, u"ExposeMultiChannel", (flags_ & kVstiDrvExposeMulti) ? 0xFFFFFFFFu : 0u);
  KvSetMetricUsingName(settingsKey_, u"FlushOnStopCount", settings_.flushCount);
  // Back from 100 ns units to milliseconds. A setting of 0 was read as 60000, so it is stored as 6
  // from then on.
  KvSetMetricUsingName(settingsKey_, u"FrameSize", static_cast<DWORD>(settings_.frameSize / 10000));
  WriteCache();
}

// A second call returns early once the key is open, so the folders and the list are loaded once.
HRESULT CKvVstiDriver::Initialize(DWORD_PTR parent, IUnknown* manager) {
  CKvSoftSynthClassBase::Initialize(parent, manager);
  if (settingsKey_) return S_OK;
  // The engine hands its plug-ins no settings root: the kernel's keeps the
  // folders and the instruments found then.
  HRESULT hr = E_FAIL;
  if (parent) hr = KvMetric_OpenSubKey(&settingsKey_, reinterpret_cast<HKVMETRIC>(parent), u"VSTi Synth");
  if (FAILED(hr)) hr = KvMetric_OpenSubKey(&settingsKey_, KVMETRIC_KERNEL, u"VSTi Synth");
  if (FAILED(hr)) {
    settingsKey_ = nullptr;
    return hr;
  }
  std::u16string folders;
  for (const std::string& f : Vst_Folders()) folders += (folders.empty() ? u"" : u":") + Plat_FromUtf8(f);
  // The default is set first so that ReadSettings can replace it with a stored folder 0. The cache
  // follows, and the scan comes last because AddLibrary skips titles already in list_.
  folders_[0] = folders;
  ReadSettings();
  ReadCache();
  Rescan(false);
  std::fesetenv(FE_DFL_ENV);
  return S_OK;
}

void CKvVstiDriver::ReadSettings() {
  WCHAR text[260] = {};
  // A stored folder 0 replaces the default just when it exists and is not empty.
  if (KvDoesMetricExist(settingsKey_, kVstiDrvFolder0, REG_SZ) == S_OK &&
      KvGetMetricStringEx(settingsKey_, kVstiDrvFolder0, text, 260, u"", FALSE) > 0)
    folders_[0] = text;
  for (int i = 1; i < 3; ++i) {
    // The buffer is shared by the loop, so it is cleared to keep one folder's text from passing to
    // the next if a read leaves it untouched.
    text[0] = 0;
    KvGetMetricStringEx(settingsKey_, i == 1 ? kVstiDrvFolder1 : kVstiDrvFolder2, text, 260, u"", FALSE);
    folders_[i] = text;
  }
  const DWORD expose = KvGetMetricUsingName(settingsKey_, u"ExposeMultiChannel", 1);
  // Only bit 0 counts, so both the default 1 and the 0xFFFFFFFF that SaveSettings stores switch
  // the option on.
  flags_ = (expose & 1) ? (flags_ | kVstiDrvExposeMulti) : (flags_ & ~kVstiDrvExposeMulti);
  settings_.exposeMultiChannel = (flags_ & kVstiDrvExposeMulti) != 0;
  const DWORD flush = KvGetMetricUsingName(settingsKey_, u"FlushOnStopCount", 0);
  settings_.flushCount = flush > kVstiDrvMostFlush ? kVstiDrvMostFlush : flush;
  settings_.frameSize = VstiFrameSizeFromSetting(KvGetMetricUsingName(settingsKey_, u"FrameSize", 0));
}

// A cache of another version is ignored whole, which leaves list_ empty and makes the scan probe
// each library it finds. Records that can't be read, have no path or repeat a title are skipped
// one by one, without giving up the rest.
void CKvVstiDriver::ReadCache() {
  if (KvGetMetric(settingsKey_, kVstiDrvCacheVersionValue) != kVstiDrvCacheVersion) return;
  HKVMETRIC plugs = nullptr;
  if (FAILED(KvMetric_OpenSubKey(&plugs, settingsKey_, kVstiDrvCacheKey))) return;
  const DWORD count = KvGetMetric(plugs, kVstiDrvCacheCount);
  for (DWORD i = 0; i < count && i < kVstiDrvMostCached; ++i) {
    unsigned char bytes[kVstiRecordBytes + 1] = {};
    DWORD got = 0;
    if (FAILED(KvGetMetricBinaryEx(plugs, kVstiDrvCacheFirst + static_cast<LONG>(i), bytes, sizeof bytes, &got)))
      continue;
    VstiPlugInRecord r{};
    if (!VstiRecordFromBytes(bytes, got, &r) || !r.path[0]) continue;
    const std::u16string title = VstiDrvTitle(r.path);
    const bool known = std::any_of(list_.begin(), list_.end(),
                                   [&](const VstiPlugInRecord& o) { return VstiDrvTitle(o.path) == title; });
    if (!known) list_.push_back(r);
  }
  KvMetric_Close(plugs);
}

void CKvVstiDriver::WriteCache() {
  HKVMETRIC plugs = nullptr;
  // With no change marked, an existing count value shows that a cache is there, and it is left
  // alone. If the count is absent, the cache is written even though nothing changed.
  if (!(flags_ & kVstiDrvChanged)) {
    if (SUCCEEDED(KvMetric_OpenSubKey(&plugs, settingsKey_, kVstiDrvCacheKey))) {
      const bool has = KvDoesMetricExist(plugs, kVstiDrvCacheCount, REG_DWORD) == S_OK;
      KvMetric_Close(plugs);
      if (has) return;
    }
  }
  // The key is deleted and made anew so that records from a longer old list do not linger: going
  // from five records to three would leave 2003 and 2004 behind.
  if (SUCCEEDED(KvMetric_OpenSubKey(&plugs, settingsKey_, kVstiDrvCacheKey))) KvMetric_CloseAndDeleteKey(plugs);
  if (FAILED(KvMetric_OpenSubKey(&plugs, settingsKey_, kVstiDrvCacheKey))) return;
  KvSetMetric(plugs, kVstiDrvCacheCount, static_cast<DWORD>(list_.size()));
  for (size_t i = 0; i < list_.size(); ++i) {
    unsigned char bytes[kVstiRecordBytes];
    VstiRecordToBytes(list_[i], bytes);
    KvSetMetricBinary(plugs, kVstiDrvCacheFirst + static_cast<LONG>(i), bytes, sizeof bytes);
  }
  KvMetric_Close(plugs);
  // Cleared at the very end: if the key could not be reopened above, the mark stays and the next
  // save tries again.
  flags_ &= ~kVstiDrvChanged;
}

HRESULT CKvVstiDriver::GetFolder(DWORD i, LPWSTR dst, DWORD cch) const {
  if (i >= 3) return E_INVALIDARG;
  if (!dst || !cch) return E_POINTER;
  VstiCopyText(dst, cch, folders_[i].c_str());
  return S_OK;
}

// Drops the records found under the old folder before the new one replaces it, but keeps those
// marked as no instrument, so their libraries need no second probe. Nothing is scanned here; the
// new folder's instruments appear after a Rescan. A null path empties the folder.
HRESULT CKvVstiDriver::SetFolder(DWORD i, LPCWSTR path) {
  if (i >= 3) return E_INVALIDARG;
  const std::u16string old = folders_[i];
  if (!old.empty()) {
    list_.erase(std::remove_if(list_.begin(), list_.end(),
                               [&](const VstiPlugInRecord& r) {
                                 return !(r.flags & kVstiRecNotSynth) &&
                                        std::u16string(r.path).find(old) != std::u16string::npos;
                               }),
                list_.end());
    flags_ |= kVstiDrvChanged;
  }
  folders_[i] = path ? path : u"";
  return S_OK;
}

// Runs one library in a child and replaces *record with the child's answer. S_OK means the probe
// took place, even if the library failed; the record's flags tell which. E_FAIL means no child
// could be started, and the record is then unchanged.
HRESULT CKvVstiDriver::Probe(VstiPlugInRecord* record) {
  const std::u16string module = VstiDrvModulePath();
  char answer[] = "/tmp/kvvsti-probe-XXXXXX";
  // mkstemp creates the file under a unique name. The descriptor is closed at once because the
  // child opens the file by its path.
  const int fd = mkstemp(answer);
  if (fd < 0 || module.empty()) {
    if (fd >= 0) ::close(fd), ::unlink(answer);
    return E_FAIL;
  }
  ::close(fd);
  std::u16string line = Plat_JoinCommandLine(
      {u"RunDLL32.exe", module + u",KvVsti_Probe", std::u16string(record->path), Plat_LinuxToWinPath(answer)});
  STARTUPINFOW startup{};
  startup.cb = 68;
  PROCESS_INFORMATION child{};
  HRESULT hr = E_FAIL;
  // CreateProcessW may write into its command line, hence the mutable data() of a local string.
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                     &child)) {
    if (WaitForSingleObject(child.hProcess, kVstiDrvProbeWaitMs) == WAIT_TIMEOUT) {
      Plat_TerminateChildProcess(child.hProcess, 1);
      // Waits for the killed child to be gone before the answer is read and unlinked, so it is not
      // still writing.
      WaitForSingleObject(child.hProcess, kVstiDrvProbeWaitMs);
    }
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    std::ifstream in(answer, std::ios::binary);
    // With one byte to spare, a file longer than a record gives a count of kVstiRecordBytes + 1
    // and does not pass for an exact one. The path must match too, which rejects an empty answer.
    unsigned char bytes[kVstiRecordBytes + 1] = {};
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    VstiPlugInRecord r{};
    if (VstiRecordFromBytes(bytes, static_cast<size_t>(in.gcount()), &r) &&
        std::u16string(r.path) == std::u16string(record->path)) {
      *record = r;
      hr = S_OK;
    } else {
      // The child died on the library (or hung): it counts as failed.
      VstiDescribeRecord(KVERR_EXCEPTION, nullptr, record);
      hr = S_OK;
    }
  }
  ::unlink(answer);
  return hr;
}

HRESULT CKvVstiDriver::AddLibrary(const std::string& path) {
  VstiPlugInRecord r{};
  VstiCopyText(r.path, 260, Plat_LinuxToWinPath(path).c_str());
  const std::u16string title = VstiDrvTitle(r.path);
  // Failed libraries stay listed and so are skipped here too. They run again through Reprobe or a
  // Rescan with reset, not at each start.
  for (const VstiPlugInRecord& o : list_)
    if (VstiDrvTitle(o.path) == title) return S_OK;
  // Without the DLL runner the library is not run here at all: a scan must
  // not take the program down.
  if (FAILED(Probe(&r))) return S_OK;
  list_.push_back(r);
  flags_ |= kVstiDrvChanged;
  // The window gets a pointer into list_, good just while it handles the message: the next
  // push_back may move the records.
  if (progress_) SendMessageW(progress_, kVstiScanAdded, 0, reinterpret_cast<LPARAM>(&list_.back()));
  return S_OK;
}

// Starts from a blank record holding just the path, so old flags and names do not survive. The
// open count is carried over, and S_FALSE tells the caller that the library failed again.
HRESULT CKvVstiDriver::Reprobe(size_t index) {
  if (index >= list_.size()) return E_INVALIDARG;
  VstiPlugInRecord r{};
  VstiCopyText(r.path, 260, list_[index].path);
  const HRESULT hr = Probe(&r);
  if (FAILED(hr)) return hr;
  r.openCount = list_[index].openCount;
  list_[index] = r;
  flags_ |= kVstiDrvChanged;
  return (r.flags & kVstiRecFailed) ? S_FALSE : S_OK;
}

void CKvVstiDriver::ScanFolder(const std::u16string& folder) {
  std::vector<std::string> folders;
  size_t start = 0;
  // Splits at colons: "/a::/b" gives "/a", an empty part that is skipped, and "/b". With no colon
  // left, end is the text's size, so start passes it and the loop ends.
  while (start <= folder.size()) {
    size_t end = folder.find(u':', start);
    if (end == std::u16string::npos) end = folder.size();
    const std::u16string part = folder.substr(start, end - start);
    std::string linuxPath;
    if (!part.empty() && Plat_WinToLinuxPath(part, &linuxPath) && !linuxPath.empty() && linuxPath[0] == '/')
      folders.push_back(linuxPath);
    start = end + 1;
  }
  for (const std::string& path : Vst_FindLibrariesIn(folders))
    if (FAILED(AddLibrary(path))) break;
}

void CKvVstiDriver::SortList() {
  std::stable_sort(list_.begin(), list_.end(), [](const VstiPlugInRecord& a, const VstiPlugInRecord& b) {
    const int ga = VstiDrvGroup(a), gb = VstiDrvGroup(b);
    if (ga != gb) return ga < gb;
    // Names are compared within group 1 alone. Other groups compare as equal, and the stable sort
    // keeps them in the order they were found.
    return ga == 1 && std::u16string(a.name) < std::u16string(b.name);
  });
}

// Without reset, known records stay and just new titles are probed. With reset, the list is
// rebuilt, except for working libraries known to be no instruments, which are kept to save probing
// them again.
HRESULT CKvVstiDriver::Rescan(bool reset, HWND progress) {
  progress_ = progress;
  std::vector<VstiPlugInRecord> old;
  if (reset) {
    old.swap(list_);
    for (const VstiPlugInRecord& r : old)
      if (!(r.flags & kVstiRecFailed) && (r.flags & (kVstiRecNotSynth | kVstiRecNotVst))) list_.push_back(r);
    flags_ |= kVstiDrvChanged;
  }
  for (const std::u16string& folder : folders_)
    if (!folder.empty()) ScanFolder(folder);
  progress_ = nullptr;
  SortList();
  if (reset)
    for (VstiPlugInRecord& r : list_) {
      if (VstiDrvGroup(r) != 1) continue;
      for (const VstiPlugInRecord& o : old)
        if (VstiDrvTitle(o.path) == VstiDrvTitle(r.path) && VstiDrvGroup(o) == 1) {
          // A fresh probe enables each group 1 record, so without this copy an instrument the user
          // had switched off would come back on after a reset.
          r.flags = (r.flags & ~kVstiRecEnabled) | (o.flags & kVstiRecEnabled);
          r.openCount = o.openCount;
          break;
        }
    }
  return S_OK;
}

const VstiPlugInRecord* CKvVstiDriver::Enabled(DWORD index) const {
  // The index is counted down on enabled records alone, since && skips the decrement for the
  // others. With records on, off, on, index 1 gives the third. The pointer leads into list_ and
  // lasts until the list changes.
  for (const VstiPlugInRecord& r : list_)
    if ((r.flags & kVstiRecEnabled) && index-- == 0) return &r;
  return nullptr;
}

DWORD CKvVstiDriver::DeviceCount() {
  DWORD n = 0;
  for (const VstiPlugInRecord& r : list_) n += (r.flags & kVstiRecEnabled) ? 1 : 0;
  return n;
}

// The texts point into the list's own record, so the description must be used before the list
// changes. Empty texts become null.
HRESULT CKvVstiDriver::DescribeDevice(DWORD index, kvsynth::KvSynthDescription* d) {
  const VstiPlugInRecord* r = Enabled(index);
  if (!r) return S_FALSE;
  d->kind = KVSYNTH_KIND_VST;
  d->texts[0] = r->path[0] ? r->path : nullptr;
  d->texts[1] = r->name[0] ? r->name : nullptr;
  d->texts[2] = r->product[0] ? r->product : nullptr;
  d->texts[3] = r->vendor[0] ? r->vendor : nullptr;
  d->id1 = r->vendorVersion;
  d->id2 = static_cast<LONG>(r->uniqueId);
  d->idMask = KVSYNTH_ID1_VALID | KVSYNTH_ID2_VALID;
  return S_OK;
}

HRESULT CKvVstiDriver::GetDeviceInfo(DWORD index, tKVSYNTHDEVICEINFO* info) {
  if (!info) return E_POINTER;
  if (index == 0xFFFFFFFFu || !Enabled(index)) return S_FALSE;
  kvsynth::KvSynthDescription d;
  return kvsynth::FillDeviceInfo(DescribeDevice(index, &d), d, info);
}

HRESULT CKvVstiDriver::CreateDevice(DWORD index, IKvSoftSynthDevice** out) {
  *out = nullptr;
  VstiPlugInRecord* r = const_cast<VstiPlugInRecord*>(Enabled(index));
  if (!r) return S_FALSE;
  std::fesetenv(FE_DFL_ENV);
  auto* device = new (std::nothrow) CKvVstiDevice(settings_);
  if (!device) return E_OUTOFMEMORY;
  // Loading works on a copy, so whatever it writes there does not reach the list or the cache.
  VstiPlugInRecord scratch = *r;
  const HRESULT loaded = device->LoadPlugIn(&scratch);
  if (loaded != S_OK) {
    device->Release();
    return loaded;
  }
  const HRESULT hr = device->QueryInterface(IID_IKvSoftSynthDevice, reinterpret_cast<void**>(out));
  // The caller's reference from QueryInterface keeps the device alive; this drops the one from its
  // creation. If the query failed, it frees the device.
  device->Release();
  if (SUCCEEDED(hr)) ++r->openCount;
  return hr;
}

HRESULT CKvVstiDriver::OpenDevice(const tKVSYNTHDEVICEINFO* info, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!info) return E_POINTER;
  constexpr uint32_t kBlocked = kVstiRecFailed | kVstiRecNotSynth | kVstiRecNotVst | 16 | kVstiRecNoEditor;
  DWORD enabledIndex = 0;
  for (const VstiPlugInRecord& r : list_) {
    if (!(r.flags & kVstiRecEnabled)) continue;
    // Counted before the filters below, so it stays the index that Enabled uses: if the first
    // enabled record is blocked, the second still gets 1.
    const DWORD index = enabledIndex++;
    if (r.flags & kBlocked) continue;
    if ((info->mask & KVSYNTH_ID1_VALID) && info->id1 != r.vendorVersion) continue;
    if ((info->mask & KVSYNTH_ID2_VALID) && static_cast<uint32_t>(info->id2) != r.uniqueId) continue;
    const char16_t* mine[4] = {r.path, r.name, r.product, r.vendor};
    bool same = true;
    // A text is compared just when both sides have one, so a description with gaps can still
    // match. The first match decides, and its failure is returned without trying further records.
    for (int s = 0; s < 4 && same; ++s)
      if (info->texts[s] && info->texts[s][0] && mine[s][0]) same = std::u16string(info->texts[s]) == mine[s];
    if (!same) continue;
    IKvSoftSynthDevice* device = nullptr;
    const HRESULT hr = CreateDevice(index, &device);
    *out = device;
    return hr;
  }
  return S_FALSE;
}

}  // namespace kvvsti
