// Stock objects, made once and never deleted.
#include <mutex>

#include "platform/gdi/brush.h"
#include "platform/gdi/font.h"
#include "platform/gdi/pen.h"


namespace {

// Sets the stock flag on the object behind the handle and hands the same handle back, so it can
// wrap each creation call in the table below. A handle that finds no object passes through
// unchanged.
HGDIOBJ Stock(HGDIOBJ h) {
  if (GdiObject* o = GdiFind(h)) o->stock = true;
  return h;
}

// The zeroed LOGFONTW supplies the terminator: at most LF_FACESIZE - 1 characters are copied, so
// the last slot of lfFaceName stays 0.
HGDIOBJ StockFont(const char16_t* face, int height, int weight) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return Stock(GdiNewFont(lf));
}

}  // namespace

// The first call fills the table under call_once, so threads that arrive together wait and then
// read the same handles. DC_PEN is the highest index and sets the array's size. An index in range
// that gets no assignment yields null, since a static array starts zeroed.
extern "C" HGDIOBJ GetStockObject(int which) {
  static HGDIOBJ table[DC_PEN + 1];
  static std::once_flag once;
  std::call_once(once, [] {
    table[WHITE_BRUSH] = Stock(GdiNewSolidBrush(RGB(255, 255, 255)));
    table[LTGRAY_BRUSH] = Stock(GdiNewSolidBrush(RGB(192, 192, 192)));
    table[GRAY_BRUSH] = Stock(GdiNewSolidBrush(RGB(128, 128, 128)));
    table[DKGRAY_BRUSH] = Stock(GdiNewSolidBrush(RGB(64, 64, 64)));
    table[BLACK_BRUSH] = Stock(GdiNewSolidBrush(RGB(0, 0, 0)));
    LOGBRUSH null{BS_NULL, 0, 0};
    table[NULL_BRUSH] = Stock(CreateBrushIndirect(&null));
    table[WHITE_PEN] = Stock(GdiNewPen(PS_SOLID, 1, RGB(255, 255, 255)));
    table[BLACK_PEN] = Stock(GdiNewPen(PS_SOLID, 1, RGB(0, 0, 0)));
    table[NULL_PEN] = Stock(GdiNewPen(PS_NULL, 1, 0));
    table[OEM_FIXED_FONT] = StockFont(u"Courier New", 12, FW_NORMAL);
    table[ANSI_FIXED_FONT] = StockFont(u"Courier New", 13, FW_NORMAL);
    table[ANSI_VAR_FONT] = StockFont(u"MS Sans Serif", 13, FW_NORMAL);
    table[SYSTEM_FONT] = StockFont(u"System", 16, FW_BOLD);
    table[DEVICE_DEFAULT_FONT] = StockFont(u"System", 16, FW_BOLD);
    table[SYSTEM_FIXED_FONT] = StockFont(u"Courier New", 16, FW_NORMAL);
    table[DEFAULT_GUI_FONT] = StockFont(u"MS Shell Dlg", -11, FW_NORMAL);
    // The DC brush and pen take their colour from the DC at each use.
    table[DC_BRUSH] = Stock(GdiNewSolidBrush(RGB(255, 255, 255)));
    table[DC_PEN] = Stock(GdiNewPen(PS_SOLID, 1, 0));
  });
  if (which < 0 || which > DC_PEN) return nullptr;
  return table[which];
}
