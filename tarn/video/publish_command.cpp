// Publish: the component's setup, the wizard with the site's restrictions
// loaded, the pending render and the size limit, then the file and its
// metadata handed to the component.
#include <string>

#include "host/job.h"
#include "host/services.h"
#include "platform/files/fileattr.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "project/project.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/media/summary.h"
#include "video/publish_components.h"
#include "video/publish_host.h"
#include "video/publish_restrictions.h"
#include "video/publish_wizard.h"

namespace {

constexpr UINT kCommandStringNoComponent = 1815;  // "The publishing component failed to initialize."
constexpr UINT kCommandStringTooLarge = 1822;     // "Your selection is too large for publishing. ..."

// The summary items the component reads, with its keys.
struct MetadataItem {
  DWORD tag;
  LPCWSTR key;
};
constexpr DWORD Command_Tag(const char (&s)[5]) {
  return DWORD(BYTE(s[0])) | DWORD(BYTE(s[1])) << 8 | DWORD(BYTE(s[2])) << 16 | DWORD(BYTE(s[3])) << 24;
}
constexpr MetadataItem kCommandMetadata[] = {{Command_Tag("INAM"), u"title\u00A7"},
                                             {Command_Tag("IART"), u"artist\u00A7"},
                                             {Command_Tag("IENG"), u"engineer\u00A7"},
                                             {Command_Tag("ICOP"), u"copyright\u00A7"}};
constexpr WCHAR kCommandMetadataEnd[] = u"\u00C4";

// Whether the file is larger than the site takes; a file that cannot be
// opened is left to the component.
BOOL Command_TooLarge(LPCWSTR path, LONG kind) {
  const LONGLONG largest = PublishRestrictions_MaxFileSize(kind);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!largest || !GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return FALSE;
  const auto bytes = static_cast<LONGLONG>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  return bytes > largest;
}

}  // namespace

HRESULT PublishHost_BuildMetadata(tKVPROJECT* project, LPWSTR out, int capacity) {
  if (!out || capacity <= 0) return E_POINTER;
  out[0] = 0;
  if (!project) return E_FAIL;
  const _summarylisttag* summary = Project_GetSummaryInfo(project);
  std::u16string text;
  for (const MetadataItem& item : kCommandMetadata) {
    LPCWSTR value = summary ? KvSummary_GetItemText(summary, item.tag) : nullptr;
    if (!value || !value[0]) continue;
    text += item.key;
    text += value;
    text += kCommandMetadataEnd;
  }
  lstrcpynW(out, text.c_str(), capacity);
  return S_OK;
}

HRESULT PublishHost_RunWizard(CPublishHost* host, HWND owner, BOOL* cancelled) {
  *cancelled = TRUE;
  if (!host || !host->publisher) return S_OK;
  HRESULT hr = PublishRestrictions_Load();
  if (FAILED(hr)) return hr;
  tKVPUBLISHWIZARD& s = PublishWizard_State();
  if (PublishWizard_Run(owner) == IDOK) {
    *cancelled = FALSE;
    if (s.lastAnswer == KVPUBLISH_ANSWER_RENDER) hr = RenderJob_SubmitTemplate(&s.pending);
    if (SUCCEEDED(hr)) {
      Job_WaitAll();
      if (Command_TooLarge(s.publishFile, PublishWizard_ProjectKind(Host_CurrentProject()))) {
        KvMsgBox(owner, MB_ICONINFORMATION, u"%s", Host_String(kCommandStringTooLarge));
        *cancelled = TRUE;
      }
    }
  }
  PublishRestrictions_Free();
  return hr;
}

void PublishHost_Publish(CPublishHost* host, HWND owner) {
  if (!host || !host->publisher) {
    KvMsgBox(owner, MB_ICONEXCLAMATION, u"%s", Host_String(kCommandStringNoComponent));
    return;
  }
  if (Host_StopAll(0)) return;
  HRESULT hr = host->publisher->Setup(owner);
  if (FAILED(hr)) {
    PublishHost_ReportError(owner, hr);
    return;
  }
  BOOL cancelled = TRUE;
  hr = PublishHost_RunWizard(host, owner, &cancelled);
  if (cancelled && SUCCEEDED(hr)) return;
  if (FAILED(hr)) {
    PublishHost_ReportError(owner, hr);
    return;
  }
  tKVPUBLISHWIZARD& s = PublishWizard_State();
  Job_WaitAll();
  // Only a render this command ran can have failed it; an earlier job's
  // result says nothing of a file kept as it was.
  if (s.lastAnswer == KVPUBLISH_ANSWER_RENDER && Job_LastResultKind() != 0) {
    PublishWizard_DeleteTempFile();
    return;
  }
  WCHAR metadata[kPublishMetadataChars] = {};
  PublishHost_BuildMetadata(Host_CurrentProject(), metadata, kPublishMetadataChars);
  hr = host->publisher->Publish(owner, s.publishFile, metadata);
  if (FAILED(hr)) PublishHost_ReportError(owner, hr);
}
