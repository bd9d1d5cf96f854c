// Plug-in class lookups by position, class id, extension and dialog name;
// opening by editor, by reader search and through net readers.
#include <cstring>

#include "platform/com/unknown.h"
#include "platform/files/file.h"
#include "platform/threads/handle.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/media/fileio/fiolists.h"
#include "tarnk/media/fileio/fiomanager.h"
#include "tarnk/media/fileio/fioselect.h"

namespace {

// Turns entries of the manager's kind lists into class objects, and uses those classes to open or
// identify files and network resources. The simple lookups walk one list by position, class id,
// extension or dialog name and get the object through Fio_GetKindClass. The opening methods first
// try the classes that the name points to, then go on to the others, letting each class judge the
// file or text itself. The lists are built by Initialise, so lookups depend on it having run.
// Readers, editors and other objects with a setup interface get the manager's setup word before
// they open anything.
void Upper(LPWSTR text) {
  for (; *text; ++text)
    if (*text >= u'a' && *text <= u'z') *text = static_cast<WCHAR>(*text - u'a' + u'A');
}

// Case-blind substring test of copies cut to 259 characters.
bool ListContains(LPCWSTR list, LPCWSTR text) {
  // A null list or text never matches, so callers may pass an entry's strings unchecked. An empty
  // text, by contrast, matches any list, as zero characters compare equal at the first position.
  if (!list || !text) return false;
  WCHAR a[260], b[260];
  KvStrCopyN(a, list, 260);
  KvStrCopyN(b, text, 260);
  Upper(a);
  Upper(b);
  int na = KvStrLen(a), nb = KvStrLen(b);
  // A plain substring match, with no regard for separators: "W6" is found in ".wav;.w64" as well
  // as the full ".w64". A text longer than the list never enters the loop, since i + nb already
  // exceeds na.
  for (int i = 0; i + nb <= na; ++i)
    if (!std::memcmp(a + i, b, nb * sizeof(WCHAR))) return true;
  return false;
}

// Returns a pointer into the path itself, dot included: "take.one.wav" gives ".wav". Null means no
// dot, or a null path.
LPCWSTR LastDot(LPCWSTR path) {
  LPCWSTR dot = nullptr;
  for (LPCWSTR p = path; p && *p; ++p)
    if (*p == u'.') dot = p;
  return dot;
}

// Net reader class of an entry, and its description lists.
PlatComPtr<IKvNetReadFileClass> NetClass(CKvFileIOManager* m, tKVFIOPLUGIN* e) {
  PlatComPtr<IKvNetReadFileClass> c;
  // The result code is dropped; callers test the returned pointer instead and pass over an entry
  // whose class can't be had.
  Fio_GetKindClass(m, e, KVFIO_KIND_NETREADER, c.putVoid());
  return c;
}

// Finds a net reader whose scheme (schemes=true) or extension list holds text.
PlatComPtr<IKvNetReadFileClass> FindNet(CKvFileIOManager* m, LPCWSTR text, bool schemes, LONG* index) {
  *index = -1;
  // The index is a position in the net-reader list and stays -1 without a match. OpenNetResource
  // uses it to avoid trying the same reader again in its last round.
  tKVLIST* list = m->netReaderList();
  for (LONG i = 0; i < Fio_Count(list); ++i) {
    PlatComPtr<IKvNetReadFileClass> c = NetClass(m, Fio_At(list, i));
    if (!c) continue;
    WCHAR buffer[260] = {};
    HRESULT hr = schemes ? c->GetDescription(nullptr, 0, nullptr, 0, buffer, 260, nullptr, 0)
                         : c->GetDescription(nullptr, 0, buffer, 260, nullptr, 0, nullptr, 0);
    // The plug-in fills this buffer, so the last character is forced to zero before ListContains
    // reads it as a string.
    buffer[259] = 0;
    if (SUCCEEDED(hr) && ListContains(buffer, text)) {
      *index = i;
      return c;
    }
  }
  return nullptr;
}

PlatComPtr<IKvNetReadFileClass> NetByScheme(CKvFileIOManager* m, LPCWSTR text, LONG* index) {
  *index = -1;
  // A leading backslash marks a network share or rooted path, which has no scheme.
  if (!text || text[0] == u'\\') return nullptr;
  int n = 0;
  while (text[n] && text[n] != u':') ++n;
  // At least three characters are needed before the colon, so a drive letter such as "C:" (n = 1)
  // isn't taken for a scheme. The upper bound keeps n + 1 within the 260-character buffer. Without
  // a colon, n is the length of the whole text, which is then looked up as it stands.
  if (n >= 260 || n < 3) return nullptr;
  WCHAR scheme[260];
  // The count includes the terminator: "rtsp:clip" gives n = 4, and copying with 5 yields "rtsp".
  KvStrCopyN(scheme, text, n + 1);
  return FindNet(m, scheme, true, index);
}

PlatComPtr<IKvNetReadFileClass> NetByExtension(CKvFileIOManager* m, LPCWSTR text, LONG* index) {
  *index = -1;
  LPCWSTR dot = LastDot(text);
  return dot ? FindNet(m, dot, false, index) : nullptr;
}

}  // namespace

HRESULT CKvFileIOManager::KindByPosition(tKVLIST* list, DWORD kind, LONG position, void** out) {
  for (LONG i = 0; i < Fio_Count(list); ++i) {
    tKVFIOPLUGIN* e = Fio_At(list, i);
    // Compares the position stored in the entry for this kind, not the index in the list, so the
    // two may differ. The first match decides, even if its class object can't be obtained.
    if (static_cast<LONG>(e->kinds[kind].position) == position) return Fio_GetKindClass(this, e, kind, out);
  }
  return E_NOINTERFACE;
}

HRESULT CKvFileIOManager::KindById(tKVLIST* list, DWORD kind, const GUID* clsid, void** out) {
  static const GUID kZero{};
  if (!clsid || !std::memcmp(clsid, &kZero, sizeof(GUID))) return KVERR_UNSUPPORTEDFORMAT;
  // The first pass wants all 16 bytes equal, the second only the first 10. Two passes keep an
  // exact match late in the list ahead of a partial match near its start. The first match in
  // either pass ends the search, and a failure to get its object is reported as an unsupported
  // format.
  for (int pass = 0; pass < 2; ++pass)
    for (LONG i = 0; i < Fio_Count(list); ++i) {
      tKVFIOPLUGIN* e = Fio_At(list, i);
      const GUID& id = e->kinds[kind].clsid;
      if (pass == 0 ? !std::memcmp(&id, clsid, sizeof(GUID)) : Fio_Match10(id, *clsid))
        return SUCCEEDED(Fio_GetKindClass(this, e, kind, out)) ? S_OK : KVERR_UNSUPPORTEDFORMAT;
    }
  return KVERR_UNSUPPORTEDFORMAT;
}

HRESULT CKvFileIOManager::KindByExtension(tKVLIST* list, DWORD kind, LPCWSTR extension, void** out) {
  if (!extension) return KVERR_UNSUPPORTEDFORMAT;
  for (LONG i = 0; i < Fio_Count(list); ++i) {
    tKVFIOPLUGIN* e = Fio_At(list, i);
    // Unlike the search by class id, an entry whose object can't be obtained doesn't end this one;
    // a later entry listing the same extension still gets its chance.
    if (ListContains(e->kinds[kind].extensions, extension) && SUCCEEDED(Fio_GetKindClass(this, e, kind, out)))
      return S_OK;
  }
  return KVERR_UNSUPPORTEDFORMAT;
}

HRESULT CKvFileIOManager::GetReaderClass(IKvReadFileClass** out, LONG position) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return KindByPosition(readerList(), KVFIO_KIND_READER, position, reinterpret_cast<void**>(out));
}

HRESULT CKvFileIOManager::GetRendererClass(IKvRenderFileClass** out, LONG position) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return KindByPosition(rendererList(), KVFIO_KIND_RENDERER, position, reinterpret_cast<void**>(out));
}

HRESULT CKvFileIOManager::GetReaderClassById(IKvReadFileClass** out, const GUID* clsid) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return KindById(readerList(), KVFIO_KIND_READER, clsid, reinterpret_cast<void**>(out));
}

HRESULT CKvFileIOManager::GetRendererClassById(IKvRenderFileClass** out, const GUID* clsid) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return KindById(rendererList(), KVFIO_KIND_RENDERER, clsid, reinterpret_cast<void**>(out));
}

HRESULT CKvFileIOManager::GetReaderClassByExtension(IKvReadFileClass** out, LPCWSTR extension) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!extension) return KVERR_UNSUPPORTEDFORMAT;
  // Audio proxies ".kvap0" and up are Wave64 files.
  if (KvStrLen(extension) >= 5) {
    WCHAR head[5];
    KvStrCopyN(head, extension, 5);
    Upper(head);
    // The length test before this makes extension[4] readable. The 8 bytes are four two-byte
    // characters: "kvap3" gives the head "KVAP" and the digit '3', so the lookup goes on with
    // "W64".
    if (!std::memcmp(head, u"KVAP", 8) && extension[4] >= u'0' && extension[4] <= u'9') extension = u"W64";
  }
  return KindByExtension(readerList(), KVFIO_KIND_READER, extension, reinterpret_cast<void**>(out));
}

HRESULT CKvFileIOManager::GetRendererClassByExtension(IKvRenderFileClass** out, LPCWSTR extension) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // This resets the enumerator object that GetRendererEnum also hands out, so the lookup touches
  // state its callers may share. The search below doesn't need it, as it walks the list by index.
  if (renderers_) renderers_->Reset();
  return KindByExtension(rendererList(), KVFIO_KIND_RENDERER, extension, reinterpret_cast<void**>(out));
}

HRESULT CKvFileIOManager::GetRendererClassByDialogName(IKvRenderFileClass** out, LPCWSTR text) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (renderers_) renderers_->Reset();
  if (!text) return KVERR_UNSUPPORTEDFORMAT;
  tKVLIST* list = rendererList();
  for (LONG i = 0; i < Fio_Count(list); ++i) {
    tKVFIOPLUGIN* e = Fio_At(list, i);
    // The dialog name belongs to the whole entry, not to one kind, but the class fetched is the
    // renderer's.
    if (ListContains(e->dialogName, text) &&
        SUCCEEDED(Fio_GetKindClass(this, e, KVFIO_KIND_RENDERER, reinterpret_cast<void**>(out))))
      return S_OK;
  }
  return KVERR_UNSUPPORTEDFORMAT;
}

HRESULT CKvFileIOManager::RendererQuery(IKvRenderFileClass* renderer) {
  return renderer ? renderer->Query() : E_POINTER;
}

// ---- Editors ----------------------------------------------------------------

HRESULT CKvFileIOManager::OpenEditor(LPCWSTR path, IUnknown** out, DWORD access, DWORD share) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!access) access = GENERIC_READ;
  if (!share) share = FILE_SHARE_READ;
  HRESULT hr;
  HANDLE file = Fio_OpenForSearch(path, access, share, &hr);
  if (file == INVALID_HANDLE_VALUE) return hr;
  PlatComPtr<IKvEditFileClass> editor;
  // Runs a test over the editors in list order and keeps the first class that accepts. It returns
  // success only after setting editor, which is why editor can be used unchecked once hr has
  // passed the failure check below.
  auto each = [&](auto test) -> HRESULT {
    for (LONG i = 0; i < Fio_Count(editors_); ++i) {
      PlatComPtr<IKvEditFileClass> c;
      if (FAILED(Fio_GetKindClass(this, Fio_At(editors_, i), KVFIO_KIND_EDITOR, c.putVoid())) || !c) continue;
      if (SUCCEEDED(test(c.get()))) {
        editor = std::move(c);
        return S_OK;
      }
    }
    return KVERR_UNSUPPORTEDFORMAT;
  };
  BYTE header[512];
  DWORD length = 0;
  if (!editors_) {
    // A missing editor list and an unreadable header both leave a failure in hr, which leads to
    // the path tests rather than straight out.
    hr = KVERR_UNSUPPORTEDFORMAT;
  } else if (FAILED(hr = Fio_ReadHeader(file, header, &length))) {
  } else if (Fio_IsOwnFileKind(header, length)) {
    // The program's own file kinds get a separate code, which also bars the path tests below;
    // otherwise an editor could still claim such a file by its name.
    hr = KVERR_UNSUPPORTEDFILETYPE;
  } else {
    hr = each([&](IKvEditFileClass* c) { return c->TestHeader(file, header, length, 0); });
  }
  // The path test is the second choice after the header test. If it finds nothing either, hr keeps
  // the earlier and more telling error.
  if (FAILED(hr) && hr != KVERR_UNSUPPORTEDFILETYPE) {
    HRESULT pr = each([&](IKvEditFileClass* c) { return c->TestPath(path); });
    if (SUCCEEDED(pr)) hr = pr;
  }
  // The handle served only for the tests. It is closed before Open because the editor gets the
  // path and the requested access and share modes, and a handle still open here could conflict
  // with them.
  CloseHandle(file);
  KV_RETURN_IF_FAILED(hr);
  GiveSetupWord(editor.get());
  PlatComPtr<IUnknown> opened;
  hr = editor->Open(opened.put(), path, access, share);
  if (SUCCEEDED(hr)) *out = opened.Detach();
  return hr;
}

// ---- Reader search by file ------------------------------------------------

HRESULT CKvFileIOManager::OpenReaderForFile(LPCWSTR path, IUnknown** reader) {
  if (!reader) return E_POINTER;
  *reader = nullptr;
  HRESULT result = KVERR_UNSUPPORTEDFORMAT;
  tKVLIST* list = readerList();
  HANDLE file = INVALID_HANDLE_VALUE;
  BYTE header[512];
  DWORD length = 0;
  // Opens the file and reads its header when first needed, then reuses both for the remaining
  // readers. After a failed open the handle stays invalid, so the next entry tries again.
  auto openOnce = [&]() {
    if (file != INVALID_HANDLE_VALUE) return true;
    HRESULT hr;
    file = Fio_OpenForSearch(path, GENERIC_READ, FILE_SHARE_READ, &hr);
    if (file == INVALID_HANDLE_VALUE) return false;
    Fio_ReadHeader(file, header, &length);
    return true;
  };
  // Tests the header and, if accepted, opens the file with the same class. Success in both steps
  // also makes that class the default reader class; a failed Open lets the search continue.
  auto tryEntry = [&](tKVFIOPLUGIN* e) -> HRESULT {
    PlatComPtr<IKvReadFileClass> c;
    KV_RETURN_IF_FAILED(Fio_GetKindClass(this, e, KVFIO_KIND_READER, c.putVoid()));
    HRESULT hr = c->TestHeader(file, header, length, 0);
    if (SUCCEEDED(hr)) {
      GiveSetupWord(c.get());
      PlatComPtr<IUnknown> opened;
      hr = c->Open(opened.put(), file, path, 1);
      if (SUCCEEDED(hr)) {
        *reader = opened.Detach();
        SetDefaultReaderClass(c.get());
      }
    }
    return hr;
  };
  LONG extIndex = -1;
  if (LPCWSTR dot = LastDot(path)) {
    for (LONG i = 0; i < Fio_Count(list) && extIndex < 0; ++i)
      if (ListContains(Fio_At(list, i)->kinds[KVFIO_KIND_READER].extensions, dot)) extIndex = i;
    // The entry matching the extension goes first, but only if its class object already exists;
    // this search doesn't pick entries in any other state.
    if (extIndex >= 0 && Fio_At(list, extIndex)->kinds[KVFIO_KIND_READER].state == KVFIO_STATE_CREATED && openOnce())
      result = tryEntry(Fio_At(list, extIndex));
  }
  if (!*reader) {
    for (LONG i = 0; i < Fio_Count(list); ++i) {
      tKVFIOPLUGIN* e = Fio_At(list, i);
      // The search ends at the first entry without a created class, so the list order matters:
      // created entries behind it aren't tried.
      if (e->kinds[KVFIO_KIND_READER].state != KVFIO_STATE_CREATED) break;
      if (i == extIndex || !openOnce()) continue;
      result = tryEntry(e);
      if (SUCCEEDED(result)) break;
    }
  }
  // On success the handle stays open, since it was passed to the reader's Open. Otherwise it is
  // closed here. The code returned on failure is that of the last reader tried.
  if (FAILED(result) && file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return result;
}

HRESULT CKvFileIOManager::FindReaderClassForFile(LPCWSTR path, IKvReadFileClass** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  tKVLIST* list = readerList();
  HANDLE file = INVALID_HANDLE_VALUE;
  BYTE header[512];
  DWORD length = 0;
  HRESULT last = KVERR_UNSUPPORTEDFORMAT;
  bool opened = false;
  auto open = [&]() {
    // The flag records the attempt, not its success, so a file that can't be opened is tried just
    // once. The header tests are then skipped, but the path tests still run.
    if (opened) return file != INVALID_HANDLE_VALUE;
    opened = true;
    HRESULT hr;
    file = Fio_OpenForSearch(path, GENERIC_READ, FILE_SHARE_READ, &hr);
    if (file != INVALID_HANDLE_VALUE) Fio_ReadHeader(file, header, &length);
    return file != INVALID_HANDLE_VALUE;
  };
  auto test = [&](tKVFIOPLUGIN* e, bool byPath) {
    PlatComPtr<IKvReadFileClass> c;
    if (FAILED(Fio_GetKindClass(this, e, KVFIO_KIND_READER, c.putVoid())) || !c) return false;
    last = byPath ? c->TestPath(path) : c->TestHeader(file, header, length, 0);
    // Only a plain yes gives the class; S_FALSE ends the search without one.
    if (last == S_OK) {
      *out = c.Detach();
      return true;
    }
    return false;
  };
  // Decides whether to go on after each test. last starts as a failure and is left alone when a
  // class can't be obtained, so neither case stops the search.
  auto goOn = [&]() { return !*out && last != S_OK && last != S_FALSE; };
  LONG extIndex = -1;
  LPCWSTR dot = LastDot(path);
  if (dot)
    for (LONG i = 0; i < Fio_Count(list) && extIndex < 0; ++i)
      if (ListContains(Fio_At(list, i)->kinds[KVFIO_KIND_READER].extensions, dot)) extIndex = i;
  // Four rounds: header test by the extension's reader, header test by the others, then the path
  // tests in the same order. Content therefore outranks the name, whichever reader the extension
  // suggests.
  if (extIndex >= 0 && open()) test(Fio_At(list, extIndex), false);
  for (LONG i = 0; i < Fio_Count(list) && goOn(); ++i)
    if (i != extIndex && open()) test(Fio_At(list, i), false);
  if (goOn() && extIndex >= 0) test(Fio_At(list, extIndex), true);
  for (LONG i = 0; i < Fio_Count(list) && goOn(); ++i)
    if (i != extIndex) test(Fio_At(list, i), true);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  // A found class is reported as S_FALSE, not S_OK, so callers must test for success or look at
  // *out.
  return *out ? S_FALSE : KVERR_UNSUPPORTEDFORMAT;
}

// ---- Net readers ------------------------------------------------------------

BOOL CKvFileIOManager::HasNetReaderForScheme(LPCWSTR text) {
  LONG index;
  return NetByScheme(this, text, &index) != nullptr;
}

BOOL CKvFileIOManager::HasNetReaderForExtension(LPCWSTR text) {
  LONG index;
  return NetByExtension(this, text, &index) != nullptr;
}

HRESULT CKvFileIOManager::OpenNetResource(LPCWSTR text, IUnknown** out, IUnknown* status, DWORD word) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!netReaders_) return KVERR_NOTFOUND;
  // The status object's fourth slot takes (code, 0, 0).
  using StatusFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, DWORD, DWORD_PTR, DWORD_PTR);
  // Calls through the function table directly. Slots 0 to 2 are the IUnknown methods, so the
  // object passed as status must have a method of this shape in slot 3.
  auto notify = [&]() {
    if (status) (*reinterpret_cast<StatusFn* const*>(status))[3](status, 12, 0, 0);
  };
  notify();
  auto open = [&](const PlatComPtr<IKvNetReadFileClass>& c) {
    if (status) c->SetStatusSink(status);
    return c->Open(out, text, word);
  };
  LONG extIndex = -1, schemeIndex = -1;
  // The reader for the extension goes first. Success or a busy answer is final; any other error
  // moves on to the scheme.
  if (PlatComPtr<IKvNetReadFileClass> c = NetByExtension(this, text, &extIndex)) {
    HRESULT hr = open(c);
    if (SUCCEEDED(hr) || hr == KVERR_BUSY) return hr;
  }
  if (PlatComPtr<IKvNetReadFileClass> c = NetByScheme(this, text, &schemeIndex)) {
    HRESULT hr = open(c);
    // A reader chosen by scheme is the natural one for the text, so its errors in the net-read
    // range are final too, which isn't so for the other two rounds.
    if (SUCCEEDED(hr) || hr == KVERR_BUSY ||
        (hr >= KVERR_NETREADFIRST && hr <= KVERR_NETREADLAST))
      return hr;
  }
  for (LONG i = 0; i < Fio_Count(netReaders_); ++i) {
    if (i == extIndex || i == schemeIndex) continue;
    PlatComPtr<IKvNetReadFileClass> c = NetClass(this, Fio_At(netReaders_, i));
    if (!c) continue;
    notify();
    HRESULT hr = open(c);
    if (SUCCEEDED(hr) || hr == KVERR_BUSY) return hr;
  }
  // Errors from the last round are dropped; the caller sees only that nothing opened the text.
  return KVERR_NOTFOUND;
}

HRESULT KvRefreshFioSpike(IKvFileIOManager* manager, const GUID* plugin, DWORD renderers) {
  // The cast needs the concrete manager, so any other implementation of the interface is turned
  // down as an invalid argument.
  auto* m = dynamic_cast<CKvFileIOManager*>(manager);
  if (!m || !plugin) return E_INVALIDARG;
  const DWORD kind = renderers ? KVFIO_KIND_RENDERER : KVFIO_KIND_READER;
  tKVLIST* entries = m->entries();
  for (LONG i = 0; i < Fio_Count(entries); ++i) {
    tKVFIOPLUGIN* entry = Fio_At(entries, i);
    if (std::memcmp(&entry->clsid, plugin, sizeof(GUID)) != 0) continue;
    // The class object goes and is made anew from the plug-in.
    tKVFIOKIND& k = entry->kinds[kind];
    // Only the chosen kind is reset; objects of the entry's other kinds stay. The state is cleared
    // along with the object so that the two don't disagree when Fio_CreateKindObjects looks at the
    // entry.
    PlatComClear(k.object);
    k.state = KVFIO_STATE_NONE;
    return Fio_CreateKindObjects(m, entry);
  }
  return KVERR_NOTFOUND;
}
