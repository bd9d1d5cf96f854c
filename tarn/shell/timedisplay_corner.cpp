// The time box of the track list: the shared readout's texts drawn with a
// font laid out for the box, so that the docked Time window keeps its own.
#include "shell/timedisplay.h"

namespace {

struct TdCorner {
  tKVTIMEDISPLAY look{};  // texts copied from the shared state; font, origin our own
  RECT laidFor{};
  int laidLength = -1, laidKind = -1;
};

TdCorner& TdCorner_State() {
  static TdCorner corner;
  return corner;
}

}  // namespace

void TimeDisplay_PaintEmbedded(HDC dc, const RECT* rect) {
  if (!dc || !rect || rect->right <= rect->left || rect->bottom <= rect->top) return;
  TdCorner& c = TdCorner_State();
  const tKVTIMEDISPLAY* shared = TimeDisplay_State();
  tKVTIMEPREFS* prefs = TimeDisplay_Prefs();
  const HFONT font = c.look.bigFont;
  const POINT origin = c.look.origin;
  const int escapement = c.look.escapement;
  c.look = *shared;
  c.look.bigFont = font;
  c.look.origin = origin;
  c.look.escapement = escapement;
  if (!font || !EqualRect(rect, &c.laidFor) || c.laidLength != c.look.layoutLength || c.laidKind != c.look.kind) {
    TimeDisplay_Relayout(&c.look, *rect, *prefs);
    c.laidFor = *rect;
    c.laidLength = c.look.layoutLength;
    c.laidKind = c.look.kind;
  }
  TimeDisplay_Paint(&c.look, *prefs, dc, *rect);
}
