// The source nodes of an event source and the storage a source reserves for
// them. A node is built (Init) into its slot of the storage and unbuilt
// (Clear) when the source resets; what it reserved stays for the next build.
#pragma once

#include "playback/eventsource.h"
#include "playback/stretch.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/resampling/resample2.h"
#include "tarnk/loops/loop.h"

struct tKVREADBLOCK;

class CSourceNode {
 public:
  explicit CSourceNode(INT32 kind) : kind(kind) {}
  virtual ~CSourceNode() = default;
  CSourceNode(const CSourceNode&) = delete;
  CSourceNode& operator=(const CSourceNode&) = delete;

  // Bytes each scratch buffer must hold for this node and every node
  // upstream of it to produce frames at position.
  virtual DWORD GetScratchBytes(LONGLONG position, LONG frames) = 0;
  // Produces up to frames frames for position; *out is null when the node
  // has no output.
  virtual HRESULT Read(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG frames, DWORD flags, LONG* outFrames,
                       tKVSOURCEBUF** out) = 0;
  // Unbuilds the node, releasing what it references but keeping its storage.
  virtual void Clear() {}

  const INT32 kind;
  tKVSOURCEBUF buf{};
  CSourceNode* upstream = nullptr;
};

// The own output goes to the scratch buffer that the upstream's is not in.
void SourceNode_PickScratch(tKVSOURCESCRATCH* scratch, const tKVSOURCEBUF* upstream, tKVSOURCEBUF* own);
void SourceNode_SetForeignOutput(void* data, tKVSOURCEBUF* own);
// The format with block align and bytes per second recomputed, extra size 0.
WAVEFORMATEX SourceFormat_Normalised(const WAVEFORMATEX& format);

class CMediaReadNode final : public CSourceNode {
 public:
  CMediaReadNode() : CSourceNode(KVNODE_MEDIAREAD) {}
  ~CMediaReadNode() override { Clear(); }
  HRESULT Init(tKVMEDIASTREAM* stream, LONGLONG startFrame, INT32 requestArg, BOOL loopMedia,
               const WAVEFORMATEX& format, INT32 requestClass);
  DWORD GetScratchBytes(LONGLONG position, LONG frames) override;
  HRESULT Read(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG frames, DWORD flags, LONG* outFrames,
               tKVSOURCEBUF** out) override;
  void Clear() override;

 private:
  HRESULT GetBlock(LONGLONG frame, bool wait, DWORD waitMs, tKVREADBLOCK** out);

  LONGLONG startFrame_ = 0;
  tKVMEDIASTREAM* stream_ = nullptr;
  INT32 requestArg_ = 0;
  KVCOPYFUNC copy_ = nullptr;
  bool needsConversion_ = false;
  bool loopMedia_ = false;
  WAVEFORMATEX format_{};
  WAVEFORMATEX mediaFormat_{};
  LONGLONG mediaFrames_ = 0;
  INT32 requestClass_ = 0;
  tKVREADBLOCK* block_ = nullptr;
};

class CReverseNode final : public CSourceNode {
 public:
  CReverseNode() : CSourceNode(KVNODE_REVERSE) {}
  HRESULT Init(const WAVEFORMATEX& format);
  DWORD GetScratchBytes(LONGLONG position, LONG frames) override;
  HRESULT Read(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG frames, DWORD flags, LONG* outFrames,
               tKVSOURCEBUF** out) override;

 private:
  WAVEFORMATEX format_{};
};

// A node whose output runs on from where its last read ended (a converter,
// a stretcher): a read anywhere else cues it to that position first.
class CRunningNode : public CSourceNode {
 public:
  using CSourceNode::CSourceNode;
  HRESULT Read(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG frames, DWORD flags, LONG* outFrames,
               tKVSOURCEBUF** out) final;

 protected:
  // Sets the node up so that its next output is for position, running any
  // history through in reads of at most chunk frames.
  virtual HRESULT Cue(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG chunk, DWORD flags) = 0;
  // The next frames of the run into buf.
  virtual HRESULT Produce(tKVSOURCESCRATCH* scratch, LONG frames, DWORD flags, LONG* outFrames) = 0;

  LONGLONG expected_ = 0;  // the position the run stands at
};

class CResampleNode final : public CRunningNode {
 public:
  CResampleNode() : CRunningNode(KVNODE_RESAMPLE) {}
  ~CResampleNode() override;
  // Opens the converter ahead of the builds (channels at most).
  HRESULT Reserve(const WAVEFORMATEX& format, WORD channels);
  HRESULT Init(const WAVEFORMATEX& format, double ratio, INT32 quality);
  DWORD GetScratchBytes(LONGLONG position, LONG frames) override;
  double Ratio() const { return ratio_; }
  // Times the converter was cued (a jump) since the build.
  LONG Primes() const { return primes_; }

 private:
  HRESULT Cue(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG chunk, DWORD flags) override;
  // Converts the next frames of the run.
  HRESULT Produce(tKVSOURCESCRATCH* scratch, LONG frames, DWORD flags, LONG* outFrames) override;
  LONGLONG PrerollFrames() const;

  WAVEFORMATEX format_{};
  HKVRESAMPLE2 converter_ = nullptr;
  double ratio_ = 1.0;
  UINT32 code_ = 0;
  LONGLONG input_ = 0;
  LONG primes_ = 0;
};

class CMonoSpreadNode final : public CSourceNode {
 public:
  CMonoSpreadNode() : CSourceNode(KVNODE_MONOSPREAD) {}
  HRESULT Init(const WAVEFORMATEX& format, LONG channel, WORD outputChannels);
  DWORD GetScratchBytes(LONGLONG position, LONG frames) override;
  HRESULT Read(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG frames, DWORD flags, LONG* outFrames,
               tKVSOURCEBUF** out) override;

 private:
  WAVEFORMATEX input_{};
  WAVEFORMATEX output_{};
  LONG channel_ = 0;
};

class CPitchStretchNode final : public CRunningNode {
 public:
  CPitchStretchNode() : CRunningNode(KVNODE_STRETCH) {}
  HRESULT Reserve(INT32 method, DWORD rate, WORD channels) { return stretcher_.Reserve(method, rate, channels); }
  HRESULT Init(const WAVEFORMATEX& format, double factor, INT32 method);
  DWORD GetScratchBytes(LONGLONG position, LONG frames) override;
  CKvStretcher& Stretcher() { return stretcher_; }

 private:
  HRESULT Cue(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG chunk, DWORD flags) override;
  // Stretches the next frames of the run.
  HRESULT Produce(tKVSOURCESCRATCH* scratch, LONG frames, DWORD flags, LONG* outFrames) override;
  CKvStretcher stretcher_;
  WAVEFORMATEX format_{};
  double factor_ = 1.0;
  LONGLONG upstreamPosition_ = 0;
  bool continuity_ = false;
};

// The tempo record handed to the loop renderer: microseconds per quarter
// note, then three words the source sets to 0.
struct tKVLOOPTEMPO {
  DWORD words[4];
};

class CLoopRenderNode final : public CSourceNode {
 public:
  CLoopRenderNode() : CSourceNode(KVNODE_LOOP) {}
  ~CLoopRenderNode() override;
  // Creates the node's warp list ahead of the builds.
  HRESULT Reserve();
  HRESULT Init(const WAVEFORMATEX& format, tKVLOOP* loop, const tKVGROOVEWARP* warp, double rate,
               const tKVLOOPTEMPO& tempo, LONGLONG startFrame, LONGLONG warpFrame, double leftGain,
               double rightGain);
  DWORD GetScratchBytes(LONGLONG position, LONG frames) override;
  HRESULT Read(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG frames, DWORD flags, LONG* outFrames,
               tKVSOURCEBUF** out) override;
  void Clear() override;
  // The node's warp copy (for tests).
  const tKVGROOVEWARP& Warp() const { return warp_; }

 private:
  HRESULT CopyWarp(const tKVGROOVEWARP* warp);

  WAVEFORMATEX format_{};
  tKVLOOP* loop_ = nullptr;
  tKVGROOVEWARP warp_{};
  tKVLIST* warpList_ = nullptr;  // kept across builds
  double rate_ = 1.0;
  tKVLOOPTEMPO tempo_{};
  LONGLONG startFrame_ = 0;
  LONGLONG warpFrame_ = 0;
  double leftGain_ = 1.0;
  double rightGain_ = 1.0;
};

struct tKVSOURCENODES {
  CMediaReadNode media;
  CReverseNode reverse;
  CResampleNode resample[2];
  CPitchStretchNode stretch;
  CMonoSpreadNode spread;
  CLoopRenderNode loop;
};
