// Event audio sources: one piece of an audio event turned into frames of the
// mixer's output type, at any position, by a short chain of source nodes
// built from a 128-byte description: media read (straight from the reader's
// blocks), [reverse], [resample down], [pitch-stretch], [resample up],
// [mono spread]; or, for loop pieces, the loop render node with an optional
// reverse over it.
//
// Storage: every node of a source lives in storage the source reserves when
// playback is prepared (EventSource_Prepare, GUI thread), so building a
// source, jumping and resetting a stretch allocate nothing on a device
// thread. The two scratch buffers the nodes write into and the loop working
// block belong to the pulling thread (tKVSOURCESCRATCH): each device thread
// that renders sources (a bus pull, the preview) passes its own.
//
// eventsource.cpp holds the source and the build, eventsource_scratch.cpp the
// scratch pairs, eventsource_media.cpp the media read node,
// eventsource_nodes.cpp the reverse, resample and mono spread nodes,
// stretch*.cpp the pitch-stretch node and loopnode.cpp the loop render node.
#pragma once

#include <cstddef>

#include "platform/types.h"

struct tKVMEDIASTREAM;
struct tKVLOOP;
struct tKVGROOVEWARP;
class CSourceNode;
struct tKVSOURCENODES;

// The description a source is built from. Callers compare two descriptions
// word by word over the whole record (SourceDesc_Equal) to decide whether a
// source must be rebuilt, so every byte not set is zero: clear the record
// (SourceDesc_Clear) before filling it.
struct tKVSOURCEDESC {
  INT32 filled;          // 1 in every description callers build
  INT32 pad0;
  LONGLONG pieceKey;     // the caller's identity of the piece
  tKVMEDIASTREAM* stream;
  INT32 streamId;        // compared only
  INT32 reserved;
  tKVLOOP* loop;         // non-null: a loop render node
  tKVGROOVEWARP* warp;   // handed to the loop render node
  INT32 spare;           // not used by the source
  INT32 requestArg;      // handed to every block request
  LONGLONG startTime;    // 100 ns
  LONGLONG mediaOffset;  // 100 ns, added to the start time
  LONGLONG warpPosition; // 100 ns, loop render node only
  double rateFactor;     // negative plays backwards
  double stretchValue;   // media chain: stretch factor (0 or 1: none); loop: tempo in BPM
  INT32 stretchMethod;   // 0..18
  INT32 loopMedia;       // nonzero: positions wrap at the stream's end
  WAVEFORMATEX outputFormat;  // 18 bytes
  WORD pad1;
  INT32 requestClass;    // class bits of every block request
  INT32 resampleQuality; // 0, 1 or 2
};
// 128 bytes with 32-bit pointers; the explicit pads leave no hidden bytes.
static_assert(sizeof(tKVSOURCEDESC) == 136, "four 64-bit pointers, no hidden padding");

void SourceDesc_Clear(tKVSOURCEDESC* desc);
// Word-by-word equality over the whole record.
BOOL SourceDesc_Equal(const tKVSOURCEDESC* a, const tKVSOURCEDESC* b);

// A node's output: data, which scratch buffer holds it (0 or 1; -1 for
// memory that is not a scratch buffer) and whether it is foreign memory (a
// reader block).
struct tKVSOURCEBUF {
  void* data;
  INT32 index;
  INT32 foreign;
};

// The scratch a pulling thread renders sources with: two 16-byte aligned
// buffers of one size and the loop renderer's working block.
struct tKVSOURCESCRATCH {
  void* block[2];
  BYTE* aligned[2];
  DWORD bytes;
  void* loopBlock;
  float* loopAligned;
  // The longest a read with KVSOURCE_READ_WAIT waits for one block, in ms (0:
  // the reader's limit). A block not loaded within a bounded wait renders
  // as silence.
  DWORD readWaitMs;
};

// Bytes of the loop renderer's working block.
#define KVLOOPSCRATCH_BYTES 1582656u

// Creates a pair holding bytes per buffer (0: grown by the first render)
// and, with withLoop, the loop working block. E_OUTOFMEMORY.
HRESULT SourceScratch_Create(DWORD bytes, BOOL withLoop, tKVSOURCESCRATCH** out);
void SourceScratch_Destroy(tKVSOURCESCRATCH** scratch);
// Grows both buffers to at least bytes (never shrinks). E_OUTOFMEMORY leaves
// the size as it was.
HRESULT SourceScratch_Reserve(tKVSOURCESCRATCH* scratch, DWORD bytes);
// Allocates the loop working block when it is missing.
HRESULT SourceScratch_ReserveLoop(tKVSOURCESCRATCH* scratch);

// What a source is prepared for, so that builds for the pieces it will play
// find their storage reserved.
struct tKVSOURCEPREPARE {
  WAVEFORMATEX outputFormat;
  WORD maxChannels;     // the widest media (0: the output's channel count)
  DWORD maxMediaRate;   // the fastest media (0: the output's rate)
  INT32 stretchMethod;  // the method a stretch will use, -1 when no piece stretches
  BOOL loops;           // pieces play through the loop render node
};

// Bytes per scratch buffer that cover a render of frames for the pieces a
// prepare describes, at rate factors up to 4 (Render grows the pair itself
// past that, allocating on the pulling thread).
DWORD SourceScratch_BytesFor(const tKVSOURCEPREPARE* prepare, LONG frames);

// Read flag: wait for reader blocks that are not loaded yet.
#define KVSOURCE_READ_WAIT 0x4u

class CEventSource {
 public:
  LONGLONG mediaStartFrame = 0;  // where the piece starts in the media
  tKVSOURCEDESC desc{};          // the copy the source was built from
  CSourceNode* head = nullptr;   // the last node built; rendering starts here
  INT32 built = 0;
  tKVSOURCENODES* nodes = nullptr;  // reserved node storage
};

// Construct: not built, description zeroed; Destruct releases the storage.
void EventSource_Construct(CEventSource* source);
void EventSource_Destruct(CEventSource* source);
// Heap forms: E_OUTOFMEMORY. Delete takes null.
HRESULT EventSource_Create(CEventSource** out);
void EventSource_Delete(CEventSource* source);
// Reserves node storage, converter state and stretch buffers for the pieces
// described (GUI thread). May be called again; storage only grows.
HRESULT EventSource_Prepare(CEventSource* source, const tKVSOURCEPREPARE* prepare);
// Builds the chain for desc. Any node that fails to initialise fails the
// build: the source is then not built (Render answers E_UNEXPECTED) and the
// failure is returned.
HRESULT EventSource_Build(CEventSource* source, const tKVSOURCEDESC* desc);
// Builds only when desc differs from the stored copy or the source is not
// built; S_FALSE when the source was kept as it was.
HRESULT EventSource_Update(CEventSource* source, const tKVSOURCEDESC* desc);
// Unbuilds the source. Returns 0.
HRESULT EventSource_Reset(CEventSource* source);
// Renders frames output frames at position (output frames from the piece's
// start) with the calling thread's scratch; *out receives the head's data
// (null when there is none; valid until the next render on this source or
// this scratch). E_UNEXPECTED when not built; E_OUTOFMEMORY when the scratch
// cannot grow. frames 0 only sizes the scratch.
HRESULT EventSource_Render(CEventSource* source, tKVSOURCESCRATCH* scratch, LONGLONG position, LONG frames,
                           DWORD flags, void** out);
// Bytes each scratch buffer needs for a render of frames at position (0 when
// not built).
DWORD EventSource_GetScratchBytes(CEventSource* source, LONGLONG position, LONG frames);

// Node kinds, upstream first, for callers and tests that look at a chain.
enum : INT32 {
  KVNODE_MEDIAREAD = 1,
  KVNODE_REVERSE = 2,
  KVNODE_RESAMPLE = 3,
  KVNODE_STRETCH = 4,
  KVNODE_MONOSPREAD = 5,
  KVNODE_LOOP = 6,
};
// Writes the kinds of the built chain upstream first; the count (0 when not
// built). A resample node's ratio goes to ratios[i] when ratios is given.
LONG EventSource_GetChain(const CEventSource* source, INT32* kinds, double* ratios, LONG capacity);
