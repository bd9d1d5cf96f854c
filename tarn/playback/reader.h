// The asynchronous audio reader: one process-wide cache of fixed-size blocks
// of media streams. A client asks for the block covering a frame; a cached
// block comes back at once, otherwise a block is taken from the pool and
// filled in the background, either by an uncached overlapped read straight
// from the file (2,048-aligned) or by the reader thread through the stream's
// read interface. reader_pool.cpp holds creation, growth and requests,
// reader_io.cpp the reads, their completion, flushes and the thread.
#pragma once

#include <atomic>

#include "platform/threads/critical_section.h"
#include "platform/files/file.h"
#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/containers/queue.h"
#include "tarnk/core/errors/kvresult.h"

struct tKVMEDIASTREAM;
struct IKvReadAudioStream;
struct tKVREADER;

#define KVREADER_SECTOR 2048u
#define KVREADER_MAXSLOTS 64

// Request modes.
#define KVREAD_DIRECT 0u  // straight from the file when possible, else the thread
#define KVREAD_THREAD 1u
#define KVREAD_NOW 2u     // on the calling thread

// Block state flags.
#define KVBLOCK_PLANNED 0x10u

// Reader thread states.
#define KVREADER_STARTED 1
#define KVREADER_ENDED 2
#define KVREADER_IDLE 3
#define KVREADER_WORKING 4
#define KVREADER_READING 5

struct tKVREADERSETTINGS {
  DWORD maxOutstanding = 32;      // "Reader Max Outstanding IO's"
  DWORD bufferBytes = 98304;      // "Reader buffer size (bytes)"
  DWORD poolMinBytes = 4194304;   // "Reader pool min  size (bytes)"
  DWORD poolGrowBytes = 3145728;  // "Reader pool grow size (bytes)"
  DWORD poolLimitBytes = 67108864;  // "Reader pool limit (bytes)"
  DWORD disableOverlapped = 0;    // "Reader Disable OverlappedIO"
};

struct tKVREADREQ;

struct tKVREADBLOCK {
  tKVQELM link;  // free queue or block list
  BYTE* data;
  DWORD capacity;
  tKVREADER* owner;
  std::atomic<LONG> refs;
  tKVMEDIASTREAM* stream;
  LONG generation;
  DWORD priority;
  BYTE* start;  // first whole frame
  LONGLONG firstFrame;
  LONG validBytes;
  std::atomic<LONG> validFrames;  // shrunk by the reader thread when the read completes
  std::atomic<HRESULT> status;
  DWORD state;  // KVBLOCK_*
  DWORD kinds;
  std::atomic<tKVREADREQ*> slot;
  HANDLE file;  // direct reads
  LONGLONG dataOffset;
  LONGLONG dataLength;
  OVERLAPPED ov;
};

struct tKVREADREQ {
  tKVQELM link;
  HANDLE event;
  std::atomic<tKVREADBLOCK*> block;  // KVREADREQ_EXIT in the thread's exit request; polled by every requesting thread
  IKvReadAudioStream* read;
  BOOL queuedToThread;
  std::atomic<BOOL> done;
};
#define KVREADREQ_EXIT reinterpret_cast<tKVREADBLOCK*>(static_cast<UINT_PTR>(-1))

struct tKVREADER {
  LONG totalBlocks;
  LONG blocksPerStep;
  LONG maxBlocks;
  DWORD blockBytes;
  tKVLIST* recordChunks;
  tKVLIST* dataChunks;
  tKVQHEAD freeBlocks;
  tKVQHEAD blockList;  // most recently used first
  CRITICAL_SECTION listLock;  // block state changes that scan the list
  tKVQHEAD freeSlots;
  LONG slotCount;
  std::atomic<LONG> outstanding;
  std::atomic<LONG> planned;
  std::atomic<LONG> hold;
  LONG waitHandles;
  tKVREADREQ slots[KVREADER_MAXSLOTS];
  HANDLE slotEvents[KVREADER_MAXSLOTS];
  tKVQHEAD threadQueue;
  HANDLE thread;
  DWORD threadId;
  std::atomic<LONG> threadState;
  std::atomic<BOOL> flushing;
  HANDLE idleEvent;
  HANDLE flushDone;
  CRITICAL_SECTION lock;  // flushes and growth
  tKVREADERSETTINGS settings;
  std::atomic<LONG> memoryMb;
};

HRESULT Reader_Create(const tKVREADERSETTINGS* settings, tKVREADER** out);
void Reader_Delete(tKVREADER** reader);
tKVREADBLOCK* Reader_Request(DWORD kind, tKVREADER* reader, tKVMEDIASTREAM* stream, DWORD mode, LONGLONG frame,
                             DWORD priority, HRESULT* hr);
LONG Block_AddRef(tKVREADBLOCK* block);
LONG Block_Release(tKVREADBLOCK* block);
BOOL Block_IsDone(tKVREADBLOCK* block);
void Block_LowerPriority(tKVREADBLOCK* block, DWORD priority);
// Waits (at most timeoutMs) until the block's read is done.
HRESULT Block_WaitRead(tKVREADBLOCK* block, DWORD timeoutMs);
HRESULT Reader_Issue(tKVREADER* reader, BOOL blocking);
HRESULT Reader_Drain(tKVREADER* reader, DWORD timeoutMs);
HRESULT Reader_WaitOne(DWORD timeoutMs, tKVREADER* reader);
void Reader_Hold(tKVREADER* reader, BOOL on);
HRESULT Reader_Flush(tKVREADER* reader, BOOL endThread);
HRESULT Reader_DropStream(tKVREADER* reader, tKVMEDIASTREAM* stream);
void Reader_DiscardStream(tKVREADER* reader, tKVMEDIASTREAM* stream);
void Reader_WaitStream(tKVREADER* reader, tKVMEDIASTREAM* stream);
LONG Reader_GetOutstanding(tKVREADER* reader);
LONG Reader_GetMemoryMb(tKVREADER* reader);
HRESULT Reader_Grow(tKVREADER* reader);
// The planned block to read next (null: none), as Reader_Issue picks it.
tKVREADBLOCK* Reader_PickNext(tKVREADER* reader);

// The process-wide reader the engine services create.
tKVREADER* Reader_Get();
void Reader_Set(tKVREADER* reader);

class CKvStreamBlockReader;
// A block reader of the stream through the program's reader (the caller
// keeps the stream alive); null without a reader or memory.
CKvStreamBlockReader* CKvStreamBlockReader_Create(tKVMEDIASTREAM* stream);

// Reads a media stream's frames through the reader's blocks.
class CKvStreamBlockReader {
 public:
  static CKvStreamBlockReader* Create(tKVREADER* reader, tKVMEDIASTREAM* stream);
  virtual void Destroy(DWORD flags);
  virtual HRESULT Open() { return S_OK; }
  virtual HRESULT Read(LONGLONG position, LONGLONG remaining, void* buffer, DWORD frames, DWORD* framesRead);
  virtual HRESULT ReadEx() { return E_NOTIMPL; }
  virtual HRESULT Close();
  virtual HRESULT GetFormat(WAVEFORMATEX* format);
  virtual LONG GetChannelIndex();
  virtual LONGLONG GetLength();
  virtual HRESULT GetName(LPWSTR buffer, DWORD capacity);
  virtual HRESULT Reserved() { return E_NOTIMPL; }

  // The longest a read waits for its block.
  static constexpr DWORD kReadWaitMs = 120000;

 protected:
  virtual ~CKvStreamBlockReader() = default;

 private:
  tKVREADER* reader_ = nullptr;
  tKVMEDIASTREAM* stream_ = nullptr;
  tKVREADBLOCK* blocks_[8] = {};
};
