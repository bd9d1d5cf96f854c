// The colour picker: the control and the fields show one colour; a field
// is read when the user leaves it, and the control's own changes are read
// back from it.
#include "dialogs/prefs/colorpicker.h"

#include "host/services.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "platform/window/wnd.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/controls/colorpick.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/numbers.h"
#include "tarnk/core/text/wintext.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

// Runs a modal colour dialog on a working copy of the caller's colour. ColorPicker_Show builds the
// request on its stack, and the dialog keeps a pointer to it in a window property under this name.
// A field that loses focus or a change in the control first updates the request's colour;
// ColorPicker_UpdateFields then rewrites the control and the fields from it. The caller's colour
// is replaced only when the dialog ends with IDOK.
constexpr LPCWSTR kColorPickerProp = u"KvColorPicker";
constexpr int kColorPickerTextChars = 260;
constexpr int kColorPickerNumberChars = 32;
constexpr double kColorPickerByte = 0.00392156862745098;  // 1/255
constexpr DWORD kColorPickerCentreFlags = KVWNDCENTER_PARENT | 1;

tKVCOLORPICKREQUEST* ColorPicker_Request(HWND dialog) {
  return reinterpret_cast<tKVCOLORPICKREQUEST*>(GetPropW(dialog, kColorPickerProp));
}

double ColorPicker_Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

void ColorPicker_SetNumber(HWND dialog, UINT id, double value) {
  WCHAR text[kColorPickerNumberChars];
  KvPrintF(text, kColorPickerNumberChars, u"$.1f", value);
  SetDlgItemTextW(dialog, id, text);
}

// A field the user left: the colour takes its number.
void ColorPicker_ReadField(HWND dialog, tKVCOLORPICKREQUEST* request, UINT id) {
  WCHAR text[kColorPickerTextChars + 1] = {};
  GetDlgItemTextW(dialog, id, text, kColorPickerTextChars + 1);
  LPCWSTR end = text;
  const double typed = KvTextToDoubleToken(text, &end, TRUE);
  // An empty field, or one where no number was read, leaves the colour alone; the fields are not
  // rewritten and change is not called.
  if (!text[0] || !end || end == text) return;
  // A reference, so the cases below write straight into the request.
  KVDIBPIXEL& c = request->colour;
  switch (id) {
    // The fields use 0 to 255 and the colour 0 to 1: 51 becomes 0.2, and 300 is first cut to 255
    // and becomes 1.
    case IDC_COLORPICKER_RED: c.red = static_cast<float>(ColorPicker_Clamp(typed, 0, 255) * kColorPickerByte); break;
    case IDC_COLORPICKER_GREEN: c.green = static_cast<float>(ColorPicker_Clamp(typed, 0, 255) * kColorPickerByte); break;
    case IDC_COLORPICKER_BLUE: c.blue = static_cast<float>(ColorPicker_Clamp(typed, 0, 255) * kColorPickerByte); break;
    case IDC_COLORPICKER_ALPHA: c.alpha = static_cast<float>(ColorPicker_Clamp(typed, 0, 255) * kColorPickerByte); break;
    case IDC_COLORPICKER_HUE:
    case IDC_COLORPICKER_SATURATION:
    case IDC_COLORPICKER_LUMINANCE: {
      KVHSL hsl{};
      // Starting from the current colour lets the typed part replace one of the three while the
      // other two keep their values.
      KVDIBPIXEL_To_KVHSL(&hsl, &c);
      const double v = ColorPicker_Clamp(typed, 0.0, 1.0);
      if (id == IDC_COLORPICKER_HUE) hsl.hue = v;
      else if (id == IDC_COLORPICKER_SATURATION) hsl.saturation = v;
      else hsl.lightness = v;
      // KVHSL is given no alpha here, so the old one is put back whatever the conversion writes.
      const float alpha = c.alpha;
      KVHSL_To_KVDIBPIXEL(&c, &hsl);
      c.alpha = alpha;
      break;
    }
    default: return;
  }
  // Refreshes the display before the caller hears of the colour, since one typed part can alter
  // several fields.
  ColorPicker_UpdateFields(dialog);
  // Only typed values reach change; moves in the control update the request without calling it.
  if (request->change) request->change(request->context, request->colour);
}

// Must list the same ids as the switch in ColorPicker_ReadField; a field missing from either is
// ignored when the user leaves it.
bool ColorPicker_IsField(UINT id) {
  return id == IDC_COLORPICKER_RED || id == IDC_COLORPICKER_GREEN || id == IDC_COLORPICKER_BLUE ||
         id == IDC_COLORPICKER_HUE || id == IDC_COLORPICKER_SATURATION || id == IDC_COLORPICKER_LUMINANCE ||
         id == IDC_COLORPICKER_ALPHA;
}

}  // namespace

void ColorPicker_UpdateFields(HWND dialog) {
  tKVCOLORPICKREQUEST* request = ColorPicker_Request(dialog);
  if (!request) return;
  HWND control = GetDlgItem(dialog, IDC_COLORPICKER_CONTROL);
  // The control gets the colour before it is asked for hue, saturation and lightness, so that its
  // answer belongs to this colour.
  SendMessageW(control, KVCPM_SETCOLOR, 0, reinterpret_cast<LPARAM>(&request->colour));
  KVHSL hsl{};
  if (control) SendMessageW(control, KVCPM_GETHSL, 0, reinterpret_cast<LPARAM>(&hsl));
  else KVDIBPIXEL_To_KVHSL(&hsl, &request->colour);
  const KVDIBPIXEL& c = request->colour;
  ColorPicker_SetNumber(dialog, IDC_COLORPICKER_RED, c.red * 255.0);
  ColorPicker_SetNumber(dialog, IDC_COLORPICKER_GREEN, c.green * 255.0);
  ColorPicker_SetNumber(dialog, IDC_COLORPICKER_BLUE, c.blue * 255.0);
  ColorPicker_SetNumber(dialog, IDC_COLORPICKER_HUE, hsl.hue);
  ColorPicker_SetNumber(dialog, IDC_COLORPICKER_SATURATION, hsl.saturation);
  ColorPicker_SetNumber(dialog, IDC_COLORPICKER_LUMINANCE, hsl.lightness);
  ColorPicker_SetNumber(dialog, IDC_COLORPICKER_ALPHA, c.alpha * 255.0);
}

INT_PTR CALLBACK ColorPicker_DlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto* request = reinterpret_cast<tKVCOLORPICKREQUEST*>(lParam);
      // Stored before ColorPicker_UpdateFields runs, because that function finds the request only
      // through this property.
      SetPropW(dialog, kColorPickerProp, request);
      if (!request) return TRUE;
      SendDlgItemMessageW(dialog, IDC_COLORPICKER_CONTROL, KVCPM_SHOWALPHA,
                          (request->flags & KVCOLORPICKER_NOALPHA) ? 0 : 1, 0);
      // The title goes in as an argument to %s, so a percent sign in it is not read as a format.
      if (request->titleId) KvSetWindowText(dialog, u"%s", App_String(request->titleId));
      KvWndCenter(dialog, GetParent(dialog), nullptr, kColorPickerCentreFlags);
      ColorPicker_UpdateFields(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      const UINT id = LOWORD(wParam), code = HIWORD(wParam);
      tKVCOLORPICKREQUEST* request = ColorPicker_Request(dialog);
      // Handled before the request is checked, so a dialog opened without one can still be closed.
      if (id == IDOK || id == IDCANCEL) {
        EndDialog(dialog, id);
        return TRUE;
      }
      if (!request) return FALSE;
      if (id == IDC_COLORPICKER_CONTROL) {
        // Other codes from the control count as handled but change nothing.
        if (code == KVCPN_CHANGED || code == KVCPN_ENDDRAG) {
          SendDlgItemMessageW(dialog, IDC_COLORPICKER_CONTROL, KVCPM_GETCOLOR, 0,
                              reinterpret_cast<LPARAM>(&request->colour));
          ColorPicker_UpdateFields(dialog);
        }
        return TRUE;
      }
      // Rewriting a field's text sends no EN_KILLFOCUS, so the refresh doesn't set off another
      // read.
      if (ColorPicker_IsField(id) && code == EN_KILLFOCUS) {
        ColorPicker_ReadField(dialog, request, id);
        return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY:
      // Windows expects a window's properties to be removed before it is gone; the request itself
      // belongs to ColorPicker_Show and is not freed here.
      RemovePropW(dialog, kColorPickerProp);
      return FALSE;
    default: return FALSE;
  }
}

int ColorPicker_Show(HWND owner, KVDIBPIXEL* colour, LPARAM context, KVCOLORPICKCHANGE change, UINT titleId,
                     DWORD flags) {
  // Cancel drops this copy but does not call change again, so a caller that applied previews must
  // restore the old colour itself.
  tKVCOLORPICKREQUEST request{colour ? *colour : KVDIBPIXEL{0, 0, 0, 1}, context, change, titleId, flags};
  const LPARAM param = reinterpret_cast<LPARAM>(&request);
  INT_PTR result;
  if (HKVLANG lang = Host_Language())
    result = KvDialogBoxParam(lang, MAKEINTRESOURCEW(IDD_COLORPICKER), owner, ColorPicker_DlgProc, param);
  else
    result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_COLORPICKER), owner, ColorPicker_DlgProc,
                             param);
  if (result != IDOK) return 1;
  if (colour) *colour = request.colour;
  return 0;
}
