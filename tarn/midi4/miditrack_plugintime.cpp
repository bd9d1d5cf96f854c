// What a MIDI plug-in asks of its track beside the data: tempo, meter and
// time conversions, properties, the port list, live events and the transport
// of the track's preview.
#include <algorithm>
#include <cstring>

#include "midi4/miditrack.h"
#include "platform/com/taskmem.h"
#include "project/project.h"
#include "tracks/track.h"
#include "playback/midiports.h"
#include "project/undo/undo.h"
#include "host/services.h"
#include "tarnk/core/errors/kvresult.h"
#include "midi4/midihostlink.h"
#include "tracks/tempomap.h"
#include "project/undo/undotypes.h"

namespace {

// Answers a plug-in's questions about the track around it and carries out its transport requests.
// The time methods read the project's tempo map through MapOf and fall back to 120 BPM and 4/4
// when there is none. The preview runs behind a table of engine hooks: range, position and loop
// flag live in the track and reach the engine through SeekPreview or startPreview. Changes of
// range or play state raise notices, which SetPlayRange and Play deliver at once just when
// brackets_ is zero.
constexpr LONGLONG kMaxTicks = (1LL << 62) - 1;
constexpr LONG kSampleBase = 44100;
constexpr double kDefaultBpm = 120.0;

constexpr GUID kPropKeyAt = {0x810F39E5, 0x912C, 0x474E, {0xA8, 0x49, 0x43, 0xCC, 0x4E, 0x0B, 0xF4, 0x8E}};
constexpr GUID kPropTrackKey = {0xCA99B0B3, 0xB52C, 0x4601, {0xA8, 0x7B, 0x27, 0x00, 0xDA, 0x8B, 0x3E, 0x01}};
constexpr GUID kPropTranspose = {0x8965887B, 0xF47B, 0x4FDD, {0x96, 0x76, 0xCF, 0xB1, 0x27, 0x40, 0x47, 0x52}};
constexpr GUID kPropFileInfo = {0x15E6A919, 0x093D, 0x4C19, {0xB7, 0xEE, 0x40, 0x97, 0x19, 0xA1, 0xF3, 0x96}};
constexpr DWORD kFileInfoBytes = 276;

// Null without a track or a project; callers supply their own fallback.
KvTarn_TempoMap* MapOf(tKVTRACK* track) {
  return track && track->project ? Project_GetTempoMap(track->project) : nullptr;
}

// The time signature in force at a tick: numerator and denominator (4/4 without a map).
void MeterAt(const KvTarn_TempoMap* map, LONGLONG tick, LONG* num, LONG* den) {
  // The numerator sits in the low 16 bits and the denominator in the high 16, so 3/8 is
  // 0x00080003. A zero in either half becomes 4, because ToBarsBeats divides by values made from
  // both.
  const DWORD sig = map ? TempoMapGetTimeSigAt(map, tick, nullptr) : KVTEMPO_TIMESIG(4, 4);
  *num = static_cast<LONG>(sig & 0xFFFF);
  *den = static_cast<LONG>(sig >> 16);
  if (*num <= 0) *num = 4;
  if (*den <= 0) *den = 4;
}

// 500000 microseconds per quarter give 120 BPM. Zero yields the default instead of a division by
// zero.
double BpmOf(DWORD microsPerQuarter) { return microsPerQuarter ? 60000000.0 / microsPerQuarter : kDefaultBpm; }

}  // namespace

// The length counts characters, terminator included: 10 allows nine of the name, and no more than
// 63 are copied whatever the length.
HRESULT CKvMidiTrack::GetHostName(LPWSTR buffer, LONG length, LONG* trackNumber) {
  if (!buffer || length <= 0) return E_POINTER;
  const WCHAR* name = Host_DisplayName();
  LONG i = 0;
  for (; name[i] && i < length - 1 && i < 63; ++i) buffer[i] = name[i];
  buffer[i] = 0;
  if (trackNumber) *trackNumber = track_ ? static_cast<LONG>(track_->index) : 0;
  return S_OK;
}

// The next change is the first later event at which the tempo really differs, so an event that
// alters just the meter is passed over. It stays -1 when there is none.
HRESULT CKvMidiTrack::GetTempoAt(LONGLONG time, double* tempo, LONGLONG* nextChange) {
  if (!tempo) return E_POINTER;
  const KvTarn_TempoMap* map = MapOf(track_);
  const DWORD here = map ? TempoMapGetTempoAt(map, time) : KVTEMPO_FIXED;
  *tempo = BpmOf(here);
  if (nextChange) *nextChange = -1;
  for (LONG i = 0; map && nextChange && map->events && i < map->events->count; ++i) {
    // Takes the events to be in tick order; otherwise the first hit need not be the nearest.
    const LONGLONG tick = TempoMapGetEventTick(map, i);
    if (tick <= time) continue;
    if (TempoMapGetTempoAt(map, tick) != here) {
      *nextChange = tick;
      break;
    }
  }
  return S_OK;
}

// Fills three LONGs, the last being the denominator as a power of two: 6/8 gives 1, 6, 3.
HRESULT CKvMidiTrack::GetMeterAt(LONGLONG time, LONG* meter) {
  if (!meter) return E_POINTER;
  LONG num = 4, den = 4;
  MeterAt(MapOf(track_), time, &num, &den);
  // The search stops at the first power of two not below the denominator, and at 5 at the latest,
  // so anything above 32 is reported as 32.
  LONG code = 0;
  while ((1 << code) < den && code < 5) ++code;
  meter[0] = 1;
  meter[1] = num;
  meter[2] = code;
  return S_OK;
}

// Clock time has no base and gets an error of its own, while an unknown format gets S_FALSE. Both
// leave zero in *base.
HRESULT CKvMidiTrack::GetTimeBase(DWORD format, LONG* base) {
  if (!base) return E_POINTER;
  *base = 0;
  switch (format) {
    case KVPLUG_TIMEFORMAT_TICKS: *base = static_cast<LONG>(KVTEMPO_TICKSPERQUARTER); return S_OK;
    case KVPLUG_TIMEFORMAT_SAMPLES: *base = kSampleBase; return S_OK;
    case KVPLUG_TIMEFORMAT_TIME: return KVPLUG_E_TIMEFORMAT;
    default: return S_FALSE;
  }
}

// Works out ticks to time and time to ticks. Any other pair leaves zero in *out, with S_OK if the
// source format is known and S_FALSE if not, so S_OK alone does not prove a conversion.
HRESULT CKvMidiTrack::ConvertTime(LONGLONG value, DWORD source, LONGLONG* out, DWORD target) {
  if (!out) return E_POINTER;
  *out = 0;
  const KvTarn_TempoMap* map = MapOf(track_);
  if (source == KVPLUG_TIMEFORMAT_TICKS && target == KVPLUG_TIMEFORMAT_TIME) {
    // Negative ticks count as the song's start, and the upper bound keeps the value below 2^62.
    const LONGLONG ticks = std::clamp<LONGLONG>(value, 0, kMaxTicks);
    *out = map ? TempoMapTicksToTime(map, ticks) : TicksToTimeAtBpm(kDefaultBpm, ticks);
    return S_OK;
  }
  if (source == KVPLUG_TIMEFORMAT_TIME && target == KVPLUG_TIMEFORMAT_TICKS) {
    *out = map ? TempoMapTimeToTicks(map, value) : TimeToTicksAtBpm(kDefaultBpm, value);
    return S_OK;
  }
  const bool known = source == KVPLUG_TIMEFORMAT_TIME || source == KVPLUG_TIMEFORMAT_TICKS ||
                     source == KVPLUG_TIMEFORMAT_SAMPLES;
  return known ? S_OK : S_FALSE;
}

// Bars and beats count from 1 and units are 32 ticks. The meter at tick 0 is applied to the whole
// song. In 3/4, four quarters in is one full bar plus one beat: bar 2, beat 2, units 0.
HRESULT CKvMidiTrack::ToBarsBeats(LONGLONG ticks, DWORD format, tKVMIDIBARSBEATS* out) {
  if (!out) return E_POINTER;
  *out = tKVMIDIBARSBEATS{0, 0, 0, format};
  if (format == KVPLUG_TIMEFORMAT_TIME || format == KVPLUG_TIMEFORMAT_SAMPLES) {
    // These formats get bar 1, beat 1 whatever the value passed in.
    out->bar = out->beat = 1;
    return S_OK;
  }
  if (format != KVPLUG_TIMEFORMAT_TICKS) return S_FALSE;
  LONG num = 4, den = 4;
  MeterAt(MapOf(track_), 0, &num, &den);
  const LONGLONG beat = static_cast<LONGLONG>(KVTEMPO_TICKSPERQUARTER) * 4 / den;
  const LONGLONG bar = beat * num;
  const LONGLONG t = std::max<LONGLONG>(ticks, 0);
  out->bar = static_cast<LONG>(t / bar + 1);
  out->beat = static_cast<LONG>(t % bar / beat + 1);
  out->units = static_cast<LONG>(t % beat / 32);
  return S_OK;
}

// Uses the same meter at tick 0 as ToBarsBeats, so that the two agree: in 3/4, bar 2 beat 2 is
// three quarters plus one. Units are not held to the length of a beat.
HRESULT CKvMidiTrack::FromBarsBeats(const tKVMIDIBARSBEATS* in, LONGLONG* out) {
  if (!in || !out) return E_POINTER;
  *out = 0;
  if (in->bar <= 0 || in->beat <= 0) return KVPLUG_E_BARSBEATS;
  LONG num = 4, den = 4;
  MeterAt(MapOf(track_), 0, &num, &den);
  const LONGLONG beat = static_cast<LONGLONG>(KVTEMPO_TICKSPERQUARTER) * 4 / den;
  // The LL constants make the products 64-bit, so a high bar number does not overflow a LONG.
  const LONGLONG ticks = (in->bar - 1LL) * beat * num + (in->beat - 1LL) * beat + in->units * 32LL;
  switch (in->format) {
    case KVPLUG_TIMEFORMAT_TICKS: *out = ticks; return S_OK;
    case KVPLUG_TIMEFORMAT_TIME: return ConvertTime(ticks, KVPLUG_TIMEFORMAT_TICKS, out, KVPLUG_TIMEFORMAT_TIME);
    case KVPLUG_TIMEFORMAT_SAMPLES: return S_OK;
    default: return KVPLUG_E_BARSBEATS;
  }
}

// A property answers just when its exact byte count is passed too; otherwise the result is
// E_INVALIDARG.
HRESULT CKvMidiTrack::GetProperty(REFGUID id, DWORD bytes, void* data) {
  if (!data) return E_POINTER;
  if (id == kPropKeyAt && bytes == 4) {
    // The buffer works both ways: it brings the tick to look up and takes back the key found
    // there.
    DWORD tick = 0;
    std::memcpy(&tick, data, 4);
    const KvTarn_TempoMap* map = MapOf(track_);
    const DWORD key = map ? TempoMapGetKeyAt(map, tick) : KVTEMPO_NOKEY;
    std::memcpy(data, &key, 4);
    return S_OK;
  }
  if (id == kPropTrackKey && bytes == 4) {
    const LONG key = GetKey();
    std::memcpy(data, &key, 4);
    return S_OK;
  }
  if (id == kPropTranspose && bytes == 4) {
    const LONG t = GetTranspose(0);
    std::memcpy(data, &t, 4);
    return S_OK;
  }
  if (id == kPropFileInfo && bytes == kFileInfoBytes) {
    auto* b = static_cast<BYTE*>(data);
    // Writes bytes 272 and 273 and leaves the other 274 as the caller had them. Without a stream
    // they are 2 and 0; kind 0 reports one block, other kinds their count capped at 255 to fit the
    // byte.
    CKvMidiStream* s = EditStream();
    const LONG format = s ? s->GetKind() : 2;
    b[272] = static_cast<BYTE>(format);
    b[273] = static_cast<BYTE>(format == 0 ? 1 : (s ? std::min<LONG>(s->GetBlockCount(), 255) : 0));
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT CKvMidiTrack::SetProperty(REFGUID id, DWORD bytes, const void* data) {
  if (!data) return E_POINTER;
  LONG value = 0;
  if (bytes == 4) std::memcpy(&value, data, 4);
  if (id == kPropKeyAt && bytes == 4) return E_FAIL;  // the project's key is not the plug-in's to set
  if (id == kPropTrackKey && bytes == 4) return SetKey(value);
  if (id == kPropTranspose && bytes == 4) {
    // Setting the value already in force returns before Undo_Begin, so it leaves no undo step.
    if (GetTranspose(-1) == value) return S_OK;
    tKVPROJECT* p = track_ ? track_->project : nullptr;
    if (p) {
      Undo_Begin(p, kUndoTypeTrackPitchChange, nullptr);
      // Recorded before SetTranspose runs, while the header still holds the old value.
      Undo_RecordTrack(p, track_, kUndoKindTrackHeader, 0);
    }
    const HRESULT hr = SetTranspose(-1, value);
    // The step has to be closed on failure too; the last argument tells the two outcomes apart.
    if (p) Undo_End(p, FAILED(hr) ? 1 : 0);
    return hr;
  }
  return E_INVALIDARG;
}

namespace {

// A port's item: the object, its identifier (the 16 bytes of its information interface) and its name.
template <class Port>
void DescribePortItem(Port* port, REFIID infoIid, tKVMIDIPORTITEM* item) {
  *item = tKVMIDIPORTITEM{};
  item->port = port;
  // Input ports are asked for a different interface but called through this type as well, so both
  // must have GetGuid in the same place in their vtables.
  PlatComPtr<IKvPortGuid> info;
  if (SUCCEEDED(port->QueryInterface(infoIid, info.putVoid())) && info) {
    GUID id{};
    if (SUCCEEDED(info->GetGuid(&id))) std::memcpy(item->info, &id, sizeof(id));
    info = nullptr;
  }
  WCHAR name[kKvMidiBlockNameUnits] = {};
  // The device name comes first; if it fails or is empty, the port's own name is used. The buffer
  // starts zeroed, so a failure of both can still give an empty name.
  if (FAILED(port->GetDeviceName(name, kKvMidiBlockNameUnits)) || !name[0]) port->GetName(name, kKvMidiBlockNameUnits);
  name[kKvMidiBlockNameUnits - 1] = 0;
  size_t n = 0;
  while (name[n]) ++n;
  // Comes from the COM task allocator, so the receiver frees it with CoTaskMemFree. It is null
  // when memory runs out, and the item is still listed.
  item->name = static_cast<LPWSTR>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
  if (item->name) std::memcpy(item->name, name, (n + 1) * sizeof(WCHAR));
}

constexpr IID kIidInputInfo = {0x898650FC, 0xC878, 0x11D0, {0x96, 0xB5, 0xA0, 0xF6, 0x57, 0x00, 0x00, 0x00}};

}  // namespace

// On success the caller owns the array and each name in it. Having no ports is S_OK with a zero
// count and null items.
HRESULT CKvMidiTrack::GetPortList(BOOL outputs, tKVMIDIPORTLIST* list) {
  if (!list) return E_POINTER;
  *list = tKVMIDIPORTLIST{};
  const LONG count = outputs ? Engine_GetMidiOutCount() : Engine_GetMidiInCount();
  if (count <= 0) return S_OK;
  auto* items = static_cast<tKVMIDIPORTITEM*>(CoTaskMemAlloc(sizeof(tKVMIDIPORTITEM) * static_cast<size_t>(count)));
  if (!items) return E_OUTOFMEMORY;
  // Counts apart from i, so a port the engine cannot give leaves no hole in the array.
  LONG filled = 0;
  for (LONG i = 0; i < count; ++i) {
    if (outputs) {
      if (IKvSynthPort* port = Engine_GetMidiOut(i)) DescribePortItem(port, IID_IKvPortGuid, &items[filled++]);
    } else if (IKVMixerMIDIOut* port = Engine_GetMidiIn(i)) {
      DescribePortItem(port, kIidInputInfo, &items[filled++]);
    }
  }
  list->count = filled;
  list->items = items;
  return S_OK;
}

// S_FALSE means nothing was sent because the event is not live or the track has no output. Long
// data goes out as one message at time 0, short messages one by one until the first failure.
HRESULT CKvMidiTrack::SendPluginEvent(const tKVMIDIPLUGINEVENT* event, BOOL live) {
  if (!event) return E_POINTER;
  if (live != 1) return S_FALSE;
  IUnknown* output = FindOutput();
  if (!output) return S_FALSE;
  tKVMIDILIVE messages;
  const HRESULT built = MidiItem_LiveMessages(*event, &messages);
  if (built != S_OK) return built;
  PlatComPtr<IKvSynthPort> port;
  if (FAILED(output->QueryInterface(IID_IKvSynthPort, port.putVoid())) || !port) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  if (!messages.bytes.empty()) {
    hr = port->SendLongMessage(0, messages.bytes.data(), static_cast<DWORD>(messages.bytes.size()));
  } else {
    // A note goes out at the time its length field gives, unless that is the "now" value.
    LONGLONG when = 0;
    // For other kinds of event, and for the value 0xFFFFFFFF, the time stays 0.
    if (event->kind == KVPLUGEV_NOTE && event->length != 0xFFFFFFFFu)
      ConvertTime(event->length, KVPLUG_TIMEFORMAT_TICKS, &when, KVPLUG_TIMEFORMAT_TIME);
    for (DWORD m : messages.shorts)
      if (FAILED(hr = port->SendShortMessage(when, m))) break;
  }
  return hr;
}

// The preview.

bool CKvMidiTrack::IsPreviewing() {
  // Asks the engine instead of keeping a flag. A true result implies that the hook table exists,
  // which GetPosition and Play rely on when they use h.
  const tKVMIDIENGINEHOOKS* h = MidiTrack_EngineHooks();
  return h && h->previewingTrack && h->previewingTrack() == static_cast<IKVMidiTrack*>(this);
}

// A positive fixed tempo from the engine wins. Otherwise one tempo serves the whole preview, the
// one where the cursor stood when it began; when this track is not previewing, the cursor's
// present place decides.
double CKvMidiTrack::PreviewBpm() {
  const tKVMIDIENGINEHOOKS* h = MidiTrack_EngineHooks();
  if (h && h->fixedBpm) {
    const double fixed = h->fixedBpm();
    if (fixed > 0) return fixed;
  }
  const LONGLONG at = IsPreviewing() ? previewStart_ : (h && h->cursorTicks ? h->cursorTicks() : 0);
  const KvTarn_TempoMap* map = MapOf(track_);
  return map ? BpmOf(TempoMapGetTempoAt(map, at)) : kDefaultBpm;
}

void CKvMidiTrack::RaisePlayState() {
  DWORD state = 0;
  GetPlayState(&state);
  tKVMIDINOTICE n{};
  n.id = KVMIDINOTICE_PLAYSTATE;
  // The loop bit is set from previewLoop_ because GetPlayState reports it just while the track is
  // previewing.
  n.state = (state & ~0x2Eu & ~KVPLUGPLAY_LOOPING) | (previewLoop_ ? KVPLUGPLAY_LOOPING : 0);
  RaiseNotice(n);
}

void CKvMidiTrack::RaiseRange() {
  tKVMIDINOTICE n{};
  n.id = KVMIDINOTICE_RANGE;
  n.range[0] = rangeStart_;
  n.range[1] = rangeStart_ + rangeLength_;
  n.timeFormat = KVPLUG_TIMEFORMAT_TICKS;
  RaiseNotice(n);
}

// Does nothing unless this track is the one previewing. A start and length of zero stand for no
// loop.
void CKvMidiTrack::SeekPreview() {
  const tKVMIDIENGINEHOOKS* h = MidiTrack_EngineHooks();
  if (!h || !h->seekPreview || !IsPreviewing()) return;
  const bool loop = previewLoop_ && rangeLength_ > 0;
  h->seekPreview(this, position_.start, loop ? rangeStart_ : 0, loop ? rangeLength_ : 0);
}

// Trims the range after the data's length may have changed: start 100 and length 50 in 120 ticks
// leave length 20. A start beyond the end gives a negative length, so loop tests ask for more than
// zero.
void CKvMidiTrack::ClampPlayRange() {
  CKvMidiStream* s = EditStream();
  if (!s) return;
  const LONGLONG length = s->GetLengthTicks();
  if (rangeStart_ + rangeLength_ > length) rangeLength_ = length - rangeStart_;
  SeekPreview();
  RaiseRange();
}

HRESULT CKvMidiTrack::GetPlayRange(tKVMIDIPLUGINTIME* range) {
  if (!range) return E_POINTER;
  *range = tKVMIDIPLUGINTIME{rangeStart_, rangeStart_ + rangeLength_, KVPLUG_TIMEFORMAT_TICKS, 0};
  return S_OK;
}

// Times are converted at the preview's tempo, and format 0 is read as ticks. The end is held to
// the data: 900 to 1200 in 1000 ticks is stored as start 900, length 100.
HRESULT CKvMidiTrack::SetPlayRange(const tKVMIDIPLUGINTIME* range) {
  if (!range) return E_POINTER;
  LONGLONG start = range->start, end = range->end;
  if (range->format == KVPLUG_TIMEFORMAT_TIME) {
    const double bpm = PreviewBpm();
    start = TimeToTicksAtBpm(bpm, start);
    end = TimeToTicksAtBpm(bpm, end);
  } else if (range->format != 0 && range->format != KVPLUG_TIMEFORMAT_TICKS) {
    return S_FALSE;
  }
  CKvMidiStream* s = EditStream();
  end = std::clamp<LONGLONG>(end, 0, s ? s->GetLengthTicks() : 0);
  rangeStart_ = start;
  rangeLength_ = end - start;
  // An empty or reversed range cannot loop, so looping is switched off and announced before the
  // range itself.
  if (start >= end) {
    previewLoop_ = 0;
    RaisePlayState();
  }
  SeekPreview();
  RaiseRange();
  if (brackets_ == 0) DeliverNotices();
  return S_OK;
}

HRESULT CKvMidiTrack::GetPosition(tKVMIDIPLUGINTIME* position) {
  if (!position) return E_POINTER;
  *position = position_;
  const tKVMIDIENGINEHOOKS* h = MidiTrack_EngineHooks();
  if (IsPreviewing() && h->previewTime) {
    position->start = TimeToTicksAtBpm(PreviewBpm(), h->previewTime());
    position->format = KVPLUG_TIMEFORMAT_TICKS;
  }
  return S_OK;
}

// The start is taken as a tick count: it is stored and passed on without conversion.
HRESULT CKvMidiTrack::SetPosition(const tKVMIDIPLUGINTIME* position) {
  if (!position) return E_POINTER;
  position_ = *position;
  SeekPreview();
  if (host_) MidiHost_Position(host_, position_.start, KVPLUG_TIMEFORMAT_TICKS);
  return S_OK;
}

HRESULT CKvMidiTrack::GetPlayState(DWORD* state) {
  if (!state) return E_POINTER;
  *state = 0;
  if (IsPreviewing()) *state = KVPLUGPLAY_PLAYING | (previewLoop_ ? KVPLUGPLAY_LOOPING : 0);
  return S_OK;
}

// Without the playing flag this is a stop, which touches the engine just when the preview is this
// track's own. Looping needs a range longer than zero.
HRESULT CKvMidiTrack::Play(DWORD flags) {
  if (!HasOutput()) return E_FAIL;
  previewLoop_ = (flags & KVPLUGPLAY_LOOPING) && rangeLength_ > 0 ? 1 : 0;
  const tKVMIDIENGINEHOOKS* h = MidiTrack_EngineHooks();
  if (!(flags & KVPLUGPLAY_PLAYING)) {
    if (IsPreviewing() && h->stopPreview) h->stopPreview(this);
  } else if (h && h->startPreview) {
    IKVMidiTrack* other = h->previewingTrack ? h->previewingTrack() : nullptr;
    // Stopping the other track through its own Play lets it raise its own notice.
    if (other && other != static_cast<IKVMidiTrack*>(this)) other->Play(0);
    // Must be set before the preview starts, because PreviewBpm reads it from then on.
    previewStart_ = h->cursorTicks ? h->cursorTicks() : 0;
    const bool loop = previewLoop_ != 0;
    KV_RETURN_IF_FAILED(h->startPreview(this, position_.start, loop ? rangeStart_ : 0, loop ? rangeLength_ : 0));
  }
  RaisePlayState();
  if (brackets_ == 0) DeliverNotices();
  return S_OK;
}

// Tells the plug-in host alone; position_ and the running preview stay where they are.
HRESULT CKvMidiTrack::SetPositionTime(LONGLONG time, double bpm) {
  if (bpm <= 0) return E_INVALIDARG;
  const LONGLONG ticks = TimeToTicksAtBpm(bpm, time);
  if (host_) MidiHost_Position(host_, ticks, KVPLUG_TIMEFORMAT_TICKS);
  return S_OK;
}
