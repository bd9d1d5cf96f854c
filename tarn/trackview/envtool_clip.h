// The Envelope tool's selection and its clipboard of envelope points.
#pragma once

#include "platform/types.h"

struct tKVTRACKVIEW;
struct tKVTVPANE;
struct tKVTRACK;
struct tKVPROJECT;
struct tKVENVELOPESET;
struct tKVCLIPLIST;

#define KVTV_TOOL_ENVELOPE 3

// An envelope-points record of `kind`'s points in [start, start + length),
// moved so that the first lies at 0; nothing when none lies there.
HRESULT ClipList_AddEnvelope(tKVPROJECT* project, const tKVENVELOPESET* set, tKVCLIPLIST* list, LONGLONG start,
                             LONGLONG length, DWORD kind);

// A time selection and selected points of the selected envelope, in the
// current editor (CanCopy) or the focus track's (HasSelection).
BOOL EnvelopeTool_CanCopy(tKVTRACKVIEW* view);
BOOL EnvelopeTool_HasSelection(tKVTRACKVIEW* view);
HRESULT EnvelopeTool_Copy(tKVTRACKVIEW* view, BOOL cut);
HRESULT EnvelopeTool_Delete(tKVTRACKVIEW* view);
// `count` copies (0 or less: Paste Repeat asks) from the selection's start.
HRESULT EnvelopeTool_Paste(tKVTRACKVIEW* view, int count);
// Select the project's whole length, or nothing.
void EnvelopeTool_SelectAll(tKVTRACKVIEW* view, BOOL select);
// The owner's clipboard slot while the Envelope tool is active.
LRESULT EnvelopeTool_ClipboardMessage(tKVTRACKVIEW* view, UINT msg, WPARAM wParam, LPARAM lParam);

// The tool's mouse (presses on a track's envelope go to its envelope
// editor; the rest as the time selection tool) and its cursor.
LRESULT EnvelopeTool_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point);
DWORD EnvelopeTool_Cursor(tKVTRACKVIEW* view, tKVTVPANE* pane, DWORD hitCode);
// The editor of the focused bus row (while the bus rows hold the keys) or
// of the focus track selects its points in the time selection and becomes
// the current one; the previous one's points are deselected.
void EnvelopeTool_SelectRange(tKVTRACKVIEW* view);
// The tool-switch slot: leaving deselects the current editor's points and
// drops it; entering selects by the time selection. Both repaint.
void EnvelopeTool_LeaveEnter(tKVTRACKVIEW* view, tKVTVPANE* pane, int phase, int tool);
// The tool's context menu at the view's menu point; the command chosen.
UINT EnvelopeTool_ContextMenu(tKVTRACKVIEW* view);
// With the Envelope tool on, the track's row becomes the focus row.
void EnvelopeTool_FocusTrackRow(tKVTRACKVIEW* view, tKVTRACK* track);
