// Undo types: the operation a step names, 1-916, and its step name.
#pragma once

#include "platform/types.h"

#define KVUNDO_TYPECOUNT 917u

// The types steps are begun with from more than one place.
enum KvUndoType : DWORD {
  kUndoTypeModifyTempoKeyChange = 19,      // "Modify Tempo/Key Change"
  kUndoTypeTrackPitchChange = 25,          // "Track Pitch Change"
  kUndoTypeAddTrack = 48,                  // "Add Track"
  kUndoTypeAddEvent = 54,                  // "Add Event"
  kUndoTypePasteEvent = 57,                // "Paste Event"
  kUndoTypeInsertTime = 63,                // "Insert Time"
  kUndoTypeModifyTrackFxAutomation = 94,   // "Modify Track FX Automation"
  kUndoTypeTrackBusAssignmentChange = 95,  // "Track Bus Assignment Change"
  kUndoTypeTrackFxChainChange = 876,       // "Track FX Chain Change"
  kUndoTypeAddFiles = 894,                 // "Add Files"
  kUndoTypeCopyMediaWithSave = 895,        // "Copy Media With Project Save"
  kUndoTypeEraseGrooveEvent = 905,         // "Erase Groove Event"
};

// The type's name with its placeholders; null for type 0 or beyond 916.
LPCWSTR UndoType_String(DWORD type);
// The step name of a type with the caller's name (or null), cut to 127
// characters; paths (types 882, 884) are shortened to fit.
void UndoType_ComposeName(DWORD type, LPCWSTR name, LPWSTR out, int size);
DWORD Undo_TypeForBusKind(DWORD busType, DWORD n, DWORD base);
DWORD Undo_TypeForTrackControl(DWORD id);
