// The built-in record kinds: the writer and reader of each FOURCC's payload
// (undo_payloads.cpp). Kinds not built in yet answer null.
#pragma once

#include "project/undo/undojournal.h"

const tKVUNDOKIND* UndoPayload_Find(DWORD fourcc);
// The kinds of undo_payloads_lists.cpp.
const tKVUNDOKIND* UndoPayload_FindList(DWORD fourcc);
