// The Chopper: a docked window showing the media of the one track selected
// in the main track view, where the user selects a piece of the media and
// inserts it at the main view's cursor; the main cursor then advances by
// the insertion arrow's length, so repeated inserts lay pieces end to end.
//
// Files: chopperwnd.cpp (the docked window, which track it shows, per-track
// memory, layout, painting, toolbar), chopview.cpp (the chopper view's
// set-up, tables, event area and arrow strip), chopview_commands.cpp (the
// commands: insert, lengths, selection and arrow moves, chop to a file),
// chopview_dragout.cpp (the selection dragged out onto the track view),
// chopview_arrow.cpp (the insertion arrow's strip).
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVDOCKWND;
struct tKVEVENT;
struct tKVFRAME;
struct tKVTRACK;
struct tKVTRACKVIEW;

#define KVCHOPPER_DOCKSLOT 2
#define KVCHOPPER_ID_VIEW 1007
#define KVCHOPPER_ID_TOOLBAR 1081
#define KVCHOPPER_MSG_DEFAULTSIZE 1565
// The undo type of an insert.
#define KVCHOPPER_UNDO_INSERT 54u
// The twelve musical lengths of the length commands, in ticks.
#define KVCHOPPER_LENGTHS 12

// The Chopper window's private record.
struct tKVCHOPPERWND {
  // The chopper view; its own allocation, since the view record holds
  // members that need construction.
  tKVTRACKVIEW* view;
  HWND viewWindow;
  HWND toolbar;  // the wrapper, child id 1081
  HWND toolbarInner;
  BOOL layoutNeeded;
  BOOL headerShown;
  // The track shown: its index among the tree's children and its id, -1 none.
  LONG trackIndex;
  LONG trackId;
  BOOL multipleSelected;
  LONGLONG arrowLength;  // 100 ns
  BOOL destroying;
};

// What the Chopper remembers of each track it showed, kept on the track.
struct tKVCHOPPERMEMORY {
  LONGLONG cursor, selection, visibleStart, visibleLength;
  void (*restore)(tKVCHOPPERMEMORY* memory, tKVTRACKVIEW* view);
  void (*save)(tKVCHOPPERMEMORY* memory, const tKVTRACKVIEW* view);
};
// The track's memory, made on first use (null without memory).
tKVCHOPPERMEMORY* Chopper_TrackMemory(tKVTRACK* track, BOOL create);

// The window.
int Chopper_Show(BOOL close);
void Chopper_SelectEvent(tKVEVENT* event);
tKVTRACKVIEW* Chopper_GetView();
tKVTRACK* Chopper_GetTrack();
LONG Chopper_GetTrackIndex();
HWND Chopper_GetToolbar(tKVDOCKWND* dock);
void Chopper_ShowTrack(tKVTRACK* track);
void Chopper_Refresh();
void Chopper_OnUpdate(DWORD flags, DWORD flags2);
void Chopper_SetDefaultSize();
void Project_SetViewFlagAndRefresh(BOOL flag);
// The record of the open window, null when closed.
tKVCHOPPERWND* Chopper_Record();

// The window's callbacks and toolbar.
HRESULT Chopper_OnCreate(tKVDOCKWND* dock, WPARAM, LPARAM);
int Chopper_OnDestroy(tKVDOCKWND* dock);
void Chopper_CreateToolbar(tKVDOCKWND* dock, HWND parent);
void Chopper_DestroyToolbar(tKVDOCKWND* dock);
void Chopper_UpdateToolbarImages(tKVDOCKWND* dock, WPARAM);

// The view.
int ChopView_Setup(tKVDOCKWND* dock);
LRESULT ChopView_OnCommand(tKVTRACKVIEW* view, int pane, UINT command, UINT code);
void ChopView_Insert(BOOL insert, BOOL backwards, BOOL atPlayCursor);
void ChopView_GetInsertRange(LONGLONG* ticks, LONGLONG* start, LONGLONG* length, LONGLONG* mediaOffset);
HRESULT ChopView_SaveSelectionAsFile(LPWSTR pathOut);
// The selection written to a new media file for a drop that makes a new
// track: S_OK with its path, S_FALSE when the musician cancelled.
HRESULT Chopper_WriteSelectionToFile(LPWSTR path, int capacity);
void Chopper_UpdateMainMarks();
void ChopView_StartPreview(tKVTRACKVIEW* view, int fromStart);
int ChopView_StopPreview(tKVTRACKVIEW* view, int takePosition);
void ChopView_OnCursorMoved(tKVTRACKVIEW* view, LONGLONG position);

// The pieces of the insert, for the window and for tests: the chopper view
// `chop` showing `track`, the arrow `arrowLength` (100 ns; ignored while
// `linked`), inserting into the main view `main`. Answers the main view's
// new cursor, or -1 when nothing happened.
struct tKVCHOPINSERT {
  tKVTRACKVIEW* chop;
  tKVTRACK* track;
  LONGLONG arrowLength;
  BOOL linked;
  tKVTRACKVIEW* main;
  BOOL noQuickFades;
};
// The open window's insert: its view, track, arrow and link, the main view.
tKVCHOPINSERT ChopView_CurrentInsert();
LONGLONG ChopView_InsertInto(const tKVCHOPINSERT& in, BOOL insert, BOOL backwards, BOOL atPlayCursor);
// The selection as one event on the main view's clipboard list, the event
// an insert would make (its start 0); S_FALSE when nothing is selected.
HRESULT ChopView_CopyInto(const tKVCHOPINSERT& in);
// Copy (40204, WM_COPY): the chopper's selection onto the clipboard.
HRESULT ChopView_Copy();
// The selection as an event of `track` in the chopper view `chop`: length
// in ticks at the view tempo, start and length (100 ns), media offset. An
// empty selection counts as the whole media when `wholeIfEmpty`.
BOOL ChopView_RangeOf(const tKVTRACKVIEW* chop, tKVTRACK* track, BOOL wholeIfEmpty, LONGLONG* ticks,
                      LONGLONG* start, LONGLONG* length, LONGLONG* mediaOffset);
// The media length the chopper view shows for a track (100 ns).
LONGLONG ChopView_MediaLength(const tKVTRACKVIEW* chop, tKVTRACK* track);
// The drag-out (chopview_dragout.cpp): the selection as the one entry of an
// open list, kind KVOPEN_KIND_CHOPPER named "Chopper Selection": length in
// ticks (as time for a one-shot track), media offset, the track's index in
// its project's track list; null
// without a selection. The drag follows the mouse over the frame's views
// (client points of the chopper view) and ends in a drop or a leave.
struct tKVLIST* ChopView_MakeDragList(const tKVCHOPINSERT& in);
BOOL ChopView_BeginDragOut(tKVTRACKVIEW* view);
void ChopView_DragOutTo(tKVTRACKVIEW* view, int x, int y);
void ChopView_EndDragOut(tKVTRACKVIEW* view, BOOL cancel, int x, int y);
// The arrow strip (chopview_arrow.cpp, the view's pane 10): which part of
// the arrow lies under x (within 6 pixels of an end, else over it), and a
// drag of one part by `delta` (100 ns) from the arrow as it was, within
// 0..mediaEnd: the tail moves the start keeping the end, the body moves
// both, the head moves the end; an arrow shrunk to nothing and pulled on
// by more than `halfGrid` turns round (a tail drag goes on as a head drag,
// and the other way round).
#define KVCHOPARROW_TAIL 1
#define KVCHOPARROW_BODY 2
#define KVCHOPARROW_HEAD 3
struct tKVCHOPARROW {
  int part;
  LONGLONG start, length;
};
DWORD ChopArrow_HitTest(const tKVTRACKVIEW* view, int x);
tKVCHOPARROW ChopArrow_DragBy(const tKVCHOPARROW& begin, LONGLONG delta, LONGLONG mediaEnd, LONGLONG halfGrid);
extern const struct tKVTVPANEOPS g_kvChopArrowPane;
// Musical length i (0..11) in ticks; a measure is always four quarters.
LONGLONG ChopView_MusicalLength(int index);
// Whether the arrow follows the selection (button 42954, for the process).
BOOL ChopView_IsLinked();
void ChopView_SetLinked(BOOL linked);
