// Cut, copy and paste of the track view: the own clipboard list, the
// registered clipboard format rendered when asked for, the placement of a
// list's records at a position, Paste Repeat and the duplicating drag.
#pragma once

#include <vector>

#include "platform/types.h"

struct tKVTRACKVIEW;
struct tKVPROJECT;
struct tKVEVENT;
struct tKVTRACK;
struct tKVCLIPLIST;

// Times of "everything": a copy range without a selection.
#define KVCLIP_ALLTIME (LONGLONG{1} << 61)

// The Paste Repeat dialog's answer: copies, spacing in ticks, the spacing's
// display format and end to end (1) or even spacing (0).
struct tKVPASTEREPEAT {
  DWORD count;
  double spacing;
  LONG format;
  BOOL endToEnd;
};
// Asks for Paste Repeat's values (in: the remembered ones); FALSE when cancelled.
typedef BOOL (*KVPASTEREPEATPROC)(HWND owner, tKVPASTEREPEAT* values);
// Without one set the remembered values are taken as they are.
void TrackView_SetPasteRepeatDialog(KVPASTEREPEATPROC dialog);
// Asks and remembers the answer; FALSE when cancelled or no copies.
BOOL TrackView_AskPasteRepeat(tKVTRACKVIEW* view, tKVPASTEREPEAT* values);

// The view's own list (made when missing).
tKVCLIPLIST* TrackView_ClipList(tKVTRACKVIEW* view);
void TrackView_FreeClipList(tKVTRACKVIEW* view);

// Event records of the events' pieces in [start, start + length).
HRESULT ClipList_AddEvents(tKVPROJECT* project, const std::vector<tKVEVENT*>& events, tKVCLIPLIST* list,
                           LONGLONG start, LONGLONG length);
// A track record: its media path and the track as the project file writes it.
HRESULT ClipList_AddTrack(tKVPROJECT* project, tKVTRACK* track, tKVCLIPLIST* list);

// 1 when nothing can be copied, 0 when there was nothing to copy, else the
// result of building the list.
HRESULT TrackView_Copy(tKVTRACKVIEW* view, BOOL tracks);
HRESULT TrackView_Cut(tKVTRACKVIEW* view, BOOL tracks);
// `count` copies (0 or less: Paste Repeat asks); `insert` makes room first.
HRESULT TrackView_PasteAt(tKVTRACKVIEW* view, LONGLONG position, BOOL insert, int count);
HRESULT TrackView_PasteAtCursor(tKVTRACKVIEW* view, BOOL insert, int count);
HRESULT TrackView_PasteAtPlayCursor(tKVTRACKVIEW* view);
// With the clipboard ours: whether the own list holds what the tool takes,
// and its kind; otherwise whether the format is on the clipboard (kind 0).
BOOL TrackView_CanPaste(tKVTRACKVIEW* view, DWORD* kind);
// Copies the events (every event when empty) and pastes them `offset` later.
HRESULT TrackView_DuplicateEvents(tKVTRACKVIEW* view, const std::vector<tKVEVENT*>& events, LONGLONG offset);
// Places the list at the position; `end` receives the end of what was
// placed, `changed` whether anything was. Mode '1' events, '2' envelope
// points, '3' tracks; `foreign` when the list came from another program.
HRESULT TrackView_PlaceClipList(tKVTRACKVIEW* view, tKVCLIPLIST* list, LONGLONG position, LONGLONG* end,
                                int targetRow, DWORD mode, BOOL foreign, BOOL* changed);

// The registered format's data made now (WM_RENDERFORMAT), or set by the
// view itself (format 0, WM_RENDERALLFORMATS).
HRESULT TrackView_RenderClipboard(tKVTRACKVIEW* view, UINT format);
// The clipboard's data into the own list; the list is replaced only by a
// read that succeeded. 1 when the clipboard could not be opened.
HRESULT TrackView_ReadClipboard(tKVTRACKVIEW* view);
void TrackView_ClaimClipboard(tKVTRACKVIEW* view);
void TrackView_DropClipboard(tKVTRACKVIEW* view);

// The owner's clipboard slot: WM_CUT ... WM_DESTROYCLIPBOARD and 0x7F01-0x7F09.
LRESULT TrackView_ClipboardMessage(tKVTRACKVIEW* view, UINT msg, WPARAM wParam, LPARAM lParam);
