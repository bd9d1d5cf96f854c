// The built-in record kinds: the writer and reader of each FOURCC's payload
// (undo_payloads.cpp). Kinds not built in yet answer null.
#pragma once

#include "project/undo/undojournal.h"

struct tKVMEDIAMAP;

const tKVUNDOKIND* UndoPayload_Find(DWORD fourcc);
// The kinds of undo_payloads_lists.cpp.
const tKVUNDOKIND* UndoPayload_FindList(DWORD fourcc);
// The kinds of undo_payloads_parts.cpp.
const tKVUNDOKIND* UndoPayload_FindPart(DWORD fourcc);
// Reads one media record ("med ", "medp") back into the project's map.
HRESULT UndoPayload_ReadMediaRecord(tKVMEDIAMAP* map, IStream* s);
