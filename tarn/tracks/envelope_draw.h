// Drawing and hit testing the envelopes of one envelope set inside a
// rectangle of a host window (a track row, a bus row, the track view's own
// set), the conversions between points and pixels, and the undo bracket
// that every interactive envelope edit is one step of ("Edit Envelope").
// The host hands its device context and rectangles in; nothing here owns a
// window.
#pragma once

#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tracks/envelope.h"

struct tKVPROJECT;

#define KVENVEDIT_UNDOKIND 89u  // "Edit Envelope"

// Drag flags of the host binding.
#define KVENVDRAG_SELECTION 0x1u
#define KVENVDRAG_POINT 0x2u
#define KVENVDRAG_SEGMENT 0x4u
#define KVENVDRAG_BAND 0x8u
#define KVENVDRAG_HOST 0x10u
#define KVENVDRAG_KEYANCHOR 0x20u

// Hit kinds.
#define KVENVHIT_NONE 0
#define KVENVHIT_POINT 1
#define KVENVHIT_SEGMENT 2
#define KVENVHIT_SELECTED 3

// Pixels around a point or a line within which the mouse hits it.
#define KVENVEDIT_HITPIXELS 5
// Window x beyond which points are drawn at the limit, with the value their
// segment has there.
#define KVENVEDIT_FARLEFT (-8192)
#define KVENVEDIT_FARRIGHT 8191

// Colour slots: 20 the tables share with the glyph strip, and one of its own
// for the video track's envelope (id 32).
#define KVENVCOLOURS 21
#define KVENVCOLOUR_VIDEO 20

typedef int (*ENVTIPPROC)(tKVENVELOPESET* set, LPWSTR text, int size, LONG point, LONG x, LONG y);
typedef tKVENVELOPESET* (*ENVGETSETPROC)();
typedef void (*ENVSETSETPROC)(tKVENVELOPESET* set);

// One per host window, shared by every set drawn in it.
struct tKVENVHOST {
  HWND window;
  LONG grabbedPoint;  // -1 none
  POINT grabOffset;
  POINT dragOrigin;
  POINT bandCorner;  // -1, -1: no band
  tKVLIST* snapshot;  // tKVENVPOINT copies of the grabbed envelope
  DWORD dragFlags;    // KVENVDRAG_*
  ENVTIPPROC tip;
  tKVPROJECT* project;
  ENVGETSETPROC getSelectionSet;
  ENVSETSETPROC setSelectionSet;
  ENVGETSETPROC getFocusedSet;
  ENVSETSETPROC setFocusedSet;
};

// Fills the binding; a null window removes it (flags cleared, snapshot
// freed, both sets told null, callbacks cleared).
HRESULT EnvEdit_SetCallbacks(tKVENVHOST* host, HWND window, tKVPROJECT* project, ENVTIPPROC tip,
                             ENVGETSETPROC getSelection, ENVSETSETPROC setSelection, ENVGETSETPROC getFocused,
                             ENVSETSETPROC setFocused);

// The colour slot an id draws in, and the three tables the view fills.
LONG EnvEdit_ColourIndex(DWORD id);
void EnvEdit_SetColours(const COLORREF* normal, const COLORREF* selected, const COLORREF* highlight);

BOOL EnvEdit_IsPointSelected(const tKVENVELOPESET* set, const tKVENVELOPE* envelope, LONG index);
tKVENVELOPE* EnvEdit_GetActiveEnvelope(const tKVENVELOPESET* set);
// The current envelope unless it is hidden.
tKVENVELOPE* EnvEdit_GetCurrentEnvelope(const tKVENVELOPESET* set);
// Shows or hides the envelope of an id; 1 when found.
int EnvEdit_SetHidden(tKVENVELOPESET* set, DWORD id, BOOL shown);
// Whether an envelope is left out of painting: its own flag, the effect the
// set shows, and the surround envelopes a stereo owner does not use.
BOOL EnvEdit_IsEnvelopeHidden(const tKVENVELOPESET* set, const tKVENVELOPE* envelope);

// --- Coordinates over the set's rectangle and view ---
LONG EnvEdit_ValueToY(const RECT* rect, const tKVENVELOPE* envelope, float value);
// The pixel of point index (clamped to the list); clampToEnd places points
// at or after the end limit at the limit.
POINT EnvEdit_PointToXY(const tKVENVELOPESET* set, const tKVENVELOPE* envelope, LONG index, BOOL clampToEnd);
void EnvEdit_XYToPoint(const tKVENVELOPESET* set, const tKVENVELOPE* envelope, LONG x, LONG y, LONGLONG* tick,
                       float* value);
// The ticks a pixel distance covers; 0 for an empty rectangle.
LONGLONG EnvEdit_XToTick(const tKVENVELOPESET* set, LONG pixels);

// Paints every shown envelope (the active one last, on top).
void EnvEdit_Paint(tKVENVELOPESET* set, HDC dc, tKVENVHOST* host, const RECT* rect, LONGLONG viewStart,
                   LONGLONG viewLength, const RECT* clip, BOOL selectedColours);

// The hit at (x, y) in the envelope of that index, or with -1 the active
// envelope first and then the others; the hit envelope becomes the current
// one. *point (when given) receives the point or the segment's first point,
// *offset the mouse's offset from the point or the curve.
int EnvEdit_HitTest(tKVENVELOPESET* set, LONG x, LONG y, LONG envelopeIndex);
int EnvEdit_HitTestEx(tKVENVELOPESET* set, LONG x, LONG y, LONG envelopeIndex, LONG* point, POINT* offset);
// The cursor id the host shows for a hit kind (Shift held: the move cursor).
UINT EnvEdit_CursorForHit(int hit, BOOL shift);

// The host's tracking tip: CallTip builds the text of a point (0 without a
// tip callback); RemoveTip asks the host to take the tip down (a call with
// no text). NotifyHit answers the view's tool messages 1..3 with the point
// under the mouse, and for message 2 without a point tells the host so.
int EnvEdit_CallTip(tKVENVELOPESET* set, LPWSTR text, int size, LONG point);
void EnvEdit_RemoveTip(tKVENVELOPESET* set);
int EnvEdit_NotifyHit(tKVENVELOPESET* set, LONG x, LONG y, UINT type, void* context, void* data);

// --- The undo bracket ---
// The project the set's owner belongs to: a track's host project, else the
// current one.
tKVPROJECT* EnvEdit_GetProject(const tKVENVELOPESET* set);
HRESULT EnvEdit_BeginUndo(tKVENVELOPESET* set, DWORD kind);
// Records the owner's envelopes in the open step.
HRESULT EnvEdit_RecordUndo(tKVENVELOPESET* set);
HRESULT EnvEdit_EndUndo(tKVENVELOPESET* set, BOOL rollBack);
HRESULT EnvEdit_EndChanged(tKVENVELOPESET* set);
HRESULT EnvEdit_EndUnchanged(tKVENVELOPESET* set);
// Records a bus owner's envelopes (the mixer installs it; null: none).
void EnvEdit_SetBusRecorder(HRESULT (*record)(tKVPROJECT* project, void* owner));
// Whether the transport plays (the engine installs it; null: stopped).
void EnvEdit_SetPlayingQuery(BOOL (*isPlaying)());
// After an edit: 0 ends the step unchanged, 2 marks it changed and ends it,
// 1 raises the project's change bits.
HRESULT EnvEdit_AfterEdit(tKVENVELOPESET* set, tKVENVELOPE* envelope, int what);
