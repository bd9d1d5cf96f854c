// The explorer's previews: the selected file alone, or the selected files
// one after another, told to the parent as notifications. The parent plays
// them; it reports a sequence entry's end through the storage (message 1045).
#include "tarnk/browse/explorer/expwindow_internal.h"

namespace tarnexp {

bool Exp_SequenceMode(const tKVEXPLORER* e) {
  return (e->style & KVEXPS_SEQUENCE) && (e->settings.flags & KVEXPF_SEQUENCE);
}

// The row that plays shows the storage's "previewing" image; the others ask
// for their record's icon (the list's display request answers it).
void Exp_MarkPreviewRow(tKVEXPLORER* e, int row, bool playing) {
  if (row < 0 || row >= static_cast<int>(SendMessageW(e->list, LVM_GETITEMCOUNT, 0, 0))) return;
  LVITEMW it{};
  it.mask = LVIF_IMAGE;
  it.iItem = row;
  it.iImage = playing ? e->iconBase + EXPIMG_PREVIEWING : I_IMAGECALLBACK;
  e->preview.updating = 1;
  SendMessageW(e->list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  e->preview.updating = 0;
}

// Stops without telling the parent: the timer, the playing entry and its row.
void Exp_HaltPreview(tKVEXPLORER* e) {
  if (e->previewTimer) {
    KillTimer(e->window, kExpPreviewTimer);
    e->previewTimer = false;
  }
  if (e->preview.playing) {
    Exp_MarkPreviewRow(e, e->preview.playing->row, false);
    e->preview.playing->kindData = 0;
  }
  e->preview.playing = nullptr;
  e->preview.pending = nullptr;
  e->preview.active = 1;
}

// Tells the parent to stop (also when nothing plays); its answer says whether something did.
LRESULT Exp_StopPreview(tKVEXPLORER* e) {
  Exp_HaltPreview(e);
  tKVEXPNOTIFY n{};
  n.code = KVEXPN_PREVIEWSTOP;
  return Exp_Notify(e, n);
}

void Exp_PlayPreview(tKVEXPLORER* e) {
  if (e->previewPath.empty()) return;
  Exp_HaltPreview(e);
  e->previewFile = tKVEXPFILE{};
  lstrcpynW(e->previewFile.path, e->previewPath.c_str(), 260);
  e->previewFile.kindData = 1;
  e->previewFile.row = e->previewRow;
  e->preview.playing = &e->previewFile;
  e->preview.active = 0;
  Exp_MarkPreviewRow(e, e->previewRow, true);
  tKVEXPNOTIFY n{};
  n.code = KVEXPN_PREVIEW;
  n.pointer = &e->preview;
  Exp_Notify(e, n);
}

tKVEXPFILE* Exp_FirstUnplayed(tKVEXPLORER* e) {
  for (auto& f : e->previewList)
    if (!f.played) return &f;
  return nullptr;
}

// The next entry of the sequence: the first one not yet played. When all
// have played, a sequence of several starts over marked unplayed, and ends
// there unless it loops.
void Exp_PlayNextInSequence(tKVEXPLORER* e) {
  if (e->preview.playing) {
    Exp_MarkPreviewRow(e, e->preview.playing->row, false);
    e->preview.playing->kindData = 0;
    e->preview.playing = nullptr;
  }
  tKVEXPFILE* next = Exp_FirstUnplayed(e);
  if (!next) {
    if (e->previewList.size() > 1)
      for (auto& f : e->previewList) f.played = 0;
    if (e->previewList.size() <= 1 || !e->preview.loopMode) {
      Exp_StopPreview(e);
      return;
    }
    next = Exp_FirstUnplayed(e);
  }
  next->played = 1;
  next->kindData = 1;
  e->preview.playing = next;
  e->preview.pending = Exp_FirstUnplayed(e);
  e->preview.active = 0;
  e->previewPath = next->path;
  Exp_MarkPreviewRow(e, next->row, true);
  tKVEXPNOTIFY n{};
  n.code = KVEXPN_SEQUENCENEXT;
  n.pointer = &e->preview;
  Exp_Notify(e, n);
}

void Exp_StartSequence(tKVEXPLORER* e) {
  if (e->previewList.empty()) return;
  e->preview.lastCount = e->preview.count;
  e->preview.count = static_cast<DWORD>(e->previewList.size());
  Exp_PlayNextInSequence(e);
}

// Now, or after the delay of the preview's kind (timer 4).
void Exp_StartPreview(tKVEXPLORER* e, bool afterDelay) {
  const bool sequence = Exp_SequenceMode(e);
  if (sequence ? e->previewList.empty() : e->previewPath.empty()) return;
  if (!afterDelay) {
    if (sequence) Exp_StartSequence(e);
    else Exp_PlayPreview(e);
    return;
  }
  if (e->previewTimer) KillTimer(e->window, kExpPreviewTimer);
  const UINT delay = sequence ? e->settings.sequenceDelay : e->settings.previewDelay;
  e->previewTimer = SetTimer(e->window, kExpPreviewTimer, delay, nullptr) != 0;
}

void Exp_PreviewTimer(tKVEXPLORER* e) {
  KillTimer(e->window, kExpPreviewTimer);
  e->previewTimer = false;
  if (Exp_SequenceMode(e)) Exp_StartSequence(e);
  else Exp_PlayPreview(e);
}

// Command 40036: a sequence starts at once (a lone file that played is
// played again); a single preview only when one file waits and is not playing.
void Exp_StartPreviewCommand(tKVEXPLORER* e) {
  if (Exp_SequenceMode(e)) {
    if (e->previewList.size() == 1) e->previewList[0].played = 0;
    Exp_HaltPreview(e);
    Exp_StartSequence(e);
    return;
  }
  if (e->previewList.size() == 1 && !e->preview.playing) Exp_PlayPreview(e);
}

bool Exp_IsCdTrack(const std::u16string& path) {
  return path.size() > 4 && lstrcmpiW(path.c_str() + path.size() - 4, u".cda") == 0;
}

// The files to preview are the selected ones, in row order, none played yet.
void Exp_CollectPreviewList(tKVEXPLORER* e) {
  e->previewList.clear();
  for (const auto& f : Exp_SelectedEntries(e, true))
    if (!(f.attributes & EXPATTR_CONTAINER)) e->previewList.push_back(f);
}

// A selection change: the parent hears the counts, the preview stops, and a
// single file becomes the one to preview (after the delay with auto preview).
void Exp_SelectionChanged(tKVEXPLORER* e) {
  if (e->selectingAll || e->preview.updating) return;
  const std::vector<tKVEXPFILE> selected = Exp_SelectedEntries(e, false);
  LONG files = 0, folders = 0;
  for (const auto& f : selected) ++((f.attributes & FILE_ATTRIBUTE_DIRECTORY) ? folders : files);
  tKVEXPNOTIFY n{};
  n.code = KVEXPN_SELCHANGE;
  n.pointer = reinterpret_cast<void*>(static_cast<INT_PTR>(files));
  n.command = static_cast<UINT>(folders);
  Exp_Notify(e, n);
  Exp_StopPreview(e);
  e->previewPath.clear();
  e->previewRow = -1;
  Exp_CollectPreviewList(e);
  if (selected.size() == 1 && !(selected[0].attributes & EXPATTR_CONTAINER)) {
    e->previewPath = selected[0].path;
    e->previewRow = selected[0].row;
  }
  if (!(e->settings.flags & KVEXPF_AUTOPREVIEW)) return;
  if (Exp_SequenceMode(e) ? !e->previewList.empty() : !Exp_IsCdTrack(e->previewPath)) Exp_StartPreview(e, true);
}

// The rows went (the list is filled again): nothing of theirs may play on.
void Exp_RowsCleared(tKVEXPLORER* e) {
  if (e->preview.playing || e->previewTimer) Exp_StopPreview(e);
  e->previewList.clear();
  e->previewPath.clear();
  e->previewRow = -1;
}

// A renamed file (or the files of a renamed folder) keep their places in
// the preview list under their new paths.
void Exp_PreviewRenamed(tKVEXPLORER* e, const std::u16string& oldPath, const std::u16string& newPath) {
  for (auto& f : e->previewList) {
    std::u16string path = f.path;
    Exp_ReplacePathPrefix(&path, oldPath, newPath);
    lstrcpynW(f.path, path.c_str(), 260);
  }
  Exp_ReplacePathPrefix(&e->previewPath, oldPath, newPath);
}

// Ctrl+Enter while a sequence plays opens the entry that plays, not the selection.
bool Exp_OpenPlayingEntry(tKVEXPLORER* e) {
  if (!Exp_SequenceMode(e) || !e->preview.playing) return false;
  tKVEXPFILE entry = *e->preview.playing;
  entry.kindData = 0;
  tKVLIST* list = Exp_EntryList(std::vector<tKVEXPFILE>{entry});
  if (!list) return true;
  tKVEXPNOTIFY n{};
  n.code = KVEXPN_OPEN;
  n.pointer = list;
  if (!Exp_Notify(e, n)) KvList_Destroy(list);
  return true;
}

// The program's preview messages (1045 to 1049), passed on by the storage.
HRESULT Exp_PreviewMessage(tKVEXPLORER* e, UINT message, INT_PTR index) {
  switch (message) {
    case EXPMSG_PREVIEWNEXT:
      // Only a running sequence moves on; a late report after a stop does nothing.
      if (Exp_SequenceMode(e) && !e->preview.active) Exp_PlayNextInSequence(e);
      return S_OK;
    case EXPMSG_SETSEQUENCEPREVIEW:
      if (index) e->settings.flags |= KVEXPF_SEQUENCE;
      else e->settings.flags &= ~KVEXPF_SEQUENCE;
      return S_OK;
    case EXPMSG_STOPPREVIEW:
      Exp_HaltPreview(e);
      if (index) {
        tKVEXPNOTIFY n{};
        n.code = KVEXPN_PREVIEWSTOP;
        Exp_Notify(e, n);
        e->previewPath.clear();
      }
      return S_OK;
    case EXPMSG_STARTPREVIEW: Exp_StartPreview(e, false); return S_OK;
    case EXPMSG_PREVIEWSTOPPED: Exp_StopPreview(e); return S_OK;
    default: return E_NOTIMPL;
  }
}

}  // namespace tarnexp

using namespace tarnexp;

// The storage's default for messages 1045 to 1049: the named window, when
// it is an explorer of this thread, acts on them.
HRESULT KvExplorer_PreviewMessage(HWND window, UINT message, INT_PTR index) {
  WCHAR name[64] = {};
  if (!window || !IsWindow(window) || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId() ||
      !GetClassNameW(window, name, 64) || lstrcmpiW(name, KVEXPLORER_CLASS) != 0)
    return E_INVALIDARG;
  tKVEXPLORER* e = Exp_State(window);
  return e ? Exp_PreviewMessage(e, message, index) : E_INVALIDARG;
}
