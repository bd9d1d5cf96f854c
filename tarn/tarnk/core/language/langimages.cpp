/*
 * Loads bitmaps, icons, cursors, image lists and accelerators from the owner module of a language
 * handle. The translation module is not consulted, even while it is active. A NULL handle leads to
 * the system's resources, except in KvLoadCursor, which picks a module by id.
 */
#include "tarnk/core/language/langimages.h"

#include "platform/gdi/imagelist.h"
#include "platform/gdi/resimage.h"
#include "platform/modules/module.h"
#include "platform/window/accel.h"
#include "platform/window/input.h"
#include "tarnk/core/language/langres.h"
#include "tarnk/core/startup/kernelstate.h"

namespace {

// The owner module of a handle; NULL (the system) without one.
HINSTANCE OwnerOf(HKVLANG lang) {
  lang = KvLang_Resolve(lang);
  return lang ? lang->owner : nullptr;
}

HINSTANCE KernelModule() {
  HINSTANCE module = KvKernel_State()->module;
  // Falls back to the module containing this code while the kernel state holds no module yet.
  return module ? module : Plat_ModuleFromAddress(reinterpret_cast<const void*>(&KvLoadCursor));
}

}  // namespace

extern "C" HBITMAP KvLoadBitmap(HKVLANG lang, LPCWSTR name) { return LoadBitmapW(OwnerOf(lang), name); }

extern "C" HICON KvLoadIcon(HKVLANG lang, LPCWSTR name) { return LoadIconW(OwnerOf(lang), name); }

extern "C" HANDLE KvLoadImage(HKVLANG lang, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  return LoadImageW(OwnerOf(lang), name, type, cx, cy, flags);
}

extern "C" HIMAGELIST KvImageList_LoadImage(HKVLANG lang, LPCWSTR name, int cx, int grow, COLORREF mask, UINT type,
                                            UINT flags) {
  return ImageList_LoadImageW(OwnerOf(lang), name, cx, grow, mask, type, flags);
}

extern "C" HCURSOR KvLoadCursor(HKVLANG lang, LPCWSTR id) {
  HINSTANCE module = OwnerOf(lang);
  // Tests the handle as passed in, so KVLANG_KERNEL keeps the owner found above.
  if (!lang) {
    // A cursor given by text name counts as number 0 and is therefore sought in the kernel's
    // module.
    ULONG_PTR number = IS_INTRESOURCE(id) ? reinterpret_cast<ULONG_PTR>(id) : 0;
    module = number >= 32512 && number <= 65535 ? nullptr : KernelModule();
  }
  return LoadCursorW(module, id);
}

extern "C" HACCEL KvLoadAccelerators(HKVLANG lang, LPCWSTR id) { return LoadAcceleratorsW(OwnerOf(lang), id); }
