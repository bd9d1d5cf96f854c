// The Video page of the Preferences sheet (dialog 1294): how frame numbers
// are drawn on event thumbnails, which external video output device the
// program uses, and that device's own property pages as tabs.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct IPropertyPage;
struct IUnknown;

#define IDD_PREFS_VIDEO 1294
#define IDC_VIDEO_FRAMENUMS 1267
#define IDC_VIDEO_DEVICE 1295
#define IDC_VIDEO_SITE 1296
#define IDC_VIDEO_DEFAULT_ALL 1297
#define IDC_VIDEO_DETAILS 1298
#define IDC_VIDEO_RECOMPRESS 1299
#define IDC_VIDEO_TABS 1300
#define KVVIDEOPAGE_MAXPAGES 16
#define KVVIDEOPAGE_NAMECHARS 260

INT_PTR CALLBACK VideoPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);

// What the page asks of the external video devices; the program's own
// list when none is set (tests hand in a fake device).
struct tKVVIDEOPAGEDEVICES {
  LONG (*count)();
  BOOL (*info)(LONG index, GUID* guid, LPWSTR name, int length, DWORD* flags);
  LONG (*pageCount)(LONG index);
  HRESULT (*createPage)(LONG index, LONG page, IPropertyPage** out);
  IUnknown* (*object)(LONG index);  // not referenced
  // The device's settings block (the device's own memory) and its size.
  HRESULT (*getSettings)(LONG index, BYTE** block, DWORD* size);
  HRESULT (*setSettings)(LONG index, const BYTE* block);
  HRESULT (*reset)(LONG index);
  void (*showFrame)();  // the preview shows the current frame again
};
void VideoPage_SetDevices(const tKVVIDEOPAGEDEVICES* devices);
