// The file-format manager object: one object carrying the manager's
// interfaces, holding the plug-in entries, the kind lists, the preferences
// and the default reader and renderer.
#pragma once

#include <atomic>

#include "tarnk/core/settings/metric.h"
#include "tarnk/media/fileio/fioentry.h"

// Declares the one COM object through which callers look up reader and renderer classes, open
// files and reach stream records, preferences and templates. Classes are addressed by position: a
// search yields a reader's position, GetReaderClass turns it into the class object, and a
// successful open makes that reader the default unless it is the path-only one. The interfaces
// work on one set of fields, so a call through one of them can change what another returns later.
// The last release runs Destroy through OnLastRelease.
class CKvFioKindEnum;
class CKvFioInfoEnum;

class CKvFileIOManager final
    : public PlatComObject<IKvFileIOManager, IKvFioStreamInfo, IKvFioPrefs, IKvFioInfo, IKvFioNetOpen,
                           IKvFioReaderSetup, IKvFioTemplates, IKvFioEditFile, IKvFioReaderSearch,
                           IKvFioRendererByName, IKvFioOpen> {
 public:
  CKvFileIOManager();

  // IKvFileIOManager
  HRESULT STDMETHODCALLTYPE GetReaderEnum(IKvFioKindEnum** out) override;
  HRESULT STDMETHODCALLTYPE GetRendererEnum(IKvFioKindEnum** out) override;
  ULONG STDMETHODCALLTYPE GetReaderCount() override;
  ULONG STDMETHODCALLTYPE GetRendererCount() override;
  HRESULT STDMETHODCALLTYPE Reinitialise(DWORD listMode) override;
  HRESULT STDMETHODCALLTYPE Uninitialise() override;
  HRESULT STDMETHODCALLTYPE GetAppLevelMask(DWORD* mask) override;
  // Reads the file's start through the caller's handle, which moves its file pointer, and leaves
  // the handle open. A null position is allowed. When no reader is found the position is -1, but
  // with KVERR_FORMATPLUGININIT it names the reader that reported that error.
  HRESULT STDMETHODCALLTYPE FindReaderForOpenFile(HANDLE file, LPCWSTR path, LONG* position) override;
  // Works on the path text: it opens no file itself and does not refuse the system's own file
  // kinds, as FindReaderForOpenFile does. A caller that needs that refusal has to run the header
  // search first.
  HRESULT STDMETHODCALLTYPE FindReaderForPath(LPCWSTR path, LONG* position) override;
  // Takes a position as the searches return it. GetDefaultReaderClass also ends here, passing the
  // stored default, which starts at -1, so a position that names no reader has to be expected.
  HRESULT STDMETHODCALLTYPE GetReaderClass(IKvReadFileClass** out, LONG position) override;
  HRESULT STDMETHODCALLTYPE GetRendererClass(IKvRenderFileClass** out, LONG position) override;
  HRESULT STDMETHODCALLTYPE GetReaderClassById(IKvReadFileClass** out, const GUID* clsid) override;
  HRESULT STDMETHODCALLTYPE GetRendererClassById(IKvRenderFileClass** out, const GUID* clsid) override;
  HRESULT STDMETHODCALLTYPE GetDefaultReaderClass(IKvReadFileClass** out) override;
  // Null and the path-only reader are ignored with S_OK, so the result does not tell whether the
  // default changed; the earlier default then stays.
  HRESULT STDMETHODCALLTYPE SetDefaultReaderClass(IKvReadFileClass* reader) override;
  HRESULT STDMETHODCALLTYPE GetDefaultRendererClass(IKvRenderFileClass** out) override;
  // Null keeps the present default. Unlike the reader counterpart, this one excludes no class.
  HRESULT STDMETHODCALLTYPE SetDefaultRendererClass(IKvRenderFileClass* renderer) override;
  HRESULT STDMETHODCALLTYPE GetReaderClassByExtension(IKvReadFileClass** out, LPCWSTR extension) override;
  HRESULT STDMETHODCALLTYPE GetRendererClassByExtension(IKvRenderFileClass** out, LPCWSTR extension) override;
  // Same path as OpenReader, except that the reader's Open gets mode 1 here and mode 0 there.
  HRESULT STDMETHODCALLTYPE OpenReaderForPath(LPCWSTR path, IUnknown** reader) override;
  HRESULT STDMETHODCALLTYPE RendererQuery(IKvRenderFileClass* renderer) override;
  HRESULT STDMETHODCALLTYPE LoadTemplate(IKvRenderFileClass* renderer, LPCWSTR name, IStream* stream) override;
  HRESULT STDMETHODCALLTYPE SelectTemplateByName(IKvRenderFileClass* renderer, LPCWSTR name, DWORD_PTR extra) override;
  HRESULT STDMETHODCALLTYPE DeleteTemplate(IKvRenderFileClass* renderer, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE SaveTemplate(IKvRenderFileClass* renderer, IStream* stream, DWORD_PTR ignored) override;
  HRESULT STDMETHODCALLTYPE TemplateNotImpl() override;
  HRESULT STDMETHODCALLTYPE SetRendererFormat(LONG renderer, const BYTE* audioBase, DWORD audioWord,
                                              const BYTE* audioWords, const BITMAPINFOHEADER* picture,
                                              DWORD videoWord, const BYTE* videoWords, DWORD_PTR ignored) override;
  HRESULT STDMETHODCALLTYPE GetTemplateCount(LONG renderer, DWORD* count) override;
  HRESULT STDMETHODCALLTYPE SelectTemplateByIndex(LONG renderer, DWORD index) override;
  HRESULT STDMETHODCALLTYPE GetTemplateName(LONG renderer, DWORD index, LPWSTR buffer, int length) override;
  HRESULT STDMETHODCALLTYPE GetTemplateDescription(LONG renderer, DWORD index, LPWSTR buffer, int length) override;
  HRESULT STDMETHODCALLTYPE EditTemplate(LONG renderer, HWND window, DWORD* templateIndex, DWORD w1, DWORD w2,
                                         DWORD w3, DWORD w4, DWORD w5, DWORD ignored1, DWORD ignored2,
                                         IKvTemplatePageProvider* provider) override;
  HRESULT STDMETHODCALLTYPE GetTemplateWord(LONG renderer, DWORD index, DWORD* word) override;
  DWORD STDMETHODCALLTYPE GetTemplateProperty(LONG renderer, DWORD index, DWORD code, void* buffer,
                                              DWORD size) override;
  HRESULT STDMETHODCALLTYPE DeleteUntitledTemplates(LONG renderer, LPWSTR name) override;
  HRESULT STDMETHODCALLTYPE GetTemplateFolderByIndex(LONG renderer, LPWSTR buffer, int length) override;
  HRESULT STDMETHODCALLTYPE GetTemplateFolder(IKvRenderFileClass* renderer, LPWSTR buffer, int length) override;
  // Reached by an explicit call and again from OnLastRelease, so it has to tolerate a manager that
  // has already been destroyed.
  HRESULT STDMETHODCALLTYPE Destroy(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Initialise(const KVFIOCREATERECORD* record) override;

  // IKvFioStreamInfo
  HRESULT STDMETHODCALLTYPE Create(KVFIOSTREAMINFO** out) override;
  // Takes back a record made by Create. FioRecordRenderer calls it after a failed Load too, so a
  // record that was only partly loaded must still be fit to free.
  HRESULT STDMETHODCALLTYPE Free(KVFIOSTREAMINFO* info) override;
  HRESULT STDMETHODCALLTYPE Copy(KVFIOSTREAMINFO* destination, const KVFIOSTREAMINFO* source) override;
  // Fills a record that Create has already made. FioRecordRenderer passes 0x1000000 as the
  // expected version.
  HRESULT STDMETHODCALLTYPE Load(KVFIOSTREAMINFO* info, IStream* stream, DWORD expectedVersion) override;
  HRESULT STDMETHODCALLTYPE Save(const KVFIOSTREAMINFO* info, IStream* stream) override;
  void* STDMETHODCALLTYPE Alloc(DWORD flags, DWORD size) override;
  HRESULT STDMETHODCALLTYPE FreeBlock(void* block) override;

  // IKvFioPrefs
  HRESULT STDMETHODCALLTYPE DoesMetricExist(LONG id, DWORD type) override;
  DWORD STDMETHODCALLTYPE GetMetric(LONG id) override;
  DWORD STDMETHODCALLTYPE GetMetricEx(LONG id, DWORD minimum, DWORD maximum, DWORD def) override;
  BOOL STDMETHODCALLTYPE GetMetricBool(LONG id, BOOL def) override;
  DWORD STDMETHODCALLTYPE GetMetricBinary(LONG id, void* buffer, DWORD size) override;
  int STDMETHODCALLTYPE GetMetricString(LONG id, LPWSTR buffer, int length) override;
  int STDMETHODCALLTYPE GetMetricStringEx(LONG id, LPWSTR buffer, int length, LPCWSTR def, BOOL flag) override;
  HRESULT STDMETHODCALLTYPE SetMetric(LONG id, DWORD value) override;
  HRESULT STDMETHODCALLTYPE SetMetricBinary(LONG id, const void* data, DWORD size) override;
  HRESULT STDMETHODCALLTYPE SetMetricString(LONG id, LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE DeleteMetric(LONG id, DWORD type) override;

  // IKvFioInfo
  HRESULT STDMETHODCALLTYPE IsInstalled(const GUID* clsid) override;
  HRESULT STDMETHODCALLTYPE GetInfoEnum(IKvFioInfoEnum** out) override;
  HRESULT STDMETHODCALLTYPE GetInfo(const GUID* clsid, KVFIOPLUGININFO* record) override;

  // IKvFioNetOpen
  BOOL STDMETHODCALLTYPE HasNetReaderForScheme(LPCWSTR text) override;
  BOOL STDMETHODCALLTYPE HasNetReaderForExtension(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE OpenNetResource(LPCWSTR text, IUnknown** out, IUnknown* status, DWORD word) override;

  // IKvFioReaderSetup
  HRESULT STDMETHODCALLTYPE SetSetupWord(DWORD word) override;
  HRESULT STDMETHODCALLTYPE GetSetupWord(DWORD* word) override;
  // Finds the reader as an open would, but passes the path to that class's own IKvFioReaderSetup
  // and returns no reader object. S_FALSE means that the reader found lacks that interface.
  HRESULT STDMETHODCALLTYPE OpenPath(LPCWSTR path) override;
  HRESULT STDMETHODCALLTYPE SetupReserved6(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR,
                                           DWORD_PTR) override;
  HRESULT STDMETHODCALLTYPE SetupReserved7(DWORD_PTR) override;

  // IKvFioTemplates
  HRESULT STDMETHODCALLTYPE GetTemplate(IKvRenderFileClass* renderer, DWORD index, KVFIOSTREAMINFO* info) override;
  HRESULT STDMETHODCALLTYPE FindTemplateIndex(IKvRenderFileClass* renderer, LPCWSTR name, DWORD* index) override;
  HRESULT STDMETHODCALLTYPE TemplateQuery1(IUnknown* object, DWORD index, DWORD_PTR a, DWORD_PTR b,
                                           DWORD_PTR c) override;
  HRESULT STDMETHODCALLTYPE TemplateQuery2(IUnknown* object, DWORD index, DWORD_PTR a, DWORD_PTR b,
                                           DWORD_PTR c) override;

  // IKvFioEditFile
  HRESULT STDMETHODCALLTYPE OpenEditor(LPCWSTR path, IUnknown** out, DWORD access, DWORD share) override;

  // IKvFioReaderSearch
  HRESULT STDMETHODCALLTYPE OpenReaderForFile(LPCWSTR path, IUnknown** reader) override;
  HRESULT STDMETHODCALLTYPE FindReaderClassForFile(LPCWSTR path, IKvReadFileClass** out) override;

  // IKvFioRendererByName
  HRESULT STDMETHODCALLTYPE GetRendererClassByDialogName(IKvRenderFileClass** out, LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE RendererByNameReserved(DWORD_PTR, DWORD_PTR) override;

  // IKvFioOpen
  HRESULT STDMETHODCALLTYPE OpenReader(LPCWSTR path, IUnknown** reader) override;
  // Answers S_OK for yes and S_FALSE for no. Both are success codes, so compare with S_OK instead
  // of using SUCCEEDED.
  HRESULT STDMETHODCALLTYPE AnyReaderClaims(LPCWSTR path) override;
  HRESULT STDMETHODCALLTYPE GetCreationFlag(DWORD* flag) override;

  // The manager object's own operation, in none of its interfaces.
  HRESULT GetApplicationId(LPWSTR buffer, int length, DWORD* word);

  // State shared with the lists, lookups and templates.
  IKvFileIOManager* Main() { return static_cast<IKvFileIOManager*>(this); }
  // Points into the manager's own buffer: valid only while the manager lives, and empty, not null,
  // before it is filled.
  LPCWSTR appKey() const { return appKey_; }
  LPCWSTR appId() const { return appId_; }
  DWORD mask() const { return mask_; }
  DWORD word1() const { return word1_; }
  DWORD word2() const { return word2_; }
  // Hands out the list itself, not a copy, so changes made through the pointer are seen by the
  // manager. It is null until the list exists.
  tKVLIST* entries() const { return entries_; }
  tKVLIST* readerList() const;
  tKVLIST* rendererList() const;
  tKVLIST* editorList() const { return editors_; }
  tKVLIST* netReaderList() const { return netReaders_; }
  // A borrowed pointer without an added reference, and possibly null. All users share its one
  // cursor, so a walk has to start with Reset and must not be mixed with another walk.
  CKvFioKindEnum* readerEnum() const { return readers_.get(); }
  CKvFioKindEnum* rendererEnum() const { return renderers_.get(); }

 private:
  // Private, so that outside code cannot delete the manager; its lifetime is ruled by the
  // reference count.
  ~CKvFileIOManager() override;
  // The second open interface's id, and a new format list per query.
  HRESULT QueryOther(REFIID iid, void** out) override;
  void OnLastRelease() override { Destroy(1); }
  // OpenReaderMode calls this on the chosen class object just before its Open; OpenPath does not.
  void GiveSetupWord(IUnknown* object);
  // Shared body of OpenReader and OpenReaderForPath; mode goes unchanged to the reader's Open.
  HRESULT OpenReaderMode(LPCWSTR path, IUnknown** reader, DWORD mode);
  // The result pointer is untyped here and in the two lookups below, so list, kind and the type
  // behind out have to agree; the compiler cannot check it.
  HRESULT KindByExtension(tKVLIST* list, DWORD kind, LPCWSTR extension, void** out);
  HRESULT KindById(tKVLIST* list, DWORD kind, const GUID* clsid, void** out);
  HRESULT KindByPosition(tKVLIST* list, DWORD kind, LONG position, void** out);
  HRESULT TemplateQuery(IUnknown* object, DWORD index, DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, bool second);
  friend class CKvFioTemplateOps;

  // Counted references: clearing or replacing one of these three releases the old object by
  // itself.
  PlatComPtr<CKvFioKindEnum> readers_;
  PlatComPtr<CKvFioKindEnum> renderers_;
  PlatComPtr<CKvFioInfoEnum> info_;
  // Plain pointers: nothing is freed when they are overwritten or when the object ends, so cleanup
  // of the lists has to be explicit.
  tKVLIST* entries_ = nullptr;
  tKVLIST* netReaders_ = nullptr;
  tKVLIST* editors_ = nullptr;
  // Positions instead of references: they keep no class object alive and are looked up afresh at
  // each use. The start value -1 is also the search's mark for no reader.
  LONG defaultReader_ = -1;
  LONG defaultRenderer_ = -1;
  HKVMETRIC prefs_ = nullptr;
  DWORD mask_ = 0;
  // Room for 259 characters and the terminator, in this buffer and the two below.
  WCHAR appKey_[260] = {};
  WCHAR appId_[260] = {};
  WCHAR baseFolder_[260] = {};
  DWORD word1_ = 0;
  DWORD word2_ = 0;
  DWORD setupWord_ = 28;
  DWORD creationFlag_ = 0;
  bool comInitialised_ = false;
};

// Manager preference ids.
#define KVFIO_PREF_LANGID 10001
#define KVFIO_PREF_BETA 10010
#define KVFIO_PREF_FLUSHCACHE 10015
#define KVFIO_PREF_READERORDER 10016
