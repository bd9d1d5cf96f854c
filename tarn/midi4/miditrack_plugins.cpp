// A MIDI track as its MIDI plug-ins see it: the plug-in host it carries, the
// plug-in records, the walk over blocks, regions and events, and the notices
// that tell the host what changed.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "midi4/miditrack.h"
#include "platform/com/taskmem.h"
#include "host/services.h"
#include "tarnk/core/errors/kvresult.h"
#include "midi4/midihostlink.h"
#include "platform/com/guid.h"
#include "project/trackdefaults.h"

namespace {

// Only the pointer is kept, null until it is first set, so the hook table must outlive its
// readers.
std::atomic<const tKVMIDIENGINEHOOKS*> g_engineHooks{nullptr};

// The client bits the host is given with its track.
constexpr DWORD kHostSelect = 65;

enum WalkStep { kFirst, kNext, kPrevious, kGet };

// The copy comes from the COM task allocator, so whoever receives the item frees it with
// CoTaskMemFree. Text that is too long is cut to kKvMidiBlockNameUnits - 1 units plus the
// terminator. The text itself must not be null.
LPWSTR CopyName(LPCWSTR text) {
  size_t n = 0;
  while (text[n] && n < kKvMidiBlockNameUnits - 1) ++n;
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
  if (!out) return nullptr;  // the field stays null
  std::memcpy(out, text, n * sizeof(WCHAR));
  out[n] = 0;
  return out;
}

// Nothing here checks the size of out: it must hold the prefix, a sign, up to ten digits and the
// terminator.
void FormatNumbered(LPWSTR out, const char16_t* prefix, LONG number) {
  size_t at = 0;
  for (; prefix[at]; ++at) out[at] = prefix[at];
  char16_t digits[12];
  int n = 0;
  // Widened before the sign is turned, because the lowest LONG has no positive LONG counterpart:
  // -2147483648 becomes 2147483648.
  ULONGLONG v = number < 0 ? static_cast<ULONGLONG>(-static_cast<LONGLONG>(number)) : static_cast<ULONGLONG>(number);
  // Digits come out lowest first, so 120 is gathered as 0, 2, 1 and written back in reverse. The
  // body runs at least once, which makes zero print as "0".
  do {
    digits[n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v);
  if (number < 0) out[at++] = u'-';
  while (n) out[at++] = digits[--n];
  out[at] = 0;
}

}  // namespace

void MidiTrack_SetEngineHooks(const tKVMIDIENGINEHOOKS* hooks) { g_engineHooks.store(hooks); }
const tKVMIDIENGINEHOOKS* MidiTrack_EngineHooks() { return g_engineHooks.load(); }

CKvMidiStream* CKvMidiTrack::EditStream() const { return CKvMidiStream::From(stream_.get()); }

// Position, play range and bank grouping are reset even when the host already exists; only the
// creation is skipped then.
HRESULT CKvMidiTrack::CreatePluginHost() {
  bankGrouping_ = 1;
  position_ = tKVMIDIPLUGINTIME{0, 0, KVPLUG_TIMEFORMAT_TICKS, 0};
  rangeStart_ = rangeLength_ = 0;
  if (host_) return S_OK;
  KV_RETURN_IF_FAILED(MidiHost_Create(&host_));
  return MidiHost_CreateClient(this, hostClient_.put());
}

// The track defaults' MIDI plug-ins, each class once. A class this machine
// has not registered still gets its record, so a project made here names it.
void CKvMidiTrack::AddDefaultPlugins() {
  const tKVTRACKDEFAULTS defaults = Project_GetTrackDefaults();
  bool first = true;
  for (const auto& text : defaults.midiPlugIns) {
    _zuvareginfo record{};
    if (!text[0] || FAILED(CLSIDFromString(text, &record.clsid)) || record.clsid == GUID{}) continue;
    bool known = false;
    // AddPlugin below appends to this same list, so the check covers the track's earlier plug-ins
    // as well as defaults added in this loop.
    for (const _zuvareginfo* r : plugins_) known = known || r->clsid == record.clsid;
    if (known) continue;
    (void)KvZuva_FindRegisteredClass(&record);
    record.kind = 3;
    // An order of -1 asks AddPlugin for the place after the last record of this kind.
    record.order = -1;
    // Only the first default that gets this far loses the flag; skipped and duplicate entries do
    // not use up that turn.
    if (first) record.flags &= ~ZUVAREG_PAGESONLY;
    first = false;
    (void)AddPlugin(&record);
  }
}

HRESULT CKvMidiTrack::ReleasePluginHost() {
  if (hostClient_) {
    // Plug-ins that still hold the host reach this track no more.
    MidiHost_DetachClient(hostClient_.get());
    hostClient_ = nullptr;
  }
  if (!host_) return S_OK;
  IZUVAHost* host = host_;
  // Cleared before the host is shut down, so notices raised in the meantime find no host and a
  // second call returns early.
  host_ = nullptr;
  if (hostServes_) {
    hostServes_ = false;
    MidiHost_SetClient(host, nullptr, 0);  // stops the plug-ins
  }
  MidiHost_Release(host);
  return S_OK;
}

// Unlike RemovePlugin, this sends the host no word, although AddPlugin gave it these same record
// pointers. Pointers handed out by GetPlugin end here too.
void CKvMidiTrack::FreePlugins() {
  for (_zuvareginfo* r : plugins_) delete r;
  plugins_.clear();
  keptStates_.clear();
  loadedPlugins_.clear();
}

// Plug-in records.

HRESULT CKvMidiTrack::AddPlugin(const _zuvareginfo* record) {
  if (!record) return E_POINTER;
  // The track owns this copy and the caller keeps its own record, which does not learn the order
  // chosen below.
  auto* copy = new (std::nothrow) _zuvareginfo(*record);
  if (!copy) return E_OUTOFMEMORY;
  // Orders run separately for each kind. With orders 0, 1, 2 present, -1 yields 3, while asking
  // for 1 first moves the old 1 and 2 up to 2 and 3. The first record of a kind gets 0, since
  // highest starts at -1.
  LONG highest = -1;
  for (_zuvareginfo* r : plugins_)
    if (r->kind == copy->kind) highest = std::max(highest, r->order);
  if (copy->order == -1) {
    copy->order = highest + 1;
  } else {
    for (_zuvareginfo* r : plugins_)
      if (r->kind == copy->kind && r->order >= copy->order) ++r->order;
  }
  // The list keeps the sequence of adding, so an index into it is not the record's order.
  plugins_.push_back(copy);
  if (!host_) return S_OK;
  // The host reaches the track through its client slots while it runs plug-ins.
  if (!hostServes_ && hostClient_ && SUCCEEDED(MidiHost_SetClient(host_, hostClient_.get(), kHostSelect)))
    hostServes_ = true;
  // A plug-in missing on this machine keeps its record: the project keeps it.
  MidiHost_AddPlugIn(host_, copy);
  return S_OK;
}

// The record stays the track's property and is valid until it is removed. S_FALSE is a success
// code, so SUCCEEDED alone does not prove that a record came back; compare with S_OK or test the
// pointer.
HRESULT CKvMidiTrack::GetPlugin(LONG index, _zuvareginfo** record) {
  if (!record) return E_POINTER;
  *record = nullptr;
  if (index < 0 || index > PluginCount()) return S_FALSE;
  if (index < PluginCount()) {
    *record = plugins_[static_cast<size_t>(index)];
    return S_OK;
  }
  return S_FALSE;  // the output's own record, once an output offers one
}

HRESULT CKvMidiTrack::RemovePlugin(LONG index) {
  if (index < 0 || index >= PluginCount()) return E_INVALIDARG;
  _zuvareginfo* r = plugins_[static_cast<size_t>(index)];
  // The host lets go of the record first, because it was given this very pointer and the record is
  // deleted below.
  if (host_) MidiHost_RemovePlugIn(host_, r);
  // Closes the gap in the orders of this kind: removing 1 from 0, 1, 2 turns the 2 into 1. Other
  // kinds are untouched.
  for (_zuvareginfo* o : plugins_)
    if (o != r && o->kind == r->kind && o->order > r->order) --o->order;
  plugins_.erase(plugins_.begin() + index);
  ForgetKeptState(r);
  delete r;
  // With the last plug-in gone the host loses its client slots. Clearing hostServes_ lets the next
  // AddPlugin hand them over again.
  if (plugins_.empty() && hostServes_ && host_) {
    hostServes_ = false;
    MidiHost_SetClient(host_, nullptr, 0);
  }
  return S_OK;
}

// Order and flags do not count for a match. Name and path are compared over their whole arrays,
// units after the terminator included, so a record to be looked up must have its unused space
// filled the same way as the stored one.
LONG CKvMidiTrack::FindPlugin(const _zuvareginfo* record) {
  if (!record) return -1;
  for (size_t i = 0; i < plugins_.size(); ++i) {
    const _zuvareginfo& r = *plugins_[i];
    if (r.clsid == record->clsid && r.kind == record->kind &&
        std::memcmp(r.name, record->name, sizeof(r.name)) == 0 && std::memcmp(r.path, record->path, sizeof(r.path)) == 0)
      return static_cast<LONG>(i);
  }
  return -1;
}

// Handles.

HRESULT CKvMidiTrack::CheckBlock(const tKVMIDIBLOCK* block) const {
  CKvMidiStream* s = EditStream();
  // A missing stream, a null block and a block of another stream all give the same bad-handle
  // error.
  return s && block && s->IsOwnBlock(block) == S_OK ? S_OK : KVPLUG_E_BADHANDLE;
}

// The index is written only on success. The search is linear, so its cost grows with the number of
// events in the block.
HRESULT CKvMidiTrack::CheckNode(const tKVMIDIBLOCK* block, const tKVMIDINODE* node, LONG* index) const {
  KV_RETURN_IF_FAILED(CheckBlock(block));
  // Found by its pointer, never read through it: a stale handle may point at freed memory.
  auto** nodes = static_cast<tKVMIDINODE**>(block->events->items);
  for (LONG i = 0; i < block->events->count; ++i)
    if (nodes[i] == node) {
      *index = i;
      return S_OK;
    }
  return KVPLUG_E_BADHANDLE;
}

// The walk.

HRESULT CKvMidiTrack::First(tKVMIDIWALK* walk, LONG level, void* item, DWORD flags) {
  return Walk(kFirst, walk, level, item, flags);
}
HRESULT CKvMidiTrack::Next(tKVMIDIWALK* walk, LONG level, void* item, DWORD flags) {
  return Walk(kNext, walk, level, item, flags);
}
HRESULT CKvMidiTrack::Previous(tKVMIDIWALK* walk, LONG level, void* item, DWORD flags) {
  return Walk(kPrevious, walk, level, item, flags);
}
HRESULT CKvMidiTrack::Get(tKVMIDIWALK* walk, LONG level, void* item, DWORD flags) {
  return Walk(kGet, walk, level, item, flags);
}

// The caller has already checked the block. Without names the item's name stays null from the
// clearing.
void CKvMidiTrack::FillTrackItem(tKVMIDIBLOCK* b, tKVMIDIPLUGINTRACK* item, bool names) {
  *item = tKVMIDIPLUGINTRACK{};
  item->kind = KVPLUGITEM_KIND;
  item->flags = ((b->flags & KVMIDIBLOCK_SELECTED) ? KVPLUGITEM_SELECTED : 0) |
                ((b->flags & KVMIDIBLOCK_SOLOED) ? KVPLUGITEM_SOLO : 0) | ((b->flags & KVMIDIBLOCK_MUTED) ? KVPLUGITEM_MUTE : 0);
  item->port = FindOutput();
  item->channel = b->channel;
  item->identifier = b->identifier;
  if (!names) return;
  // The made-up name is written into the block itself, not just the item, so the block carries it
  // from then on. Identifier 0 gives "Conductor" and 5 gives "Track 5".
  if (!b->name[0]) {
    if (b->identifier == 0) {
      const char16_t* c = u"Conductor";
      for (int i = 0; (b->name[i] = c[i]) != 0; ++i) {
      }
    } else {
      FormatNumbered(b->name, u"Track ", b->identifier);
    }
  }
  item->name = CopyName(b->name);
}

// Level 1 walks blocks, 2 regions and 3 events. Finding nothing is not an error: the call returns
// S_OK with a cleared item, and walk->at keeps its old place. Callers therefore have to look at
// the item, not just the result. A handle that no longer belongs to the stream gives
// KVPLUG_E_BADHANDLE.
HRESULT CKvMidiTrack::Walk(int step, tKVMIDIWALK* walk, LONG level, void* item, DWORD flags) {
  if (!walk || !item) return E_POINTER;
  if (level < 1 || level > 3) return E_FAIL;
  walk->next = tKVMIDIITEMREF{};
  CKvMidiStream* s = EditStream();
  if (level == 3) return WalkEvents(step, walk, static_cast<tKVMIDIPLUGINEVENT*>(item), flags);
  const bool names = (flags & KVPLUGWALK_NAMES) != 0;
  const bool selectedOnly = (flags & KVPLUGWALK_SELECTED) != 0;
  if (level == 1) {
    auto* out = static_cast<tKVMIDIPLUGINTRACK*>(item);
    *out = tKVMIDIPLUGINTRACK{};
    if (!(flags & KVPLUGWALK_BLOCKS) || !s) return S_OK;
    LONG from = 0, dir = 1;
    if (step != kFirst) {
      KV_RETURN_IF_FAILED(CheckBlock(walk->at.block));
      // The handle has just been checked, so its index can be read. From block 3, Next starts at 4
      // going up, Previous at 2 going down, and Get stays at 3.
      from = walk->at.block->index;
      if (step == kNext) from += 1;
      if (step == kPrevious) from -= 1, dir = -1;
    }
    // The search ends when GetBlock refuses an index, which is how it stops at both ends. With
    // Get, an unselected block ends it at once instead of giving way to a neighbour.
    auto pick = [&](LONG i, LONG d) -> tKVMIDIBLOCK* {
      for (tKVMIDIBLOCK* b = nullptr; s->GetBlock(i, &b) == S_OK; i += d) {
        if (!selectedOnly || (b->flags & KVMIDIBLOCK_SELECTED)) return b;
        if (step == kGet) return nullptr;
      }
      return nullptr;
    };
    tKVMIDIBLOCK* b = pick(from, dir);
    if (!b) return S_OK;
    FillTrackItem(b, out, names);
    walk->at = tKVMIDIITEMREF{b, b, nullptr};
    // The look-ahead goes forward whatever the step was, so after Previous it names the block
    // after the one just returned.
    if (tKVMIDIBLOCK* n = pick(b->index + 1, 1)) walk->next = tKVMIDIITEMREF{n, n, nullptr};
    return S_OK;
  }
  auto* out = static_cast<tKVMIDIPLUGINREGION*>(item);
  *out = tKVMIDIPLUGINREGION{};
  if (!(flags & KVPLUGWALK_BLOCKS) || !s) return S_OK;
  // A region is addressed by its block, so either field of the reference will do; the block field
  // wins when both are set.
  tKVMIDIBLOCK* b = walk->at.block ? walk->at.block : walk->at.region;
  KV_RETURN_IF_FAILED(CheckBlock(b));
  // Each block has one region: First and Get give it, Next and Previous find none.
  if (step == kNext || step == kPrevious) return S_OK;
  if (selectedOnly && !(b->flags & KVMIDIBLOCK_REGIONSELECTED)) return S_OK;
  out->kind = KVPLUGITEM_KIND;
  out->flags = (b->flags & KVMIDIBLOCK_REGIONSELECTED) ? KVPLUGITEM_SELECTED : 0;
  out->start = b->start;
  // A stored length of 0 stands for the length of the whole stream.
  out->length = b->length ? b->length : s->GetLengthTicks();
  out->timeFormat = KVPLUG_TIMEFORMAT_TICKS;
  out->block = b;
  if (names) out->name = CopyName(u"Block 1");
  return S_OK;
}

// The span's kind is tested as a bit of the walk flags. A grouped item counts as selected by its
// main event alone; the other events in the span are not looked at.
bool CKvMidiTrack::Passes(const tKVMIDIBLOCK* b, const tKVMIDIITEMSPAN& span, DWORD flags) const {
  if (!(flags & span.kind)) return false;
  if ((flags & KVPLUGWALK_SELECTED) && !(MidiBlock_Event(b, span.main)->flags & KVMIDIEVENT_SELECTED)) return false;
  return true;
}

HRESULT CKvMidiTrack::WalkEvents(int step, tKVMIDIWALK* walk, tKVMIDIPLUGINEVENT* item, DWORD flags) {
  *item = tKVMIDIPLUGINEVENT{};
  tKVMIDIBLOCK* b = walk->at.block;
  KV_RETURN_IF_FAILED(CheckBlock(b));
  const bool grouping = bankGrouping_ != 0;
  LONG at = -1;
  // First needs only a block. The other steps start from a node, which must still be in that
  // block's list.
  if (step != kFirst) KV_RETURN_IF_FAILED(CheckNode(b, walk->at.node, &at));
  tKVMIDIITEMSPAN span{};
  LONG found = -1;
  // Get returns the item at the node without asking Passes, so the kind and selection flags affect
  // only the look-ahead here.
  if (step == kGet) {
    if (MidiItem_At(b, at, grouping, &span)) found = at;
  } else if (step == kPrevious) {
    // Items can only be stepped through forwards, so Previous starts at the front and keeps the
    // last match before the current place. With items at 0, 3 and 5 and the walk at 5, it ends on
    // 3, or on 0 if 3 does not pass.
    for (LONG k = MidiItem_NextFrom(b, 0, grouping); k < at; k = MidiItem_NextFrom(b, k + 1, grouping)) {
      tKVMIDIITEMSPAN s;
      MidiItem_At(b, k, grouping, &s);
      if (Passes(b, s, flags)) found = k, span = s;
    }
  } else {
    LONG k = 0;
    if (step == kNext) {
      tKVMIDIITEMSPAN here;
      // Steps over the whole grouped item, so its later events are not returned on their own: from
      // 4 with a span ending at 6, the search resumes at 7. Where no item is found at the node, it
      // resumes just behind it.
      k = MidiItem_At(b, at, grouping, &here) ? std::max(here.last, at) + 1 : at + 1;
    }
    for (k = MidiItem_NextFrom(b, k, grouping); k < b->events->count; k = MidiItem_NextFrom(b, k + 1, grouping)) {
      MidiItem_At(b, k, grouping, &span);
      if (Passes(b, span, flags)) {
        found = k;
        break;
      }
    }
  }
  // Leaves walk->at alone, so the caller can still step from the place it had.
  if (found < 0) return S_OK;
  MidiItem_Fill(b, span, FindOutput(), item);
  // This node is what CheckNode looks for on the next step, so the place survives events being
  // inserted or removed around it.
  walk->at = tKVMIDIITEMREF{b, b, MidiBlock_Node(b, found)};
  for (LONG k = MidiItem_NextFrom(b, std::max(span.last, found) + 1, grouping); k < b->events->count;
       k = MidiItem_NextFrom(b, k + 1, grouping)) {
    tKVMIDIITEMSPAN s;
    MidiItem_At(b, k, grouping, &s);
    if (Passes(b, s, flags)) {
      walk->next = tKVMIDIITEMREF{b, b, MidiBlock_Node(b, k)};
      break;
    }
  }
  return S_OK;
}

// Notices.

void CKvMidiTrack::QueueNotice(const tKVMIDINOTICE& notice) { notices_.push_back(notice); }

// A notice goes straight to the host only on the GUI thread with an empty queue. A single entry
// from QueueNotice is thus enough to hold back all later ones until DeliverNotices. Without a
// host, a direct notice is dropped.
void CKvMidiTrack::RaiseNotice(const tKVMIDINOTICE& notice) {
  // Off the GUI thread (and during a bracket) notices wait for the refresh, in order.
  if (!Host_IsGuiThread() || !notices_.empty()) {
    notices_.push_back(notice);
    return;
  }
  if (host_) MidiHost_Notice(host_, &notice);
}

void CKvMidiTrack::RaiseSettingNotice(const GUID& id, DWORD state) {
  tKVMIDINOTICE n{};
  n.id = id;
  n.state = state;
  RaiseNotice(n);
}

// The level counts as in Walk, and a and b are the two range values in ticks. AnnounceStream
// passes the old item as first and the new one as second.
void CKvMidiTrack::RaiseData(LONG level, DWORD change, LONGLONG a, LONGLONG b, const tKVMIDIITEMREF& first,
                             const tKVMIDIITEMREF& second) {
  tKVMIDINOTICE n{};
  n.id = KVMIDINOTICE_DATA;
  n.range[0] = a;
  n.range[1] = b;
  n.timeFormat = KVPLUG_TIMEFORMAT_TICKS;
  n.change = change;
  n.level = static_cast<DWORD>(level);
  n.first = first;
  n.second = second;
  RaiseNotice(n);
}

void CKvMidiTrack::DeliverNotices() {
  std::vector<tKVMIDINOTICE> pending;
  // The queue is emptied before delivery, so a notice raised while the host handles one cannot
  // disturb this loop. The host is tested again each time, since handling a notice may release it.
  pending.swap(notices_);
  for (const tKVMIDINOTICE& n : pending)
    if (host_) MidiHost_Notice(host_, &n);
}

// A new stream (or none) replaces the track's data: the plug-ins learn of every block that changed.
void CKvMidiTrack::AnnounceStream(IKVMidiStream* old, IKVMidiStream* now) {
  CKvMidiStream* before = CKvMidiStream::From(old);
  CKvMidiStream* after = CKvMidiStream::From(now);
  // No notices go out in this case; the range fields are simply set, with length 0 if there is no
  // new stream either.
  if (!before) {
    // A first stream: the whole of it is the play range, not looping.
    rangeStart_ = 0;
    rangeLength_ = after ? after->GetLengthTicks() : 0;
    previewLoop_ = 0;
    return;
  }
  // A range start beyond the new end is pulled back to it: start 9600 with a new length of 7680
  // becomes 7680. The range length is not changed here.
  if (after && after->GetLengthTicks() < rangeStart_) {
    rangeStart_ = after->GetLengthTicks();
    RaiseRange();
  }
  EnterCriticalSection(&lock_);
  // Blocks are paired by index, not by content. Going from three blocks to five reports 0 to 2 as
  // replaced and 3 and 4 as added; going the other way reports 3 and 4 as removed.
  const LONG count = std::max(before->GetBlockCount(), after ? after->GetBlockCount() : 0);
  for (LONG i = 0; i < count; ++i) {
    tKVMIDIBLOCK* was = nullptr;
    tKVMIDIBLOCK* is = nullptr;
    before->GetBlock(i, &was);
    if (after) after->GetBlock(i, &is);
    const DWORD change = was && is ? KVMIDICHANGE_REPLACED : was ? KVMIDICHANGE_REMOVED : KVMIDICHANGE_ADDED;
    RaiseData(1, change, 0, 0, tKVMIDIITEMREF{was, was, nullptr}, tKVMIDIITEMREF{is, is, nullptr});
  }
  LeaveCriticalSection(&lock_);
}

// The host's client slots, each to the track's slot at the same place.
HRESULT MidiClient_Call(void* track, int slot, MIDICLIENTARG a, MIDICLIENTARG b, MIDICLIENTARG c, MIDICLIENTARG d,
                        MIDICLIENTARG e, MIDICLIENTARG f) {
  // The track pointer comes back from void*, so it must have been handed over as a CKvMidiTrack
  // pointer, not as one of its bases.
  const DWORD_PTR args[6] = {a, b, c, d, e, f};
  return static_cast<CKvMidiTrack*>(track)->CallSlot(slot, args);
}

// The slot numbers are positions in the host's client table, so a case may not be renumbered on
// its own. Arguments arrive as raw machine words and each case casts them to its method's types; a
// wrong word index would compile without complaint.
HRESULT CKvMidiTrack::CallSlot(int slot, const DWORD_PTR* w) {
  auto p = [w](int i) { return reinterpret_cast<void*>(w[i]); };
  // Keeps the low 32 bits, so a negative LONG such as -1 comes through the word intact.
  auto n = [w](int i) { return static_cast<LONG>(w[i]); };
  auto walk = [&](int i) { return static_cast<tKVMIDIWALK*>(p(i)); };
  auto ref = [&](int i) { return static_cast<tKVMIDIITEMREF*>(p(i)); };
  switch (slot) {
    case 7: return GetPlugin(n(0), static_cast<_zuvareginfo**>(p(1)));
    case 13: return First(walk(0), n(1), p(2), static_cast<DWORD>(w[3]));
    case 14: return Next(walk(0), n(1), p(2), static_cast<DWORD>(w[3]));
    case 15: return Previous(walk(0), n(1), p(2), static_cast<DWORD>(w[3]));
    case 16: return Get(walk(0), n(1), p(2), static_cast<DWORD>(w[3]));
    case 17: return Set(ref(0), n(1), p(2), static_cast<DWORD>(w[3]));
    case 18: return Insert(ref(0), n(1), p(2));
    case 19: return Reserved19(n(0), p(1));
    case 20: return Reserved20(n(0), p(1));
    case 21: return Delete(ref(0), n(1));
    case 22: return BeginEdit(static_cast<DWORD>(w[0]), static_cast<LPCWSTR>(p(1)));
    case 23: return EndEdit(static_cast<BOOL>(w[0]));
    case 24: return Select(n(0), ref(1), static_cast<DWORD>(w[2]), static_cast<const LONGLONG*>(p(3)));
    case 27: return GetHostName(static_cast<LPWSTR>(p(0)), n(1), static_cast<LONG*>(p(2)));
    case 28: return GetTrackTitle(static_cast<LPWSTR>(p(0)), n(1));
    case 29: return GetMediaName(static_cast<LPWSTR>(p(0)), n(1));
    case 30: return GetTempoAt(static_cast<LONGLONG>(w[0]), static_cast<double*>(p(1)), static_cast<LONGLONG*>(p(2)));
    case 32: return GetMeterAt(static_cast<LONGLONG>(w[0]), static_cast<LONG*>(p(1)));
    case 36: return GetPlayRange(static_cast<tKVMIDIPLUGINTIME*>(p(0)));
    case 37: return SetPlayRange(static_cast<const tKVMIDIPLUGINTIME*>(p(0)));
    case 38: return GetPosition(static_cast<tKVMIDIPLUGINTIME*>(p(0)));
    case 39: return SetPosition(static_cast<const tKVMIDIPLUGINTIME*>(p(0)));
    case 40: return GetPlayState(static_cast<DWORD*>(p(0)));
    case 41: return Play(static_cast<DWORD>(w[0]));
    // The property calls carry the identifier, two unused words and the size before the value.
    case 42:
      // Reading takes the size from word 4 and the value from word 5; writing has them in words 3
      // and 4. The identifier is dereferenced here, so null is turned away before the method is
      // reached.
      return p(0) ? GetProperty(*static_cast<const GUID*>(p(0)), static_cast<DWORD>(w[4]), p(5)) : E_POINTER;
    case 43:
      return p(0) ? SetProperty(*static_cast<const GUID*>(p(0)), static_cast<DWORD>(w[3]), p(4)) : E_POINTER;
    case 44:
      return ConvertTime(static_cast<LONGLONG>(w[0]), static_cast<DWORD>(w[1]), static_cast<LONGLONG*>(p(2)),
                         static_cast<DWORD>(w[3]));
    case 45: return ToBarsBeats(static_cast<LONGLONG>(w[0]), static_cast<DWORD>(w[1]), static_cast<tKVMIDIBARSBEATS*>(p(2)));
    case 46: return FromBarsBeats(static_cast<const tKVMIDIBARSBEATS*>(p(0)), static_cast<LONGLONG*>(p(1)));
    case 47: return GetTimeBase(static_cast<DWORD>(w[0]), static_cast<LONG*>(p(1)));
    case 48: return GetPortList(static_cast<BOOL>(w[0]), static_cast<tKVMIDIPORTLIST*>(p(1)));
    case 51: return SendPluginEvent(static_cast<const tKVMIDIPLUGINEVENT*>(p(0)), static_cast<BOOL>(w[1]));
    // These two refuse openly, while slots without a case report success and leave the caller's
    // output arguments unwritten.
    case 49:
    case 50: return E_NOTIMPL;
    default: return S_OK;  // the fixed answers of the table's empty places
  }
}
