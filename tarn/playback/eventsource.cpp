// Event audio sources: construction, preparation, the build of the node
// chain from a description, and rendering.
#include "playback/eventsource.h"

#include <cmath>
#include <cstring>
#include <new>

#include "playback/eventsource_internal.h"
#include "tracks/media.h"

// Turns a source description into a chain of nodes and renders frames by pulling them through it.
// Building links the nodes one in front of another, from the media or loop node at the far end to
// the head, which is the last processing step. Rendering asks the head, and each node's upstream
// is the one linked before it. The node objects are allocated once per source and reused by later
// builds, while the built flag tells whether the present chain may be used. Preparing a source
// reserves node memory ahead of a build.
void SourceDesc_Clear(tKVSOURCEDESC* desc) { std::memset(desc, 0, sizeof *desc); }

// Compares raw bytes, padding included, so fill descriptions in over cleared memory. Two that
// differ just in padding count as different.
BOOL SourceDesc_Equal(const tKVSOURCEDESC* a, const tKVSOURCEDESC* b) {
  return std::memcmp(a, b, sizeof *a) == 0 ? TRUE : FALSE;
}

// Constructs in storage the caller owns, to be paired with EventSource_Destruct;
// EventSource_Create pairs with EventSource_Delete.
void EventSource_Construct(CEventSource* source) { new (source) CEventSource(); }

void EventSource_Destruct(CEventSource* source) {
  // Must come before the delete, since it walks the chain through the nodes about to be freed.
  EventSource_Reset(source);
  delete source->nodes;
  source->nodes = nullptr;
}

HRESULT EventSource_Create(CEventSource** out) {
  *out = new (std::nothrow) CEventSource();
  return *out ? S_OK : E_OUTOFMEMORY;
}

void EventSource_Delete(CEventSource* source) {
  if (!source) return;
  EventSource_Destruct(source);
  delete source;
}

namespace {

// Allocates on first use and keeps the nodes over resets, so a rebuild reuses them along with what
// EventSource_Prepare reserved.
HRESULT SourceEnsureNodes(CEventSource* source) {
  if (source->nodes) return S_OK;
  source->nodes = new (std::nothrow) tKVSOURCENODES();
  return source->nodes ? S_OK : E_OUTOFMEMORY;
}

// Converts 100 ns units to the nearest frame: 15000000 at 44100 Hz is frame 66150.
LONGLONG SourceTimeToFrames(LONGLONG time, double rate) {
  return static_cast<LONGLONG>(static_cast<double>(time) * 1e-7 * rate + 0.5);
}

WAVEFORMATEX SourceStreamFormat(const tKVMEDIASTREAM* stream) {
  WAVEFORMATEX f;
  std::memcpy(&f, stream->format, sizeof f);
  return f;
}

// Puts node in front of the chain: its upstream is the old head.
void SourceLink(CEventSource* source, CSourceNode* node) {
  node->upstream = source->head;
  node->buf = {};
  source->head = node;
}

HRESULT SourceBuildLoop(CEventSource* source, double r, double mediaRate) {
  const tKVSOURCEDESC& d = source->desc;
  tKVSOURCENODES& n = *source->nodes;
  const bool reverse = r < 0;
  // The sign has been turned into the reverse flag; the nodes work with the magnitude.
  r = std::fabs(r);
  WAVEFORMATEX current = d.outputFormat;
  current.nChannels = 2;
  current = SourceFormat_Normalised(current);
  tKVLOOPTEMPO tempo{};
  // A stretchValue of 120 gives 500000. Zero or less leaves the word at zero.
  if (d.stretchValue > 0.0) tempo.words[0] = static_cast<DWORD>(60000000.0 / d.stretchValue + 0.5);
  SourceLink(source, &n.loop);
  KV_RETURN_IF_FAILED(n.loop.Init(current, d.loop, d.warp, r, tempo, SourceTimeToFrames(d.startTime, mediaRate),
                                  SourceTimeToFrames(d.warpPosition, mediaRate), 1.0, 1.0));
  if (reverse) {
    SourceLink(source, &n.reverse);
    KV_RETURN_IF_FAILED(n.reverse.Init(current));
  }
  return S_OK;
}

HRESULT SourceAddResample(CEventSource* source, CResampleNode* node, WAVEFORMATEX* current, double r) {
  // Linked before Init, as elsewhere in the build, so that when Init fails the reset finds this
  // node in the chain and clears it.
  SourceLink(source, node);
  KV_RETURN_IF_FAILED(node->Init(*current, r, source->desc.resampleQuality));
  // Later nodes see the new rate: 48000 with a ratio of 0.5 becomes 24000. Init above must still
  // get the incoming rate.
  current->nSamplesPerSec = static_cast<DWORD>(current->nSamplesPerSec * r);
  *current = SourceFormat_Normalised(*current);
  return S_OK;
}

HRESULT SourceBuildMedia(CEventSource* source, double r, const WAVEFORMATEX& media) {
  const tKVSOURCEDESC& d = source->desc;
  tKVSOURCENODES& n = *source->nodes;
  WAVEFORMATEX current = d.outputFormat;
  current.nChannels = media.nChannels;
  current.nSamplesPerSec = media.nSamplesPerSec;
  current = SourceFormat_Normalised(current);
  const bool reverse = r < 0;
  r = std::fabs(r);
  // Both 0 and 1 mean no stretch, and the node is left out.
  const bool stretch = d.stretchValue != 0.0 && d.stretchValue != 1.0;
  SourceLink(source, &n.media);
  KV_RETURN_IF_FAILED(n.media.Init(d.stream, source->mediaStartFrame, d.requestArg, d.loopMedia, current,
                                   d.requestClass));
  if (reverse) {
    SourceLink(source, &n.reverse);
    KV_RETURN_IF_FAILED(n.reverse.Init(current));
  }
  // Down-sampling before the stretch and up-sampling after it, so the
  // stretch works at the lower of the two rates.
  if (r < 1.0) KV_RETURN_IF_FAILED(SourceAddResample(source, &n.resample[0], &current, r));
  if (stretch) {
    SourceLink(source, &n.stretch);
    KV_RETURN_IF_FAILED(n.stretch.Init(current, d.stretchValue, d.stretchMethod));
  }
  // A ratio of exactly 1 links neither resampler.
  if (r > 1.0) KV_RETURN_IF_FAILED(SourceAddResample(source, &n.resample[1], &current, r));
  // Mono is widened last, so the earlier nodes process a single channel.
  if (current.nChannels == 1 && d.outputFormat.nChannels > 1) {
    SourceLink(source, &n.spread);
    KV_RETURN_IF_FAILED(n.spread.Init(current, 0, d.outputFormat.nChannels));
  }
  return S_OK;
}

HRESULT SourceBuildChain(CEventSource* source) {
  const tKVSOURCEDESC& d = source->desc;
  const double outRate = d.outputFormat.nSamplesPerSec;
  // These checks come before any node is linked. A zero rate factor would divide by zero below,
  // while a negative one is valid and means reverse.
  if (outRate <= 0 || d.outputFormat.nChannels == 0 || !std::isfinite(d.rateFactor) || d.rateFactor == 0.0)
    return E_INVALIDARG;
  if (!d.loop && !d.stream) return E_INVALIDARG;
  WAVEFORMATEX media{};
  if (d.stream) media = SourceStreamFormat(d.stream);
  // A loop may come without a stream and then counts as running at the output rate.
  const double mediaRate = d.stream ? media.nSamplesPerSec : outRate;
  if (mediaRate <= 0 || (!d.loop && media.nChannels == 0)) return E_INVALIDARG;
  // Output frames per media frame. With both rates at 48000 and a factor of 2 it is 0.5, so the
  // media is squeezed into half the frames and plays twice as fast. The loop node takes the
  // inverse, 2.
  double r = outRate / mediaRate / d.rateFactor;
  if (d.loop) r = 1.0 / r;
  // Has to be set before the build below, which hands it to the media node.
  source->mediaStartFrame = SourceTimeToFrames(d.startTime + d.mediaOffset, mediaRate);
  return d.loop ? SourceBuildLoop(source, r, mediaRate) : SourceBuildMedia(source, r, media);
}

}  // namespace

HRESULT EventSource_Prepare(CEventSource* source, const tKVSOURCEPREPARE* prepare) {
  KV_RETURN_IF_FAILED(SourceEnsureNodes(source));
  tKVSOURCENODES& n = *source->nodes;
  const WORD channels = prepare->maxChannels ? prepare->maxChannels : prepare->outputFormat.nChannels;
  WAVEFORMATEX format = SourceFormat_Normalised(prepare->outputFormat);
  for (CResampleNode& node : n.resample) KV_RETURN_IF_FAILED(node.Reserve(format, channels));
  if (prepare->stretchMethod >= 0) {
    const DWORD outRate = prepare->outputFormat.nSamplesPerSec;
    // Reserves for the higher of the two rates, so the stretch has room whichever side of the
    // resampling it ends up on.
    const DWORD rate = prepare->maxMediaRate > outRate ? prepare->maxMediaRate : outRate;
    KV_RETURN_IF_FAILED(n.stretch.Reserve(prepare->stretchMethod, rate, channels));
  }
  if (prepare->loops) KV_RETURN_IF_FAILED(n.loop.Reserve());
  return S_OK;
}

// Estimates the scratch bytes for a block before any chain exists. For 480 frames, 96000 Hz media,
// 48000 Hz output and no stretch: 480 * 4 * 2 + 528 = 4368 frames, which in stereo float is 34944
// bytes.
DWORD SourceScratch_BytesFor(const tKVSOURCEPREPARE* prepare, LONG frames) {
  constexpr double kMaxRateFactor = 4.0;
  constexpr LONGLONG kSlack = 2 * 256 + 16;  // two resamplers' slack and a prime
  const double outRate = prepare->outputFormat.nSamplesPerSec ? prepare->outputFormat.nSamplesPerSec : 1;
  const double mediaRate = prepare->maxMediaRate > outRate ? prepare->maxMediaRate : outRate;
  LONGLONG upstream = static_cast<LONGLONG>(frames * kMaxRateFactor * mediaRate / outRate) + kSlack;
  if (prepare->stretchMethod >= 0) {
    tKVSTRETCHPARAMS p{};
    if (SUCCEEDED(Stretch_DeriveParams(prepare->stretchMethod, static_cast<DWORD>(mediaRate), &p))) {
      // A jump reads a whole analysis buffer and the hops past it.
      upstream += 2LL * p.n;
    }
  }
  const WORD channels = prepare->maxChannels > prepare->outputFormat.nChannels ? prepare->maxChannels
                                                                                : prepare->outputFormat.nChannels;
  const LONGLONG sampleBytes = prepare->outputFormat.wBitsPerSample > 32 ? 8 : 4;
  const LONGLONG bytes = upstream * (channels ? channels : 2) * sampleBytes;
  // Capped so that the 64-bit product cannot wrap when it is narrowed to a DWORD.
  return bytes > 0xFFFFFFF0LL ? 0xFFFFFFF0u : static_cast<DWORD>(bytes);
}

HRESULT EventSource_Build(CEventSource* source, const tKVSOURCEDESC* desc) {
  // The old description goes first, even if the build fails later, so desc must not point at the
  // source's own copy.
  SourceDesc_Clear(&source->desc);
  // Needs the old head to reach the nodes in use, so it has to run before head is set to null.
  if (source->built) EventSource_Reset(source);
  if (!desc) return E_POINTER;
  KV_RETURN_IF_FAILED(SourceEnsureNodes(source));
  source->desc = *desc;
  source->desc.outputFormat = SourceFormat_Normalised(desc->outputFormat);
  source->head = nullptr;
  // Set before the chain is built: EventSource_Reset does nothing on a source that is not built,
  // and a failed build relies on it to clear the nodes linked so far.
  source->built = 1;
  const HRESULT hr = SourceBuildChain(source);
  if (FAILED(hr)) {
    // A chain with a node that could not start is never rendered.
    EventSource_Reset(source);
    // The reset leaves head alone, so the partial chain is detached here.
    source->head = nullptr;
    return hr;
  }
  return S_OK;
}

// S_FALSE means the chain was kept with its node state intact; any difference leads to a full
// rebuild.
HRESULT EventSource_Update(CEventSource* source, const tKVSOURCEDESC* desc) {
  if (source->built && SourceDesc_Equal(&source->desc, desc)) return S_FALSE;
  return EventSource_Build(source, desc);
}

// Clears the nodes but does not free them. Calling it again is harmless, as the built flag is
// already down.
HRESULT EventSource_Reset(CEventSource* source) {
  if (source->built) {
    for (CSourceNode* node = source->head; node; node = node->upstream) node->Clear();
    source->built = 0;
    SourceDesc_Clear(&source->desc);
  }
  return S_OK;
}

DWORD EventSource_GetScratchBytes(CEventSource* source, LONGLONG position, LONG frames) {
  if (!source->built || !source->head) return 0;
  return source->head->GetScratchBytes(position, frames);
}

HRESULT EventSource_Render(CEventSource* source, tKVSOURCESCRATCH* scratch, LONGLONG position, LONG frames,
                           DWORD flags, void** out) {
  if (out) *out = nullptr;
  if (!source->built || !source->head) return E_UNEXPECTED;
  if (!scratch) return E_POINTER;
  // Room for the whole chain is reserved before the head's Read starts pulling through the nodes.
  KV_RETURN_IF_FAILED(SourceScratch_Reserve(scratch, source->head->GetScratchBytes(position, frames)));
  if (source->desc.loop && !scratch->loopAligned) {
    // Only when the thread's scratch was prepared without a loop block; the
    // loop node renders silence if even this fails.
    SourceScratch_ReserveLoop(scratch);
  }
  // Comes after the reservation, so a call with no frames still sizes the scratch.
  if (frames < 1) return S_OK;
  tKVSOURCEBUF* buf = nullptr;
  const HRESULT hr = source->head->Read(scratch, position, frames, flags, nullptr, &buf);
  // The head may return no buffer, in which case the caller gets null along with the head's
  // result.
  if (out) *out = buf ? buf->data : nullptr;
  return hr;
}

// Lists the chain from source to output, although the links run the other way, by filling the
// arrays from the back. The full count is returned even if capacity is smaller: three nodes with
// room for two store entries 0 and 1 and return 3. Either array may be null, and nodes that are
// not resamplers report a ratio of 0.
LONG EventSource_GetChain(const CEventSource* source, INT32* kinds, double* ratios, LONG capacity) {
  if (!source->built) return 0;
  LONG count = 0;
  for (const CSourceNode* node = source->head; node; node = node->upstream) ++count;
  LONG i = count;
  for (const CSourceNode* node = source->head; node; node = node->upstream) {
    --i;
    if (i >= capacity) continue;
    if (kinds) kinds[i] = node->kind;
    if (ratios) ratios[i] = node->kind == KVNODE_RESAMPLE ? static_cast<const CResampleNode*>(node)->Ratio() : 0.0;
  }
  return count;
}
