// Video media profiles: how to read video of a given kind where the file
// does not say it (field order, pixel aspect, alpha type and a fourth
// value), kept in "Tarn Video.Profiles" beside the program. Opening a video
// stream fills what its format block leaves undefined from the matching
// profile.
#pragma once

#include "platform/types.h"

struct tKVVIDEOPROFILE {
  GUID clsid;
  WCHAR name[260];
  LONG width;
  LONG height;
  double frameRate;
  LONG bitsPerPixel;
  LONG fieldOrder;
  double pixelAspect;
  LONG alphaType;
  double fourth;
};

// The file's path (the program's folder unless set; null: back to it).
LPCWSTR VideoProfiles_GetPath();
void VideoProfiles_SetPath(LPCWSTR path);
LONG VideoProfiles_Count();
// Profile n (from 1): KVERR_FILEREAD when a value is missing, E_FAIL when a
// token is missing or out of range.
HRESULT VideoProfiles_Read(LONG n, tKVVIDEOPROFILE* out);
// The highest-numbered profile matching the key: 0 with its number, 1 when
// none matches.
HRESULT VideoProfiles_Find(const tKVVIDEOPROFILE* key, LONG* n);
// Fills the undefined properties of a 64-byte video format block from the
// profile that matches the stream; nothing without one.
void VideoProfiles_Apply(BYTE* block, const GUID* clsid, LPCWSTR name, LONG width, LONG height, double frameRate,
                         LONG bitsPerPixel);

// The two values of a profile, as the file holds them.
HRESULT VideoProfiles_ParseKey(LPCWSTR text, tKVVIDEOPROFILE* out);
HRESULT VideoProfiles_ParseAttributes(LPCWSTR text, tKVVIDEOPROFILE* out);
