// Resource sections of language files: the directory, and every resource
// in it read by the loader of its type (strings, menus, dialogs,
// accelerators, bitmaps, icons, cursors, version information).
#include <cstdint>
#include <vector>

#include "platform/gdi/edge.h"
#include "platform/gdi/object.h"
#include "platform/gdi/resimage.h"
#include "platform/modules/module.h"
#include "platform/modules/resource.h"
#include "platform/modules/versioninfo.h"
#include "platform/window/accel.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/core/ui/dlgtemplate.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Each field is either a string or an integer id carried in the pointer, which IS_INTRESOURCE
// tells apart. Only the pointers are kept, not copies of the text.
struct Found {
  LPWSTR type;
  LPWSTR name;
};

// The entry is stored before the count is tested, so the 64th stops the names of its own type
// only. Later types still add one each: 70 names in the first type and one in each of two more
// leave 66 entries.
BOOL CALLBACK Name(HMODULE, LPCWSTR type, LPWSTR name, LONG_PTR param) {
  auto* all = reinterpret_cast<std::vector<Found>*>(param);
  all->push_back({const_cast<LPWSTR>(type), name});
  return all->size() < 64;
}

BOOL CALLBACK Type(HMODULE module, LPWSTR type, LONG_PTR param) {
  EnumResourceNamesW(module, type, Name, param);
  return TRUE;
}

// As a caller reads version information: the block GetFileVersionInfoW
// copies (its length held to the copy), then queries into it.
void ReadVersion(const std::u16string& path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (!size) return;
  // Sized to exactly what was reported, so a query that strays past the version data leaves the
  // allocation.
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data())) return;
  LPVOID value = nullptr;
  UINT length = 0;
  for (LPCWSTR query : {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904b0\\FileVersion"})
    VerQueryValueW(block.data(), query, &value, &length);
}

void Load(HMODULE module, const Found& f) {
  HRSRC r = FindResourceW(module, f.name, f.type);
  if (!r) return;
  // May be null for a damaged entry. Only the dialog case reads these bytes; the other loaders
  // find the resource again by name.
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, r)));
  const DWORD size = SizeofResource(module, r);
  if (!IS_INTRESOURCE(f.type)) return;
  switch (reinterpret_cast<uintptr_t>(f.type)) {
    case 6: {  // RT_STRING: a block of 16 strings
      if (!IS_INTRESOURCE(f.name)) break;
      // Block n holds the ids from (n - 1) * 16, so block 7 gives 96 to 111. The arithmetic is
      // unsigned: name 0 wraps to 0xFFFFFFF0, and adding 15 still fits.
      const UINT first = (static_cast<UINT>(reinterpret_cast<uintptr_t>(f.name)) - 1) * 16;
      WCHAR text[64];
      for (UINT i = 0; i < 16; ++i) LoadStringW(module, first + i, text, 64);
      break;
    }
    case 4:  // RT_MENU
      if (HMENU m = LoadMenuW(module, f.name)) DestroyMenu(m);
      break;
    case 5: {  // RT_DIALOG
      tKVMAPDLG* mapped = nullptr;
      // The template is mapped against its resource size, and the result is freed only if the call
      // succeeded and gave a block.
      if (bytes && KvMapDialogTemplate(reinterpret_cast<LPCDLGTEMPLATEW>(bytes), size, &mapped) && mapped)
        KvGlobalFreePtr(mapped);
      break;
    }
    case 9:  // RT_ACCELERATOR
      if (HACCEL a = LoadAcceleratorsW(module, f.name)) DestroyAcceleratorTable(a);
      break;
    case 2:  // RT_BITMAP
      if (HBITMAP b = LoadBitmapW(module, f.name)) DeleteObject(b);
      break;
    case 14:  // RT_GROUP_ICON
      if (HICON i = LoadIconW(module, f.name)) DestroyIcon(i);
      break;
    case 12:  // RT_GROUP_CURSOR
      if (HCURSOR c = LoadCursorW(module, f.name)) DestroyCursor(c);
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = tarn_fuzz::WriteScratch("in.LNG", data, size);
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return 0;
  std::vector<Found> all;
  EnumResourceTypesW(module, Type, reinterpret_cast<LONG_PTR>(&all));
  // Loading starts once the enumeration has ended, and must finish before FreeLibrary because
  // every lookup goes through the module.
  for (const Found& f : all) Load(module, f);
  FreeLibrary(module);
  // Works from the path, so it needs no loaded module, but a file that LoadLibraryExW refuses
  // never gets here.
  ReadVersion(path);
  return 0;
}
