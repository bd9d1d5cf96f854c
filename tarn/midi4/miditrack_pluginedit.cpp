// Edits a MIDI plug-in makes to its track: blocks and events set, inserted
// and deleted inside edit brackets, selections, each recorded for undo and
// announced to the plug-in host.
#include <algorithm>
#include <cstring>
#include <vector>

#include "midi4/miditrack.h"
#include "platform/com/taskmem.h"
#include "project/project.h"
#include "tracks/track.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Applies a plug-in's edits to the blocks and events of a track. Set, Insert and Delete pick a
// handler by level, 1 for blocks and 3 for events, and the handlers check the reference, record
// for undo, change the stream, raise a data notice and finish in AfterEdit. BeginEdit and EndEdit
// bracket a series of edits, holding lock_ and keeping notices back until the outermost bracket
// closes. Select changes only selection flags and so makes no undo record and does not go through
// AfterEdit.
constexpr DWORD kUndoMidiEdit = 897;
constexpr DWORD kTrackDataChanged = 0x80000;
constexpr DWORD kProjectMidiChanged = 0x20000;
constexpr DWORD kProjectEdited = 0x100;
constexpr int kUndoNameChars = 255;
constexpr BYTE kMetaTrackName = 3;
constexpr DWORD kBlockSetBits = KVPLUGSET_CHANNEL | KVPLUGSET_NAME | KVPLUGSET_SOLO | KVPLUGSET_MUTE | KVPLUGSET_SELECT;

// Bracket entries: the lock taken, the undo step opened.
constexpr DWORD kBracketLocked = 1, kBracketStep = 2;

// Undo journal kinds of event ranges and blocks.

void FreeLong(tKVMIDIPLUGINEVENT& e) {
  // Meant for an item filled by MidiItem_Fill, never for one the plug-in passed in, whose data is
  // not ours to free. Clearing the pointer makes a second call harmless.
  if ((e.kind & KVPLUGEV_LONGKINDS) && e.longData) CoTaskMemFree(e.longData);
  e.longData = nullptr;
}

}  // namespace

// Brackets.

HRESULT CKvMidiTrack::BeginEdit(DWORD kind, LPCWSTR name) {
  // Each bracket pushes one entry saying what it took, and EndEdit pops it to give back exactly
  // that. BeginEdit(0) followed by BeginEdit(1) enters the lock twice, which a critical section
  // allows on one thread, and the two EndEdit calls leave it twice. Both ends must therefore run
  // on the same thread.
  std::vector<DWORD>& stack = bracketEntries_;
  DWORD entry = 0;
  if (brackets_ == 0 || kind == 1) {
    EnterCriticalSection(&lock_);
    entry |= kBracketLocked;
  }
  if (brackets_ == 0) editKind_ = kind;
  if (kind == 1 && track_ && track_->project) {
    WCHAR text[kUndoNameChars + 1] = {};
    // The text is cut at 255 characters, and the zeroed array supplies the terminator. A null name
    // gives an empty text.
    for (int i = 0; name && name[i] && i < kUndoNameChars; ++i) text[i] = name[i];
    // The step bit is set only on success, so EndEdit never closes a step that was not opened.
    if (SUCCEEDED(Undo_Begin(track_->project, kUndoMidiEdit, text))) entry |= kBracketStep;
  }
  stack.push_back(entry);
  ++brackets_;
  return S_OK;
}

HRESULT CKvMidiTrack::EndEdit(BOOL cancel) {
  std::vector<DWORD>& stack = bracketEntries_;
  // An EndEdit without a matching BeginEdit fails here, before the lock or the undo step is
  // touched.
  if (brackets_ == 0 || stack.empty()) return E_FAIL;
  const DWORD entry = stack.back();
  stack.pop_back();
  --brackets_;
  // The step bit implies that track_ and its project were present at BeginEdit, so they are not
  // tested again; both must stay attached until the bracket closes.
  if (entry & kBracketStep) {
    Undo_End(track_->project, cancel ? 1 : 0);
    Project_SetDirty(track_->project, kProjectEdited);
  }
  if (brackets_ == 0) editKind_ = 0;
  if (entry & kBracketLocked) LeaveCriticalSection(&lock_);
  // Notices go out after this bracket has left the lock, so that their receivers do not run under
  // it.
  if (brackets_ == 0) DeliverNotices();
  return S_OK;
}

void CKvMidiTrack::EndPluginEdit() {
  tKVMIDINOTICE n{};
  n.id = KVMIDINOTICE_PLAYSTATE;
  n.state = previewLoop_ ? KVPLUGPLAY_LOOPING : 0;
  RaiseNotice(n);
  DeliverNotices();
}

// Undo records: made only inside an open undo step of the track's project.

HRESULT CKvMidiTrack::RecordEvents(const tKVMIDIBLOCK* block, LONG first, LONG last, LONG newFirst, LONG newLast,
                                   DWORD kind) {
  if (!track_ || !track_->project) return S_FALSE;
  tKVUNDOJOURNAL* j = Project_GetUndoManager(track_->project);
  // With no step open there is nothing to attach the record to; S_FALSE reports that, and the edit
  // itself goes on.
  if (!j || j->depth <= 0) return S_FALSE;
  // The order of the words is fixed: track, block, the range of events, then a second range, which
  // the callers here leave at 0.
  const DWORD words[6] = {track_->index, static_cast<DWORD>(block->index), static_cast<DWORD>(first),
                          static_cast<DWORD>(last), static_cast<DWORD>(newFirst), static_cast<DWORD>(newLast)};
  return Undo_RecordMidiEvents(track_->project, words, kind);
}

HRESULT CKvMidiTrack::RecordBlock(LONG block, DWORD word, DWORD kind) {
  if (!track_ || !track_->project) return S_FALSE;
  tKVUNDOJOURNAL* j = Project_GetUndoManager(track_->project);
  if (!j || j->depth <= 0) return S_FALSE;
  // The last word holds the KVPLUGSET bits for a changed block and 0 for an inserted or deleted
  // one.
  const DWORD words[3] = {track_->index, static_cast<DWORD>(block), word};
  return Undo_RecordMidiTrack(track_->project, words, kind);
}

void CKvMidiTrack::AfterEdit() {
  if (track_) {
    track_->flags |= kTrackDataChanged;
    if (tKVPROJECT* p = track_->project) {
      Project_SetDirty(p, kProjectMidiChanged);
      // The open step holds a real change and is kept.
      if (tKVUNDOJOURNAL* j = Project_GetUndoManager(p); j && j->depth > 0) Undo_MarkChanged(p);
    }
  }
  NotifySinks(playing_, FALSE);  // the player's sinks read a clone of the old data
  if (const tKVMIDIENGINEHOOKS* h = MidiTrack_EngineHooks(); h && h->setPreviewStream) h->setPreviewStream(this);
  if (IsPreviewing()) ClampPlayRange();
  // Inside a bracket the notices wait for the EndEdit that closes the outermost one.
  if (brackets_ == 0) DeliverNotices();
}

void CKvMidiTrack::RefreshAfterUndo() {
  EnterCriticalSection(&lock_);
  if (track_) {
    track_->flags |= kTrackDataChanged;
    // AfterEdit sets only kProjectMidiChanged and leaves kProjectEdited to EndEdit; here both are
    // set together.
    if (track_->project) Project_SetDirty(track_->project, kProjectMidiChanged | kProjectEdited);
  }
  if (const tKVMIDIENGINEHOOKS* h = MidiTrack_EngineHooks(); h && h->setPreviewStream) h->setPreviewStream(this);
  ClampPlayRange();
  // The lock is left before the sinks and the notice receivers are called; NotifySinks takes it
  // again for itself.
  LeaveCriticalSection(&lock_);
  NotifySinks(playing_, FALSE);
  DeliverNotices();
}

void CKvMidiTrack::RecomputeMutes() {
  CKvMidiStream* s = EditStream();
  if (!s) return;
  bool anySolo = false;
  tKVMIDIBLOCK* b = nullptr;
  // Two passes are needed, since one soloed block anywhere changes the rule for the rest.
  for (LONG i = 0; s->GetBlock(i, &b) == S_OK; ++i) anySolo |= (b->flags & KVMIDIBLOCK_SOLOED) != 0;
  for (LONG i = 0; s->GetBlock(i, &b) == S_OK; ++i) {
    // With block 0 muted, block 1 soloed and block 2 plain, blocks 0 and 2 are muted in effect;
    // once the solo is gone only block 0 is. A soloed block sounds even if it is also muted.
    // ProcessOutputEvent tests the resulting bit.
    const bool muted = anySolo ? !(b->flags & KVMIDIBLOCK_SOLOED) : (b->flags & KVMIDIBLOCK_MUTED) != 0;
    b->flags = muted ? (b->flags | KVMIDIBLOCK_MUTEDINEFFECT) : (b->flags & ~KVMIDIBLOCK_MUTEDINEFFECT);
  }
}

// The slots.

HRESULT CKvMidiTrack::Set(const tKVMIDIITEMREF* at, LONG level, const void* info, DWORD flags) {
  if (!at || !info) return E_POINTER;
  if (level == 2) return E_NOTIMPL;
  if (level == 1) {
    // The block pointer comes from the plug-in, so CheckBlock has to accept it before SetBlockItem
    // reads through it. Event references are checked inside the event handlers instead.
    KV_RETURN_IF_FAILED(CheckBlock(at->block));
    return SetBlockItem(at->block, static_cast<const tKVMIDIPLUGINTRACK*>(info), flags);
  }
  if (level == 3) return SetEventItem(at, static_cast<const tKVMIDIPLUGINEVENT*>(info), flags);
  return E_FAIL;
}

HRESULT CKvMidiTrack::Insert(tKVMIDIITEMREF* at, LONG level, const void* item) {
  if (!at || !item) return E_POINTER;
  if (level == 1) return InsertBlockItem(at, static_cast<const tKVMIDIPLUGINTRACK*>(item));
  if (level == 3) return InsertEventItem(at, static_cast<const tKVMIDIPLUGINEVENT*>(item));
  return level == 2 ? E_NOTIMPL : E_FAIL;
}

HRESULT CKvMidiTrack::Delete(const tKVMIDIITEMREF* at, LONG level) {
  if (!at) return E_POINTER;
  if (level == 2) return E_NOTIMPL;
  if (level == 1) {
    KV_RETURN_IF_FAILED(CheckBlock(at->block));
    return DeleteBlockItem(at->block);
  }
  if (level == 3) return DeleteEventItem(at);
  return E_FAIL;
}

// Blocks.

HRESULT CKvMidiTrack::SetBlockItem(tKVMIDIBLOCK* b, const tKVMIDIPLUGINTRACK* info, DWORD flags) {
  // Unsupported bits or a bad channel are refused before anything is recorded or changed, so a
  // refusal leaves the block as it was.
  if (flags & ~kBlockSetBits) return KVPLUG_S_UNSUPPORTED;
  if ((flags & KVPLUGSET_CHANNEL) && info->channel != -1 && (info->channel < 0 || info->channel > 15))
    return KVPLUG_S_UNSUPPORTED;
  // A name bit without a name is dropped, and the other requested changes still take place.
  if ((flags & KVPLUGSET_NAME) && !info->name) flags &= ~KVPLUGSET_NAME;
  // The record must come before the first change, while the block still has its old values.
  // Selection is masked out of the recorded bits.
  RecordBlock(b->index, flags & ~KVPLUGSET_SELECT, kUndoKindMidiBlockChanged);
  if (flags & KVPLUGSET_NAME) {
    int i = 0;
    for (; info->name[i] && i < kKvMidiBlockNameUnits - 1; ++i) b->name[i] = info->name[i];
    b->name[i] = 0;
  }
  if (flags & KVPLUGSET_SOLO)
    b->flags = (info->flags & KVPLUGITEM_SOLO) ? (b->flags | KVMIDIBLOCK_SOLOED) : (b->flags & ~KVMIDIBLOCK_SOLOED);
  if (flags & KVPLUGSET_MUTE) {
    if (info->flags & KVPLUGITEM_MUTE) {
      b->flags |= KVMIDIBLOCK_MUTED | KVMIDIBLOCK_MUTEDINEFFECT;
    } else {
      // The in-effect bit is left to RecomputeMutes below, because a solo on another block may
      // still keep this one silent.
      b->flags &= ~KVMIDIBLOCK_MUTED;
    }
  }
  if (flags & (KVPLUGSET_SOLO | KVPLUGSET_MUTE)) RecomputeMutes();
  if (flags & KVPLUGSET_CHANNEL) b->channel = info->channel;
  if (flags & KVPLUGSET_SELECT)
    b->flags = (info->flags & KVPLUGITEM_SELECTED) ? (b->flags | KVMIDIBLOCK_SELECTED) : (b->flags & ~KVMIDIBLOCK_SELECTED);
  const tKVMIDIITEMREF ref{b, b, nullptr};
  RaiseData(1, flags | KVMIDICHANGE_INPLACE, b->start, b->length, ref, ref);
  // Brings the block's track name event into line with the new name. This goes through
  // SetEventItem, which makes its own undo record and notice.
  if (flags & KVPLUGSET_NAME) RenameTrackNameMeta(b);
  AfterEdit();
  return S_OK;
}

HRESULT CKvMidiTrack::InsertBlockItem(tKVMIDIITEMREF* at, const tKVMIDIPLUGINTRACK* item) {
  CKvMidiStream* s = EditStream();
  if (!s) return E_FAIL;
  if (item->kind != KVPLUGITEM_KIND) return KVPLUG_E_BADKIND;
  tKVMIDIBLOCK templ{};
  templ.flags = (item->flags & KVPLUGITEM_SELECTED) ? KVMIDIBLOCK_SELECTED : 0;
  templ.channel = item->channel;
  templ.identifier = item->identifier;
  for (int i = 0; item->name && item->name[i] && i < kKvMidiBlockNameUnits - 1; ++i) templ.name[i] = item->name[i];
  LONG position = -1;
  KV_RETURN_IF_FAILED(s->InsertBlock(&position, &templ));
  tKVMIDIBLOCK* b = nullptr;
  s->GetBlock(position, &b);
  // InsertBlock hands back the index the block received, so the record can only be made after the
  // insertion.
  RecordBlock(position, 0, kUndoKindMidiBlockInserted);
  // The new block is not soloed, so it must start out muted in effect if another block is.
  RecomputeMutes();
  *at = tKVMIDIITEMREF{b, b, nullptr};
  RaiseData(1, KVMIDICHANGE_ADDED, b->start, b->length, *at, *at);
  RaiseData(2, KVMIDICHANGE_ADDED, b->start, b->length, *at, *at);
  AfterEdit();
  return S_OK;
}

HRESULT CKvMidiTrack::DeleteBlockItem(tKVMIDIBLOCK* b) {
  CKvMidiStream* s = EditStream();
  if (b->index == 0) return KVPLUG_E_BADHANDLE;  // the first block stays
  // The block may not be read after DeleteBlock, so what the notices need is copied first.
  const LONG index = b->index;
  const LONGLONG start = b->start, length = b->length;
  // Recorded while the block and its events still exist.
  RecordBlock(index, 0, kUndoKindMidiBlockDeleted);
  KV_RETURN_IF_FAILED(s->DeleteBlock(index));
  // If the deleted block held the only solo, the remaining blocks go back to their own mute flags.
  RecomputeMutes();
  const tKVMIDIITEMREF ref{b, b, nullptr};  // names the block gone; never read
  // Region before block, the reverse of the order used on insertion.
  RaiseData(2, KVMIDICHANGE_REMOVED, start, length, ref, ref);
  RaiseData(1, KVMIDICHANGE_REMOVED, start, length, ref, ref);
  AfterEdit();
  return S_OK;
}

// Events.

namespace {

// Inserts a record's stored messages around the main one; out the main's index and the range.
HRESULT InsertBuilt(CKvMidiStream* s, tKVMIDIBLOCK* b, const std::vector<std::vector<BYTE>>& built, LONG main,
                    LONG* mainAt, LONG* first, LONG* last) {
  // The main message goes in first and InsertEvent settles its place; the others are then put
  // directly around it. With three messages, main = 2 and the main one landing at 10, the two
  // earlier ones are inserted at 10 and push it to 12, so the range is 10 to 12.
  LONG m = -1;
  KV_RETURN_IF_FAILED(s->InsertEvent(&m, b, reinterpret_cast<const tKVMIDIEVENT*>(built[main].data())));
  *first = *last = m;
  // Going backwards while always inserting at the same index leaves the earlier messages in their
  // built order.
  for (LONG j = main - 1; j >= 0; --j) {
    LONG p = *first;
    KV_RETURN_IF_FAILED(s->InsertEvent(&p, b, reinterpret_cast<const tKVMIDIEVENT*>(built[j].data())));
    ++m;
  }
  // Later messages follow the main one by their distance from it: with m = 10 and main = 0,
  // message 1 goes to 11.
  for (size_t j = static_cast<size_t>(main) + 1; j < built.size(); ++j) {
    LONG p = m + static_cast<LONG>(j) - main;
    KV_RETURN_IF_FAILED(s->InsertEvent(&p, b, reinterpret_cast<const tKVMIDIEVENT*>(built[j].data())));
  }
  *mainAt = m;
  *last = *first + static_cast<LONG>(built.size()) - 1;
  return S_OK;
}

}  // namespace

void CKvMidiTrack::RenameFromMeta(tKVMIDIBLOCK* b, const tKVMIDIPLUGINEVENT& item) {
  // The data starts with the meta type, then the text, so a length under 2 has no name in it and
  // the block keeps the one it has.
  if (item.kind != KVPLUGEV_META || item.length < 2 || !item.longData || item.longData[0] != kMetaTrackName) return;
  DWORD i = 0;
  for (; i + 1 < item.length && i < kKvMidiBlockNameUnits - 1; ++i) b->name[i] = item.longData[i + 1];
  b->name[i] = 0;
  const tKVMIDIITEMREF ref{b, b, nullptr};
  RaiseData(1, KVMIDICHANGE_INPLACE | KVPLUGSET_NAME, b->start, b->length, ref, ref);
}

void CKvMidiTrack::RenameTrackNameMeta(tKVMIDIBLOCK* b) {
  for (LONG i = 0; i < b->events->count; ++i) {
    const tKVMIDIEVENT& e = *MidiBlock_Event(b, i);
    // Byte 0 of a stored meta event is 0xFF and byte 1 its type, whereas a plug-in item's data
    // starts at the type, as the text built below does.
    if (MidiEvent_LongKind(e) != 0xFF || MidiEvent_LongLength(e) < 2 || MidiEvent_Bytes(e)[1] != kMetaTrackName)
      continue;
    std::vector<BYTE> text{kMetaTrackName};
    // The event stores one byte per character, so a character above 0xFF is written as a question
    // mark.
    for (int k = 0; b->name[k]; ++k) text.push_back(static_cast<BYTE>(b->name[k] > 0xFF ? '?' : b->name[k]));
    tKVMIDIPLUGINEVENT info{};
    info.kind = KVPLUGEV_META;
    info.length = static_cast<DWORD>(text.size());
    info.longData = text.data();
    const tKVMIDIITEMREF ref{b, b, MidiBlock_Node(b, i)};
    SetEventItem(&ref, &info, 1);  // the data changes; the name is already the block's
    return;
  }
}

HRESULT CKvMidiTrack::InsertEventItem(tKVMIDIITEMREF* at, const tKVMIDIPLUGINEVENT* item) {
  tKVMIDIBLOCK* b = at->block;
  KV_RETURN_IF_FAILED(CheckBlock(b));
  std::vector<std::vector<BYTE>> built;
  LONG main = 0;
  // The messages are built before the stream is touched, so an item that cannot be built changes
  // nothing.
  const HRESULT hr = MidiItem_Build(*item, &built, &main);
  if (hr != S_OK) return hr;  // a long message without data inserts nothing
  CKvMidiStream* s = EditStream();
  LONG m = 0, first = 0, last = 0;
  KV_RETURN_IF_FAILED(InsertBuilt(s, b, built, main, &m, &first, &last));
  // The range is known only once the messages are in, so insertions are recorded afterwards,
  // unlike deletions and changes.
  RecordEvents(b, first, last, 0, 0, kUndoKindMidiEventsInserted);
  const tKVMIDIITEMREF blockRef{b, b, nullptr};
  *at = tKVMIDIITEMREF{b, b, MidiBlock_Node(b, m)};
  const bool selected = (item->flags & KVPLUGITEM_SELECTED) != 0;
  RaiseData(3, selected ? KVMIDICHANGE_ADDEDSELECTED : KVMIDICHANGE_ADDED, item->time, item->time, blockRef, *at);
  RenameFromMeta(b, *item);
  AfterEdit();
  return S_OK;
}

HRESULT CKvMidiTrack::DeleteEventItem(const tKVMIDIITEMREF* at) {
  tKVMIDIBLOCK* b = at->block;
  LONG index = 0;
  KV_RETURN_IF_FAILED(CheckNode(b, at->node, &index));
  // With bank grouping one item can cover several messages, and the whole span is deleted. An
  // event that is not part of a recognised item is deleted alone.
  tKVMIDIITEMSPAN span{};
  if (!MidiItem_At(b, index, bankGrouping_ != 0, &span)) span = tKVMIDIITEMSPAN{index, index, index, 0};
  // Read before the deletion, because the notice needs the time of an event that will be gone.
  const LONGLONG time = MidiBlock_Event(b, span.main)->time;
  RecordEvents(b, span.first, span.last, 0, 0, kUndoKindMidiEventsDeleted);
  CKvMidiStream* s = EditStream();
  // Deleting from the end keeps the lower indices valid: for a span of 4 to 6 the order is 6, 5,
  // 4.
  for (LONG k = span.last; k >= span.first; --k) KV_RETURN_IF_FAILED(s->DeleteEvent(k, b));
  RaiseData(3, KVMIDICHANGE_EVENTREMOVED, time, time, *at, tKVMIDIITEMREF{});
  AfterEdit();
  return S_OK;
}

HRESULT CKvMidiTrack::SetEventItem(const tKVMIDIITEMREF* at, const tKVMIDIPLUGINEVENT* info, DWORD flags) {
  tKVMIDIBLOCK* b = at->block;
  LONG index = 0;
  KV_RETURN_IF_FAILED(CheckNode(b, at->node, &index));
  // The test comes after CheckNode, so a bad reference is reported even when no change is asked
  // for.
  if (flags == 0) return S_OK;
  const bool grouping = bankGrouping_ != 0;
  tKVMIDIITEMSPAN span{};
  if (!MidiItem_At(b, index, grouping, &span)) return KVPLUG_S_UNSUPPORTED;
  // An edit cannot turn an item into another kind; that takes a delete and an insert.
  if (info->kind != span.kind) return KVPLUG_S_UNSUPPORTED;
  tKVMIDIPLUGINEVENT now{};
  MidiItem_Fill(b, span, FindOutput(), &now);
  // Starting from the current item means that whatever the flags do not name keeps its value. The
  // copy shares the long data pointer with now.
  tKVMIDIPLUGINEVENT next = now;
  DWORD took = 0;
  // took gathers what really changes, so a time equal to the present one does not force the delete
  // and insert below.
  if ((flags & KVPLUGSET_TIME) && info->time != now.time) {
    next.time = info->time;
    took |= KVPLUGSET_TIME;
  }
  if (flags & KVPLUGSET_SELECT) {
    const DWORD want = info->flags & KVPLUGITEM_SELECTED;
    if (want != (now.flags & KVPLUGITEM_SELECTED)) took |= KVPLUGSET_SELECT;
    next.flags = (next.flags & ~KVPLUGITEM_SELECTED) | want;
  }
  // Any other bit replaces channel, length and data together, so the caller must fill in all three
  // even to change one.
  const DWORD rewrite = flags & ~(KVPLUGSET_TIME | KVPLUGSET_SELECT);
  if (rewrite) {
    next.channel = info->channel;
    next.length = info->length;
    if (span.kind & KVPLUGEV_LONGKINDS)
      next.longData = info->longData;
    else
      std::memcpy(next.data, info->data, sizeof(next.data));
    took |= rewrite;
  }
  std::vector<std::vector<BYTE>> built;
  LONG main = 0;
  const HRESULT hr = MidiItem_Build(next, &built, &main);
  // next may still point at this data, so it is freed only after MidiItem_Build has used it, and
  // before the result is tested so that a failure frees it too.
  FreeLong(now);
  if (hr != S_OK) return hr == S_FALSE ? KVPLUG_S_UNSUPPORTED : hr;
  CKvMidiStream* s = EditStream();
  const LONG count = span.last - span.first + 1;
  // Messages can be replaced in place only if their number and the main one's position match. For
  // a span of 4 to 6 with its main message at 6, the build must give three messages with main = 2.
  const bool sameShape = !(took & KVPLUGSET_TIME) && static_cast<LONG>(built.size()) == count && main == span.main - span.first;
  LONG newMain = span.main;
  if (sameShape) {
    RecordEvents(b, span.first, span.last, 0, 0, kUndoKindMidiEventsChanged);
    for (LONG k = 0; k < count; ++k) {
      auto* e = reinterpret_cast<tKVMIDIEVENT*>(built[static_cast<size_t>(k)].data());
      e->time = MidiBlock_Event(b, span.first + k)->time;  // companions keep their places
      LONG p = span.first + k;
      KV_RETURN_IF_FAILED(s->ReplaceEvent(&p, b, e));
    }
  } else {
    // A move or a new shape: the old messages go and the new ones come in their time order.
    RecordEvents(b, span.first, span.last, 0, 0, kUndoKindMidiEventsDeleted);
    for (LONG k = span.last; k >= span.first; --k) KV_RETURN_IF_FAILED(s->DeleteEvent(k, b));
    LONG first = 0, last = 0;
    KV_RETURN_IF_FAILED(InsertBuilt(s, b, built, main, &newMain, &first, &last));
    // Together with the deletion recorded above this makes two records, in the order in which the
    // changes were made.
    RecordEvents(b, first, last, 0, 0, kUndoKindMidiEventsInserted);
  }
  tKVMIDIITEMREF after{b, b, MidiBlock_Node(b, newMain)};
  // The last reference is filled only when the item now has a different node; an empty one means
  // that the old node still stands.
  RaiseData(3, KVMIDICHANGE_EVENTCHANGED | took, next.time, next.time, *at,
            after.node != at->node ? after : tKVMIDIITEMREF{});
  // Only after a rewrite does next.longData come from info; otherwise it may be the pointer
  // already freed through now.
  if (rewrite) RenameFromMeta(b, next);
  AfterEdit();
  return S_OK;
}

// Selection.

HRESULT CKvMidiTrack::Select(LONG level, const tKVMIDIITEMREF* at, DWORD flags, const LONGLONG* range) {
  CKvMidiStream* s = EditStream();
  if (!s) return E_FAIL;
  const bool on = (flags & KVPLUGWALK_SELECTED) != 0;
  if (level == 1 || level == 2) {
    const DWORD bit = level == 1 ? KVMIDIBLOCK_SELECTED : KVMIDIBLOCK_REGIONSELECTED;
    // A null reference means every block. At level 2 the region is used when given, and the block
    // otherwise.
    tKVMIDIBLOCK* one = at ? (level == 1 ? at->block : (at->region ? at->region : at->block)) : nullptr;
    if (one) KV_RETURN_IF_FAILED(CheckBlock(one));
    tKVMIDIBLOCK* b = nullptr;
    for (LONG i = 0; s->GetBlock(i, &b) == S_OK; ++i)
      if (!one || b == one) b->flags = on ? (b->flags | bit) : (b->flags & ~bit);
    // A single block is reported as a data change on that block, the whole track as one selection
    // notice with the caller's range.
    if (one) {
      const tKVMIDIITEMREF ref{one, one, nullptr};
      RaiseData(level, on ? KVMIDICHANGE_EVENTCHANGED : KVMIDICHANGE_INPLACE, one->start, one->length, ref, ref);
    } else {
      tKVMIDINOTICE n{};
      n.id = KVMIDINOTICE_SELECTION;
      if (range) n.range[0] = range[0], n.range[1] = range[1];
      n.level = static_cast<DWORD>(level);
      RaiseNotice(n);
    }
    if (brackets_ == 0) DeliverNotices();
    return S_OK;
  }
  if (level != 3) return E_FAIL;
  if (!at) return E_POINTER;
  // Level 3 works on a whole block, filtered by kind, so a reference to a single event is refused.
  if (at->node) return KVPLUG_E_BADCOMBINATION;
  tKVMIDIBLOCK* b = at->block;
  KV_RETURN_IF_FAILED(CheckBlock(b));
  const bool grouping = bankGrouping_ != 0;
  LONGLONG firstTime = -1, lastTime = -1;
  for (LONG k = MidiItem_NextFrom(b, 0, grouping); k < b->events->count; k = MidiItem_NextFrom(b, k + 1, grouping)) {
    tKVMIDIITEMSPAN span;
    MidiItem_At(b, k, grouping, &span);
    // flags has two uses: one bit says whether to select or deselect, and the event kind bits
    // choose which items are affected.
    if (!(flags & span.kind)) continue;
    // The messages of a grouped item are marked together, so an item is never left partly
    // selected.
    for (LONG m = span.first; m <= span.last; ++m) {
      tKVMIDIEVENT* e = MidiBlock_Event(b, m);
      e->flags = on ? (e->flags | KVMIDIEVENT_SELECTED) : (e->flags & ~KVMIDIEVENT_SELECTED);
    }
    const LONGLONG t = MidiBlock_Event(b, span.main)->time;
    // -1 stands for no match yet, as 0 is a valid time. If nothing matched, the notice carries the
    // range 0 to 0.
    if (firstTime < 0) firstTime = t;
    lastTime = t;
  }
  tKVMIDINOTICE n{};
  n.id = KVMIDINOTICE_SELECTION;
  n.range[0] = firstTime < 0 ? 0 : firstTime;
  n.range[1] = lastTime < 0 ? 0 : lastTime;
  n.level = 3;
  n.first = tKVMIDIITEMREF{b, b, nullptr};
  RaiseNotice(n);
  if (brackets_ == 0) DeliverNotices();
  return S_OK;
}
