// Device contexts: memory DCs on bitmaps and DCs on surfaces (windows),
// their drawing state, saved states and coordinate origins.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/object.h"
#include "platform/gdi/region.h"
#include "platform/gdi/surface.h"

struct GdiBitmap;

struct GdiDcState {
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  HBITMAP bitmap = nullptr;
  POINT viewportOrg{0, 0};
  POINT windowOrg{0, 0};
  POINT brushOrg{0, 0};
  int bkMode = OPAQUE;
  COLORREF bkColour = 0xFFFFFF;
  COLORREF textColour = 0;
  int rop2 = R2_COPYPEN;
  int polyFillMode = ALTERNATE;
  int stretchMode = BLACKONWHITE;
  UINT textAlign = TA_LEFT | TA_TOP;
  POINT current{0, 0};
  int charExtra = 0;
  COLORREF dcBrushColour = 0xFFFFFF;
  COLORREF dcPenColour = 0;
  bool hasClip = false;
  GdiRegionData clip;  // device coordinates
};

// Calls a recording DC has seen, in order.
struct GdiRecordEntry {
  std::string call;
  std::vector<LONG> args;
  std::u16string text;
};

struct GdiDc : GdiObject {
  GdiDc() : GdiObject(GdiKind::Dc) {}
  ~GdiDc() override;
  GdiDcState s;
  std::vector<GdiDcState> saved;
  GdiSurface* surface = nullptr;
  // The surface's pixels are fetched on the first drawing or reading call.
  mutable GdiRaster surfaceRaster;
  mutable bool surfaceResolved = false;
  // The selected bitmap as last looked up: a selected bitmap stays alive
  // (selection retains it), so the table is asked again only when another
  // one is selected.
  mutable HBITMAP resolvedBitmap = nullptr;
  mutable GdiBitmap* resolvedBitmapObject = nullptr;
  bool hasUpdate = false;
  GdiRegionData update;  // paint's update region, device coordinates
  std::unique_ptr<std::vector<GdiRecordEntry>> record;
  int styleStep = 0;  // position in a styled pen's dash pattern

  GdiRaster target() const;
  // Visible area ∩ update region ∩ clip region, device coordinates.
  const GdiRegionData& clipArea();
  void clipChanged() { clipValid_ = false; }
  int dx() const { return s.viewportOrg.x - s.windowOrg.x; }
  int dy() const { return s.viewportOrg.y - s.windowOrg.y; }
  void log(const char* call, std::initializer_list<LONG> args, const WCHAR* text = nullptr, int len = 0);

 private:
  bool clipValid_ = false;
  GdiRegionData clipArea_;
};

GdiDc* GdiDcOf(HDC h);
// Makes a memory DC (as CreateCompatibleDC does) and returns it.
HDC GdiNewMemoryDc();

extern "C" {
PLATAPI HDC CreateCompatibleDC(HDC dc);
PLATAPI BOOL DeleteDC(HDC dc);
PLATAPI HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
PLATAPI HGDIOBJ GetCurrentObject(HDC dc, UINT type);
PLATAPI int SaveDC(HDC dc);
PLATAPI BOOL RestoreDC(HDC dc, int saved);
PLATAPI BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old);
PLATAPI BOOL GetViewportOrgEx(HDC dc, LPPOINT org);
PLATAPI BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT old);
PLATAPI BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old);
PLATAPI BOOL GetWindowOrgEx(HDC dc, LPPOINT org);
PLATAPI BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, LPPOINT old);
PLATAPI BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT old);
PLATAPI BOOL GetBrushOrgEx(HDC dc, LPPOINT org);
PLATAPI BOOL LPtoDP(HDC dc, LPPOINT pts, int count);
PLATAPI BOOL DPtoLP(HDC dc, LPPOINT pts, int count);
PLATAPI int SetBkMode(HDC dc, int mode);
PLATAPI int GetBkMode(HDC dc);
PLATAPI COLORREF SetBkColor(HDC dc, COLORREF colour);
PLATAPI COLORREF GetBkColor(HDC dc);
PLATAPI COLORREF SetTextColor(HDC dc, COLORREF colour);
PLATAPI COLORREF GetTextColor(HDC dc);
PLATAPI COLORREF SetDCBrushColor(HDC dc, COLORREF colour);
PLATAPI COLORREF SetDCPenColor(HDC dc, COLORREF colour);
PLATAPI int SetROP2(HDC dc, int rop2);
PLATAPI int GetROP2(HDC dc);
PLATAPI int SetPolyFillMode(HDC dc, int mode);
PLATAPI int GetPolyFillMode(HDC dc);
PLATAPI int SetStretchBltMode(HDC dc, int mode);
PLATAPI int GetStretchBltMode(HDC dc);
PLATAPI UINT SetTextAlign(HDC dc, UINT align);
PLATAPI UINT GetTextAlign(HDC dc);
PLATAPI int SetTextCharacterExtra(HDC dc, int extra);
PLATAPI int GetTextCharacterExtra(HDC dc);
PLATAPI BOOL GetCurrentPositionEx(HDC dc, LPPOINT pt);
PLATAPI int GetDeviceCaps(HDC dc, int index);
// Tests only: NUMCOLORS reports 256 (a palette display) while on, so the
// low-colour branches of the drawing code can run.
PLATAPI void Plat_GdiSetPaletteDisplayForTest(BOOL on);
// The colour the DC shows for a requested one: itself on colour targets,
// black or white on monochrome ones; CLR_INVALID for a bad DC.
PLATAPI COLORREF GetNearestColor(HDC dc, COLORREF colour);
PLATAPI BOOL GdiFlush();
}
