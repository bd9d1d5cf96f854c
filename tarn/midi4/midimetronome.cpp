// The metronome's beat grid, accents and loop handling. Click positions are
// ticks on the continuous timeline the loop unrolls into (pass n of the loop
// adds n loop lengths), so the grid needs no state beyond the next click.
#include "midi4/midimetronome.h"

#include <algorithm>
#include <cmath>

#include "tracks/tempomap.h"

namespace {

// 98,304 ticks with the default 24,576 per quarter. Divided by a meter's denominator it gives the
// beat: 24,576 ticks for 4, 12,288 for 8.
constexpr LONGLONG kWholeNoteTicks = 4 * KVTEMPO_TICKSPERQUARTER;
constexpr BYTE kVelocityBar = 127;
constexpr BYTE kVelocityMiddle = 64;
constexpr BYTE kVelocityBeat = 48;
constexpr BYTE kControllerAllNotesOff = 123;

// Both lengths must be positive, because the pass functions below divide by one or the other.
bool LoopOn(const tKVMIDITRANSPORT& l) { return l.looping != 0 && l.lengthFrames > 0 && l.lengthTime > 0; }

// How many loop passes lie before a continuous time or tick.
LONGLONG PassOfTime(const tKVMIDITRANSPORT& l, LONGLONG time) {
  // Anything before the first loop end is pass 0, even ahead of the loop start. With start 1000
  // and length 400, 1399 gives 0, 1400 gives 1 and 1800 gives 2.
  if (!LoopOn(l) || time < l.startTime + l.lengthTime) return 0;
  return (time - l.startTime) / l.lengthTime;
}
LONGLONG PassOfTicks(const tKVMIDITRANSPORT& l, LONGLONG ticks) {
  if (!LoopOn(l) || ticks < l.startFrames + l.lengthFrames) return 0;
  return (ticks - l.startFrames) / l.lengthFrames;
}

// The map knows only the song itself, so whole passes are taken off in time before the lookup and
// put back in ticks after it.
LONGLONG ContinuousTicks(const KvTarn_TempoMap* map, const tKVMIDITRANSPORT& l, LONGLONG time) {
  const LONGLONG pass = PassOfTime(l, time);
  return TempoMapTimeToTicks(map, time - pass * l.lengthTime) + pass * l.lengthFrames;
}
LONGLONG ContinuousTime(const KvTarn_TempoMap* map, const tKVMIDITRANSPORT& l, LONGLONG ticks) {
  const LONGLONG pass = PassOfTicks(l, ticks);
  return TempoMapTicksToTime(map, ticks - pass * l.lengthFrames) + pass * l.lengthTime;
}
// Folds a continuous tick back into the song: with a loop at 1000 of length 400, 1900 lies in pass
// 2 and becomes 1100.
LONGLONG SongTicks(const tKVMIDITRANSPORT& l, LONGLONG ticks) { return ticks - PassOfTicks(l, ticks) * l.lengthFrames; }

struct Meter {
  DWORD numerator;
  DWORD denominator;
  LONGLONG origin;  // where its bars are counted from
  LONGLONG Beat() const { return kWholeNoteTicks / denominator; }
};

// The signature packs the numerator in the low word and the denominator in the high word. Without
// a signature event the index stays negative and bars count from tick 0.
Meter MeterAt(const KvTarn_TempoMap* map, LONGLONG songTicks) {
  LONG index = -1;
  const DWORD sig = TempoMapGetTimeSigAt(map, songTicks, &index);
  Meter m{sig & 0xFFFF, sig >> 16, 0};
  if (m.numerator == 0) m.numerator = 4;
  // A denominator that doesn't divide the whole note, such as 5 or 7, becomes 4, so Beat() is
  // exact and never zero.
  if (m.denominator == 0 || kWholeNoteTicks % m.denominator) m.denominator = 4;
  if (index >= 0) m.origin = TempoMapGetEventTick(map, index);
  return m;
}

// The first beat of the meter at or after a song tick.
LONGLONG FirstBeatFrom(const Meter& meter, LONGLONG songTicks) {
  const LONGLONG beat = meter.Beat();
  const LONGLONG from = songTicks - meter.origin;
  // Rounds up to a whole beat: 30,000 ticks past the origin at 24,576 per beat gives 2 beats, tick
  // 49,152. A tick before the origin gives the origin itself.
  const LONGLONG beats = from <= 0 ? 0 : (from + beat - 1) / beat;
  return meter.origin + beats * beat;
}

// Fills in whichever pair the block's kind lacks. The length is the difference of two converted
// ends, since the tempo may change inside the loop.
void ConvertLoop(const KvTarn_TempoMap* map, tKVMIDITRANSPORT* l) {
  if (l->kind == kKvMidiTransportTicks) {
    l->startTime = TempoMapTicksToTime(map, l->startFrames);
    l->lengthTime = TempoMapTicksToTime(map, l->startFrames + l->lengthFrames) - l->startTime;
  } else {
    l->startFrames = TempoMapTimeToTicks(map, l->startTime);
    l->lengthFrames = TempoMapTimeToTicks(map, l->startTime + l->lengthTime) - l->startFrames;
  }
}

// Armed by the start message and sent ahead of the first block's clicks. Channel 9 with value 0
// packs to 0x00007BB9.
void SendNotesOffOnce(KvMidiMetronomeState* m, IKvMidiPlayerOutput* out, LONGLONG time) {
  if (!m->sendNotesOff) return;
  out->SendShort(time, 0xB0u | m->channel | static_cast<DWORD>(kControllerAllNotesOff) << 8 |
                           static_cast<DWORD>(m->notesOffValue) << 16);
  m->sendNotesOff = 0;
}

DWORD ClickMessage(const KvMidiMetronomeState* m, BYTE velocity) {
  return 0x90u | m->channel | static_cast<DWORD>(m->note) << 8 | static_cast<DWORD>(velocity) << 16;
}

// Fixed-tempo mode: ticks run at the record's tempo from the output's time
// 0, bars are counted from whole bars of that timeline, and nothing is kept
// between blocks but the notes-off flag.
HRESULT FixedTempoBlock(KvMidiMetronomeState* m, const KvTarn_TempoMap* map, IKvMidiPlayerOutput* out,
                        LONGLONG start, LONGLONG length, const KvMidiMetronomeMode& mode) {
  // The negated test also turns away a NaN tempo. Returning here leaves the notes-off flag armed
  // for a later block.
  if (!(mode.bpm > 0) || length <= 0) return KVS_NOTHINGTOPLAY;
  const double perQuarter = mode.ticksPerQuarter ? static_cast<double>(mode.ticksPerQuarter)
                                                 : static_cast<double>(KVTEMPO_TICKSPERQUARTER);
  // 100-ns units per tick at the fixed tempo.
  const double unitsPerTick = 600'000'000.0 / (mode.bpm * perQuarter);
  auto toTicks = [&](LONGLONG time) { return static_cast<LONGLONG>(std::ceil(static_cast<double>(time) / unitsPerTick)); };
  auto toTime = [&](LONGLONG ticks) { return static_cast<LONGLONG>(std::llround(static_cast<double>(ticks) * unitsPerTick)); };
  const LONGLONG startTicks = toTicks(start);
  DWORD numerator = mode.numerator, denominator = mode.denominator;
  // One zero is enough to take both numbers from the map, so a meter is never mixed from two
  // sources.
  if (numerator == 0 || denominator == 0) {
    const Meter meter = map ? MeterAt(map, TimeToTicksAtBpm(mode.bpm, start)) : Meter{4, 4, 0};
    numerator = meter.numerator;
    denominator = meter.denominator;
  }
  // At least one tick, because beat and bar are divisors below and the click loop must advance.
  const LONGLONG beat = std::max<LONGLONG>(1, static_cast<LONGLONG>(perQuarter) * 4 / denominator);
  const LONGLONG bar = beat * numerator;
  m->beatLength = beat;
  m->barOrigin = startTicks - startTicks % bar;
  m->position = start;
  m->tickOffset = m->timeOffset = 0;
  SendNotesOffOnce(m, out, start);
  const LONGLONG end = start + length;
  // Starts at the first whole beat at or after the start tick: 2000 with a beat of 480 gives 2400.
  // Only the time check inside ends the loop.
  for (LONGLONG click = (startTicks + beat - 1) / beat * beat;; click += beat) {
    const LONGLONG time = std::max(start, toTime(click));
    if (time >= end) break;
    // Rescales from the record's ticks to the project's, which the velocity rule expects. At 480
    // per quarter in 4/4, 960 becomes 49,152, the middle beat.
    const BYTE velocity = MidiMetronome_Velocity((click - m->barOrigin) % bar * (kWholeNoteTicks / denominator) / beat,
                                                 numerator, denominator);
    out->SendShort(time, ClickMessage(m, velocity));
  }
  // Makes tempo-map mode search for its grid again if it takes over.
  m->nextClick = -1;
  return KVS_MORETOPLAY;
}

}  // namespace

BYTE MidiMetronome_Velocity(LONGLONG z, DWORD numerator, DWORD denominator) {
  if (z == 0) return kVelocityBar;
  const LONGLONG beat = kWholeNoteTicks / denominator;
  const LONGLONG bar = beat * numerator;
  // The halving drops the remainder, so 5/4 has its medium click on the third beat.
  if (numerator >= 4 && denominator == 4 && z == (numerator / 2) * beat) return kVelocityMiddle;
  // 6/8 has its medium click on the fourth eighth, at 36,864. In 7/8 the half bar falls between
  // beats, so none is medium.
  if (numerator >= 4 && denominator == 8 && 2 * z == bar) return kVelocityMiddle;
  return kVelocityBeat;
}

HRESULT MidiMetronome_Block(KvMidiMetronomeState* m, const KvTarn_TempoMap* map, IKvMidiPlayerOutput* out,
                            LONGLONG start, LONGLONG length, const KvMidiMetronomeMode* mode) {
  if (mode && mode->timeMode != kKvMidiFormatTime) {
    if (!m->enabled || !out) return KVS_NOTHINGTOPLAY;
    return FixedTempoBlock(m, map, out, start, length, *mode);
  }
  if (!map) return KVS_NOTHINGTOPLAY;
  // A new loop is taken up only here, so it can't change within a block, and before the enabled
  // check, so it also arrives while the metronome is off.
  if (m->loopPending) {
    m->loop = m->pendingLoop;
    m->loopPending = 0;
    m->pendingLoopPointer = nullptr;
  }
  if (!m->enabled || !out) return KVS_NOTHINGTOPLAY;
  const tKVMIDITRANSPORT& loop = m->loop;
  const LONGLONG end = start + length;
  const LONGLONG startTicks = ContinuousTicks(map, loop, start);
  const LONGLONG endTicks = ContinuousTicks(map, loop, end);
  const LONGLONG pass = PassOfTicks(loop, startTicks);
  m->tickOffset = pass * loop.lengthFrames;
  m->timeOffset = pass * loop.lengthTime;
  // A next click still ahead is kept from the last block. A jump backwards therefore needs the
  // locate message, which resets it to -1.
  if (m->nextClick < 0 || m->nextClick < startTicks) {
    // The first click at or after the block's start.
    const LONGLONG song = SongTicks(loop, startTicks);
    const Meter meter = MeterAt(map, song);
    m->position = start;
    m->barOrigin = meter.origin;
    m->beatLength = meter.Beat();
    LONGLONG first = FirstBeatFrom(meter, song);
    // A beat beyond the loop end belongs to the next pass. In 4/4 from tick 0 with a loop from
    // 10,000 to 60,000, song tick 50,000 finds 73,728, which becomes 60,000 + 24,576 - 10,000 =
    // 74,576.
    if (LoopOn(loop) && song < loop.startFrames + loop.lengthFrames && first >= loop.startFrames + loop.lengthFrames)
      first = loop.startFrames + loop.lengthFrames + FirstBeatFrom(meter, loop.startFrames) - loop.startFrames;
    m->nextClick = startTicks + (first - song);
  }
  SendNotesOffOnce(m, out, start);
  while (m->nextClick < endTicks) {
    const LONGLONG song = SongTicks(loop, m->nextClick);
    // Looked up for each click, so a meter change within the block takes effect at once.
    const Meter meter = MeterAt(map, song);
    const LONGLONG bar = meter.Beat() * meter.numerator;
    LONGLONG z = (song - meter.origin) % bar;
    // The remainder keeps the sign of a click before the origin: -24,576 in a 98,304-tick bar
    // becomes 73,728.
    if (z < 0) z += bar;
    const LONGLONG time = ContinuousTime(map, loop, m->nextClick);
    if (time >= end) break;
    const BYTE velocity = MidiMetronome_Velocity(z, meter.numerator, meter.denominator);
    out->SendShort(time < start ? start : time, ClickMessage(m, velocity));
    // The next beat; at the loop end the grid starts again at the loop start.
    LONGLONG next = song + meter.Beat();
    const LONGLONG loopEnd = loop.startFrames + loop.lengthFrames;
    if (LoopOn(loop) && song < loopEnd && next >= loopEnd)
      next = loopEnd + FirstBeatFrom(MeterAt(map, loop.startFrames), loop.startFrames) - loop.startFrames;
    // The step is measured in song ticks but added to the continuous position, which is never
    // folded back.
    m->nextClick += next - song;
    m->beatLength = meter.Beat();
  }
  return KVS_MORETOPLAY;
}

HRESULT MidiMetronome_Handle(KvMidiMetronomeState* m, const KvTarn_TempoMap* map, DWORD message,
                             const tKVMIDITRANSPORT* loop, LONGLONG position, IKvMidiPlayerOutput* out,
                             LONGLONG length) {
  switch (message) {
    case kMidiMetronomeStart:
      m->sendNotesOff = 1;
      // Without a loop or a map the previous loop stays in force.
      if (loop && map) {
        m->loop = *loop;
        ConvertLoop(map, &m->loop);
      }
      // Drops a loop still waiting, so it can't replace this one at the first block.
      m->loopPending = 0;
      m->pendingLoopPointer = nullptr;
      m->tickOffset = m->timeOffset = 0;
      return S_OK;
    case kMidiMetronomeStopped:
      m->tickOffset = m->timeOffset = 0;
      return S_OK;
    case kMidiMetronomeLocate:
      // The next block finds its first click from its own start.
      m->nextClick = -1;
      m->locatePosition = position;
      return S_OK;
    case kMidiMetronomeLoop:
      if (!loop || !map) return S_OK;
      // Kept and converted as a copy; the next tempo-map block moves it into place.
      m->pendingLoop = *loop;
      ConvertLoop(map, &m->pendingLoop);
      m->pendingLoopPointer = &m->pendingLoop;
      m->loopPending = 1;
      return S_OK;
    case kMidiMetronomeBlock:
      // Passes no mode, so a block sent this way follows the tempo map.
      return MidiMetronome_Block(m, map, out, position, length);
    default:
      return message >= 54 && message <= 65 ? S_OK : 1;
  }
}
