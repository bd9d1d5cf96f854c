// The loop render node: a loop piece rendered from memory by the kernel's
// loop renderer at the project tempo, into the pulling thread's scratch.
#include <atomic>
#include <cstring>

#include "playback/eventsource_internal.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/loops/render.h"

namespace {
constexpr LONG kWarpListCapacity = 16;
constexpr DWORD kWarpListFlags = KVLIST_ANYTHREAD | KVLIST_INPLACE;
// The renderer writes floats whatever the output format says.
constexpr WORD kLoopChannels = 2;

// The renderer rebuilds a loop's slices inside the loop record, so a record
// renders on one thread at a time. A preview of a track's loop can run on
// another device thread while the project plays that track: the thread that
// finds the record busy renders silence for that block rather than wait. The
// table is held for a few loads and stores only; each pulling thread claims
// one record at a time.
constexpr int kLoopClaimSlots = 16;
std::atomic_flag g_loopClaimLock = ATOMIC_FLAG_INIT;
const tKVLOOP* g_loopClaims[kLoopClaimSlots] = {};

int LoopNode_Claim(const tKVLOOP* loop) {
  while (g_loopClaimLock.test_and_set(std::memory_order_acquire)) {
  }
  int slot = -1, free = -1;
  for (int i = 0; i < kLoopClaimSlots && slot < 0; ++i) {
    if (g_loopClaims[i] == loop) slot = -2;
    else if (!g_loopClaims[i] && free < 0) free = i;
  }
  if (slot == -1 && free >= 0) {
    g_loopClaims[free] = loop;
    slot = free;
  }
  g_loopClaimLock.clear(std::memory_order_release);
  return slot;
}

void LoopNode_Unclaim(int slot) {
  while (g_loopClaimLock.test_and_set(std::memory_order_acquire)) {
  }
  g_loopClaims[slot] = nullptr;
  g_loopClaimLock.clear(std::memory_order_release);
}
}  // namespace

CLoopRenderNode::~CLoopRenderNode() {
  Clear();
  if (warpList_) KvList_Destroy(warpList_);
}

HRESULT CLoopRenderNode::Reserve() {
  if (warpList_) return S_OK;
  return KvList_CreateExZ(&warpList_, sizeof(tKVWARPPOINT), kWarpListCapacity, kWarpListCapacity, kWarpListFlags, 0,
                          0, 0);
}

void CLoopRenderNode::Clear() {
  if (warpList_ && warpList_->count > 0) KvList_DeleteList(warpList_, 0, -1, FALSE);
  warp_ = {};
  loop_ = nullptr;
}

HRESULT CLoopRenderNode::CopyWarp(const tKVGROOVEWARP* warp) {
  warp_ = {};
  if (!warp || !warp->points) return S_OK;
  KV_RETURN_IF_FAILED(Reserve());
  if (warpList_->count > 0) KvList_DeleteList(warpList_, 0, -1, FALSE);
  warp_.length = warp->length;
  warp_.points = warpList_;
  if (warp->points->count > 0) return KvList_InsertList(warpList_, 0, warp->points->items, warp->points->count);
  return S_OK;
}

HRESULT CLoopRenderNode::Init(const WAVEFORMATEX& format, tKVLOOP* loop, const tKVGROOVEWARP* warp, double rate,
                              const tKVLOOPTEMPO& tempo, LONGLONG startFrame, LONGLONG warpFrame, double leftGain,
                              double rightGain) {
  WAVEFORMATEX f = format;
  f.nChannels = kLoopChannels;
  format_ = SourceFormat_Normalised(f);
  loop_ = loop;
  rate_ = rate;
  tempo_ = tempo;
  leftGain_ = leftGain;
  rightGain_ = rightGain;
  startFrame_ = startFrame;
  warpFrame_ = warpFrame;
  return CopyWarp(warp);
}

DWORD CLoopRenderNode::GetScratchBytes(LONGLONG, LONG frames) {
  const DWORD floatFrame = kLoopChannels * sizeof(float);
  const DWORD align = format_.nBlockAlign > floatFrame ? format_.nBlockAlign : floatFrame;
  return static_cast<DWORD>(frames) * align;
}

HRESULT CLoopRenderNode::Read(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG frames, DWORD, LONG* outFrames,
                              tKVSOURCEBUF** out) {
  buf = {scratch->aligned[0], 0, 0};
  float* data = static_cast<float*>(buf.data);
  const int claim = scratch->loopAligned && loop_ ? LoopNode_Claim(loop_) : -1;
  if (claim >= 0) {
    loop_AddLoopToBuffer2(loop_, static_cast<INT32>(position), data, frames,
                          0, static_cast<INT32>(startFrame_ + warpFrame_), kLoopChannels,
                          static_cast<float>(leftGain_), static_cast<float>(rightGain_), rate_, tempo_.words,
                          scratch->loopAligned, nullptr, 0, KVLOOP_RENDER_OVERWRITE, &format_, &warp_);
    LoopNode_Unclaim(claim);
  } else {
    // Without a working block, or while another thread renders the record:
    // silence.
    std::memset(data, 0, static_cast<SIZE_T>(frames) * kLoopChannels * sizeof(float));
  }
  if (outFrames) *outFrames = frames;
  if (out) *out = &buf;
  return S_OK;
}
