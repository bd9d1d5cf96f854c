// The program's open dialog: the system's open dialog over a type list of
// the format manager's readers (sorted by name) followed by the program's
// own kinds, a combined entry of every pattern first, and "All Files".
#include "dialogs/opendlg.h"

#include <algorithm>

#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/modules/module.h"
#include "platform/modules/resource.h"
#include "shell/appstate.h"
#include "tarnk/core/language/lang.h"
#include "platform/window/filedlg.h"
#include "platform/window/input.h"
#include "prefs/prefs.h"
#include "shell/strings.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tracks/media_open.h"

namespace {

// String ids of the type list.
constexpr UINT kOpenDlgAllMedia = 1028, kOpenDlgAllFiles = 1029, kOpenDlgAllFilesPattern = 1030;
constexpr UINT kOpenDlgProjects = 2650, kOpenDlgProjectsPattern = 2651;
constexpr UINT kOpenDlgMidi = 2660, kOpenDlgMidiPattern = 2661;
constexpr UINT kOpenDlgCd = 2662, kOpenDlgCdPattern = 2663;
constexpr UINT kOpenDlgZipped = 2664, kOpenDlgZippedPattern = 2665;
constexpr UINT kOpenDlgGroove = 2908, kOpenDlgGroovePattern = 2909;
constexpr UINT kOpenDlgAllProject = 2910, kOpenDlgAllGroove = 2916;
constexpr DWORD kOpenDlgMaxClasses = 200;

HRESULT OpenDlg_Add(IKvFioFormatList* list, UINT text, UINT patterns) {
  return list->AddItem(App_String(patterns), App_String(text), 0, -1, 0, nullptr);
}

// Folds only A to Z; other letters have to match exactly.
WCHAR OpenDlg_Lower(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c; }

// The sizes are compared first because std::equal reads as many characters from `b` as `a` has.
bool OpenDlg_SameNoCase(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](WCHAR x, WCHAR y) { return OpenDlg_Lower(x) == OpenDlg_Lower(y); });
}

}  // namespace

HRESULT OpenDlg_BuildFilter(std::u16string* filter, std::vector<DWORD>* classes, DWORD* combined, DWORD streamKind,
                            DWORD flags) {
  // `classes` may be null, as it is from Project_FileOpenDlg; the other two outputs are required.
  if (!filter || !combined) return E_INVALIDARG;
  filter->clear();
  if (classes) classes->clear();
  *combined = 1;
  IKvFileIOManager* manager = Media_GetFileIOManager();
  PlatComPtr<IKvFioFormatList> list;
  if (!manager || FAILED(manager->QueryInterface(IID_IKvFioFormatList, reinterpret_cast<void**>(list.put()))) ||
      !list)
    return E_FAIL;
  HRESULT hr = S_OK;
  if (flags & KVOPENDLG_MIDIONLY) {
    // A MIDI-only list is this single entry: no readers are collected, `streamKind` is not looked
    // at, and neither a combined entry nor All Files is added.
    hr = OpenDlg_Add(list.get(), kOpenDlgMidi, kOpenDlgMidiPattern);
  } else {
    // The stream filter has to be set before Collect for it to affect which readers are gathered.
    if (streamKind != KVOPENDLG_KIND_ANY) list->SetStreamTypeFilter(FALSE, streamKind);
    hr = list->Collect(nullptr, 0, KVFIO_ACCESS_READER, 0);
    // Sorted before the program's own entries are added, so those keep the order given below. From
    // here on each step runs only while `hr` is good, and the first failure is what gets returned.
    if (SUCCEEDED(hr)) list->Sort(FALSE);
    const bool grooves = (flags & KVOPENDLG_MEDIAONLY) && (flags & KVOPENDLG_GROOVES);
    UINT combinedName = kOpenDlgAllProject;
    if (flags & KVOPENDLG_MEDIAONLY) {
      combinedName = kOpenDlgAllMedia;
      if (grooves && SUCCEEDED(hr)) {
        hr = OpenDlg_Add(list.get(), kOpenDlgGroove, kOpenDlgGroovePattern);
        combinedName = kOpenDlgAllGroove;
      }
    } else {
      const UINT own[][2] = {{kOpenDlgCd, kOpenDlgCdPattern},
                             {kOpenDlgMidi, kOpenDlgMidiPattern},
                             {kOpenDlgGroove, kOpenDlgGroovePattern},
                             {kOpenDlgZipped, kOpenDlgZippedPattern},
                             {kOpenDlgProjects, kOpenDlgProjectsPattern}};
      for (const auto& entry : own)
        if (SUCCEEDED(hr)) hr = OpenDlg_Add(list.get(), entry[0], entry[1]);
    }
    // The combined entry leads the list and is the one first offered.
    if (SUCCEEDED(hr) && !(flags & KVOPENDLG_NOCOMBINED)) {
      hr = list->AddCombinedItem(App_String(combinedName), 0, 0, 0, nullptr);
      *combined = grooves ? 0 : 1;
    }
    if (SUCCEEDED(hr) && !grooves) hr = OpenDlg_Add(list.get(), kOpenDlgAllFiles, kOpenDlgAllFilesPattern);
  }
  if (FAILED(hr)) return hr;
  DWORD bytes = 0, count = kOpenDlgMaxClasses;
  std::vector<DWORD> positions(kOpenDlgMaxClasses);
  // The first call has no buffer and only asks for the size in bytes; the second fills the text. A
  // size of 40 bytes means 20 characters, and one more is allocated as a spare.
  hr = list->GetFilterString(nullptr, &bytes, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  filter->assign(bytes / sizeof(WCHAR) + 1, u'\0');
  hr = list->GetFilterString(filter->data(), &bytes, positions.data(), &count);
  if (FAILED(hr)) return hr;
  filter->resize(bytes / sizeof(WCHAR));
  // `count` goes in as the array's size and comes back changed, so it is limited to 200 before it
  // is used as a range.
  if (classes) classes->assign(positions.begin(), positions.begin() + std::min(count, kOpenDlgMaxClasses));
  return S_OK;
}

DWORD OpenDlg_FilterIndexOfExt(LPCWSTR extension, const std::u16string& filter) {
  if (!extension || !*extension) return 0;
  // Both `wav` and `.wav` become `*.wav`, the form the patterns have. If entry 1 holds
  // `*.wav;*.avi` and entry 2 holds `*.mid`, then `MID` gives 2.
  std::u16string wanted = u"*";
  if (*extension != u'.') wanted += u'.';
  wanted += extension;
  DWORD index = 0;
  // Pairs of text and patterns, each ended by a zero; an empty text ends the list.
  for (size_t at = 0; at < filter.size() && filter[at];) {
    const size_t textEnd = filter.find(u'\0', at);
    if (textEnd == std::u16string::npos) break;
    const size_t patternsEnd = filter.find(u'\0', textEnd + 1);
    const std::u16string patterns = filter.substr(textEnd + 1, patternsEnd - textEnd - 1);
    ++index;
    // The test includes the end position so that an empty pattern text still passes through once;
    // it cannot match, as `wanted` is not empty.
    for (size_t p = 0; p <= patterns.size();) {
      size_t end = patterns.find(u';', p);
      if (end == std::u16string::npos) end = patterns.size();
      if (OpenDlg_SameNoCase(patterns.substr(p, end - p), wanted)) return index;
      p = end + 1;
    }
    // Needed to end the loop: npos + 1 wraps to 0, and the scan would start again from the first
    // entry.
    if (patternsEnd == std::u16string::npos) break;
    at = patternsEnd + 1;
  }
  return 0;
}

int Project_FileOpenDlg(HWND owner, LPWSTR buffer, KVFILE_DLG_PARAMS* request, tKVFILETYPEINFO*) {
  if (!buffer || !request) return 1;
  // Building the list goes through the file-format readers, so the wait cursor shows until it is
  // done.
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  std::u16string filter;
  DWORD combined = 1;
  const HRESULT built = OpenDlg_BuildFilter(&filter, nullptr, &combined, request->streamKind, request->flags);
  SetCursor(previous);
  const bool multi = (request->flags & KVOPENDLG_MULTISELECT) != 0;
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = owner;
  // Points into `filter`, which must stay unchanged until the dialog closes. If the list could not
  // be built, the dialog still opens, without types.
  ofn.lpstrFilter = SUCCEEDED(built) && !filter.empty() ? filter.c_str() : nullptr;
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = multi && request->fileChars ? request->fileChars : KVOPENDLG_PATHCHARS;
  buffer[0] = 0;
  ofn.lpstrTitle = request->title;
  ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLETEMPLATE |
              OFN_ENABLEHOOK | (multi ? OFN_ALLOWMULTISELECT : 0);
  HKVLANG lang = Host_Language();
  // The pane's template comes from the language module when that has one, otherwise from the
  // program.
  HINSTANCE templates = lang ? KvFindResInstance(lang, MAKEINTRESOURCEW(KVOPENDLG_PANE), RT_DIALOG) : nullptr;
  ofn.hInstance = templates ? templates : GetModuleHandleW(nullptr);
  ofn.lpTemplateName = MAKEINTRESOURCEW(KVOPENDLG_PANE);
  ofn.lpfnHook = OpenDlg_HookProc;
  // The hook picks the request up from here when its pane is created.
  ofn.lCustData = reinterpret_cast<LPARAM>(request);
  ofn.lpstrInitialDir = g_kvPrefs.lastOpenFolder[0] ? g_kvPrefs.lastOpenFolder : nullptr;
  // Later rules win. A remembered type 3 gives way to entry 5 if that holds the default extension,
  // and `preselectCombined` overrides both. Positions count from 1, so a stored 0 or less means
  // nothing is remembered.
  DWORD position = g_kvPrefs.lastOpenTypeIndex > 0 ? static_cast<DWORD>(g_kvPrefs.lastOpenTypeIndex) : 1;
  if (DWORD byExtension = OpenDlg_FilterIndexOfExt(request->defaultExt, filter)) position = byExtension;
  if (request->preselectCombined) position = combined;
  ofn.nFilterIndex = position;
  // The system expects the default extension without its dot, so `.wav` is passed as `wav`.
  if (request->defaultExt && *request->defaultExt)
    ofn.lpstrDefExt = request->defaultExt[0] == u'.' ? request->defaultExt + 1 : request->defaultExt;
  // Returns 1 for a failure as well as for a cancel, and leaves the remembered folder and type as
  // they were.
  if (!GetOpenFileNameW(&ofn)) return 1;
  // The folder the files came from and the type chosen are offered next time.
  KvStrCopyN(g_kvPrefs.lastOpenFolder, buffer, std::min<int>(ofn.nFileOffset + 1, KVPREFS_PATHCHARS));
  g_kvPrefs.lastOpenTypeIndex = static_cast<LONG>(ofn.nFilterIndex);
  // For `C:\media\a.wav` this is 9, the index of the `a`.
  request->fileOffset = ofn.nFileOffset;
  return 0;
}
