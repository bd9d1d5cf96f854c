// PNG pictures: loading them from memory, files or a language module's
// resources as DIBs of the pixel type that keeps their content, and saving
// any DIB as an 8-bit RGBA PNG file.
#pragma once

#include <cstddef>

#include "tarnk/core/language/lang.h"
#include "tarnk/kvapi.h"
#include "platform/gdi/gdidefs.h"
#include "platform/types.h"

// KvLoadPngDib flags.
#define KVPNG_LOAD_FILE 0x1u  // the name is a file path, not a resource name

// The PNG resource type; "BINARY" is looked in when it holds no such name.
#define KVRT_PNG 32

struct KVPNGFILEOPTIONS {
  int pixelType;    // the saver's working copy: 28 or 29
  BOOL interlace;   // nonzero: an Adam7-interlaced file
};

extern "C" {
// In every loader the out DIB is null unless the result is S_OK; free it with
// KvDibFree. A picture beyond the loaders' size limit gives KVERR_FILECORRUPT.
KVAPI HRESULT KvDibFromPng(BITMAPINFOHEADER** out, const void* data, size_t size);
KVAPI HRESULT KvLoadPngDib(HKVLANG lang, LPCWSTR name, DWORD flags, BITMAPINFOHEADER** out);
KVAPI BITMAPINFOHEADER* KvLoadResourcePngDib(HKVLANG lang, LPCWSTR name);
KVAPI HRESULT KvLoadResourcePngDibEx(HKVLANG lang, LPCWSTR name, BITMAPINFOHEADER** out);
KVAPI BITMAPINFOHEADER* KvLoadDiskPngDib(LPCWSTR path);
KVAPI HRESULT KvLoadDiskPngDibEx(LPCWSTR path, BITMAPINFOHEADER** out);
// The options are required. An existing file is replaced only when the whole
// new file has been written.
KVAPI HRESULT KvSaveDiskPngDib(LPCWSTR path, const BITMAPINFOHEADER* dib, const void* pixels,
                                 const KVPNGFILEOPTIONS* options);
}
