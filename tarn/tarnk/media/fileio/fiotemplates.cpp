// Render templates: a renderer's built-in templates followed by the ".kvt"
// files of its folder in the user's application data, with loading,
// saving, deleting, naming and reading single values of a template.
#include <cstdlib>
#include <cstring>

#include "platform/files/fileattr.h"
#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemove.h"
#include "platform/files/findfile.h"
#include "platform/com/guid.h"
#include "platform/threads/handle.h"
#include "platform/files/pathmap.h"
#include "platform/files/shellfolder.h"
#include "platform/com/stream.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/media/fileio/fiolists.h"
#include "tarnk/media/fileio/fiomanager.h"

namespace {

// Templates are settings records of a few kilobytes; anything far larger is
// not a template and is not read into memory.
constexpr DWORD kMaxTemplateBytes = 16u << 20;
// Offsets in the record that CKvFileIOManager::Save writes: two 4-byte fields precede the name,
// and the name's 520 bytes precede the description.
constexpr DWORD kNameOffset = 8;
constexpr DWORD kDescriptionOffset = 528;

// The buffer must already hold a terminated string. cut is only ever set, not cleared, so one flag
// can watch a chain of calls. With length 260 and 255 characters present, adding 4 fits with the
// terminator, while adding 5 sets cut.
void Append(LPWSTR buffer, int length, LPCWSTR text, bool* cut = nullptr) {
  int n = KvStrLen(buffer);
  int add = KvStrLen(text);
  if (n + add >= length && cut) *cut = true;
  if (n < length - 1) KvStrCopyN(buffer + n, text, length - n);
}

// The user's application-data folder in Windows form.
bool AppDataFolder(LPWSTR out, int length) {
  WCHAR folder[MAX_PATH];
  // A path as long as the buffer is refused, since the terminator needs a place as well.
  if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_APPDATA, FALSE) || KvStrLen(folder) >= length) return false;
  KvStrCopyN(out, folder, length);
  KvCreateDirectory(out, nullptr);
  return true;
}

// Copies a template name with the characters file names forbid replaced;
// true when one had to be replaced.
bool SafeName(LPCWSTR name, LPWSTR out) {
  KvStrCopyN(out, name, 260);
  return !KvValidateFileName(out, TRUE);
}

// Share mode 0 means the file cannot be opened a second time or deleted until this handle is
// closed. Callers therefore close it before they go on to anything else with the same path.
HANDLE OpenRead(LPCWSTR path) {
  return CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A file that ends inside the requested range gives fewer bytes and so false.
bool ReadAt(HANDLE file, DWORD offset, void* buffer, DWORD size) {
  DWORD got = 0;
  SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN);
  return ReadFile(file, buffer, size, &got, nullptr) && got == size;
}

// The name stored in a template file.
HRESULT StoredName(LPCWSTR path, LPWSTR buffer, int length) {
  HANDLE file = OpenRead(path);
  if (file == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  // 528 bytes cover the 8 bytes before the name and the 520 of the name, so a shorter file is not
  // accepted as a template.
  BYTE head[528];
  bool ok = ReadAt(file, 0, head, sizeof(head));
  CloseHandle(file);
  if (!ok) return E_FAIL;
  // One element more than the stored 260 keeps the text terminated even when the file's name field
  // is full.
  WCHAR name[261] = {};
  std::memcpy(name, head + kNameOffset, 520);
  KvStrCopyN(buffer, name, length);
  return S_OK;
}

// The template files of a folder in folder order, by callback(file name
// with extension, index); stops when the callback returns true.
template <class Fn>
int ForEachFile(LPCWSTR folder, Fn fn) {
  // Larger than the 260 characters of a folder buffer, so that the search pattern still fits
  // behind the folder.
  WCHAR pattern[300] = {};
  Append(pattern, 300, folder);
  Append(pattern, 300, u"\\*.kvt");
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    // Skipped entries take no index, so the numbers passed to the callback stay consecutive. Here
    // continue still runs the loop condition and so moves on to the next file.
    if (found.dwFileAttributes & 0x14) continue;
    // The count is raised before the callback's answer is known, so the result includes the file
    // at which the search stopped. It is the total only if the callback keeps returning false.
    if (fn(found.cFileName, count++)) break;
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return count;
}

void JoinFile(LPWSTR path, LPCWSTR folder, LPCWSTR file) {
  path[0] = 0;
  Append(path, 260, folder);
  Append(path, 260, u"\\");
  Append(path, 260, file);
}

// Removes the last four characters without looking at them, which suits the names found by the
// ".kvt" pattern: "take.kvt" becomes "take". Names of four characters or fewer stay whole.
void BaseName(LPCWSTR file, LPWSTR out) {
  KvStrCopyN(out, file, 260);
  int n = KvStrLen(out);
  if (n > 4) out[n - 4] = 0;
}

// Reads a whole template file into a new memory stream at position 0.
HRESULT FileToStream(LPCWSTR path, IStream* into, IStream** made) {
  // With a stream in into, the bytes go to its current position and it is then rewound to 0, so it
  // should be passed empty and at its start; *made is null. Without one, a new stream is returned
  // in *made and the caller must release it.
  HANDLE file = OpenRead(path);
  if (file == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  DWORD high = 0, size = GetFileSize(file, &high);
  // A non-zero high part means 4 GB or more, which the low part alone would hide. A failed size
  // query returns 0xFFFFFFFF, which is over the limit and ends here as well.
  if (high || size > kMaxTemplateBytes) {
    CloseHandle(file);
    return KVERR_BADTEMPLATE;
  }
  // An empty file still asks for 1 byte, so a null result can only mean that memory ran out.
  BYTE* data = static_cast<BYTE*>(std::malloc(size ? size : 1));
  DWORD got = 0;
  bool ok = data && ReadFile(file, data, size, &got, nullptr) && got == size;
  CloseHandle(file);
  if (!ok) {
    std::free(data);
    return KVERR_FILEREAD;
  }
  IStream* stream = into;
  // TRUE ties the memory to the stream: the last Release frees both.
  if (!stream && FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) {
    std::free(data);
    return E_OUTOFMEMORY;
  }
  ULONG written = 0;
  HRESULT hr = stream->Write(data, size, &written);
  std::free(data);
  if (FAILED(hr) || written != size) {
    // The caller's stream is left alone; only one made here is released.
    if (!into) stream->Release();
    return FAILED(hr) ? hr : KVERR_FILEWRITE;
  }
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (made) *made = into ? nullptr : stream;
  return S_OK;
}

// Goes back to position 0 whether or not the read succeeds. Save relies on this, as it reads the
// whole record right after asking for the name.
HRESULT StreamName(IStream* stream, LPWSTR name) {
  LARGE_INTEGER at{};
  at.QuadPart = kNameOffset;
  stream->Seek(at, STREAM_SEEK_SET, nullptr);
  WCHAR stored[261] = {};
  ULONG got = 0;
  HRESULT hr = stream->Read(stored, 520, &got);
  at.QuadPart = 0;
  stream->Seek(at, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr) || got != 520) return KVERR_BADTEMPLATE;
  KvStrCopyN(name, stored, 260);
  return S_OK;
}

}  // namespace

// Operations that need the manager's renderer list.
class CKvFioTemplateOps {
 public:
  explicit CKvFioTemplateOps(CKvFileIOManager* m) : m_(m) {}

  // Runs fn on the renderer class at a list position and releases it;
  // E_NOINTERFACE when there is none.
  template <class Fn>
  HRESULT WithRenderer(LONG position, Fn fn) {
    IKvRenderFileClass* c = Renderer(position);
    if (!c) return E_NOINTERFACE;
    // fn borrows the class for the call and must not release it.
    HRESULT hr = fn(c);
    c->Release();
    return hr;
  }

  // Builds the folder in two levels: one named after the plug-in's file, and inside it one named
  // after the renderer's class ID. The plug-in is found by comparing that class ID with the
  // entries of the renderer list. S_FALSE is a success code and means the plug-in's folder is not
  // there yet; callers go on and simply find no files.
  HRESULT Folder(IKvRenderFileClass* renderer, LPWSTR buffer, int length) {
    if (!renderer) return E_POINTER;
    if (!buffer || length <= 0) return E_INVALIDARG;
    GUID clsid{};
    renderer->GetClassID(&clsid);
    tKVFIOPLUGIN* found = nullptr;
    tKVLIST* list = m_->rendererList();
    for (LONG i = 0; i < Fio_Count(list) && !found; ++i)
      if (!std::memcmp(&Fio_At(list, i)->kinds[KVFIO_KIND_RENDERER].clsid, &clsid, sizeof(GUID)))
        found = Fio_At(list, i);
    // A renderer whose class ID is not in the list has no plug-in file to name the folder after.
    if (!found) return E_INVALIDARG;
    WCHAR clsidText[40];
    StringFromGUID2(clsid, clsidText, 40);
    WCHAR folder[260] = {};
    HRESULT hr = S_FALSE;
    if (AppDataFolder(folder, 260)) {
      WCHAR dll[260];
      KvGetFileNameWithoutPathOrExtension(found->path, dll, 260);
      bool cut = false;
      Append(folder, 260, u"\\Halvern\\File Templates\\", &cut);
      Append(folder, 260, dll, &cut);
      Append(folder, 260, u"\\", &cut);
      buffer[0] = 0;
      Append(buffer, length, folder, &cut);
      if (cut) return KVERR_BUFFERTOOSMALL;
      DWORD attributes = GetFileAttributesW(folder);
      // The local folder ends at the plug-in's level, so S_OK says nothing about whether the class
      // ID folder below it exists.
      hr = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? S_OK : S_FALSE;
    } else {
      buffer[0] = 0;
    }
    Append(buffer, length, clsidText);
    return hr;
  }

  // path must have room for 260 characters. replaced matters because names that differ only in
  // forbidden characters can lead to the same file; Load and Delete then compare the name stored
  // inside it. The result can be S_FALSE, as from Folder.
  HRESULT FilePath(IKvRenderFileClass* renderer, LPCWSTR name, LPWSTR path, bool* replaced) {
    HRESULT hr = Folder(renderer, path, 260);
    KV_RETURN_IF_FAILED(hr);
    WCHAR safe[260];
    bool r = SafeName(name, safe);
    if (replaced) *replaced = r;
    Append(path, 260, u"\\");
    Append(path, 260, safe);
    Append(path, 260, u".kvt");
    return hr;
  }

  // Returns a reference that the caller must release, or null when the position has no renderer
  // class.
  IKvRenderFileClass* Renderer(LONG index) {
    IKvRenderFileClass* c = nullptr;
    m_->GetRendererClass(&c, index);
    return c;
  }

  // A failing query counts as no built-in templates, which makes the files start at index 0.
  DWORD BuiltInCount(IKvRenderFileClass* c) {
    DWORD n = 0;
    if (FAILED(c->GetBuiltInCount(&n))) n = 0;
    return n;
  }

  // The n-th template file's path; KVERR_NOTFOUND when there is none.
  HRESULT NthFile(IKvRenderFileClass* c, DWORD n, LPWSTR path, LPWSTR fileName) {
    // n counts files only, from 0. With 3 built-in templates, template index 5 arrives here as 2,
    // the third file. The folder is searched anew on each call, so adding or deleting a file can
    // change which template an index means.
    WCHAR folder[260];
    HRESULT hr = Folder(c, folder, 260);
    KV_RETURN_IF_FAILED(hr);
    bool found = false;
    ForEachFile(folder, [&](LPCWSTR file, int i) {
      if (static_cast<DWORD>(i) != n) return false;
      JoinFile(path, folder, file);
      if (fileName) KvStrCopyN(fileName, file, 260);
      found = true;
      return true;
    });
    return found ? S_OK : KVERR_NOTFOUND;
  }

  // Indexes run through the built-in templates first and then the files. The file name normally
  // serves as the template name, which spares opening the file.
  HRESULT Name(IKvRenderFileClass* c, DWORD index, LPWSTR buffer, int length) {
    DWORD builtIn = BuiltInCount(c);
    if (index < builtIn) return c->GetBuiltInName(index, buffer, length);
    WCHAR path[260], file[260];
    HRESULT hr = NthFile(c, index - builtIn, path, file);
    KV_RETURN_IF_FAILED(hr);
    WCHAR base[260];
    BaseName(file, base);
    bool underscore = false;
    for (LPCWSTR p = base; *p; ++p) underscore |= *p == u'_';
    // A '_' may stand for a character file names forbid: the file knows.
    if (underscore && SUCCEEDED(StoredName(path, buffer, length))) return S_OK;
    // Also reached when a name with '_' could not be read from its file, so the list still shows
    // an entry for it.
    KvStrCopyN(buffer, base, length);
    return S_OK;
  }

  // Fetches the file into memory, checks it and hands it to the renderer. A stream given by the
  // caller receives the bytes and stays the caller's; otherwise a temporary one is used and
  // released on each way out.
  HRESULT Load(IKvRenderFileClass* renderer, LPCWSTR name, IStream* stream) {
    if (!name) return E_INVALIDARG;
    if (!renderer) return E_POINTER;
    WCHAR path[260];
    bool replaced = false;
    KV_RETURN_IF_FAILED(FilePath(renderer, name, path, &replaced));
    IStream* made = nullptr;
    KV_RETURN_IF_FAILED(FileToStream(path, stream, &made));
    IStream* s = stream ? stream : made;
    // An unchanged name identifies its file. A changed one does not, so the stored name must match
    // before the settings are applied.
    if (replaced) {
      WCHAR stored[260];
      if (FAILED(StreamName(s, stored)) || KvStrCmp(stored, name) != 0) {
        if (made) made->Release();
        return KVERR_BADTEMPLATE;
      }
    }
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    HRESULT hr = renderer->LoadSettings(s);
    if (made) made->Release();
    return hr;
  }

  // The template's name is not a parameter: it is read back from the settings the renderer has
  // just written. A given stream should be empty and at position 0, because the end position is
  // taken as the record's size.
  HRESULT Save(IKvRenderFileClass* renderer, IStream* given) {
    if (!renderer) return E_POINTER;
    IStream* stream = given;
    if (!stream && FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return E_OUTOFMEMORY;
    // Exits after the stream exists go through here, so that a stream made by this method is
    // released and a given one is not.
    auto done = [&](HRESULT r) {
      if (!given) stream->Release();
      return r;
    };
    HRESULT hr = renderer->SaveSettings(stream, 1);
    if (FAILED(hr)) return done(hr);
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    // A move by 0 from the current position changes nothing but reports where writing ended.
    stream->Seek(zero, STREAM_SEEK_CUR, &end);
    if (end.QuadPart > kMaxTemplateBytes) return done(KVERR_BADTEMPLATE);
    DWORD size = static_cast<DWORD>(end.QuadPart);
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    WCHAR name[260];
    if (FAILED(StreamName(stream, name))) return done(KVERR_BADTEMPLATE);
    // An empty name would give a file called just ".kvt".
    if (!name[0]) return done(KVERR_BADFILENAME);
    WCHAR path[260];
    hr = Folder(renderer, path, 260);
    if (FAILED(hr)) return done(hr);
    // CreateFileW does not create missing folders, so this has to come first. path holds the
    // folder here and is then rebuilt by FilePath as the full file path.
    KvCreateDirectory(path, nullptr);
    hr = FilePath(renderer, name, path, nullptr);
    if (FAILED(hr)) return done(hr);
    BYTE* data = static_cast<BYTE*>(std::malloc(size ? size : 1));
    ULONG got = 0;
    if (!data || FAILED(stream->Read(data, size, &got)) || got != size) {
      std::free(data);
      return done(KVERR_FILEREAD);
    }
    // OPEN_ALWAYS keeps the content of an existing file. If 3000 bytes go over an old 5000, the
    // last 2000 remain until SetEndOfFile cuts the file at the write position.
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      std::free(data);
      return done(KVERR_FILECREATE);
    }
    DWORD written = 0;
    bool ok = WriteFile(file, data, size, &written, nullptr) && written == size;
    // A shorter template must not keep the tail of the one it replaces.
    ok = ok && SetEndOfFile(file);
    CloseHandle(file);
    std::free(data);
    return done(ok ? S_OK : KVERR_FILEWRITE);
  }

  HRESULT Delete(IKvRenderFileClass* renderer, LPCWSTR name) {
    if (!name) return E_INVALIDARG;
    WCHAR path[260];
    bool replaced = false;
    HRESULT hr = FilePath(renderer, name, path, &replaced);
    KV_RETURN_IF_FAILED(hr);
    // Another template may own the file that the changed name leads to, so the stored name must
    // agree before anything is deleted. StoredName has closed its handle by then, which the
    // deletion needs.
    if (replaced) {
      WCHAR stored[260];
      if (FAILED(StoredName(path, stored, 260)) || KvStrCmpI(stored, name) != 0) return KVERR_BADTEMPLATE;
    }
    // Each reason for a failed deletion is reported as not found.
    return DeleteFileW(path) ? S_OK : KVERR_NOTFOUND;
  }

  HRESULT FindIndex(IKvRenderFileClass* renderer, LPCWSTR name, DWORD* index) {
    DWORD n = BuiltInCount(renderer);
    // Set before the search, so a failed search leaves the number of built-in templates in *index.
    if (index) *index = n;
    if (!name) return KVERR_NOTFOUND;
    for (DWORD i = 0; i < n; ++i) {
      WCHAR builtIn[1024] = {};
      if (SUCCEEDED(renderer->GetBuiltInName(i, builtIn, 1024)) && !KvStrCmp(builtIn, name)) {
        if (index) *index = i;
        return S_OK;
      }
    }
    WCHAR folder[260];
    if (FAILED(Folder(renderer, folder, 260))) return KVERR_NOTFOUND;
    WCHAR safe[260];
    bool replaced = SafeName(name, safe);
    LONG match = -1;
    ForEachFile(folder, [&](LPCWSTR file, int i) {
      WCHAR base[260], path[260], stored[260];
      BaseName(file, base);
      JoinFile(path, folder, file);
      // A file matches by its own name only if the wanted name needed no replacement. Otherwise,
      // or if the file name differs, the stored name decides, so a file renamed on disk is still
      // found under its template name.
      if ((!replaced && !KvStrCmp(base, safe)) ||
          (SUCCEEDED(StoredName(path, stored, 260)) && !KvStrCmp(stored, name))) {
        match = i;
        return true;
      }
      return false;
    });
    if (match < 0) return KVERR_NOTFOUND;
    // Back to the common numbering: with 3 built-in templates, the file at position 2 is template
    // 5, the same index that Name and Template take.
    if (index) *index = n + static_cast<DWORD>(match);
    return S_OK;
  }

  HRESULT Template(IKvRenderFileClass* renderer, DWORD index, KVFIOSTREAMINFO* info) {
    DWORD n = 0;
    // Unlike in BuiltInCount, a failure is passed on. Counting it as 0 would turn the index of a
    // built-in template into that of a file.
    HRESULT hr = renderer->GetBuiltInCount(&n);
    KV_RETURN_IF_FAILED(hr);
    if (index < n) {
      IKvRenderTemplates* t = nullptr;
      hr = renderer->QueryInterface(IID_IKvRenderTemplates, reinterpret_cast<void**>(&t));
      if (FAILED(hr) || !t) return FAILED(hr) ? hr : E_NOINTERFACE;
      hr = t->GetBuiltInTemplate(info, index);
      t->Release();
      return hr;
    }
    WCHAR path[260];
    if (FAILED(NthFile(renderer, index - n, path, nullptr))) return E_UNEXPECTED;
    IStream* stream = nullptr;
    KV_RETURN_IF_FAILED(FileToStream(path, nullptr, &stream));
    // The top byte of 0x1000000 is 1, so records with top byte 0 or 1 are accepted. info remains
    // the caller's, to be freed even if loading fails halfway.
    hr = m_->Load(info, stream, 0x1000000);
    stream->Release();
    return hr;
  }

 private:
  // Borrowed without a reference; these objects live only inside a call on the manager.
  CKvFileIOManager* m_;
};

HRESULT CKvFileIOManager::GetTemplateFolder(IKvRenderFileClass* renderer, LPWSTR buffer, int length) {
  // Cleared first, so the early failures in Folder leave an empty string and not old text.
  if (buffer && length > 0) buffer[0] = 0;
  return CKvFioTemplateOps(this).Folder(renderer, buffer, length);
}

HRESULT CKvFileIOManager::GetTemplateFolderByIndex(LONG renderer, LPWSTR buffer, int length) {
  CKvFioTemplateOps ops(this);
  return ops.WithRenderer(renderer, [&](IKvRenderFileClass* c) {
    if (buffer && length > 0) buffer[0] = 0;
    return ops.Folder(c, buffer, length);
  });
}

HRESULT CKvFileIOManager::LoadTemplate(IKvRenderFileClass* renderer, LPCWSTR name, IStream* stream) {
  return CKvFioTemplateOps(this).Load(renderer, name, stream);
}

HRESULT CKvFileIOManager::SaveTemplate(IKvRenderFileClass* renderer, IStream* stream, DWORD_PTR) {
  return CKvFioTemplateOps(this).Save(renderer, stream);
}

HRESULT CKvFileIOManager::DeleteTemplate(IKvRenderFileClass* renderer, LPCWSTR name) {
  if (!renderer) return E_POINTER;
  return CKvFioTemplateOps(this).Delete(renderer, name);
}

HRESULT CKvFileIOManager::TemplateNotImpl() { return E_NOTIMPL; }

// Files are tried first, so a saved template takes precedence over a built-in one of the same
// name.
HRESULT CKvFileIOManager::SelectTemplateByName(IKvRenderFileClass* renderer, LPCWSTR name, DWORD_PTR extra) {
  if (!renderer || !name) return E_INVALIDARG;
  bool found = SUCCEEDED(LoadTemplate(renderer, name, nullptr));
  if (!found) {
    DWORD n = CKvFioTemplateOps(this).BuiltInCount(renderer);
    for (DWORD i = 0; i < n && !found; ++i) {
      WCHAR builtIn[1024] = {};
      if (SUCCEEDED(renderer->GetBuiltInName(i, builtIn, 1024)) && !KvStrCmp(builtIn, name)) {
        renderer->SelectBuiltIn(i);
        found = true;
      }
    }
  }
  if (!found) return E_INVALIDARG;
  // With extra at 0 the selection is all that is wanted. Otherwise extra goes on as the first
  // query argument, and the query's result is returned although the template is already selected.
  if (!extra) return S_OK;
  DWORD index = 0;
  FindTemplateIndex(renderer, name, &index);
  return TemplateQuery1(renderer, index, extra, 0, 0);
}

HRESULT CKvFileIOManager::SelectTemplateByIndex(LONG renderer, DWORD index) {
  CKvFioTemplateOps ops(this);
  return ops.WithRenderer(renderer, [&](IKvRenderFileClass* c) {
    HRESULT hr;
    if (index < ops.BuiltInCount(c)) {
      hr = c->SelectBuiltIn(index);
    } else {
      // A file is selected by its name, so the index is turned into one and the usual loading with
      // its checks does the rest.
      WCHAR name[260];
      hr = ops.Name(c, index, name, 260);
      if (SUCCEEDED(hr)) hr = LoadTemplate(c, name, nullptr);
    }
    return hr;
  });
}

HRESULT CKvFileIOManager::GetTemplateCount(LONG renderer, DWORD* count) {
  CKvFioTemplateOps ops(this);
  return ops.WithRenderer(renderer, [&](IKvRenderFileClass* c) {
    DWORD n = ops.BuiltInCount(c);
    WCHAR folder[260];
    HRESULT hr = ops.Folder(c, folder, 260);
    // The callback keeps returning false, so each file is visited and counted. A folder that does
    // not exist yet adds 0.
    if (SUCCEEDED(hr)) n += static_cast<DWORD>(ForEachFile(folder, [](LPCWSTR, int) { return false; }));
    // Written even if the folder could not be determined; it then holds the built-in templates
    // alone.
    if (count) *count = n;
    return hr;
  });
}

HRESULT CKvFileIOManager::GetTemplateName(LONG renderer, DWORD index, LPWSTR buffer, int length) {
  CKvFioTemplateOps ops(this);
  return ops.WithRenderer(renderer, [&](IKvRenderFileClass* c) {
    return ops.Name(c, index, buffer, length);
  });
}

HRESULT CKvFileIOManager::GetTemplateDescription(LONG renderer, DWORD index, LPWSTR buffer, int length) {
  CKvFioTemplateOps ops(this);
  return ops.WithRenderer(renderer, [&](IKvRenderFileClass* c) {
    HRESULT hr;
    DWORD n = ops.BuiltInCount(c);
    if (index < n) {
      hr = c->GetBuiltInDescription(index, buffer, length);
    } else {
      WCHAR path[260];
      hr = ops.NthFile(c, index - n, path, nullptr);
      // Without a buffer the call only tells whether the template exists.
      if (SUCCEEDED(hr) && buffer && length > 0) {
        HANDLE file = OpenRead(path);
        if (file == INVALID_HANDLE_VALUE) {
          hr = KVERR_FILEOPEN;
        } else {
          // The field holds 260 characters. A buffer of 100 receives 200 bytes and its last
          // element is then overwritten by the terminator; one of 1000 receives 520 bytes and
          // keeps the zeros set below for the rest.
          int chars = length < 260 ? length : 260;
          std::memset(buffer, 0, length * sizeof(WCHAR));
          DWORD got = 0;
          SetFilePointer(file, kDescriptionOffset, nullptr, FILE_BEGIN);
          ReadFile(file, buffer, chars * sizeof(WCHAR), &got, nullptr);
          buffer[length - 1] = 0;
          CloseHandle(file);
        }
      }
    }
    return hr;
  });
}

HRESULT CKvFileIOManager::GetTemplateWord(LONG renderer, DWORD index, DWORD* word) {
  CKvFioTemplateOps ops(this);
  return ops.WithRenderer(renderer, [&](IKvRenderFileClass* c) {
    HRESULT hr;
    DWORD n = ops.BuiltInCount(c);
    if (index < n) {
      hr = c->GetBuiltInWord(index, word);
    } else {
      WCHAR path[260];
      hr = ops.NthFile(c, index - n, path, nullptr);
      if (SUCCEEDED(hr)) {
        HANDLE file = OpenRead(path);
        if (file == INVALID_HANDLE_VALUE) {
          hr = KVERR_FILEOPEN;
        } else {
          DWORD value = 0;
          // Offset 4 is the version field of the saved record, so for file templates this call
          // returns the version.
          if (!ReadAt(file, 4, &value, 4)) hr = KVERR_FILEREAD;
          if (word) *word = value;
          CloseHandle(file);
        }
      }
    }
    return hr;
  });
}

HRESULT CKvFileIOManager::GetTemplate(IKvRenderFileClass* renderer, DWORD index, KVFIOSTREAMINFO* info) {
  // Template calls the renderer without testing it, so null has to be stopped here.
  if (!renderer || !info) return E_POINTER;
  return CKvFioTemplateOps(this).Template(renderer, index, info);
}

HRESULT CKvFileIOManager::FindTemplateIndex(IKvRenderFileClass* renderer, LPCWSTR name, DWORD* index) {
  if (!renderer) return E_POINTER;
  return CKvFioTemplateOps(this).FindIndex(renderer, name, index);
}

// Loads the template into a temporary record and passes it to the object, which must offer both
// the query and the renderer interface. Each step runs only if the one before succeeded, and the
// end releases whatever was obtained. The record is freed on return, so the object may use it only
// during the call.
HRESULT CKvFileIOManager::TemplateQuery(IUnknown* object, DWORD index, DWORD_PTR a, DWORD_PTR b, DWORD_PTR c,
                                        bool second) {
  if (!object) return E_POINTER;
  KVFIOSTREAMINFO* info = nullptr;
  KV_RETURN_IF_FAILED(Create(&info));
  IKvTemplateQuery* q = nullptr;
  IKvRenderFileClass* renderer = nullptr;
  HRESULT hr = object->QueryInterface(IID_IKvTemplateQuery, reinterpret_cast<void**>(&q));
  if (SUCCEEDED(hr)) hr = object->QueryInterface(IID_IKvRenderFileClass, reinterpret_cast<void**>(&renderer));
  if (SUCCEEDED(hr)) hr = GetTemplate(renderer, index, info);
  if (SUCCEEDED(hr)) hr = second ? q->Query2(info, a, b, c) : q->Query1(info, a, b, c);
  if (renderer) renderer->Release();
  if (q) q->Release();
  Free(info);
  return hr;
}

HRESULT CKvFileIOManager::TemplateQuery1(IUnknown* object, DWORD index, DWORD_PTR a, DWORD_PTR b, DWORD_PTR c) {
  return TemplateQuery(object, index, a, b, c, false);
}
HRESULT CKvFileIOManager::TemplateQuery2(IUnknown* object, DWORD index, DWORD_PTR a, DWORD_PTR b, DWORD_PTR c) {
  return TemplateQuery(object, index, a, b, c, true);
}

HRESULT CKvFileIOManager::SetRendererFormat(LONG renderer, const BYTE* audioBase, DWORD audioWord,
                                            const BYTE* audioWords, const BITMAPINFOHEADER* picture,
                                            DWORD videoWord, const BYTE* videoWords, DWORD_PTR) {
  KVFIOSTREAMINFO* info = nullptr;
  KV_RETURN_IF_FAILED(Create(&info));
  CKvFioTemplateOps ops(this);
  IKvRenderFileClass* c = ops.Renderer(renderer);
  if (!c) {
    Free(info);
    return E_NOINTERFACE;
  }
  // Stays 0 if the renderer does not fill it in; both parts are then left out below.
  DWORD flags = 0;
  c->GetMediaFlags(&flags);
  // The parts are remembered because info's own pointers may be set to null to tell the renderer
  // that a stream is absent. They are put back before Free, which would otherwise not reach them.
  KVFIOAUDIOPART* audio = info->audio;
  KVFIOVIDEOPART* video = info->video;
  if ((flags & 1) && audioBase) {
    std::memcpy(audio->baseFormat, audioBase, 18);
    audio->word = audioWord;
    if (audioWords) std::memcpy(audio->words, audioWords, 32);
  } else {
    info->audio = nullptr;
  }
  if ((flags & 2) && picture) {
    // Both headers point straight at the caller's picture, with no copy made.
    video->header1 = video->header2 = const_cast<BITMAPINFOHEADER*>(picture);
    video->word1 = video->word2 = videoWord;
    if (videoWords) {
      std::memcpy(video->words1, videoWords, 64);
      std::memcpy(video->words2, videoWords, 64);
    }
  } else {
    info->video = nullptr;
  }
  HRESULT hr = c->SetStreamInfo(info);
  // The picture still belongs to the caller, so it must be detached before Free, which would
  // release it as a block of the record.
  video->header1 = video->header2 = nullptr;
  info->audio = audio;
  info->video = video;
  Free(info);
  c->Release();
  return hr;
}

// Selects the template for a moment, reads one value by its code and then restores the renderer's
// earlier settings. The value is returned and also stored in buffer if there is room. 0 may be a
// real value or mean that there is no renderer, part or such code.
DWORD CKvFileIOManager::GetTemplateProperty(LONG renderer, DWORD index, DWORD code, void* buffer, DWORD size) {
  CKvFioTemplateOps ops(this);
  IKvRenderFileClass* c = ops.Renderer(renderer);
  if (!c) return 0;
  KVFIOSTREAMINFO* saved = nullptr;
  // Must come before the selection, which replaces the settings to be kept.
  c->GetStreamInfo(&saved);
  SelectTemplateByIndex(renderer, index);
  KVFIOSTREAMINFO* info = nullptr;
  Create(&info);
  // Without a record, the codes that read its parts give 0, while the fixed sizes are still
  // answered.
  if (info && FAILED(GetTemplate(c, index, info))) {
    Free(info);
    info = nullptr;
  }
  if (saved) c->RestoreStreamInfo(saved);
  IStream* scratch = nullptr;
  if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &scratch))) {
    c->SaveSettings(scratch, 1);
    scratch->Release();
  }
  DWORD value = 0;
  bool copied = false;
  auto copy = [&](const void* data, DWORD bytes) {
    // The size is returned even when nothing is copied, so a caller can ask for it with a null
    // buffer.
    value = bytes;
    if (data && buffer && size >= bytes) {
      std::memcpy(buffer, data, bytes);
      copied = true;
    }
  };
  auto word16 = [](const BYTE* p, int at) { return static_cast<DWORD>(p[at] | p[at + 1] << 8); };
  auto word32 = [](const BYTE* p, int at) {
    DWORD v;
    // Copied bytewise, because the position need not be aligned for a 32-bit read.
    std::memcpy(&v, p + at, 4);
    return v;
  };
  // Field offsets of a packed WAVEFORMATEX for codes 1-7 and 11-17.
  auto formatField = [&](const BYTE* f, DWORD field) -> DWORD {
    // Code 3, for example, arrives as field 2 and reads 32 bits at offset 4, the sample rate; code
    // 2 reads 16 bits at offset 2, the channel count.
    static const int kOffsets[7] = {0, 2, 4, 8, 12, 14, 16};
    static const bool kWide[7] = {false, false, true, true, false, false, false};
    return kWide[field] ? word32(f, kOffsets[field]) : word16(f, kOffsets[field]);
  };
  auto headerField = [&](const BITMAPINFOHEADER* h, DWORD field) -> DWORD {
    const BYTE* p = reinterpret_cast<const BYTE*>(h);
    static const int kOffsets[11] = {0, 4, 8, 12, 14, 16, 20, 24, 28, 32, 36};
    // Only the planes at offset 12 and the bit count at 14 are 16 bits wide. Code 25 gives at = 5,
    // so field 4, which is the bit count.
    return (field == 3 || field == 4) ? word16(p, kOffsets[field]) : word32(p, kOffsets[field]);
  };
  const KVFIOAUDIOPART* a = info ? info->audio : nullptr;
  const KVFIOVIDEOPART* v = info ? info->video : nullptr;
  if (code == 0 && a) {
    copy(a->baseFormat, 18u + word16(a->baseFormat, 16));
  } else if (code >= 1 && code <= 7 && a) {
    value = formatField(a->baseFormat, code - 1);
  } else if (code == 8 && a) {
    // Worked out from the channel count, 1 for one channel and 3 for more; a renderer that reports
    // a non-zero channel mode for this template overrides it.
    value = word16(a->baseFormat, 2) == 1 ? 1 : 3;
    IKvRenderChannelMode* mode = nullptr;
    if (SUCCEEDED(c->QueryInterface(IID_IKvRenderChannelMode, reinterpret_cast<void**>(&mode))) && mode) {
      if (DWORD m = mode->GetChannelMode(index)) value = m;
      mode->Release();
    }
  } else if (code == 9 && a) {
    value = a->word;
  } else if (code == 10 && a && a->fullFormat) {
    copy(a->fullFormat, 18u + a->fullFormat->cbSize);
  } else if (code >= 11 && code <= 17 && a && a->fullFormat) {
    value = formatField(reinterpret_cast<const BYTE*>(a->fullFormat), code - 11);
  } else if (code == 18 && a) {
    copy(a->words, 32);
  } else if (code == 19) {
    // Codes 19, 34 and 49 give the sizes of the blocks that 18, 33 and 48 copy, and need no
    // template.
    value = 32;
  } else if (code == 34 || code == 49) {
    value = 64;
  } else if (code >= 20 && code <= 48 && v) {
    // Two picture parts of the same shape: codes 20-33 and 35-48.
    const bool second = code >= 35;
    // Brings both ranges to the same 0 to 13: code 47 becomes 47 - 35 = 12 of the second part,
    // just as 32 becomes 12 of the first.
    const DWORD at = code - (second ? 35 : 20);
    const BITMAPINFOHEADER* header = second ? v->header2 : v->header1;
    if (at == 0 && header) {
      // Only the fixed 40 bytes of the header, without a colour table or masks behind it.
      copy(header, 40);
    } else if (at >= 1 && at <= 11 && header) {
      value = headerField(header, at - 1);
    } else if (at == 12) {
      value = second ? v->word2 : v->word1;
    } else if (at == 13) {
      copy(second ? v->words2 : v->words1, 64);
    }
  } else if (code == 50) {
    // The query gets the buffer's address and fills it itself. Marking it as copied keeps the
    // final step from writing the 4 over that answer.
    if (SUCCEEDED(TemplateQuery2(c, index, reinterpret_cast<DWORD_PTR>(buffer), size, 2))) {
      value = 4;
      copied = true;
    }
  }
  // The saved record came from the renderer and goes back to it, so this must happen before the
  // class is released; info came from Create and goes to Free.
  if (saved) c->FreeStreamInfo(saved);
  if (info) Free(info);
  c->Release();
  // Plain numbers reach the buffer here. So does the needed size of a block that did not fit: code
  // 18 with a 16-byte buffer returns 32 and stores 32 in its first four bytes.
  if (!copied && buffer && size >= 4) std::memcpy(buffer, &value, 4);
  return value;
}

// renderer only has to be a valid position; the deletion runs through each renderer class in the
// list. The result is that of fetching the last class, and a renderer without such a template is
// no error.
HRESULT CKvFileIOManager::DeleteUntitledTemplates(LONG renderer, LPWSTR name) {
  if (renderer < 0 || static_cast<ULONG>(renderer) >= GetRendererCount()) return E_UNEXPECTED;
  LPCWSTR untitled = KvGetString(KVLANG_KERNEL, 48287);
  // Used when the language text is missing, so the comparison and the deletion have a name to work
  // with.
  if (!untitled || !*untitled) untitled = u"(Untitled)";
  HRESULT hr = S_FALSE;
  tKVLIST* list = rendererList();
  for (LONG i = 0; i < Fio_Count(list); ++i) {
    IKvRenderFileClass* c = nullptr;
    hr = Fio_GetKindClass(this, Fio_At(list, i), KVFIO_KIND_RENDERER, reinterpret_cast<void**>(&c));
    if (SUCCEEDED(hr) && c) {
      DeleteTemplate(c, untitled);
      c->Release();
    }
  }
  // Clears the caller's text in place, so name must be writable; any other name is left as it is.
  if (name && !KvStrCmp(name, untitled)) name[0] = 0;
  return hr;
}
