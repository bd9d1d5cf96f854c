// The render options pane's templates: the type's renderer, the templates
// that suit the project as the manager lists them, the one offered when
// none was asked for, a template chosen from the list, and the template
// editor that "Custom..." opens.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dialogs/renderdlg.h"
#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "project/render_request.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/browse/fiowizard.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/media/fileio/fiointerfaces.h"

namespace {

constexpr UINT kRenderTemplatesFailedId = 1551;
constexpr UINT kRenderTemplatesNoneId = 2104;
constexpr UINT kRenderTemplatesFilteredId = 2347;
// A stream mask with which a template picked in the list is not applied.
constexpr DWORD kRenderTemplatesKeep = 32;

// The chosen template's description, 2104 when the type has none to offer.
void RenderTemplates_Describe(HWND pane, tKVRENDERDLG* dlg, LONG cls) {
  // Ends in one of three states: a description, the text that no template suits, or an empty and
  // disabled box. The last also covers a type that has no templates at all.
  HWND box = GetDlgItem(pane, IDC_RENDER_DESCRIPTION);
  WCHAR text[1024] = {};
  if (cls >= 0 && dlg->manager && dlg->chosenTemplate >= 0)
    dlg->manager->GetTemplateDescription(cls, static_cast<DWORD>(dlg->chosenTemplate), text, 1024);
  else if (dlg->noTemplate)
    lstrcpynW(text, App_String(kRenderTemplatesNoneId), 1024);
  SetWindowTextW(box, text);
  EnableWindow(box, text[0] != 0);
}

// The template's name into `name` (260 units).
void RenderTemplates_TemplateName(const tKVRENDERDLG* dlg, LONG cls, LONG index, LPWSTR name) {
  // Terminated first, so the name is an empty string when there is nothing to ask for.
  name[0] = 0;
  if (dlg->manager && cls >= 0 && index >= 0) dlg->manager->GetTemplateName(cls, static_cast<DWORD>(index), name, 260);
}

// A template the manager could not select: 1551 with its name, then the first.
void RenderTemplates_TemplateFailed(HWND pane, tKVRENDERDLG* dlg, LONG cls) {
  WCHAR name[260];
  // The name is read before chosenTemplate is set back to 0, so the message names the template
  // that failed.
  RenderTemplates_TemplateName(dlg, cls, dlg->chosenTemplate, name);
  WCHAR text[512];
  KvFormatWithText(text, 512, App_String(kRenderTemplatesFailedId), name);
  KvMessageBox(pane, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
  dlg->manager->SelectTemplateByIndex(cls, 0);
  SendDlgItemMessageW(pane, IDC_RENDER_TEMPLATE, CB_SETCURSEL, 0, 0);
  dlg->chosenTemplate = 0;
}

}  // namespace

HRESULT RenderDlg_GetWriter(HWND pane, tKVRENDERDLG* dlg, IKvRenderFileClass** writer) {
  *writer = nullptr;
  // Done before any check, so each call resets these two fields even when it fails. Callers that
  // need the type's real streams must take them from the renderer afterwards.
  dlg->edited.copyMedia = 0;
  dlg->edited.streams = KVRENDER_STREAM_AUDIO | KVRENDER_STREAM_VIDEO;
  const int type = RenderDlg_PaneType(pane);
  if (type < 1 || type > dlg->classCount) {
    // No type is selected, so a description left over from the previous one is cleared.
    HWND box = GetDlgItem(pane, IDC_RENDER_DESCRIPTION);
    SetWindowTextW(box, u"");
    EnableWindow(box, FALSE);
    return E_UNEXPECTED;
  }
  // Holds the manager's class number for the listed type; a negative one stands for a type without
  // a renderer.
  const LONG cls = dlg->classes[type - 1];
  if (cls < 0 || !dlg->manager) return E_NOINTERFACE;
  const HRESULT hr = dlg->manager->GetRendererClass(writer, cls);
  // Success without an object is turned into a failure, so callers may use the pointer after any
  // success.
  if (SUCCEEDED(hr) && !*writer) return E_NOINTERFACE;
  return hr;
}

namespace {

// What the choice of a template looks at, read through the manager.
struct RenderTemplateFacts {
  // `flagged` is only ever set together with `video`.
  bool audio, video, flagged;
  DWORD channelMask;
  LONG width, height;
  BYTE format[64];
};

// Attribute 5 bit 0: a template the file-format plug-in marks as not to be
// used for a project with video.
bool RenderDlg_TemplateFlagged(IKvFileIOManager* manager, LONG cls, DWORD index) {
  PlatComPtr<IKvFioTemplates> templates;
  PlatComPtr<IKvRenderFileClass> writer;
  // A manager without this interface marks nothing, so its templates remain usable.
  if (FAILED(manager->QueryInterface(IID_IKvFioTemplates, templates.putVoid())) || !templates) return false;
  if (FAILED(manager->GetRendererClass(writer.put(), cls)) || !writer) return false;
  // The query receives the address of this word as an integer, and its result must also be a
  // success before the bit counts.
  DWORD attribute = 0;
  return SUCCEEDED(templates->TemplateQuery1(writer.get(), index, reinterpret_cast<DWORD_PTR>(&attribute),
                                             sizeof attribute, 5)) &&
         (attribute & 1);
}

RenderTemplateFacts RenderTemplates_ReadTemplate(IKvFileIOManager* manager, LONG cls, DWORD index) {
  // Zeroed, so a property the manager does not fill in reads as absent and the format bytes stay
  // zero.
  RenderTemplateFacts t{};
  t.audio = manager->GetTemplateProperty(cls, index, 0, nullptr, 0) != 0;  // it carries an audio format
  t.channelMask = manager->GetTemplateProperty(cls, index, 8, nullptr, 0);
  t.video = manager->GetTemplateProperty(cls, index, 32, nullptr, 0) != 0;
  t.width = static_cast<LONG>(manager->GetTemplateProperty(cls, index, 37, nullptr, 0));
  t.height = static_cast<LONG>(manager->GetTemplateProperty(cls, index, 38, nullptr, 0));
  manager->GetTemplateProperty(cls, index, 48, t.format, sizeof t.format);
  // The test for video comes first because the flag lookup creates a renderer, which audio
  // templates can do without.
  t.flagged = t.video && RenderDlg_TemplateFlagged(manager, cls, index);
  return t;
}

bool RenderTemplates_Stereo(const tKVRENDERDLG* dlg) { return dlg->edited.mixerType == 1; }

// Exactly 1 or 3 passes; a wider mask such as 63 does not, even though it contains the same bits.
bool RenderTemplates_StereoMask(DWORD mask) { return mask == 1 || mask == 3; }

// The 64-byte video format: field order at 12, frame rate at 16, pixel
// aspect ratio at 24.
DWORD RenderTemplates_FieldOrder(const BYTE* format) {
  // Copied and not read through a cast, because a byte array need not be aligned for a DWORD.
  DWORD v;
  std::memcpy(&v, format + 12, 4);
  return v;
}
double RenderTemplates_Double(const BYTE* format, int at) {
  double v;
  std::memcpy(&v, format + at, 8);
  return v;
}
// The tolerance grows with the second value but is at least 0.000001: around 720 it is 0.00072, so
// rounding passes while frame rates of 30 and 29.97 still differ.
bool RenderTemplates_Same(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b)); }

}  // namespace

// Scores each usable template by how closely its picture matches the project's and returns the
// highest. A template lacking a needed stream, or flagged for a video project, is passed over.
LONG RenderDlg_BestVideoTemplate(const tKVRENDERDLG* dlg, DWORD audioStreams, BOOL hasVideo, LONG cls, DWORD count) {
  if (!dlg->manager) return 0;
  const LONG width = dlg->edited.videoFormats[0].biWidth, height = dlg->edited.videoFormats[0].biHeight;
  const BYTE* format = dlg->edited.videoRate;
  const double aspect = RenderTemplates_Double(format, 24);
  // Template 0 is not scored; it is the answer when no other qualifies.
  LONG best = 0;
  int bestScore = 0;
  for (DWORD i = 1; i < count; ++i) {
    const RenderTemplateFacts t = RenderTemplates_ReadTemplate(dlg->manager, cls, i);
    if (audioStreams && !t.audio) continue;
    if (hasVideo && (!t.video || t.flagged)) continue;
    // Widths are compared after applying the pixel aspect ratio: 640 at 1.5 and 960 at 1.0 both
    // give 960 and count as equal.
    const double wide = t.width * RenderTemplates_Double(t.format, 24), projectWide = width * aspect;
    // Starting at 1 lets any usable template beat template 0. A full match reaches 11; one of half
    // width and half height that agrees in rate, aspect and field order reaches 1 + 1 + 1 + 6 = 9.
    int score = 1;
    if (RenderTemplates_Same(wide, projectWide)) score += 2;
    else if (RenderTemplates_Same(wide, projectWide / 2)) score += 1;
    if (t.height == height) score += 2;
    else if (t.height == height / 2) score += 1;
    if (RenderTemplates_Same(RenderTemplates_Double(t.format, 16), RenderTemplates_Double(format, 16))) score += 2;
    if (RenderTemplates_Same(RenderTemplates_Double(t.format, 24), aspect)) score += 2;
    if (RenderTemplates_FieldOrder(t.format) == RenderTemplates_FieldOrder(format)) score += 2;
    // Strictly greater, so the earlier template wins a tie.
    if (score > bestScore) {
      bestScore = score;
      best = static_cast<LONG>(i);
    }
  }
  return best;
}

LONG RenderDlg_DefaultTemplate(const tKVRENDERDLG* dlg, DWORD audioStreams, BOOL hasVideo, LONG cls, DWORD count,
                               const GUID& classId) {
  if (!dlg->manager) return 0;
  // The first ten bytes of the class id name the video renderer whose
  // templates are chosen by the picture.
  static constexpr GUID kVideoRenderer = {0xEA9D287B, 0xC85A, 0x11D3, {0xBB, 0x3A, 0x00, 0x50, 0xDA, 0x1A, 0x5B, 0x06}};
  // Ten bytes cover the first three fields and two bytes of the last; the six that remain may
  // differ.
  if (hasVideo && std::memcmp(&classId, &kVideoRenderer, 10) == 0)
    return RenderDlg_BestVideoTemplate(dlg, audioStreams, hasVideo, cls, count);
  // Stays zero when no renderer can be had, and then no video is asked of the templates.
  DWORD flags = 0;
  PlatComPtr<IKvRenderFileClass> writer;
  if (SUCCEEDED(dlg->manager->GetRendererClass(writer.put(), cls)) && writer) writer->GetMediaFlags(&flags);
  const bool writesVideo = (flags & KVRENDER_STREAM_VIDEO) != 0;
  // The first template that fits wins, so the manager's order decides. Template 0 is returned when
  // none fits.
  for (DWORD i = 0; i < count; ++i) {
    const RenderTemplateFacts t = RenderTemplates_ReadTemplate(dlg->manager, cls, i);
    // A project without audio asks nothing here; a stereo one also needs a template with a stereo
    // mask.
    const bool audio = !audioStreams || (t.audio && (!RenderTemplates_Stereo(dlg) || RenderTemplates_StereoMask(t.channelMask)));
    // A type that cannot write video is not refused for lacking it, even when the project has a
    // picture.
    const bool video = !writesVideo || !hasVideo || (t.video && !t.flagged);
    if (audio && video) return static_cast<LONG>(i);
  }
  return 0;
}

// The type's templates that suit the project. A type without any template
// writes the project's own format: it lists none and needs none. A type
// whose templates are all refused cannot render the project.
BOOL RenderDlg_FillTemplates(HWND pane, tKVRENDERDLG* dlg, LONG preferred, BOOL strict) {
  // Rebuilds the list in three steps: filter the manager's templates, choose a row, then select
  // that template in the manager. The record's noTemplate and chosenTemplate are reset first, so
  // nothing of the previous type remains.
  HWND list = GetDlgItem(pane, IDC_RENDER_TEMPLATE);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  dlg->noTemplate = FALSE;
  dlg->chosenTemplate = -1;
  BOOL listedPreferred = FALSE;
  PlatComPtr<IKvRenderFileClass> writer;
  LONG cls = -1;
  // On failure cls stays -1 and count 0, so the loop is skipped and the list ends up empty and
  // disabled.
  if (SUCCEEDED(RenderDlg_GetWriter(pane, dlg, writer.put()))) cls = dlg->classes[RenderDlg_PaneType(pane) - 1];
  DWORD count = 0;
  if (cls >= 0 && FAILED(dlg->manager->GetTemplateCount(cls, &count))) count = 0;
  const bool video = dlg->edited.hasVideo != 0;
  // Zero when the project has no audio, which makes RenderDlg_DefaultTemplate drop its audio
  // conditions.
  const DWORD audioStreams = (dlg->edited.content & KVRENDER_CONTENT_AUDIO) ? dlg->edited.stereoPairs : 0;
  int chosen = -1;
  for (DWORD i = 0; i < count; ++i) {
    if (dlg->manager->GetTemplateProperty(cls, i, 9, nullptr, 0) > 1) continue;
    const RenderTemplateFacts t = RenderTemplates_ReadTemplate(dlg->manager, cls, i);
    // A video project loses only the flagged templates; one without video loses every template
    // that carries video.
    if (video ? t.flagged : t.video) continue;
    if (RenderTemplates_Stereo(dlg) && t.audio && !RenderTemplates_StereoMask(t.channelMask)) continue;
    DWORD word = 0;
    dlg->manager->GetTemplateWord(cls, i, &word);
    // Only the top byte counts: 0x01FFFFFF gives 1 and is listed, 0x02000000 gives 2 and is not.
    if ((word >> 24) > 1) continue;
    WCHAR name[260];
    RenderTemplates_TemplateName(dlg, cls, static_cast<LONG>(i), name);
    const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    if (at < 0) continue;
    // The rows skip filtered templates, so each keeps its own number: templates 0, 2 and 5 might
    // stand in rows 0, 1 and 2.
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
    // A template asked for by number overrides the record's preferred name. Without a number, the
    // first listed template is taken, or with a name set, the first that matches it exactly.
    if (preferred >= 0) {
      if (static_cast<LONG>(i) == preferred) {
        chosen = static_cast<int>(at);
        listedPreferred = TRUE;
      }
    } else if (chosen < 0 && (!dlg->preferredTemplate[0] || lstrcmpW(name, dlg->preferredTemplate) == 0)) {
      chosen = static_cast<int>(at);
    }
  }
  const int listed = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
  if (listed > 0) {
    // Reached only when the number or name asked for is not in the list.
    if (chosen < 0) {
      GUID id{};
      // `writer` is set here: a listed row means cls was valid, and that needed a successful
      // RenderDlg_GetWriter.
      writer->GetClassID(&id);
      // This looks through all the type's templates, so its answer may be one the filter left out;
      // row 0 then stands in.
      const LONG fallback = RenderDlg_DefaultTemplate(dlg, audioStreams, video, cls, count, id);
      chosen = 0;
      for (int at = 0; at < listed; ++at)
        if (SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(at), 0) == fallback) {
          chosen = at;
          break;
        }
    }
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    dlg->chosenTemplate = static_cast<LONG>(SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(chosen), 0));
    const HRESULT hr = dlg->manager->SelectTemplateByIndex(cls, static_cast<DWORD>(dlg->chosenTemplate));
    if (hr == KVERR_FORMATPLUGININIT) {
      KvShowFioInstallWizard(Host_FrameWindow(), dlg->manager, static_cast<DWORD>(cls), FALSE, 3, 0);
      dlg->manager->SelectTemplateByIndex(cls, 0);
      SendMessageW(list, CB_SETCURSEL, 0, 0);
      dlg->chosenTemplate = 0;
    } else if (FAILED(hr)) {
      RenderTemplates_TemplateFailed(pane, dlg, cls);
    }
  } else if (count > 0) {
    // The type has templates but none suits the project: chosenTemplate stays -1 and the
    // description box says so.
    dlg->noTemplate = TRUE;
    dlg->manager->SelectTemplateByIndex(cls, 0);
  }
  EnableWindow(list, listed > 0);
  RenderTemplates_Describe(pane, dlg, cls);
  // A strict caller learns whether its preferred template was listed; any other gets TRUE.
  return strict ? listedPreferred : TRUE;
}

void RenderDlg_OnTemplateChange(HWND pane, tKVRENDERDLG* dlg) {
  const LRESULT at = SendDlgItemMessageW(pane, IDC_RENDER_TEMPLATE, CB_GETCURSEL, 0, 0);
  // No row is selected, so the record keeps its template.
  if (at < 0) return;
  dlg->chosenTemplate =
      static_cast<LONG>(SendDlgItemMessageW(pane, IDC_RENDER_TEMPLATE, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
  // The class is looked up directly, because RenderDlg_GetWriter would reset the stream mask that
  // is tested below.
  const int type = RenderDlg_PaneType(pane);
  const LONG cls = type >= 1 && type <= dlg->classCount ? dlg->classes[type - 1] : -1;
  if (cls < 0 || !dlg->manager) return;
  if (dlg->edited.streams != kRenderTemplatesKeep &&
      FAILED(dlg->manager->SelectTemplateByIndex(cls, static_cast<DWORD>(dlg->chosenTemplate))))
    RenderTemplates_TemplateFailed(pane, dlg, cls);
  // After a failure chosenTemplate is 0, so the box describes the template that replaced the
  // failed one.
  RenderTemplates_Describe(pane, dlg, cls);
}

void RenderDlg_EditTemplate(HWND pane, tKVRENDERDLG* dlg) {
  PlatComPtr<IKvRenderFileClass> writer;
  // Serves only as a check that the type has a working renderer; the reference is given up before
  // the editor opens.
  if (FAILED(RenderDlg_GetWriter(pane, dlg, writer.put())) || !writer) return;
  writer = nullptr;
  const LONG cls = dlg->classes[RenderDlg_PaneType(pane) - 1];
  // Passed by address, so the editor can change it; the refill below then asks for whatever number
  // it holds. Without a chosen template, editing starts at 0.
  DWORD index = dlg->chosenTemplate >= 0 ? static_cast<DWORD>(dlg->chosenTemplate) : 0;
  const DWORD audioStreams = (dlg->edited.content & KVRENDER_CONTENT_AUDIO) ? dlg->edited.stereoPairs : 0;
  // The editor's first two words would hand the pages the project's formats
  // by address, which a 32-bit word cannot hold here; the renderers' pages
  // read their own record instead.
  HWND dialog = GetParent(pane);
  const HRESULT edited = dlg->manager->EditTemplate(cls, dialog, &index, 0, 0, Render_GetMaxSampleRate(0),
                                                    Render_GetMaxBitDepth(0), 1, audioStreams,
                                                    dlg->edited.hasVideo ? 1 : 0, nullptr);
  // The list is rebuilt even if the user cancelled. Strict mode reports whether the edited
  // template still passes the filter.
  const BOOL listed = RenderDlg_FillTemplates(pane, dlg, static_cast<LONG>(index), TRUE);
  // Only a template the user confirmed can have been filtered out.
  if (edited == S_OK && !listed)
    KvMessageBox(dialog, App_String(kRenderTemplatesFilteredId), nullptr, MB_OK | MB_ICONEXCLAMATION);
}
