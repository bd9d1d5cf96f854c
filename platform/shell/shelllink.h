// The shell-link object (CLSID_ShellLink, IShellLinkW with IPersistFile).
// A shortcut here is a symbolic link: saving makes a link at the file's
// name that points at the target, loading reads where a link points. The
// description, arguments, working folder, hot key, icon and show command
// are kept while the object lives and are not stored (a link has no room).
#pragma once

#include "platform/com/persist.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

inline constexpr CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IShellLinkW : IUnknown {
  // S_FALSE and an empty path while no target is set.
  virtual HRESULT STDMETHODCALLTYPE GetPath(LPWSTR file, int size, void* findData, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDList(void** idList) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetIDList(const void* idList) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR name, int size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR dir, int size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR dir) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR args, int size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR args) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHotkey(WORD* hotkey) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHotkey(WORD hotkey) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetShowCmd(int* showCmd) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetShowCmd(int showCmd) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR path, int size, int* icon) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR path, int icon) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR path, DWORD reserved) = 0;
  // S_OK when the target exists, else S_FALSE; nothing is searched for.
  virtual HRESULT STDMETHODCALLTYPE Resolve(HWND window, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR file) = 0;
};
PLAT_INTERFACE(IShellLinkW, IID_IShellLinkW, IUnknown);

// Makes the object (also what CoCreateInstance(CLSID_ShellLink) calls).
PLATAPI HRESULT Plat_CreateShellLink(REFIID iid, void** out);
