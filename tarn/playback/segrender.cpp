// The segment walk, the slots of one piece and the silence rule.
#include "playback/segrender.h"

#include <algorithm>
#include <cstring>

#include "playback/eventsource.h"
#include "playback/kernels.h"
#include "playback/trackbuffer.h"
#include "project/project.h"
#include "tarnk/engine/rendercontext.h"
#include "tracks/media.h"
#include "tracks/segments.h"

namespace {

// Converts 100-ns units to frames, rounding to nearest for times from 0 up: 10000000 at 48000 Hz
// gives 48000, and 10000 at 44100 Hz gives 44.1, stored as 44.
LONGLONG SegRender_Frames(LONGLONG time, double rate) {
  return static_cast<LONGLONG>(static_cast<double>(time) * 1e-7 * rate + 0.5);
}

bool SegRender_Sync(const tKVPORTREQUEST* r) { return r && (r->requestFlags & kPlaySyncFlags) == kPlaySyncFlags; }

const tKVSEGMENT* SegRender_At(const tKVLIST* list, LONG i) {
  return static_cast<const tKVSEGMENT*>(list->items) + i;
}

// Whether the piece at bufferPos must be written with silence: once every
// frame of the buffer's memory has been cleared since the track went silent,
// writing again changes nothing.
bool SegRender_NeedsSilence(const tKVTRACKPLAY* play, LONGLONG bufferPos) {
  if (play->audioEnd == kTrackPlayNone || play->silenceStart == kTrackPlayNone) return true;
  // Takes the later of the two ends: with 1000 and a capacity of 4000, a piece at 5000 is still
  // cleared and one at 5001 is not.
  const LONGLONG e = std::max(play->audioEnd, play->buffer->GetGrowEnd());
  return e + play->buffer->GetCapacity() >= bufferPos;
}

}  // namespace

// Needs the list sorted by startTime. With starts 0, 100 and 200, key 150 ends the search at 2 and
// returns 1; among equal starts the last wins. An empty list or a key before the first start
// returns 0, so callers must check the count themselves.
LONG Segments_IndexAt(const tKVLIST* list, LONGLONG timeKey) {
  if (!list || list->count <= 0) return 0;
  // First segment starting after the key, minus one.
  LONG lo = 0, hi = list->count;
  while (lo < hi) {
    const LONG mid = lo + (hi - lo) / 2;
    if (SegRender_At(list, mid)->startTime <= timeKey)
      lo = mid + 1;
    else
      hi = mid;
  }
  return std::max<LONG>(lo - 1, 0);
}

LONG Segments_DescriptionDiffers(const tKVSOURCEDESC* a, const tKVSOURCEDESC* b) {
  if (!a->filled || !b->filled) return 1;
  return SourceDesc_Equal(a, b) ? 0 : 1;
}

// Stretches times by c and shrinks rates to match: with c at 2, a start of 1000 becomes 2000 and a
// tempoValue of 1.0 becomes 0.5. Kinds outside the range stay untouched, and slot2 is not scaled.
void Segments_Scale(tKVSEGMENT* s, double c) {
  if (s->kind < KVSEGKIND_LOOP || s->kind > KVSEGKIND_KEEPPITCH) return;
  auto scale = [c](LONGLONG& v) { v = static_cast<LONGLONG>(static_cast<double>(v) * c); };
  scale(s->startTime);
  scale(s->anchorTime);
  scale(s->slot1.rampOffset);
  scale(s->slot1.duration);
  scale(s->slot1.anchorTime);
  if (s->kind == KVSEGKIND_METERLOOMED) {
    s->slot1.pitchRatio *= 1.0 / c;
    s->slot1.tempoValue *= 1.0 / c;
  } else if (s->kind == KVSEGKIND_LOOP || s->kind == KVSEGKIND_KEEPPITCH) {
    s->slot1.tempoValue /= c;
  }
}

void Segments_ScalePair(tKVSEGMENT* segment, tKVSEGMENT* next, double factor) {
  if (segment->kind < KVSEGKIND_LOOP || segment->kind > KVSEGKIND_KEEPPITCH) return;
  Segments_Scale(segment, factor);
  // The end marker keeps its time: it means no end.
  if (next->startTime < KVSEGMENT_ENDTIME) {
    // Lends next the first segment's kind so that its start scales by the same rule and the two
    // still meet; Segments_Scale would skip a kind outside its range.
    const DWORD kind = next->kind;
    next->kind = segment->kind;
    Segments_Scale(next, factor);
    next->kind = kind;
  }
}

// Maps the slot's two numbers to a playback rate r and a stretch value s, by loop first and then
// by bits 4 and 5 of the flags. A null graph gives stretch method 4 and no output format.
void Segments_FillDescription(const tKVPLAYGRAPH* g, const tKVTRACK* track, const tKVEVENTSLOT* slot,
                              LONGLONG startTime, tKVSOURCEDESC* d) {
  const double a = slot->pitchRatio;
  const double b = slot->tempoValue;
  const bool keepsPitch = track->type == KVTRACKTYPE_METERLOOMED && (track->flags & KVTRACKF_KEEPPITCH);
  double r = 1.0, s = 0.0;
  if (slot->loop) {
    r = a;
    s = b;
  } else {
    switch ((slot->flags >> 4) & 3) {
      case 0:
        if (keepsPitch) {
          r = a;
          s = b != 0.0 ? a / b : 0.0;
        } else {
          r = 1.0;
          // The rate stays 1 and the stretch takes the whole change: a ratio of 2 gives 0.5, while
          // a ratio of 1 gives 0.
          s = a == 1.0 ? 0.0 : 1.0 / a;
        }
        break;
      case 1: r = a; s = a; break;
      case 2: r = a; s = 0.0; break;
      default: r = 1.0; s = 0.0; break;
    }
  }
  SourceDesc_Clear(d);
  d->filled = 1;
  d->pieceKey = slot->eventId;
  d->stream = slot->stream;
  d->streamId = slot->stream ? slot->stream->streamId : -1;
  d->loop = slot->loop;
  d->warp = static_cast<tKVGROOVEWARP*>(slot->warp);
  d->spare = static_cast<INT32>(slot->warpChecksum);
  d->startTime = startTime;
  d->mediaOffset = r < 0.0 ? -slot->loopOffset : slot->loopOffset;
  d->warpPosition = r < 0.0 && slot->warp ? slot->warpPosition : 0;
  d->rateFactor = r;
  d->stretchValue = s < 0.0 ? -s : s;
  d->stretchMethod = keepsPitch ? static_cast<INT32>(track->mixer.stretchMode)
                                : static_cast<INT32>(g ? g->defaultStretchMode : 4);
  d->loopMedia = (slot->flags & KVSLOTF_WRAPS) ? 1 : 0;
  const WAVEFORMATEX* f = g ? g->format : nullptr;
  if (f) {
    d->outputFormat.wFormatTag = f->wFormatTag;
    d->outputFormat.nChannels = f->nChannels;
    d->outputFormat.nSamplesPerSec = f->nSamplesPerSec;
    d->outputFormat.wBitsPerSample = f->wBitsPerSample;
    d->outputFormat.nBlockAlign = static_cast<WORD>(f->wBitsPerSample / 8 * f->nChannels);
    d->outputFormat.nAvgBytesPerSec = d->outputFormat.nBlockAlign * f->nSamplesPerSec;
  }
  d->requestClass = 1;
  d->resampleQuality = track->project ? static_cast<INT32>(Project_GetMixOption(track->project)) : 0;
}

// Reuses a built source whose pieceKey is this event, rebuilding it in place when the description
// has changed. With no match it builds into the first source, unless that one holds the other
// slot's event. Null means missing sources or a failed build, and the caller then skips the slot.
CEventSource* Segments_ChooseSource(tKVPLAYGRAPH* g, tKVTRACK* track, const tKVEVENTSLOT* slot, LONGLONG startTime,
                                    LONGLONG eventId, LONGLONG otherEventId) {
  tKVTRACKPLAY* play = TrackPlay_Get(track);
  if (!play || !play->sources[0] || !play->sources[1]) return nullptr;
  tKVSOURCEDESC d;
  Segments_FillDescription(g, track, slot, startTime, &d);
  CEventSource* current = play->sources[0];
  CEventSource* next = play->sources[1];
  // A failed build leaves the source unbuilt, and an unbuilt source is never rendered.
  auto build = [&d](CEventSource* s) { return SUCCEEDED(EventSource_Build(s, &d)) ? s : nullptr; };
  if (current->built && current->desc.pieceKey == eventId) {
    if (current->desc.filled && SourceDesc_Equal(&current->desc, &d)) return current;
    return build(current);
  }
  if (next->built && next->desc.pieceKey == eventId) {
    if (Segments_DescriptionDiffers(&next->desc, &d)) return build(next);
    return next;
  }
  // Overlapping slots each keep a source: rebuilding the first here would throw away the piece the
  // other slot is still rendering from.
  if (otherEventId != -1 && current->built && otherEventId == current->desc.pieceKey) return build(next);
  return build(current);
}

// Returns 1 once a slot has written to out and 0 otherwise, in which case out is untouched and the
// caller decides on silence.
LONG Segments_RenderSlots(tKVPLAYGRAPH* g, tKVTRACK* track, float* out, const tKVSEGMENT* segment,
                          LONGLONG positionInSegment, LONGLONG, LONG frames, DWORD rateFlags,
                          const tKVPORTREQUEST*) {
  if (!g || !g->format) return 0;
  const double rate = static_cast<double>(g->format->nSamplesPerSec);
  LONG written = 0;
  const tKVEVENTSLOT* slots[2] = {&segment->slot1, &segment->slot2};
  for (int i = 0; i < 2; ++i) {
    const tKVEVENTSLOT* slot = slots[i];
    const tKVMEDIASTREAM* stream = slot->stream;
    if (!stream || (slot->flags & KVSLOTF_MUTED) || !stream->object || stream->length == 0) continue;
    const bool reverse = slot->pitchRatio < 0.0;
    const LONGLONG anchorFrames = SegRender_Frames(slot->anchorTime, rate);
    // Reversed media is measured from its end: length 1000 and anchor 300 give 700.
    const LONGLONG start = reverse ? stream->length - slot->anchorMediaTime : slot->anchorMediaTime;
    CEventSource* source =
        Segments_ChooseSource(g, track, slot, start, slot->eventId, slots[1 - i]->eventId);
    if (!source) continue;
    // The source's piece starts at the slot's anchor: positions are frames from there.
    const LONGLONG segStart = SegRender_Frames(segment->startTime, rate);
    // A segment at frame 48000, 100 frames in, with its anchor at 24000 reads source frame 24100.
    const LONGLONG sourcePos = segStart + positionInSegment - anchorFrames;
    void* data = nullptr;
    if (FAILED(EventSource_Render(source, g->scratch, sourcePos, frames, rateFlags & KVSOURCE_READ_WAIT, &data)) ||
        !data)
      continue;
    tKVRAMP ramp{};
    ramp.curve = slot->curve;
    ramp.start = slot->startGain;
    ramp.end = slot->endGain;
    // Both ends are rounded as absolute times before subtracting segStart, so the ramp lines up
    // with the frame where the segment was placed.
    ramp.position = SegRender_Frames(segment->startTime + slot->rampOffset, rate) - segStart + positionInSegment;
    const LONGLONG length = SegRender_Frames(segment->startTime + slot->duration, rate) - segStart;
    ramp.length = static_cast<LONG>(std::clamp<LONGLONG>(length, 0, 0x7FFFFFFF));
    const auto* src = static_cast<const float*>(data);
    if (slot->curve == 0) {
      const float gains[2] = {slot->startGain, slot->startGain};
      // written is still 0 for the first slot rendered, as out holds old data then, and 1 for a
      // second one, which has to join the first.
      Kernel_Gain(out, src, frames, gains, written);
    } else {
      Kernel_GainRamp(&ramp, src, out, frames, written);
    }
    written = 1;
  }
  return written;
}

LONG Segments_Render(tKVPLAYGRAPH* g, tKVTRACK* track, LONGLONG position, LONGLONG bufferPosition, LONG frames,
                     DWORD rateFlags, BOOL* allSilent, const tKVPORTREQUEST* request) {
  const bool sync = SegRender_Sync(request);
  // A tempo of 60 gives 2.0 and one of 240 gives 0.5; without sync or a positive tempo the times
  // stay as stored.
  const double factor = sync && request->tempo > 0.0 ? 120.0 / request->tempo : 1.0;
  // Returns before allSilent is written, so the caller's value stands.
  if (frames == 0) return 1;
  *allSilent = TRUE;
  tKVTRACKPLAY* play = TrackPlay_Get(track);
  tKVLIST* list = track->segments;
  if (!play || !play->buffer || !g || !g->format) return 0;
  if (!list || list->count == 0) {
    play->resetFlag = 1;
    return 0;
  }
  const double rate = static_cast<double>(g->format->nSamplesPerSec);
  const LONG blockAlign = g->format->nBlockAlign;
  const LONGLONG time = rate != 0.0 ? static_cast<LONGLONG>(static_cast<double>(position) / rate * 1e7 + 0.5) : 0;
  // The stored list is unscaled, so the key is divided back: at factor 2, time 20000000 looks up
  // 10000000.
  LONG index = Segments_IndexAt(list, static_cast<LONGLONG>(static_cast<double>(time) / factor));
  LONG done = 0;
  while (done < frames && index < list->count) {
    // A copy, since scaling changes the segment and the track's list must keep its own times.
    tKVSEGMENT seg = *SegRender_At(list, index);
    tKVSEGMENT next{};
    if (index + 1 < list->count) {
      next = *SegRender_At(list, index + 1);
    } else {
      next.startTime = KVSEGMENT_ENDTIME;
    }
    if (sync) Segments_ScalePair(&seg, &next, factor);
    const LONGLONG segStart = SegRender_Frames(seg.startTime, rate);
    // A position ahead of the found segment means no segment covers it, so the walk flags an error
    // and gives up.
    if (position + done < segStart) {
      if (tKVPLAYSTATE* state = PlayState_Get()) state->errorFlag = 1;
      play->resetFlag = 1;
      return 0;
    }
    if (seg.slot1.stream || seg.slot2.stream) {
      *allSilent = FALSE;
      play->silenceStart = kTrackPlayNone;
      play->audioEnd = kTrackPlayNone;
    } else if (play->silenceStart == kTrackPlayNone) {
      play->silenceStart = bufferPosition + done;
      play->audioEnd = kTrackPlayNone;
    }
    LONGLONG span = frames - done;
    if (next.startTime < KVSEGMENT_ENDTIME) {
      const LONGLONG toNext = SegRender_Frames(next.startTime, rate) - (position + done);
      // A next start at or behind the current frame gives a span of 0 or less, and the segment is
      // passed over. A distance too large for a LONG keeps the remaining frames instead.
      if (toNext <= 0x7FFFFFFE) span = toNext;
    }
    if (span > 0) {
      const LONG limit = done + static_cast<LONG>(std::min<LONGLONG>(span, frames - done));
      while (done < limit) {
        void* data = nullptr;
        LONG got = 0;
        // The buffer may hand out fewer frames than are left, so the loop asks again from the new
        // position.
        if (FAILED(play->buffer->GetReadPointer(bufferPosition - play->effectLatency + done, &data, &got)) ||
            got <= 0)
          return 0;
        got = std::min(got, limit - done);
        auto* out = static_cast<float*>(data);
        const LONGLONG inSegment = position + done - segStart;
        if (!Segments_RenderSlots(g, track, out, &seg, inSegment, bufferPosition + done, got, rateFlags, request) &&
            SegRender_NeedsSilence(play, bufferPosition + done))
          std::memset(out, 0, static_cast<size_t>(got) * static_cast<size_t>(blockAlign));
        done += got;
      }
    }
    ++index;
  }
  return 1;
}
