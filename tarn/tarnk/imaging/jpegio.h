// JPEG pictures: loading them from files or a language module's resources as
// DIBs (8-bit grey or 24-bit), and saving any DIB as a JPEG file.
#pragma once

#include "tarnk/core/language/lang.h"
#include "tarnk/kvapi.h"
#include "platform/gdi/gdidefs.h"
#include "platform/types.h"

// KvLoadJpegDib flags.
#define KVJPEG_LOAD_FILE 0x1u  // the name is a file path, not a resource name

// The JPEG resource type; "BINARY" is looked in when it holds no such name.
#define KVRT_JPEG 31

struct KVJPEGFILEOPTIONS {
  int quality;      // 0-100
  BOOL progressive; // nonzero: a progressive file
};

// Quality of a save without options.
inline constexpr int kKvJpegDefaultQuality = 75;

extern "C" {
// The out DIB is the new picture on success and null otherwise; free it with
// KvDibFree. Pictures of other than one or three colour components (CMYK) and
// pictures beyond the loaders' size limit give KVERR_FILECORRUPT.
KVAPI HRESULT KvLoadJpegDib(HKVLANG lang, LPCWSTR name, DWORD flags, BITMAPINFOHEADER** out);
// The shorter forms: a resource of the language module or a file, the DIB
// returned (null on any failure) or the result with the DIB put out.
KVAPI BITMAPINFOHEADER* KvLoadResourceJpegDib(HKVLANG lang, LPCWSTR name);
KVAPI HRESULT KvLoadResourceJpegDibEx(HKVLANG lang, LPCWSTR name, BITMAPINFOHEADER** out);
KVAPI BITMAPINFOHEADER* KvLoadDiskJpegDib(LPCWSTR path);
KVAPI HRESULT KvLoadDiskJpegDibEx(LPCWSTR path, BITMAPINFOHEADER** out);
// Saves any pixel type; `options` may be null. An existing file is replaced
// only when the whole new file has been written.
KVAPI HRESULT KvSaveDiskJpegDib(LPCWSTR path, const BITMAPINFOHEADER* dib, const void* pixels,
                                  const KVJPEGFILEOPTIONS* options);
}
