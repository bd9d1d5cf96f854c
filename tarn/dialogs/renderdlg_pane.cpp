// The render options pane under the save dialog: the type's templates and
// description, the option boxes, the name's extension kept with the type
// (a typed extension of another type switches to it), and the checks that
// may keep the dialog open at Save.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "dialogs/renderdlg.h"
#include "platform/com/unknown.h"
#include "platform/files/fileattr.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "project/project.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/browse/fiowizard.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "trackview/trackview.h"

namespace {

constexpr UINT kRenderPaneTemplateFailedId = 1551;
constexpr UINT kRenderPaneNoTemplatesId = 2104;
constexpr UINT kRenderPaneReplaceId = 1008;
constexpr UINT kRenderPaneReplaceChannelsId = 2355;
constexpr UINT kRenderPaneSaveProjectFirstId = 61142;
constexpr UINT kRenderPaneChannelNames[] = {1535, 1536, 1537, 1538, 1539, 1540};
constexpr DWORD kRenderPaneSurroundMode = 0x3F;
// A stream mask with which a template picked in the list is not applied.
constexpr DWORD kRenderPaneKeepTemplate = 32;

tKVRENDERDLG* RenderPane_Record(HWND pane) { return reinterpret_cast<tKVRENDERDLG*>(GetWindowLongPtrW(pane, DWLP_USER)); }

OPENFILENAMEW* RenderPane_Ofn(HWND pane) {
  return reinterpret_cast<OPENFILENAMEW*>(GetWindowLongPtrW(pane, GWLP_USERDATA));
}

int RenderPane_Type(HWND pane) {
  OPENFILENAMEW* ofn = RenderPane_Ofn(pane);
  return ofn ? static_cast<int>(ofn->nFilterIndex) : 0;
}

LONG RenderPane_ClassOf(const tKVRENDERDLG* dlg, int type) {
  return type >= 1 && type <= dlg->classCount ? dlg->classes[type - 1] : -1;
}

void RenderPane_Check(HWND pane, int id, BOOL on) { CheckDlgButton(pane, id, on ? BST_CHECKED : BST_UNCHECKED); }

void RenderPane_Show(HWND pane, int id, BOOL shown) { ShowWindow(GetDlgItem(pane, id), shown ? SW_SHOW : SW_HIDE); }

// The name box's text with its extension replaced by `extension`.
std::u16string RenderPane_WithExtension(const std::u16string& name, LPCWSTR extension) {
  std::u16string out = name;
  const size_t slash = out.find_last_of(u"\\/");
  const size_t dot = out.rfind(u'.');
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) out.resize(dot);
  if (extension[0]) out += u"." + std::u16string(extension);
  return out;
}

std::u16string RenderPane_Extension(LPCWSTR name) {
  const std::u16string text(name);
  const size_t slash = text.find_last_of(u"\\/");
  const size_t dot = text.rfind(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  return text.substr(dot + 1);
}

// The chosen template's description, 2104 when the type has none to offer.
void RenderPane_Describe(HWND pane, tKVRENDERDLG* dlg, LONG cls) {
  HWND box = GetDlgItem(pane, IDC_RENDER_DESCRIPTION);
  WCHAR text[1024] = {};
  if (cls >= 0 && dlg->manager && dlg->chosenTemplate >= 0)
    dlg->manager->GetTemplateDescription(cls, static_cast<DWORD>(dlg->chosenTemplate), text, 1024);
  else if (dlg->noTemplate)
    lstrcpynW(text, App_String(kRenderPaneNoTemplatesId), 1024);
  SetWindowTextW(box, text);
  EnableWindow(box, text[0] != 0);
}

// The template's name into `name` (260 units).
void RenderPane_TemplateName(const tKVRENDERDLG* dlg, LONG cls, LONG index, LPWSTR name) {
  name[0] = 0;
  if (dlg->manager && cls >= 0 && index >= 0) dlg->manager->GetTemplateName(cls, static_cast<DWORD>(index), name, 260);
}

// A template the manager could not select: 1551 with its name, then the first.
void RenderPane_TemplateFailed(HWND pane, tKVRENDERDLG* dlg, LONG cls) {
  WCHAR name[260];
  RenderPane_TemplateName(dlg, cls, dlg->chosenTemplate, name);
  WCHAR text[512];
  KvFormatWithText(text, 512, App_String(kRenderPaneTemplateFailedId), name);
  KvMessageBox(pane, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
  dlg->manager->SelectTemplateByIndex(cls, 0);
  SendDlgItemMessageW(pane, IDC_RENDER_TEMPLATE, CB_SETCURSEL, 0, 0);
  dlg->chosenTemplate = 0;
}

}  // namespace

HRESULT RenderDlg_GetWriter(HWND pane, tKVRENDERDLG* dlg, IKvRenderFileClass** writer) {
  *writer = nullptr;
  dlg->edited.copyMedia = 0;
  dlg->edited.streams = KVRENDER_STREAM_AUDIO | KVRENDER_STREAM_VIDEO;
  const int type = RenderPane_Type(pane);
  if (type < 1 || type > dlg->classCount) {
    HWND box = GetDlgItem(pane, IDC_RENDER_DESCRIPTION);
    SetWindowTextW(box, u"");
    EnableWindow(box, FALSE);
    return E_UNEXPECTED;
  }
  const LONG cls = dlg->classes[type - 1];
  if (cls < 0 || !dlg->manager) return E_NOINTERFACE;
  const HRESULT hr = dlg->manager->GetRendererClass(writer, cls);
  if (SUCCEEDED(hr) && !*writer) return E_NOINTERFACE;
  return hr;
}

namespace {

// What the choice of a template looks at, read through the manager.
struct RenderPaneTemplate {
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
  if (FAILED(manager->QueryInterface(IID_IKvFioTemplates, templates.putVoid())) || !templates) return false;
  if (FAILED(manager->GetRendererClass(writer.put(), cls)) || !writer) return false;
  DWORD attribute = 0;
  return SUCCEEDED(templates->TemplateQuery1(writer.get(), index, reinterpret_cast<DWORD_PTR>(&attribute),
                                             sizeof attribute, 5)) &&
         (attribute & 1);
}

RenderPaneTemplate RenderPane_ReadTemplate(IKvFileIOManager* manager, LONG cls, DWORD index) {
  RenderPaneTemplate t{};
  t.audio = manager->GetTemplateProperty(cls, index, 0, nullptr, 0) != 0;  // it carries an audio format
  t.channelMask = manager->GetTemplateProperty(cls, index, 8, nullptr, 0);
  t.video = manager->GetTemplateProperty(cls, index, 32, nullptr, 0) != 0;
  t.width = static_cast<LONG>(manager->GetTemplateProperty(cls, index, 37, nullptr, 0));
  t.height = static_cast<LONG>(manager->GetTemplateProperty(cls, index, 38, nullptr, 0));
  manager->GetTemplateProperty(cls, index, 48, t.format, sizeof t.format);
  t.flagged = t.video && RenderDlg_TemplateFlagged(manager, cls, index);
  return t;
}

bool RenderPane_Stereo(const tKVRENDERDLG* dlg) { return dlg->edited.mixerType == 1; }

bool RenderPane_StereoMask(DWORD mask) { return mask == 1 || mask == 3; }

// The 64-byte video format: field order at 12, frame rate at 16, pixel
// aspect ratio at 24.
DWORD RenderPane_FieldOrder(const BYTE* format) {
  DWORD v;
  std::memcpy(&v, format + 12, 4);
  return v;
}
double RenderPane_Double(const BYTE* format, int at) {
  double v;
  std::memcpy(&v, format + at, 8);
  return v;
}
bool RenderPane_Same(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b)); }

}  // namespace

LONG RenderDlg_BestVideoTemplate(const tKVRENDERDLG* dlg, DWORD audioStreams, BOOL hasVideo, LONG cls, DWORD count) {
  if (!dlg->manager) return 0;
  const LONG width = dlg->edited.videoFormats[0].biWidth, height = dlg->edited.videoFormats[0].biHeight;
  const BYTE* format = dlg->edited.videoRate;
  const double aspect = RenderPane_Double(format, 24);
  LONG best = 0;
  int bestScore = 0;
  for (DWORD i = 1; i < count; ++i) {
    const RenderPaneTemplate t = RenderPane_ReadTemplate(dlg->manager, cls, i);
    if (audioStreams && !t.audio) continue;
    if (hasVideo && (!t.video || t.flagged)) continue;
    const double wide = t.width * RenderPane_Double(t.format, 24), projectWide = width * aspect;
    int score = 1;
    if (RenderPane_Same(wide, projectWide)) score += 2;
    else if (RenderPane_Same(wide, projectWide / 2)) score += 1;
    if (t.height == height) score += 2;
    else if (t.height == height / 2) score += 1;
    if (RenderPane_Same(RenderPane_Double(t.format, 16), RenderPane_Double(format, 16))) score += 2;
    if (RenderPane_Same(RenderPane_Double(t.format, 24), aspect)) score += 2;
    if (RenderPane_FieldOrder(t.format) == RenderPane_FieldOrder(format)) score += 2;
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
  if (hasVideo && std::memcmp(&classId, &kVideoRenderer, 10) == 0)
    return RenderDlg_BestVideoTemplate(dlg, audioStreams, hasVideo, cls, count);
  DWORD flags = 0;
  PlatComPtr<IKvRenderFileClass> writer;
  if (SUCCEEDED(dlg->manager->GetRendererClass(writer.put(), cls)) && writer) writer->GetMediaFlags(&flags);
  const bool writesVideo = (flags & KVRENDER_STREAM_VIDEO) != 0;
  for (DWORD i = 0; i < count; ++i) {
    const RenderPaneTemplate t = RenderPane_ReadTemplate(dlg->manager, cls, i);
    const bool audio = !audioStreams || (t.audio && (!RenderPane_Stereo(dlg) || RenderPane_StereoMask(t.channelMask)));
    const bool video = !writesVideo || !hasVideo || (t.video && !t.flagged);
    if (audio && video) return static_cast<LONG>(i);
  }
  return 0;
}

// The type's templates that suit the project. A type without any template
// writes the project's own format: it lists none and needs none. A type
// whose templates are all refused cannot render the project.
BOOL RenderDlg_FillTemplates(HWND pane, tKVRENDERDLG* dlg, LONG preferred, BOOL strict) {
  HWND list = GetDlgItem(pane, IDC_RENDER_TEMPLATE);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  dlg->noTemplate = FALSE;
  dlg->chosenTemplate = -1;
  BOOL listedPreferred = FALSE;
  PlatComPtr<IKvRenderFileClass> writer;
  LONG cls = -1;
  if (SUCCEEDED(RenderDlg_GetWriter(pane, dlg, writer.put()))) cls = dlg->classes[RenderPane_Type(pane) - 1];
  DWORD count = 0;
  if (cls >= 0 && FAILED(dlg->manager->GetTemplateCount(cls, &count))) count = 0;
  const bool video = dlg->edited.hasVideo != 0;
  const DWORD audioStreams = (dlg->edited.content & KVRENDER_CONTENT_AUDIO) ? dlg->edited.stereoPairs : 0;
  int chosen = -1;
  for (DWORD i = 0; i < count; ++i) {
    if (dlg->manager->GetTemplateProperty(cls, i, 9, nullptr, 0) > 1) continue;
    const RenderPaneTemplate t = RenderPane_ReadTemplate(dlg->manager, cls, i);
    if (video ? t.flagged : t.video) continue;
    if (RenderPane_Stereo(dlg) && t.audio && !RenderPane_StereoMask(t.channelMask)) continue;
    DWORD word = 0;
    dlg->manager->GetTemplateWord(cls, i, &word);
    if ((word >> 24) > 1) continue;
    WCHAR name[260];
    RenderPane_TemplateName(dlg, cls, static_cast<LONG>(i), name);
    const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    if (at < 0) continue;
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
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
    if (chosen < 0) {
      GUID id{};
      writer->GetClassID(&id);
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
      KvShowFioInstallWizard(App_State().frameWindow, dlg->manager, static_cast<DWORD>(cls), FALSE, 3, 0);
      dlg->manager->SelectTemplateByIndex(cls, 0);
      SendMessageW(list, CB_SETCURSEL, 0, 0);
      dlg->chosenTemplate = 0;
    } else if (FAILED(hr)) {
      RenderPane_TemplateFailed(pane, dlg, cls);
    }
  } else if (count > 0) {
    dlg->noTemplate = TRUE;
    dlg->manager->SelectTemplateByIndex(cls, 0);
  }
  EnableWindow(list, listed > 0);
  if (cls >= 0) RenderPane_Describe(pane, dlg, cls);
  return strict ? listedPreferred : TRUE;
}

// The loop region of the main track view, when it has one of nonzero length.
bool RenderPane_HasLoopRegion() {
  const tKVTRACKVIEW* view = TrackView_Main();
  if (!view) return false;
  LONGLONG start = 0, length = 0;
  TrackView_GetLoopRegion(view, &start, &length);
  return length > 0;
}

void RenderPane_RefreshOptions(HWND pane, tKVRENDERDLG* dlg) {
  const BOOL audio = (dlg->edited.streams & KVRENDER_STREAM_AUDIO) != 0;
  const bool loop = audio && RenderPane_HasLoopRegion();
  EnableWindow(GetDlgItem(pane, IDC_RENDER_LOOPONLY), loop);
  RenderPane_Check(pane, IDC_RENDER_LOOPONLY, loop && dlg->edited.renderRange);
  EnableWindow(GetDlgItem(pane, IDC_RENDER_MARKERS), audio && dlg->markersSupported);
  RenderPane_Check(pane, IDC_RENDER_MARKERS, audio && dlg->edited.includeMarkers);
  EnableWindow(GetDlgItem(pane, IDC_RENDER_PATHREF), audio && dlg->pathReferenceSupported);
  RenderPane_Check(pane, IDC_RENDER_PATHREF, audio && dlg->edited.linkMode == 1);
  const bool tracks = audio && !dlg->edited.hasVideo && dlg->edited.mixerType != 2;
  EnableWindow(GetDlgItem(pane, IDC_RENDER_SEPARATE_TRACKS), tracks);
  RenderPane_Check(pane, IDC_RENDER_SEPARATE_TRACKS, tracks && dlg->separateTracks);
  dlg->separateChannels = audio && dlg->edited.mixerType == 2 && !dlg->holdsSurround;
  EnableWindow(GetDlgItem(pane, IDC_RENDER_SEPARATE_CHANNELS), FALSE);
  RenderPane_Check(pane, IDC_RENDER_SEPARATE_CHANNELS, dlg->separateChannels);
}

void RenderDlg_ShowFolderOrName(HWND pane, tKVRENDERDLG* dlg) {
  const bool folder = (dlg->separateTracksPossible && dlg->separateTracks) || dlg->separateChannels || dlg->multiFile;
  HWND dialog = GetParent(pane);
  ShowWindow(GetDlgItem(dialog, stc3), folder ? SW_HIDE : SW_SHOW);
  ShowWindow(GetDlgItem(dialog, edt1), folder ? SW_HIDE : SW_SHOW);
  // The folder controls stand in the save dialog, over its name controls.
  ShowWindow(GetDlgItem(dialog, IDC_RENDER_FOLDER_LABEL), folder ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, IDC_RENDER_FOLDER), folder ? SW_SHOW : SW_HIDE);
}

void RenderDlg_AdoptFolderControls(HWND pane) {
  HWND dialog = GetParent(pane);
  const struct {
    int own, over;
  } moves[] = {{IDC_RENDER_FOLDER_LABEL, stc3}, {IDC_RENDER_FOLDER, edt1}};
  for (const auto& m : moves) {
    HWND control = GetDlgItem(pane, m.own);
    HWND target = GetDlgItem(dialog, m.over);
    if (!control || !target) continue;
    RECT r{};
    GetWindowRect(target, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    ShowWindow(control, SW_HIDE);
    SetParent(control, dialog);
    SetWindowPos(control, target, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
  }
}

void RenderDlg_FitPane(HWND pane, const tKVRENDERDLG* dlg) {
  if (dlg->showLoopRegion && (dlg->separateTracksPossible || dlg->separateChannelsPossible) && dlg->showMarkers) return;
  // The last option box shown, or the description when none is.
  const int last = dlg->showMarkers ? IDC_RENDER_MARKERS
                   : dlg->showLoopRegion ? IDC_RENDER_LOOPONLY
                                         : IDC_RENDER_DESCRIPTION;
  HWND control = GetDlgItem(pane, last);
  if (!control) return;
  RECT r{}, paneRect{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, pane, reinterpret_cast<POINT*>(&r), 2);
  GetWindowRect(pane, &paneRect);
  const int height = r.bottom + GetSystemMetrics(SM_CYEDGE) + 8;
  if (height < paneRect.bottom - paneRect.top)
    SetWindowPos(pane, nullptr, 0, 0, paneRect.right - paneRect.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The streams the type writes into the edited description.
void RenderPane_TakeStreams(tKVRENDERDLG* dlg, IKvRenderFileClass* writer) {
  DWORD flags = 0;
  writer->GetMediaFlags(&flags);
  dlg->edited.streams = flags & (KVRENDER_STREAM_AUDIO | KVRENDER_STREAM_VIDEO);
  if (!dlg->edited.streams) dlg->edited.streams = KVRENDER_STREAM_AUDIO;
}

void RenderDlg_OnTypeChange(HWND pane, tKVRENDERDLG* dlg) {
  IKvRenderFileClass* writer = nullptr;
  RenderDlg_GetWriter(pane, dlg, &writer);
  dlg->holdsSurround = FALSE;
  if (writer) {
    RenderPane_TakeStreams(dlg, writer);
    dlg->markersSupported = TRUE;
    dlg->pathReferenceSupported = TRUE;
    IKvRenderChannelMode* mode = nullptr;
    if (SUCCEEDED(writer->QueryInterface(IID_IKvRenderChannelMode, reinterpret_cast<void**>(&mode))) && mode) {
      dlg->holdsSurround = mode->GetChannelMode(0) == kRenderPaneSurroundMode;
      mode->Release();
    }
    writer->Release();
  }
  // The name keeps the type's extension.
  OPENFILENAMEW* ofn = RenderPane_Ofn(pane);
  WCHAR extension[256];
  FileDlg_FilterExtension(extension, ofn ? ofn->lpstrFilter : nullptr, RenderPane_Type(pane));
  HWND dialog = GetParent(pane);
  WCHAR typed[260] = {};
  GetDlgItemTextW(dialog, edt1, typed, 260);
  const bool fromTyped = typed[0] != 0;
  const std::u16string renamed = RenderPane_WithExtension(fromTyped ? typed : dlg->edited.outputPath, extension);
  lstrcpynW(dlg->edited.outputPath, renamed.c_str(), 260);
  const size_t slash = renamed.find_last_of(u"\\/");
  SetDlgItemTextW(dialog, edt1, fromTyped || slash == std::u16string::npos ? renamed.c_str() : renamed.c_str() + slash + 1);
  RenderPane_RefreshOptions(pane, dlg);
}

void RenderDlg_OnInitDialog(HWND pane, OPENFILENAMEW* ofn) {
  auto* dlg = reinterpret_cast<tKVRENDERDLG*>(ofn->lCustData);
  SetWindowLongPtrW(pane, DWLP_USER, reinterpret_cast<LONG_PTR>(dlg));
  SetWindowLongPtrW(pane, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(ofn));
  dlg->pane = pane;
  RenderDlg_AdoptFolderControls(pane);
  RenderDlg_ShowFolderOrName(pane, dlg);
  RenderPane_Show(pane, IDC_RENDER_CUSTOM, dlg->showTemplateButtons);
  RenderPane_Show(pane, IDC_RENDER_ABOUT, dlg->showTemplateButtons);
  // Our file-format plug-ins have neither a template editor nor an about box.
  EnableWindow(GetDlgItem(pane, IDC_RENDER_CUSTOM), FALSE);
  EnableWindow(GetDlgItem(pane, IDC_RENDER_ABOUT), FALSE);
  dlg->edited.renderRange = g_kvPrefs.renderLoopOnly ? 1 : 0;
  dlg->edited.includeMarkers = g_kvPrefs.saveMarkers ? 1 : 0;
  dlg->edited.linkMode = g_kvPrefs.saveProjectDataInRenders == 1 ? 1 : 0;
  RenderPane_Show(pane, IDC_RENDER_LOOPONLY, dlg->showLoopRegion);
  RenderPane_Show(pane, IDC_RENDER_MARKERS, dlg->showMarkers);
  RenderPane_Show(pane, IDC_RENDER_PATHREF, dlg->showPathReference);
  RenderPane_Show(pane, IDC_RENDER_SEPARATE_TRACKS, dlg->separateTracksPossible);
  RenderPane_Show(pane, IDC_RENDER_SEPARATE_CHANNELS, dlg->separateChannelsPossible);
  dlg->stretchVideo = g_kvPrefs.doNotLetterBoxWhenRenderingVideo;
  dlg->fastResize = g_kvPrefs.useFastVideoScaling;
  const bool video = (dlg->edited.content & KVRENDER_CONTENT_VIDEO) != 0;
  RenderPane_Check(pane, IDC_RENDER_STRETCH_VIDEO, video && dlg->stretchVideo);
  RenderPane_Check(pane, IDC_RENDER_FAST_RESIZE, video && dlg->fastResize);
  EnableWindow(GetDlgItem(pane, IDC_RENDER_STRETCH_VIDEO), video);
  EnableWindow(GetDlgItem(pane, IDC_RENDER_FAST_RESIZE), video);
  RenderDlg_FillTemplates(pane, dlg, -1, FALSE);
  RenderDlg_OnTypeChange(pane, dlg);
}

// A typed name whose extension belongs to another listed type switches to it.
void RenderPane_FollowTypedExtension(HWND pane, tKVRENDERDLG* dlg) {
  HWND dialog = GetParent(pane);
  WCHAR typed[260] = {};
  GetDlgItemTextW(dialog, edt1, typed, 260);
  const int type = RenderDlg_TypeOfName(dlg, typed);
  if (type <= 0 || type == RenderPane_Type(pane)) return;
  OPENFILENAMEW* ofn = RenderPane_Ofn(pane);
  ofn->nFilterIndex = static_cast<DWORD>(type);
  SendDlgItemMessageW(dialog, cmb1, CB_SETCURSEL, static_cast<WPARAM>(type - 1), 0);
  RenderDlg_FillTemplates(pane, dlg, -1, FALSE);
  RenderDlg_OnTypeChange(pane, dlg);
}

// Another folder: it shows in the folder box, and a name typed meanwhile
// with another listed type's extension switches to that type.
void RenderDlg_OnFolderChange(HWND pane, tKVRENDERDLG* dlg) {
  WCHAR folder[260] = {};
  SendMessageW(GetParent(pane), CDM_GETFOLDERPATH, 260, reinterpret_cast<LPARAM>(folder));
  SetDlgItemTextW(GetParent(pane), IDC_RENDER_FOLDER, folder);
  RenderPane_FollowTypedExtension(pane, dlg);
}

// The type's renderer may write: one not ready offers its install wizard,
// and the plug-in may refuse the chosen template. FALSE keeps the dialog open.
BOOL RenderDlg_WriterReady(HWND dialog, tKVRENDERDLG* dlg, LONG cls) {
  if (dlg->manager->RendererQuery(dlg->writer) == KVERR_FORMATPLUGININIT) {
    KvShowFioInstallWizard(dialog, dlg->manager, static_cast<DWORD>(cls), FALSE, 0, 0);
    return FALSE;
  }
  int checked = 1, invalid = 0;
  KvFioValidateTemplate(dialog, dlg->manager, static_cast<DWORD>(cls), TRUE, nullptr, 1, 1, &checked, &invalid, 0, 1);
  return invalid == 0;
}

// Save: FALSE keeps the dialog open.
BOOL RenderDlg_OnFileOk(HWND pane, tKVRENDERDLG* dlg, const OPENFILENAMEW* ofn) {
  HWND dialog = GetParent(pane);
  if (dlg->pathReferenceSupported && IsDlgButtonChecked(pane, IDC_RENDER_PATHREF) &&
      (!dlg->project || Project_IsUntitled(dlg->project))) {
    KvMessageBox(dialog, App_String(kRenderPaneSaveProjectFirstId), nullptr, MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  if (!(dlg->separateTracksPossible && dlg->separateTracks) && !RenderDlg_ConfirmOverwrite(dialog, dlg, ofn->lpstrFile))
    return FALSE;
  if (dlg->writer) dlg->writer->Release();
  dlg->writer = nullptr;
  if (FAILED(RenderDlg_GetWriter(pane, dlg, &dlg->writer)) || !dlg->writer) return FALSE;
  RenderPane_TakeStreams(dlg, dlg->writer);
  if (!RenderDlg_WriterReady(dialog, dlg, dlg->classes[RenderPane_Type(pane) - 1])) {
    dlg->writer->Release();
    dlg->writer = nullptr;
    return FALSE;
  }
  const LRESULT at = SendDlgItemMessageW(pane, IDC_RENDER_TEMPLATE, CB_GETCURSEL, 0, 0);
  dlg->chosenTemplate = at >= 0 ? static_cast<LONG>(SendDlgItemMessageW(pane, IDC_RENDER_TEMPLATE, CB_GETITEMDATA,
                                                                       static_cast<WPARAM>(at), 0))
                                : -1;
  g_kvPrefs.saveMarkers = dlg->edited.includeMarkers != 0;
  g_kvPrefs.saveProjectDataInRenders = dlg->edited.linkMode == 1 ? 1 : 0;
  g_kvPrefs.renderLoopOnly = dlg->edited.renderRange != 0;
  g_kvPrefs.doNotLetterBoxWhenRenderingVideo = dlg->stretchVideo;
  g_kvPrefs.useFastVideoScaling = dlg->fastResize;
  dlg->edited.stretchVideo = dlg->stretchVideo;
  dlg->edited.fastResizing = dlg->fastResize;
  return TRUE;
}

void RenderDlg_OnCommand(HWND pane, tKVRENDERDLG* dlg, UINT id, UINT code) {
  const BOOL on = IsDlgButtonChecked(pane, static_cast<int>(id)) == BST_CHECKED;
  switch (id) {
    case IDC_RENDER_TEMPLATE:
      if (code == CBN_SELCHANGE) {
        const LRESULT at = SendDlgItemMessageW(pane, IDC_RENDER_TEMPLATE, CB_GETCURSEL, 0, 0);
        if (at < 0) return;
        dlg->chosenTemplate = static_cast<LONG>(SendDlgItemMessageW(pane, IDC_RENDER_TEMPLATE, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
        const LONG cls = RenderPane_ClassOf(dlg, RenderPane_Type(pane));
        if (cls < 0 || !dlg->manager) return;
        if (dlg->edited.streams != kRenderPaneKeepTemplate &&
            FAILED(dlg->manager->SelectTemplateByIndex(cls, static_cast<DWORD>(dlg->chosenTemplate))))
          RenderPane_TemplateFailed(pane, dlg, cls);
        RenderPane_Describe(pane, dlg, cls);
      }
      return;
    case IDC_RENDER_LOOPONLY: dlg->edited.renderRange = on; return;
    case IDC_RENDER_MARKERS: dlg->edited.includeMarkers = on; return;
    case IDC_RENDER_PATHREF: dlg->edited.linkMode = on ? 1 : 0; return;
    case IDC_RENDER_SEPARATE_TRACKS:
      dlg->separateTracks = on;
      RenderDlg_ShowFolderOrName(pane, dlg);
      return;
    case IDC_RENDER_STRETCH_VIDEO: dlg->stretchVideo = on; return;
    case IDC_RENDER_FAST_RESIZE: dlg->fastResize = on; return;
    default: return;
  }
}

LRESULT RenderDlg_OnNotify(HWND pane, tKVRENDERDLG* dlg, const OFNOTIFYW* note) {
  switch (note->hdr.code) {
    case CDN_TYPECHANGE:
      RenderDlg_FillTemplates(pane, dlg, -1, FALSE);
      RenderDlg_OnTypeChange(pane, dlg);
      return 0;
    case CDN_FOLDERCHANGE:
      RenderDlg_OnFolderChange(pane, dlg);
      return 0;
    case CDN_FILEOK:
      RenderPane_FollowTypedExtension(pane, dlg);
      return RenderDlg_OnFileOk(pane, dlg, note->lpOFN) ? 0 : 1;
    case CDN_INITDONE:
      RenderDlg_FitPane(pane, dlg);
      dlg->initDone = TRUE;
      return 0;
    default:
      return 0;
  }
}


int RenderDlg_TypeOfName(const tKVRENDERDLG* dlg, LPCWSTR name) {
  const std::u16string extension = RenderPane_Extension(name);
  if (extension.empty() || !dlg->filter) return 0;
  int position = 1;
  for (LPCWSTR p = dlg->filter; *p; ++position) {
    p += lstrlenW(p) + 1;
    const std::u16string patterns(p);
    p += lstrlenW(p) + 1;
    size_t start = 0;
    while (start <= patterns.size()) {
      size_t end = patterns.find(u';', start);
      if (end == std::u16string::npos) end = patterns.size();
      const std::u16string one = patterns.substr(start, end - start);
      const size_t dot = one.find(u'.');
      if (dot != std::u16string::npos && lstrcmpiW(one.c_str() + dot + 1, extension.c_str()) == 0) return position;
      start = end + 1;
    }
  }
  return 0;
}

BOOL RenderDlg_ConfirmOverwrite(HWND owner, const tKVRENDERDLG* dlg, LPCWSTR path) {
  const auto exists = [](const std::u16string& file) { return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES; };
  if (dlg->edited.mixerType == 2 && !dlg->holdsSurround) {
    // One file per channel: "<name> <channel>.<ext>".
    const std::u16string full(path);
    const size_t slash = full.find_last_of(u"\\/");
    const size_t dot = full.rfind(u'.');
    const bool hasExt = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
    const std::u16string stem = hasExt ? full.substr(0, dot) : full;
    const std::u16string ext = hasExt ? full.substr(dot) : std::u16string();
    bool any = false;
    for (UINT id : kRenderPaneChannelNames) any = any || exists(stem + u" " + App_String(id) + ext);
    return !any || KvMessageBox(owner, App_String(kRenderPaneReplaceChannelsId), nullptr,
                                MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
  }
  if (!exists(path)) return TRUE;
  WCHAR text[600];
  // The file name is an argument of the sentence, never a format of its own.
  KvFormatWithText(text, 600, App_String(kRenderPaneReplaceId), path);
  return KvMessageBox(owner, text, nullptr, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
}

UINT_PTR CALLBACK RenderDlg_HookProc(HWND pane, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    RenderDlg_OnInitDialog(pane, reinterpret_cast<OPENFILENAMEW*>(lParam));
    return TRUE;
  }
  tKVRENDERDLG* dlg = RenderPane_Record(pane);
  if (!dlg) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      RenderDlg_OnCommand(pane, dlg, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY:
      SetWindowLongPtrW(pane, DWLP_MSGRESULT, RenderDlg_OnNotify(pane, dlg, reinterpret_cast<const OFNOTIFYW*>(lParam)));
      return TRUE;
    case WM_CONTEXTMENU: return TRUE;
    case WM_DESTROY:
      SendDlgItemMessageW(pane, IDC_RENDER_TEMPLATE, CB_RESETCONTENT, 0, 0);
      return FALSE;
    default: return FALSE;
  }
}
