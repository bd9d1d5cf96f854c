// The program's about box: a modal property sheet of the kernel's page
// dialogs chosen by a page mask, filled from the caller's record.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

// Page mask bits, by page type.
#define KVABOUT_GENERAL 0x0001
#define KVABOUT_COMPUTER 0x0002
#define KVABOUT_PERFORMANCE 0x0004
#define KVABOUT_CREDITS_ENCODER 0x0008
#define KVABOUT_CREDITS_CDDB 0x0010
#define KVABOUT_CREDITS_DEVICES 0x0020
#define KVABOUT_CREDITS_LOGOS 0x0040
#define KVABOUT_SKIN 0x0080
#define KVABOUT_CREDITS_PATENTS 0x0100
#define KVABOUT_GENERAL2 0x0200
#define KVABOUT_COMPONENTS 0x0400
#define KVABOUT_DEVICES 0x0800
#define KVABOUT_TEXTFILE 0x1000

// The caller's record; null texts show empty. The caller passes its size:
// as many bytes as it states (at most this record's size) are read.
struct KvAboutInfo {
  DWORD startPage;  // 1, 2 or 3: that page by position; else the page last closed on
  DWORD reserved;
  LPCWSTR appName;
  LPCWSTR version;
  LPCWSTR copyright;
  LPCWSTR comments;
  LPCWSTR linkText;
  LPCWSTR linkAddress;  // opened when the link is clicked (web addresses only)
  LPCWSTR skinTitle;
  LPCWSTR skinAuthor;
  LPCWSTR skinCopyright;
  LPCWSTR skinDescription;
  LPCWSTR computerSupplement;
  LPCWSTR components;
  LPCWSTR devices;
  DWORD pageMask;  // 0: general, computer and performance
  const BITMAPINFOHEADER* picture;  // packed DIB, or null
  int pictureWidth;
  int pictureHeight;
};

extern "C" {
// Shows the about box; 0 in every case (nothing is shown when the start
// page asks for a page the mask does not hold).
KVAPI HRESULT KvAboutBox(HWND owner, const KvAboutInfo* info, DWORD size);
}

// The id the about box reopens on (0 before the first one closed). For tests.
DWORD KvAbout_RememberedPage();
void KvAbout_SetRememberedPage(DWORD id);
