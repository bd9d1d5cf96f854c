/*
 * Implements a COM shell-link object on top of symbolic links. Its paths are held in Windows form;
 * Save and Resolve turn the target into a Linux path only when they go to the disk, and Load turns
 * what it read back again. The two interfaces share one state: the text setters mark it dirty,
 * while Load and a remembered Save clear the mark and record the file name. Plat_CreateShellLink
 * is registered as the class's maker during static initialisation.
 */
#include "platform/shell/shelllink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "platform/com/comclasses.h"
#include "platform/com/taskmem.h"
#include "platform/files/pathmap.h"
#include "platform/unicode.h"

namespace {

// Text that does not fit is cut without an error, and `size` counts the terminator: ten characters
// into a size of 4 leave three characters, a zero and S_OK.
HRESULT ShellLink_Put(const std::u16string& text, LPWSTR out, int size) {
  if (!out || size <= 0) return E_INVALIDARG;
  const size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
  text.copy(out, n);
  out[n] = 0;
  return S_OK;
}

// Packs a Win32 error code into a failure HRESULT: ENOENT gives 0x80070002, and an errno not
// listed here becomes code 31.
HRESULT ShellLink_FromErrno(int e) { return static_cast<HRESULT>(0x80070000u | (e == ENOENT ? 2u : e == EEXIST ? 80u : e == EACCES ? 5u : 31u)); }

class ShellLink final : public PlatComObject<IShellLinkW, IPersistFile> {
 public:
  // The copy comes first, so with no target the caller's buffer still receives an empty string
  // along with S_FALSE.
  HRESULT STDMETHODCALLTYPE GetPath(LPWSTR file, int size, void*, DWORD) override {
    const HRESULT hr = ShellLink_Put(target_, file, size);
    return FAILED(hr) ? hr : (target_.empty() ? S_FALSE : S_OK);
  }
  HRESULT STDMETHODCALLTYPE GetIDList(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetIDList(const void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR name, int size) override { return ShellLink_Put(description_, name, size); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR name) override { return Set(&description_, name); }
  HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR dir, int size) override { return ShellLink_Put(folder_, dir, size); }
  HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR dir) override { return Set(&folder_, dir); }
  HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR args, int size) override { return ShellLink_Put(arguments_, args, size); }
  HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR args) override { return Set(&arguments_, args); }
  HRESULT STDMETHODCALLTYPE GetHotkey(WORD* hotkey) override {
    if (!hotkey) return E_POINTER;
    *hotkey = hotkey_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHotkey(WORD hotkey) override {
    hotkey_ = hotkey;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetShowCmd(int* showCmd) override {
    if (!showCmd) return E_POINTER;
    *showCmd = show_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetShowCmd(int showCmd) override {
    show_ = showCmd;
    return S_OK;
  }
  // The index is handed out before the buffer is checked, so it is set even when the path copy
  // fails.
  HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR path, int size, int* icon) override {
    if (icon) *icon = iconIndex_;
    return ShellLink_Put(iconPath_, path, size);
  }
  HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR path, int icon) override {
    iconIndex_ = icon;
    return Set(&iconPath_, path);
  }
  HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR, DWORD) override { return S_OK; }
  // stat follows links, so a target that is itself a dangling link counts as absent. S_FALSE still
  // passes SUCCEEDED, so callers must compare with S_OK.
  HRESULT STDMETHODCALLTYPE Resolve(HWND, DWORD) override {
    std::string linux;
    struct stat st {};
    if (target_.empty() || !Plat_WinToLinuxPath(target_, &linux)) return S_FALSE;
    return stat(linux.c_str(), &st) == 0 ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR file) override { return Set(&target_, file); }

  // IPersistFile.
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_ShellLink;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(LPCWSTR fileName, DWORD) override {
    std::string linux;
    if (!fileName || !Plat_WinToLinuxPath(fileName, &linux)) return E_INVALIDARG;
    char buffer[4096];
    // readlink adds no terminator, so one byte is held back for it.
    const ssize_t n = readlink(linux.c_str(), buffer, sizeof buffer - 1);
    // EINVAL means the path exists but is not a symbolic link.
    if (n < 0) return errno == EINVAL ? E_FAIL : ShellLink_FromErrno(errno);
    buffer[n] = 0;
    std::string pointed(buffer, static_cast<size_t>(n));
    if (pointed.empty() || pointed[0] != '/') {
      // A relative link points from the link's own folder.
      const size_t slash = linux.find_last_of('/');
      // A link /home/a/x.lnk pointing to docs/y gives /home/a/docs/y. For a link in the root the
      // folder part is empty, and the added slash still makes the path absolute.
      pointed = (slash == std::string::npos ? std::string(".") : linux.substr(0, slash)) + "/" + pointed;
    }
    // The members change only from here on, so a failed Load leaves the object as it was.
    target_ = Plat_LinuxToWinPath(pointed);
    file_ = fileName;
    dirty_ = false;
    return S_OK;
  }
  // A null name saves to the current file. Both paths are converted before the disk is touched, so
  // one that cannot be converted leaves an existing link alone. The target need not exist.
  HRESULT STDMETHODCALLTYPE Save(LPCWSTR fileName, BOOL remember) override {
    const std::u16string name = fileName ? std::u16string(fileName) : file_;
    std::string linux, pointed;
    if (name.empty() || !Plat_WinToLinuxPath(name, &linux)) return E_INVALIDARG;
    if (target_.empty() || !Plat_WinToLinuxPath(target_, &pointed)) return E_FAIL;
    struct stat st {};
    // Only an earlier link is replaced; a real file of that name never is.
    if (lstat(linux.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) return ShellLink_FromErrno(EEXIST);
      // symlink fails on a name already in use, so the old link has to go first.
      if (unlink(linux.c_str()) != 0) return ShellLink_FromErrno(errno);
    }
    if (symlink(pointed.c_str(), linux.c_str()) != 0) return ShellLink_FromErrno(errno);
    // Saving under a given name without `remember` writes a copy: the current file and the dirty
    // mark stay as they were.
    if (remember || !fileName) {
      file_ = name;
      dirty_ = false;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCWSTR) override { return S_OK; }
  // The caller owns the returned string and frees it with CoTaskMemFree. With no current file it
  // gets the pattern *.lnk and S_FALSE.
  HRESULT STDMETHODCALLTYPE GetCurFile(LPWSTR* fileName) override {
    if (!fileName) return E_POINTER;
    const std::u16string name = file_.empty() ? std::u16string(u"*.lnk") : file_;
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(WCHAR)));
    if (!out) return E_OUTOFMEMORY;
    name.copy(out, name.size());
    out[name.size()] = 0;
    *fileName = out;
    return file_.empty() ? S_FALSE : S_OK;
  }

 private:
  // Null is refused and leaves the field alone; accepted text marks the object dirty even when it
  // equals the old text.
  HRESULT Set(std::u16string* field, LPCWSTR text) {
    if (!text) return E_INVALIDARG;
    *field = text;
    dirty_ = true;
    return S_OK;
  }

  std::u16string target_, description_, folder_, arguments_, iconPath_, file_;
  WORD hotkey_ = 0;
  int show_ = 1;
  int iconIndex_ = 0;
  bool dirty_ = false;
};

}  // namespace

HRESULT Plat_CreateShellLink(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* made = new (std::nothrow) ShellLink;
  if (!made) return E_OUTOFMEMORY;
  HRESULT hr = made->QueryInterface(iid, out);
  // Drops the creation reference: after a successful QueryInterface the caller's reference keeps
  // the object alive, and after a failed one nothing does.
  made->Release();
  return hr;
}

namespace {
// The comma expression runs the registration and yields true, so initialising this constant is
// what adds the class.
const bool kShellLinkClassAdded = (Plat_AddBuiltInClass(CLSID_ShellLink, Plat_CreateShellLink), true);
}  // namespace
