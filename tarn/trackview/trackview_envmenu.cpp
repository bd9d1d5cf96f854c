// What the envelope editor asks of the main view: the menus of the
// program's resource, whether the view can copy or paste, its time
// selection, the in-place edit of a point's value, snapping, and an
// automated effect's window.
#include <algorithm>

#include "mixer/fxenvelopes.h"
#include "platform/window/menu.h"
#include "platform/window/paint.h"
#include "tracks/envelope.h"
#include "tracks/envelope_menu.h"
#include "tracks/envelope_text.h"
#include "trackview/clipboard.h"
#include "trackview/clipitem.h"
#include "trackview/eventarea.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"

namespace {

constexpr UINT kTvEnvMenuResource = 126;
constexpr int kTvEnvEditChars = 32;
// The edit box: ten characters of the interface font, one line high.
constexpr int kTvEnvEditWidthChars = 10;
constexpr int kTvEnvEditCharWidth = 8;
constexpr int kTvEnvEditHeight = 20;

HMENU TvEnvMenu_Load(int popup) {
  const tKVRULERSERVICES& s = Ruler_Services();
  return s.loadPopupAt ? s.loadPopupAt(kTvEnvMenuResource, popup) : nullptr;
}

UINT TvEnvMenu_Show(HWND, HMENU menu, POINT screen) {
  const tKVRULERSERVICES& s = Ruler_Services();
  tKVTRACKVIEW* view = TrackView_Main();
  if (!s.showPopup || !view) {
    DestroyMenu(menu);
    return 0;
  }
  return s.showPopup(view, menu, screen);
}

BOOL TvEnvMenu_CanCopy() { return TrackView_CanCopy(TrackView_Main(), nullptr); }
BOOL TvEnvMenu_CanPaste() { return TrackView_CanPaste(TrackView_Main(), nullptr); }

BOOL TvEnvMenu_TimeSelection(LONGLONG* start, LONGLONG* length) {
  const tKVTRACKVIEW* view = TrackView_Main();
  if (!view || view->selection == 0) return FALSE;
  *start = view->cursor;
  *length = view->selection;
  return TRUE;
}

BOOL TvEnvMenu_EditValue(HWND window, tKVENVELOPE* envelope, LONG, POINT at, float* value) {
  const tKVRULERSERVICES& s = Ruler_Services();
  if (!s.inPlaceEditIn || !window || !envelope) return FALSE;
  WCHAR text[kTvEnvEditChars] = {};
  Envelope_ValueToEditText(envelope, *value, text, kTvEnvEditChars);
  RECT box{at.x, at.y - kTvEnvEditHeight / 2, at.x + kTvEnvEditWidthChars * kTvEnvEditCharWidth,
           at.y + kTvEnvEditHeight / 2};
  RECT client{};
  GetClientRect(window, &client);
  if (box.right > client.right) OffsetRect(&box, client.right - box.right, 0);
  if (!s.inPlaceEditIn(window, &box, 0, text, kTvEnvEditChars)) return FALSE;
  return SUCCEEDED(Envelope_EditTextToValue(envelope, text, value)) ? TRUE : FALSE;
}

LONGLONG TvEnvMenu_SnapTick(LONGLONG tick) {
  tKVTRACKVIEW* view = TrackView_Main();
  return view ? EventArea_SnapTime(view, tick) : tick;
}

// The cursor to the point, then the effect's window at its effect.
void TvEnvMenu_ShowEffect(tKVENVELOPESET* set, tKVENVELOPE* envelope, LONGLONG tick) {
  if (tKVTRACKVIEW* view = TrackView_Main()) TrackView_SetCursor(view, std::max<LONGLONG>(tick, 0), KVTVSEL_SEEK);
  EnvelopeSet_OpenFxChain(set, envelope->fxIndex);
}

const tKVENVMENUSERVICES kTvEnvMenuServices = {TvEnvMenu_Load,     TvEnvMenu_Show,          TvEnvMenu_CanCopy,
                                               TvEnvMenu_CanPaste, TvEnvMenu_TimeSelection, TvEnvMenu_EditValue,
                                               TvEnvMenu_SnapTick, TvEnvMenu_ShowEffect};

}  // namespace

void TrackView_InstallEnvelopeMenus() { EnvEdit_SetMenuServices(&kTvEnvMenuServices); }
