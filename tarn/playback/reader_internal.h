// What the reader's pool and I/O halves share.
#pragma once

#include "playback/reader.h"

struct IKvReadAudioStream;

inline tKVREADBLOCK* ReaderBlockOf(tKVQELM* e) { return reinterpret_cast<tKVREADBLOCK*>(e); }
inline tKVREADREQ* ReaderReqOf(tKVQELM* e) { return reinterpret_cast<tKVREADREQ*>(e); }

// The stream's generation as blocks record it: a cancelled block lowers its
// own copy so that it no longer matches.
constexpr LONG kReaderStreamGeneration = 0;

WORD ReaderBlockAlign(const tKVMEDIASTREAM* stream);
HRESULT ReaderGetReadInterface(tKVMEDIASTREAM* stream, IKvReadAudioStream** out);
// Plans a direct read of the block (1) or turns it into silence (0).
int Block_Align(tKVREADBLOCK* block, IKvReadAudioStream* read, LONGLONG frame, WORD blockAlign);
// Reads the block now through the read interface (or its file handle).
HRESULT Block_ReadNow(tKVREADBLOCK* block, IKvReadAudioStream* read, WORD blockAlign);
// Attaches a free slot (waiting for one when none is free); E codes as
// Reader_Request answers them.
HRESULT Reader_TakeSlot(tKVREADER* reader, tKVREADBLOCK* block, IKvReadAudioStream* read, tKVREADREQ** out);
void Block_ReleaseSlot(tKVREADBLOCK* block);
void Reader_QueueToThread(tKVREADER* reader, tKVREADREQ* req);
HRESULT Reader_StartThread(tKVREADER* reader);
// Moves the block to the front of the block list (taking it in when outside).
void Reader_ToFront(tKVREADER* reader, tKVREADBLOCK* block);
// Clears a block's stream binding (slot returned, plan abandoned).
void Block_Clear(tKVREADBLOCK* block);
