// OLE drag and drop inside the process, and files dropped from the
// desktop.
//
// RegisterDragDrop makes a window a drop target (IDropTarget); DoDragDrop
// runs the drag loop on the calling thread: it follows the mouse, offers the
// data object to the registered target under the cursor (DragEnter,
// DragOver, DragLeave, Drop) with the key state, and asks the source
// (IDropSource) whether to go on and which cursor to show. Files the
// desktop's file manager drops on a window (the SDL2 backend's drop events)
// reach the registered target under the cursor as a data object holding
// CF_HDROP, or else the nearest window that accepts files (DragAcceptFiles)
// as WM_DROPFILES. Records are native (64-bit pointers).
#pragma once

#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/shell/drop.h"
#include "platform/types.h"

typedef WORD CLIPFORMAT;

#define DVASPECT_CONTENT 1
#define TYMED_NULL 0
#define TYMED_HGLOBAL 1
#define TYMED_FILE 2
#define TYMED_ISTREAM 4

#define DROPEFFECT_NONE 0
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4
#define DROPEFFECT_SCROLL 0x80000000u

#define DRAGDROP_S_DROP static_cast<HRESULT>(0x00040100)
#define DRAGDROP_S_CANCEL static_cast<HRESULT>(0x00040101)
#define DRAGDROP_S_USEDEFAULTCURSORS static_cast<HRESULT>(0x00040102)
#define DRAGDROP_E_NOTREGISTERED static_cast<HRESULT>(0x80040100u)
#define DRAGDROP_E_ALREADYREGISTERED static_cast<HRESULT>(0x80040101u)
#define DRAGDROP_E_INVALIDHWND static_cast<HRESULT>(0x80040102u)
#define DV_E_FORMATETC static_cast<HRESULT>(0x80040064u)
#define DV_E_TYMED static_cast<HRESULT>(0x80040069u)
#define OLE_E_ADVISENOTSUPPORTED static_cast<HRESULT>(0x80040003u)
#define DATA_S_SAMEFORMATETC static_cast<HRESULT>(0x00040130)

#ifndef MK_ALT
#define MK_ALT 0x0020
#endif

struct POINTL {
  LONG x;
  LONG y;
};

struct DVTARGETDEVICE;

struct FORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};
typedef FORMATETC* LPFORMATETC;

struct STGMEDIUM {
  DWORD tymed;
  union {
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    IStream* pstm;
    void* pvData;
  };
  IUnknown* pUnkForRelease;
};
typedef STGMEDIUM* LPSTGMEDIUM;

inline constexpr IID IID_IEnumFORMATETC = {0x00000103, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDropSource = {0x00000121, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDropTarget = {0x00000122, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IEnumFORMATETC : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* out, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** out) = 0;
};
PLAT_INTERFACE(IEnumFORMATETC, IID_IEnumFORMATETC, IUnknown);

struct IAdviseSink;
struct IEnumSTATDATA;

#define DATADIR_GET 1
#define DATADIR_SET 2

struct IDataObject : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** out) = 0;
};
PLAT_INTERFACE(IDataObject, IID_IDataObject, IUnknown);
typedef IDataObject* LPDATAOBJECT;

struct IDropSource : IUnknown {
  // S_OK goes on, DRAGDROP_S_DROP drops, DRAGDROP_S_CANCEL gives up.
  virtual HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
  // DRAGDROP_S_USEDEFAULTCURSORS lets the loop show the standard cursor for the effect.
  virtual HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) = 0;
};
PLAT_INTERFACE(IDropSource, IID_IDropSource, IUnknown);

struct IDropTarget : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) = 0;
  virtual HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL pt, DWORD* effect) = 0;
  virtual HRESULT STDMETHODCALLTYPE DragLeave() = 0;
  virtual HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) = 0;
};
PLAT_INTERFACE(IDropTarget, IID_IDropTarget, IUnknown);
typedef IDropTarget* LPDROPTARGET;

extern "C" {
// The window's drop target; the target is held until revoked (or the window is destroyed).
PLATAPI HRESULT RegisterDragDrop(HWND window, IDropTarget* target);
PLATAPI HRESULT RevokeDragDrop(HWND window);
// Runs the drag until the source drops or cancels; *effect is what the
// target did (DROPEFFECT_NONE on cancel). Answers DRAGDROP_S_DROP or
// DRAGDROP_S_CANCEL.
PLATAPI HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect);
PLATAPI void ReleaseStgMedium(STGMEDIUM* medium);
// Sets or clears WS_EX_ACCEPTFILES: the window then receives files dropped from the desktop as WM_DROPFILES.
PLATAPI void DragAcceptFiles(HWND window, BOOL accept);
// A data object that keeps what SetData gives it (a copy of HGLOBAL data
// unless `release` hands the block over) and answers GetData with a copy.
PLATAPI HRESULT Plat_CreateDataObject(IDataObject** out);
}

// Files dropped from the desktop at a screen point over top-level window
// `top`: delivered on the window's own thread to the registered target
// under the point (a data object with CF_HDROP), else as WM_DROPFILES to
// the nearest window there that accepts files. Any thread may call it.
// false when no window there takes files.
PLATAPI bool Plat_DeliverDesktopDrop(HWND top, const std::vector<std::u16string>& names, POINT screen);
