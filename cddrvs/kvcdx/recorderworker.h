// The recorder worker: every burn object hands its writing to one. The caller
// fills a request, calls Start and Run, and polls GetStatus from its own
// thread until the phase is KVCDX_PHASE_FINISHED; Abort stops it from any
// thread. A reader thread pulls the data through the request's read routine
// into a ring of 256 buffers; the worker thread hands full buffers to the
// recorder. Closing a session runs on the worker thread and reports through a
// progress sink that GetStatus reads, so a caller keeps polling meanwhile.
//
// recorderworker.cpp holds the life, status and burn procedures,
// recorderworker_write.cpp the writing of one track, recorderworker_buffers.cpp
// the ring and the reader, cdprogresssink.cpp the close-session sink.
#pragma once

#include <atomic>

#include "platform/cd/cdtypes.h"
#include "platform/threads/critical_section.h"
#include "platform/types.h"

#define KVCDXAPI __attribute__((visibility("default")))

// Request flags.
#define KVCDX_REQ_TRACKATONCE 0x00000001u
#define KVCDX_REQ_OPTION 0x00000002u
#define KVCDX_REQ_EXTRA 0x10000000u        // pass the extra record (CD-TEXT) with the open request
#define KVCDX_REQ_WAITFIRST 0x20000000u    // wait up to 20 s for the first buffers
#define KVCDX_REQ_UNDERRUN 0x40000000u     // writer waits for the reader when fewer than 2 buffers are ready
#define KVCDX_REQ_TEST 0x80000000u         // test write: nothing burned, no session closed

// Request modes.
#define KVCDX_MODE_DATA 0
#define KVCDX_MODE_AUDIO 1
#define KVCDX_MODE_VCD 2
#define KVCDX_MODE_DVD 3

// Status phases; the dialogs add 8 and 9 for their own steps.
#define KVCDX_PHASE_PREPARING 0
#define KVCDX_PHASE_LEADIN 1
#define KVCDX_PHASE_WRITING 2
#define KVCDX_PHASE_LEADOUT 3
#define KVCDX_PHASE_CLOSING 4
#define KVCDX_PHASE_ERASING 5
#define KVCDX_PHASE_IDLE 6
#define KVCDX_PHASE_FINISHED 7
#define KVCDX_PHASE_PRERENDER 8
#define KVCDX_PHASE_EJECTING 9

// Answers the bytes delivered into `buffer`.
typedef DWORD (*KVCDXREADPROC)(void* context, void* buffer, DWORD bytes);

struct tCDBURNREQUEST {
  DWORD flags;             // KVCDX_REQ_*
  DWORD mode;              // KVCDX_MODE_*
  DWORD speed;             // requested write speed, kB/s (0 fastest)
  HKVCD recorder;
  _toc* toc;               // whole-disc write, or null
  _track* track;           // track-at-once write
  void* imageOwner;        // the disc image's directory tree, or null
  DWORD imageSectors;      // the image's size in sectors (from the tree)
  KVCDXREADPROC read;
  void* readContext;
  void* carried;           // kept for the caller
  const void* extra;       // CD-TEXT record; kept only for whole-disc audio
};

struct tCDBURNSTATUS {
  DWORD phase;
  DWORD zero1;
  DWORD done;
  DWORD total;
  DWORD filledLow;         // filled buffers (64-bit)
  DWORD filledHigh;
  DWORD buffersLow;        // buffer count (64-bit)
  DWORD buffersHigh;
  DWORD readSpeed;         // hundredths of the single rate (75 sectors a second)
  DWORD writeRate;         // bytes per second
  HRESULT result;          // of a finished operation
  DWORD zero11;
};
static_assert(sizeof(tCDBURNSTATUS) == 48, "the status is twelve words");

class CdProgressSink;

constexpr int kCdxBufferCount = 256;
constexpr DWORD kCdxFillTextMax = 64;
// The reader's marker for "no more buffers".
constexpr HRESULT kCdxEndMarker = static_cast<HRESULT>(-1000);

struct CdxBuffer {
  BYTE* data;
  DWORD bytes;
  DWORD frames;
  DWORD bytesPerFrame;
  HRESULT error;
};

// A queue of buffer indices between the reader and the writer, with a
// semaphore counting what it holds.
struct CdxQueue {
  CRITICAL_SECTION lock;
  HANDLE items;            // semaphore
  int slots[kCdxBufferCount + 1];
  int head;
  int count;
};

// Queue operations shared by the reader and the writer.
void CdxQueue_Push(CdxQueue* q, int index);
int CdxQueue_Pop(CdxQueue* q);

class KVCDXAPI CdRecorderWorker {
 public:
  CdRecorderWorker();
  virtual HRESULT QueryInterface(const void* iid, void** out);
  virtual ULONG AddRef();
  virtual ULONG Release();
  virtual HRESULT Start(const tCDBURNREQUEST* request);
  virtual HRESULT Run();
  virtual HRESULT GetStatus(tCDBURNSTATUS* status);
  virtual HRESULT Abort();
  virtual HRESULT RunCloseSession();
  virtual HRESULT CloseSession();

  // The recorder's phase callback.
  void SetPhase(DWORD code);
  // Makes this a fill worker (before Start): it writes `fill` (a divisor of
  // 65536 bytes, at most kCdxFillTextMax) over the whole length instead of
  // reading the image, and checks the medium for `spaceSectors`.
  HRESULT SetFill(const BYTE* fill, DWORD fillBytes, DWORD spaceSectors);

 protected:
  virtual ~CdRecorderWorker();

 private:
  static DWORD WINAPI BurnThread(LPVOID self);
  static DWORD WINAPI CloseThread(LPVOID self);
  static DWORD WINAPI ReaderThread(LPVOID self);
  DWORD BurnProcedure();
  void ReaderProcedure();
  void Finish(HRESULT result);
  void WaitEjectTime();
  HRESULT WaitForDisc(BOOL requireEmpty, BOOL skipTiming);
  HRESULT ReloadDisc();
  HRESULT BurnEmptyDisc();
  HRESULT AppendTrack();
  HRESULT BurnTracks();
  HRESULT WriteTrack();
  HRESULT WriteBuffers(DWORD frames);
  HRESULT PrepareBuffers();
  void StopReader();
  HRESULT OpenTrack(DWORD frames);
  HRESULT WriteFill(DWORD frames);
  static BOOL IsDvdKind(DWORD kind);
  HRESULT SpaceTest(const _mediainfo& media) const;
  bool Aborted();
  DWORD FramesToWrite();

  volatile LONG refs_;
  tCDBURNREQUEST request_{};
  DWORD speed_ = 0;
  FLOAT speedFactor_ = 1.0f;
  cdrcaps_tag caps_{};
  BOOL running_ = FALSE;
  LONG currentTrack_ = -1;
  HANDLE thread_ = nullptr;
  std::atomic<DWORD> burnThreadId_{0};  // the burn thread's id while it runs
  CRITICAL_SECTION lock_;
  tCDBURNSTATUS status_{};
  BOOL abort_ = FALSE;
  HANDLE abortEvent_ = nullptr;  // wakes the worker's waits for a disc or the mechanism
  HANDLE phaseEvent_ = nullptr;
  // The reader and the ring.
  HANDLE reader_ = nullptr;
  HANDLE readerEvent_ = nullptr;
  HANDLE stopEvent_ = nullptr;
  BYTE* block_ = nullptr;
  DWORD bufferSize_ = 0;
  CdxBuffer buffers_[kCdxBufferCount + 1]{};  // the last one is the end marker
  CdxQueue free_{};
  CdxQueue full_{};
  std::atomic<LONG> filled_{0};
  DWORD framesToRead_ = 0;
  DWORD framesRead_ = 0;
  DWORD bytesPerFrame_ = 0;
  std::atomic<LONG> readerFinished_{0};
  std::atomic<LONG> readerStop_{0};
  // Times of the phases.
  INT64 phaseStartMs_ = 0;
  DWORD leadInMs_ = 0;
  DWORD totalFrames_ = 0;
  DWORD leadOutMs_ = 0;
  // Session closing.
  HANDLE closeEvent_ = nullptr;
  BOOL closing_ = FALSE;
  CdProgressSink* sink_ = nullptr;
  void* port_ = nullptr;
  // A fill worker's text and the medium size it checks for.
  BYTE fill_[kCdxFillTextMax]{};
  DWORD fillBytes_ = 0;
  DWORD fillSpace_ = 0;
};

extern "C" {
// A new worker with one reference.
KVCDXAPI HRESULT KvCdx_CreateRecorderWorker(CdRecorderWorker** out);
}
