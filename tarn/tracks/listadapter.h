// Adapters over position lists: the marker bars draw and hit-test the
// project's markers and regions, the tempo map's change points and a
// track's marker items the same way, through ten operations each.
#pragma once

#include "platform/types.h"
#include "project/project.h"
#include "tarnk/core/containers/list.h"

struct _kvtarnmarker;

// The part of a time pane's mapping the adapters need: its left edge and
// width in pixels, and the visible start and length in ticks.
struct tKVVIEWMAPPING {
  LONG left;
  LONG width;
  LONGLONG start;
  LONGLONG length;
};

#define KVVIEWX_MIN (-16384)
#define KVVIEWX_MAX 16383

// The pixel of a tick: clamped to KVVIEWX_MIN..KVVIEWX_MAX, -1 when the
// visible length is 0.
LONG TrackView_TickToX(LONGLONG tick, const tKVVIEWMAPPING* view);

struct tKVLISTADAPTEROPS {
  void* (*GetSource)(tKVLISTADAPTER* adapter);
  LONG (*Count)(tKVLISTADAPTER* adapter);
  LONGLONG (*GetPos)(tKVLISTADAPTER* adapter, LONG i);
  void (*SetX)(tKVLISTADAPTER* adapter, LONG i, LONG x);
  void (*Sort)(tKVLISTADAPTER* adapter);
  LONG (*CountRegions)(tKVLISTADAPTER* adapter);
  void (*GetRegion)(tKVLISTADAPTER* adapter, LONG i, LONGLONG* start, LONGLONG* length);
  // Vertical lines at the positions inside the clip, solid when the bar is
  // selected and dotted otherwise; the x of every position is stored.
  LONG (*Paint)(tKVLISTADAPTER* adapter, const tKVVIEWMAPPING* view, HDC dc, const RECT* clip, BOOL selected);
  HRESULT (*RecordUndo)(tKVLISTADAPTER* adapter);
  void (*NotifyChanged)(tKVLISTADAPTER* adapter);
};

// Over a marker list (the target), over the project's tempo map (the target
// is the project), and over a track's marker items (the target is the
// track; the track list fills in positions, pixels, sorting and painting).
extern const tKVLISTADAPTEROPS g_kvMarkerAdapterOps;
extern const tKVLISTADAPTEROPS g_kvTempoAdapterOps;
extern const tKVLISTADAPTEROPS g_kvTrackMarkerAdapterOps;

inline const tKVLISTADAPTEROPS* ListAdapter_Ops(const tKVLISTADAPTER* adapter) {
  return static_cast<const tKVLISTADAPTEROPS*>(adapter->operations);
}

// The n-th record (from 0) whose region bit is `region`; with fewer, the
// last record examined (null for an empty list).
_kvtarnmarker* MarkerList_FindNth(tKVLIST* list, LONG n, BOOL region);
