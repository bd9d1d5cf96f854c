// The file-format manager object: creation under the start-up mutex,
// QueryInterface over its interfaces, start-up and shutdown, preferences,
// plug-in information and the setup word.
#include "tarnk/media/fileio/fiomanager.h"

#include <cstring>
#include <new>

#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/settings/reghelpers.h"
#include "tarnk/media/fileio/fiocache.h"
#include "tarnk/media/fileio/fioformatlist.h"
#include "tarnk/media/fileio/fiolists.h"

// Creates, fills and tears down the file-format manager and answers queries about its settings and
// plug-ins. The creation function places the object in a global block with a reference count of
// zero, lets QueryInterface take the first reference and runs Initialise, all under a named mutex.
// Initialise gathers plug-in entries from a folder and the registry, then builds the enumerators
// and kind lists over them. The preference methods pass through to the store opened there and fall
// back to neutral answers without it. Uninitialise takes everything down again.
CKvFileIOManager::CKvFileIOManager() : PlatComObject(0) {}
CKvFileIOManager::~CKvFileIOManager() = default;

HRESULT CKvFileIOManager::QueryOther(REFIID iid, void** out) {
  if (iid == IID_IKvFioFormatList) return Fio_CreateFormatList(this, out);
  // The second open interface is answered with the IKvFioOpen part of this same object, hence the
  // AddRef; the format list above comes from its own creation function.
  if (iid != IID_IKvFioOpen2) return E_NOINTERFACE;
  *out = static_cast<IKvFioOpen*>(this);
  AddRef();
  return S_OK;
}

HRESULT CKvFileIOManager::Destroy(DWORD flags) {
  Uninitialise();
  // Bit 0 asks for the memory as well. The object was built with placement new in a block from
  // KvGlobalAllocPtr, so the destructor is called by hand and the block goes back through the
  // matching function; delete would use the wrong allocator.
  if (flags & 1) {
    this->~CKvFileIOManager();
    KvGlobalFreePtr(this);
  }
  return S_OK;
}

tKVLIST* CKvFileIOManager::readerList() const { return readers_ ? readers_->list() : nullptr; }
tKVLIST* CKvFileIOManager::rendererList() const { return renderers_ ? renderers_->list() : nullptr; }

HRESULT CKvFileIOManager::Initialise(const KVFIOCREATERECORD* record) {
  if (!record) return E_INVALIDARG;
  mask_ = record->appLevelMask;
  word1_ = record->creationWord1;
  word2_ = record->creationWord2;
  KvStrCopyN(appId_, record->applicationId ? record->applicationId : u"", 260);
  baseFolder_[0] = 0;
  if (record->baseFolder && *record->baseFolder) {
    // The limit of 259 keeps one place spare for the backslash: a folder cut to 258 characters
    // leaves 260 - 258 = 2, enough for it and the terminator. The folder isn't empty here, so n -
    // 1 is a valid index.
    KvStrCopyN(baseFolder_, record->baseFolder, 259);
    int n = KvStrLen(baseFolder_);
    if (baseFolder_[n - 1] != u'\\') KvStrCopyN(baseFolder_ + n, u"\\", 260 - n);
  }
  KvStrCopyN(appKey_, record->applicationKey ? record->applicationKey : u"", 260);
  // Takes bit 4 of the list mode: 0x10 gives 1, 0x0F gives 0.
  creationFlag_ = (record->listMode >> 4) & 1;

  // Each successful CoInitialize, S_FALSE included, needs one CoUninitialize on the same thread.
  // The flag records that debt for Uninitialise; a failed call creates none.
  if (SUCCEEDED(CoInitialize(nullptr))) comInitialised_ = true;
  KV_RETURN_IF_FAILED(Fio_CreatePtrList(&entries_, 0));
  // The result isn't checked: without a store, prefs_ stays null and the reads below return their
  // defaults. It has to come before them.
  KvMetric_OpenSubKey(&prefs_, KVMETRIC_KERNEL, u"FileIOManager");

  // A one-time request: the cache key is deleted before any plug-ins are read, then the preference
  // is set back to 0 so that the next start keeps its cache.
  if (GetMetricBool(KVFIO_PREF_FLUSHCACHE, FALSE)) {
    WCHAR root[300];
    Fio_CacheRoot(appKey_, *appKey_ ? KVFIO_SOURCE_FOLDER : KVFIO_SOURCE_RELEASE, root, 300);
    KvRegDeleteKey(HKEY_LOCAL_MACHINE, root);
    SetMetric(KVFIO_PREF_FLUSHCACHE, 0);
  }
  bool beta = GetMetricBool(KVFIO_PREF_BETA, FALSE) != FALSE;
  // The plug-in folder is scanned only for a manager with an application key, and before the
  // registry is read, so its entries are gathered first.
  if (*appKey_) Fio_ScanPluginFolder(this, entries_);
  if (beta) {
    // With the beta preference set, the beta registrations are read ahead of the release ones, and
    // the release ones carry a different source value than they would alone.
    Fio_ReadRegistrations(this, u"Software\\Halvern Media Software Beta\\File Formats 2", entries_, KVFIO_SOURCE_BETA);
    Fio_ReadRegistrations(this, u"Software\\Halvern Media Software\\File Formats 2", entries_,
                          KVFIO_SOURCE_RELEASE_WITH_BETA);
  } else {
    Fio_ReadRegistrations(this, u"Software\\Halvern Media Software\\File Formats 2", entries_, KVFIO_SOURCE_RELEASE);
  }

  // The enumerator keeps the pointer to the entries, not a copy. If the allocation fails, start-up
  // goes on and the information methods return E_FAIL.
  info_ = PlatComPtr<CKvFioInfoEnum>::Adopt(new (std::nothrow) CKvFioInfoEnum(entries_, this));

  tKVFIOLISTARGS args{record->listMode, record->classIds, record->classIdCount, mask_, entries_};
  // Undoes the enumerators and the preference store only. The entries and the COM initialisation
  // stay until Uninitialise.
  auto fail = [&](HRESULT err) {
    readers_ = nullptr;
    renderers_ = nullptr;
    KvMetric_Close(prefs_);
    prefs_ = nullptr;
    return err;
  };
  readers_ = PlatComPtr<CKvFioKindEnum>::Adopt(new (std::nothrow) CKvFioKindEnum(KVFIO_KIND_READER));
  if (!readers_) return fail(E_OUTOFMEMORY);
  HRESULT hr = readers_->Init(this, args);
  if (FAILED(hr)) return fail(hr);
  // The result is ignored, here and for the editors: a missing net-reader or editor list doesn't
  // stop start-up, while a missing reader or renderer list does.
  Fio_BuildPlainList(&netReaders_, KVFIO_KIND_NETREADER, args);

  renderers_ = PlatComPtr<CKvFioKindEnum>::Adopt(new (std::nothrow) CKvFioKindEnum(KVFIO_KIND_RENDERER));
  if (!renderers_) return fail(E_OUTOFMEMORY);
  hr = renderers_->Init(this, args);
  if (FAILED(hr)) return fail(hr);
  Fio_BuildPlainList(&editors_, KVFIO_KIND_EDITOR, args);

  for (LONG i = 0; i < Fio_Count(entries_); ++i) {
    tKVFIOPLUGIN* e = Fio_At(entries_, i);
    // Entries marked for loading at start get their objects now. A plug-in that fails to load
    // doesn't change the result.
    if (e->flags & KVFIO_FLAG_LOADATSTART) Fio_CreateKindObjects(this, e);
  }
  return hr;
}

HRESULT CKvFileIOManager::Reinitialise(DWORD listMode) {
  // The zeroed record means no class filter, application id, base folder or key, so the plug-in
  // folder isn't scanned in this mode.
  KVFIOCREATERECORD record{};
  record.appLevelMask = 0x0FFFFFFF;
  record.listMode = listMode;
  return Initialise(&record);
}

HRESULT CKvFileIOManager::Uninitialise() {
  // The enumerators go before the entries, because they work on lists built from them. Members are
  // set to null as they go, so a second call finds nothing left to do.
  readers_ = nullptr;
  renderers_ = nullptr;
  info_ = nullptr;
  if (prefs_) KvMetric_Close(prefs_);
  prefs_ = nullptr;
  if (comInitialised_) CoUninitialize();
  comInitialised_ = false;
  // These lists are dropped as lists only. The entries themselves are destroyed once, through
  // entries_ below.
  if (netReaders_) KvList_Destroy(netReaders_);
  if (editors_) KvList_Destroy(editors_);
  netReaders_ = editors_ = nullptr;
  if (entries_) {
    for (LONG i = 0; i < entries_->count; ++i) Fio_DestroyEntry(Fio_At(entries_, i));
    KvList_Destroy(entries_);
    entries_ = nullptr;
  }
  return S_OK;
}

HRESULT CKvFileIOManager::GetApplicationId(LPWSTR buffer, int length, DWORD* word) {
  if (word) *word = word1_;
  if (buffer && length > 0) KvStrCopyN(buffer, appId_, length);
  return S_OK;
}

HRESULT CKvFileIOManager::GetReaderEnum(IKvFioKindEnum** out) {
  // A null out gives the same code as a missing list. On success the caller gets its own reference
  // to the manager's shared enumerator, not a fresh one.
  if (!out || !readers_) return KVERR_NOTFOUND;
  return readers_->QueryInterface(IID_IKvFioKindEnum, reinterpret_cast<void**>(out));
}
HRESULT CKvFileIOManager::GetRendererEnum(IKvFioKindEnum** out) {
  if (!out || !renderers_) return KVERR_NOTFOUND;
  return renderers_->QueryInterface(IID_IKvFioKindEnum, reinterpret_cast<void**>(out));
}
ULONG CKvFileIOManager::GetReaderCount() { return readers_ ? readers_->GetCount() : 0; }
ULONG CKvFileIOManager::GetRendererCount() { return renderers_ ? renderers_->GetCount() : 0; }
HRESULT CKvFileIOManager::GetAppLevelMask(DWORD* mask) {
  if (mask) *mask = mask_;
  return S_OK;
}

// ---- Preferences ----------------------------------------------------------

HRESULT CKvFileIOManager::DoesMetricExist(LONG id, DWORD type) {
  return prefs_ ? KvDoesMetricExist(prefs_, id, type) : S_FALSE;
}
DWORD CKvFileIOManager::GetMetric(LONG id) { return prefs_ ? KvGetMetric(prefs_, id) : 0; }
DWORD CKvFileIOManager::GetMetricEx(LONG id, DWORD minimum, DWORD maximum, DWORD def) {
  return prefs_ ? KvGetMetricEx(prefs_, id, minimum, maximum, def) : def;
}
BOOL CKvFileIOManager::GetMetricBool(LONG id, BOOL def) { return prefs_ ? KvGetMetricBool(prefs_, id, def) : def; }
DWORD CKvFileIOManager::GetMetricBinary(LONG id, void* buffer, DWORD size) {
  // The language id comes from the running system state instead of the store, so it works without
  // prefs_. It needs room for 4 bytes and returns 4, or 0 if the buffer won't do.
  if (id == KVFIO_PREF_LANGID) {
    if (!buffer || size < 4) return 0;
    DWORD lang = Fio_CurrentLangId();
    std::memcpy(buffer, &lang, 4);
    return 4;
  }
  // Cleared first, so that a missing store or value leaves zeros rather than old contents.
  if (buffer) std::memset(buffer, 0, size);
  return prefs_ ? KvGetMetricBinary(prefs_, id, buffer, size) : 0;
}
int CKvFileIOManager::GetMetricString(LONG id, LPWSTR buffer, int length) {
  if (buffer && length > 0) std::memset(buffer, 0, length * sizeof(WCHAR));
  return prefs_ ? KvGetMetricStringEx(prefs_, id, buffer, length, nullptr, TRUE) : 0;
}
int CKvFileIOManager::GetMetricStringEx(LONG id, LPWSTR buffer, int length, LPCWSTR def, BOOL flag) {
  if (buffer && length > 0) std::memset(buffer, 0, length * sizeof(WCHAR));
  return prefs_ ? KvGetMetricStringEx(prefs_, id, buffer, length, def, flag) : 0;
}
HRESULT CKvFileIOManager::SetMetric(LONG id, DWORD value) { return prefs_ ? KvSetMetric(prefs_, id, value) : E_FAIL; }
HRESULT CKvFileIOManager::SetMetricBinary(LONG id, const void* data, DWORD size) {
  return prefs_ ? KvSetMetricBinary(prefs_, id, data, size) : E_FAIL;
}
HRESULT CKvFileIOManager::SetMetricString(LONG id, LPCWSTR text) {
  return prefs_ ? KvSetMetricString(prefs_, id, text) : E_FAIL;
}
HRESULT CKvFileIOManager::DeleteMetric(LONG id, DWORD type) {
  // With no store there is nothing to delete, which counts as S_FALSE; the setters return E_FAIL
  // because their value would be lost.
  return prefs_ ? KvDeleteMetric(prefs_, id, type) : S_FALSE;
}

// ---- Plug-in information --------------------------------------------------

HRESULT CKvFileIOManager::IsInstalled(const GUID* clsid) {
  if (!info_) return E_FAIL;
  KVFIOPLUGININFO record{};
  record.size = sizeof(record);
  // Every failure of the lookup becomes S_FALSE, which is still a success code, so callers must
  // compare with S_OK.
  return SUCCEEDED(info_->FindByClassId(clsid, &record)) ? S_OK : S_FALSE;
}
HRESULT CKvFileIOManager::GetInfoEnum(IKvFioInfoEnum** out) {
  if (!out) return E_POINTER;
  *out = PlatComPtr<IKvFioInfoEnum>(info_).Detach();
  return info_ ? S_OK : E_FAIL;
}
HRESULT CKvFileIOManager::GetInfo(const GUID* clsid, KVFIOPLUGININFO* record) {
  return info_ ? info_->FindByClassId(clsid, record) : E_FAIL;
}

// ---- Setup word -----------------------------------------------------------

HRESULT CKvFileIOManager::SetSetupWord(DWORD word) {
  // Only stored here. Objects receive it through GiveSetupWord just before they open, so a change
  // doesn't reach those already given the old word.
  setupWord_ = word;
  return S_OK;
}
HRESULT CKvFileIOManager::GetSetupWord(DWORD* word) {
  if (word) *word = setupWord_;
  return S_OK;
}
HRESULT CKvFileIOManager::SetupReserved6(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  return E_NOTIMPL;
}
HRESULT CKvFileIOManager::SetupReserved7(DWORD_PTR) { return E_NOTIMPL; }
HRESULT CKvFileIOManager::RendererByNameReserved(DWORD_PTR, DWORD_PTR) { return E_NOTIMPL; }
HRESULT CKvFileIOManager::GetCreationFlag(DWORD* flag) {
  if (flag) *flag = creationFlag_;
  return S_OK;
}

void CKvFileIOManager::GiveSetupWord(IUnknown* object) {
  PlatComPtr<IKvFioReaderSetup> setup;
  // Support for the setup interface is optional: a null object or one without it is passed over
  // without an error.
  if (object && SUCCEEDED(object->QueryInterface(IID_IKvFioReaderSetup, setup.putVoid())) && setup)
    setup->SetSetupWord(setupWord_);
}

// ---- Creation ---------------------------------------------------------------

extern "C" HRESULT KvFileIO_CreateFileIOManagerKeyedEx(IKvFileIOManager** out, const GUID* classIds,
                                                       DWORD classIdCount, DWORD listMode, DWORD appLevelMask,
                                                       LPCWSTR applicationId, DWORD creationWord1,
                                                       LPCWSTR baseFolder, LPCWSTR applicationKey) {
  if (!out) return E_POINTER;
  // Zeroed first, so creationWord2, which has no parameter here, reaches Initialise as 0.
  KVFIOCREATERECORD record{};
  record.classIds = classIds;
  record.classIdCount = classIdCount;
  record.listMode = listMode;
  record.appLevelMask = appLevelMask;
  record.applicationId = applicationId;
  record.creationWord1 = creationWord1;
  record.baseFolder = baseFolder;
  record.applicationKey = applicationKey;

  // One start-up at a time per application key, across processes.
  WCHAR name[260] = u"Global\\Halvern Media Software ";
  int n = KvStrLen(name);
  KvStrCopyN(name + n, applicationKey ? applicationKey : u"", 260 - n);
  // A kernel object name may hold a backslash only after its namespace prefix. The loop starts
  // behind the fixed part, so "Global\" survives while a key such as "Studio\Main" becomes "Studio
  // Main".
  for (LPWSTR p = name + n; *p; ++p)
    if (*p == u'\\') *p = u' ';
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  if (!mutex) return E_FAIL;
  DWORD wait = WaitForSingleObject(mutex, INFINITE);
  // An abandoned wait also grants ownership: the last holder ended without releasing the mutex.
  // Start-up then goes on as usual and releases it at the end.
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return E_FAIL;
  }
  HRESULT hr = E_OUTOFMEMORY;
  void* block = KvGlobalAllocPtr(sizeof(CKvFileIOManager));
  if (block) {
    auto* manager = new (block) CKvFileIOManager();
    // The constructor leaves the count at zero, so this call supplies the caller's reference.
    hr = manager->QueryInterface(IID_IKvFileIOManager, reinterpret_cast<void**>(out));
    if (SUCCEEDED(hr)) hr = (*out)->Initialise(&record);
  }
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return hr;
}
