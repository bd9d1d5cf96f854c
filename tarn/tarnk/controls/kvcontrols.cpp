/*
 * Registers the window classes of the controls for one module and takes them away again. Start-up
 * sets the theme record and then runs through the controls' own registration functions; shutdown
 * runs through their counterparts and finally ends the wheel support. The module handle of
 * start-up is kept for the scroll bar alone, so the caller must pass the same handle to both calls
 * for the other classes to be found. The results of the single calls are dropped. A separate entry
 * point lets a host pass on system colour changes.
 */
#include "tarnk/controls/kvcontrols.h"

#include "tarnk/controls/colorpick.h"
#include "tarnk/controls/donebar.h"
#include "tarnk/controls/envcurvectl.h"
#include "tarnk/controls/envelope.h"
#include "tarnk/controls/fader.h"
#include "tarnk/controls/knob.h"
#include "tarnk/controls/meter.h"
#include "tarnk/controls/meterex.h"
#include "tarnk/controls/pan.h"
#include "tarnk/controls/placement.h"
#include "tarnk/controls/plexiglas.h"
#include "tarnk/controls/scrollbar.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/controls/spinner_internal.h"
#include "tarnk/controls/spread.h"
#include "tarnk/controls/static.h"
#include "tarnk/controls/tabcontrol.h"
#include "tarnk/controls/trackbar.h"
#include "tarnk/skins/kvwheel.h"
#include "tarnk/skins/xptheme.h"

namespace {
// The module the scroll-bar shell was registered for.
HINSTANCE g_kvControlsModule = nullptr;
}  // namespace

// A class that fails to register is not reported: windows of it then simply
// cannot be created.
extern "C" BOOL KvControls_Initialize(HINSTANCE module, BOOL themesEnabled) {
  // Comes before the first class is registered, so that no control window can be created before
  // the theme record is set.
  XPTheme_Default(themesEnabled);
  FaderInitialize(module, KVFADER_CLASS);
  KnobInitialize(module, KVKNOB_CLASS);
  PanInitialize(module, KVPAN_CLASS);
  ScrollBarInitialize(module, KVSCROLLBAR_CLASS);
  g_kvControlsModule = module;
  MeterInitialize(module, KVLANG_KERNEL, KVMETER_CLASS);
  MeterExInitialize(module, KVLANG_KERNEL, KVMETEREX_CLASS);
  TrackbarInitialize(module, KVTRACKBAR_CLASS);
  SpinnerInitialize(module, KVSPINNER_CLASS);
  TabControlInitialize(module, KVTABCONTROL_CLASS);
  StaticInitialize(module, KVSTATIC_CLASS);
  PlexiglasInitialize(module, KVPLEXIGLAS_CLASS);
  SpreadInitialize(module, KVSPREAD_CLASS);
  DoneBarInitialize(module, KVDONEBAR_CLASS);
  EnvelopeCurveInitialize(module, KVENVCURVE_CLASS);
  EnvelopeInitialize(module, KVENVELOPE_CLASS);
  KvColorPickInitialize(module, KVCOLORPICK_CLASS);
  PlacementInitialize(module, KVPLACEMENT_CLASS);
  return TRUE;
}

extern "C" BOOL KvControls_Terminate(HINSTANCE module) {
  // Windows refuses to unregister a class while a window of it still exists, so the host has to
  // destroy its control windows before it gets here.
  FaderTerminate(module, KVFADER_CLASS);
  KnobTerminate(module, KVKNOB_CLASS);
  PanTerminate(module, KVPAN_CLASS);
  // The scroll-bar shell goes with the module it was registered for.
  ScrollBarTerminate(g_kvControlsModule, KVSCROLLBAR_CLASS);
  MeterTerminate(module, KVMETER_CLASS);
  MeterExTerminate(module, KVMETEREX_CLASS);
  TrackbarTerminate(module, KVTRACKBAR_CLASS);
  SpinnerTerminate(module, KVSPINNER_CLASS);
  TabControlTerminate(module, KVTABCONTROL_CLASS);
  StaticTerminate(module, KVSTATIC_CLASS);
  PlexiglasTerminate(module, KVPLEXIGLAS_CLASS);
  SpreadTerminate(module, KVSPREAD_CLASS);
  DoneBarTerminate(module, KVDONEBAR_CLASS);
  EnvelopeCurveTerminate(module, KVENVCURVE_CLASS);
  EnvelopeTerminate(module, KVENVELOPE_CLASS);
  KvColorPickTerminate(module, KVCOLORPICK_CLASS);
  PlacementTerminate(module, KVPLACEMENT_CLASS);
  // Has no counterpart in KvControls_Initialize.
  KvWheel_Terminate();
  return TRUE;
}

extern "C" BOOL KvControls_UserPrefChanges(HWND, UINT msg) {
  // Other messages change nothing and still give TRUE, so a host can forward its messages without
  // filtering them.
  if (msg == WM_SYSCOLORCHANGE) Sp_RefreshGlyphs();
  return TRUE;
}
