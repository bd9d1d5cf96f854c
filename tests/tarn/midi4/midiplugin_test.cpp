// A MIDI track as its plug-ins see it: the walk over grouped events, edits
// through the host side undone and redone through the project's journal,
// selection, time conversions and refused edits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "midi4/miditrack.h"
#include "midi4/miditrack_factory.h"
#include "midi4/midiplugitem.h"
#include "midi4/midiundo.h"
#include "platform/com/taskmem.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tracks/track.h"
#include "project/tracklist.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "support/test_env.h"
#include "tests/tarn/midi4/midi_fixture.h"
#include "tracks/tempomap.h"

namespace {

using miditest::Ev;
using miditest::Mem;
using miditest::Short;

// The kind filter for walks that should see everything these tests insert. It has to stay without
// KVPLUGWALK_SELECTED: with that bit a walk returns selected events only, and a Select call
// without it clears the selection.
constexpr DWORD kAllKinds = 0x130FEEu;

// A project with an undo journal and one MIDI track holding a stream of ours.
class MidiPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    // Installed before the track is made and removed after the project is destroyed, so it is in
    // place for the whole life of the track's MIDI object.
    MidiTrack_InstallFactory();
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    // The project's journal is replaced by one in this test's temporary directory.
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    ASSERT_EQ(Project_CreateTrackAt(&track, project, KVSTREAM_MIDI, -1, u"Keys"), S_OK);
    ASSERT_EQ(Track_InitMidi(project, track, 0), S_OK);
    midi = CKvMidiTrack::From(track->midi);
    ASSERT_NE(midi, nullptr);
    CKvMidiStream* data = nullptr;
    ASSERT_EQ(CKvMidiStream::CreateEmpty(&data), S_OK);
    ASSERT_EQ(midi->SetStream(data, FALSE), S_OK);
    // The track keeps the stream after SetStream, so the reference from CreateEmpty is given up
    // here.
    data->Release();
  }
  void TearDown() override {
    Project_Destroy(project, 0);
    MidiTrack_RemoveFactory();
    ProjPrefs_Reset();
  }
  CKvMidiStream* Data() const { return midi->EditStream(); }
  // An empty stream has two blocks: block 0, named Conductor, and block 1, where the tests put
  // their events.
  tKVMIDIBLOCK* Block(LONG i) const {
    tKVMIDIBLOCK* b = nullptr;
    Data()->GetBlock(i, &b);
    return b;
  }
  // Appends: the fixtures come in time order, and events of one tick keep the order given.
  void Put(LONG block, const Ev& e) const {
    // Inserting at the current count appends, whatever the event's time, so callers must give
    // events in time order.
    LONG at = Block(block)->events->count;
    ASSERT_EQ(Data()->InsertEvent(&at, Block(block), e.get()), S_OK);
  }
  // The whole stream, block by block and event by event: what undo and redo must give back exactly.
  std::string Snapshot() const {
    std::string out;
    tKVMIDIBLOCK* b = nullptr;
    for (LONG i = 0; Data()->GetBlock(i, &b) == S_OK; ++i) {
      out += "[" + std::to_string(b->identifier) + " ch" + std::to_string(b->channel) + " f" + std::to_string(b->flags) +
             " len" + std::to_string(b->length) + " " + std::to_string(b->name[0]) + "]";
      for (LONG k = 0; k < b->events->count; ++k) {
        const tKVMIDIEVENT* e = MidiBlock_Event(b, k);
        out += " " + std::to_string(e->time) + ":" + std::to_string(e->message) + ":" + std::to_string(e->duration) +
               ":" + std::to_string(e->flags);
      }
      out += "\n";
    }
    return out;
  }
  // Moves one step from the undo list to the redo list, or back. The refresh afterwards delivers
  // the notices that the step queued, so tests that want to read those notices must call the
  // journal directly.
  HRESULT Move(bool undo) {
    tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
    DWORD updates = 0;
    const HRESULT hr = undo ? UndoJournal_MoveStep(j, &j->undo, &j->redo, &updates)
                            : UndoJournal_MoveStep(j, &j->redo, &j->undo, &updates);
    MidiUndoRefreshTracks(project);
    return hr;
  }
  // Every item of block 1 as (kind, time) pairs.
  std::vector<std::pair<DWORD, DWORD>> Items(DWORD flags = kAllKinds) {
    std::vector<std::pair<DWORD, DWORD>> out;
    tKVMIDIWALK w{};
    w.at.block = Block(1);
    tKVMIDIPLUGINEVENT e{};
    EXPECT_EQ(midi->First(&w, 3, &e, flags), S_OK);
    while (e.kind) {
      out.emplace_back(e.kind, e.time);
      // Data of long kinds is allocated for the caller, who has to free it.
      if (e.kind & KVPLUGEV_LONGKINDS) CoTaskMemFree(e.longData);
      if (!w.next.node) break;
      w.at = w.next;
      EXPECT_EQ(midi->Get(&w, 3, &e, flags), S_OK);
    }
    return out;
  }

  // Destroyed after TearDown has run, so the directory outlives the project whose journal lies in
  // it.
  tarn_test::TempDir dir;
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
  // Borrowed from the track, with no reference of its own; it is valid until the project is
  // destroyed.
  CKvMidiTrack* midi = nullptr;
};

TEST_F(MidiPluginTest, WalkGroupsParameterNumbersAndBankSelects) {
  // Four controllers on one tick form a single item: 101 and 100 give the parameter number, 6 and
  // 38 its value. The walk returns them as the four data bytes 0, 7, 2, 0.
  Put(1, Short(100, 0xB0, 101, 0));
  Put(1, Short(100, 0xB0, 100, 7));
  Put(1, Short(100, 0xB0, 6, 2));
  Put(1, Short(100, 0xB0, 38, 0));
  Put(1, Short(200, 0xB1, 0, 5));   // bank MSB
  Put(1, Short(201, 0xB1, 32, 9));  // bank LSB
  Put(1, Short(202, 0xC1, 12));
  Put(1, Short(300, 0xB0, 0, 1));  // a bank select standing alone is no item
  Put(1, Short(400, 0x90, 60, 100, 480));

  tKVMIDIWALK w{};
  w.at.block = Block(1);
  tKVMIDIPLUGINEVENT e{};
  ASSERT_EQ(midi->First(&w, 3, &e, kAllKinds), S_OK);
  EXPECT_EQ(e.kind, KVPLUGEV_RPN);
  EXPECT_EQ(std::vector<BYTE>(e.data, e.data + 4), (std::vector<BYTE>{0, 7, 2, 0}));
  ASSERT_NE(w.next.node, nullptr);
  // Events 0 to 3 are the parameter group and 4 and 5 the bank selects. The next place is
  // therefore 6: the program change stands for its group, and its bank selects are read along with
  // it.
  EXPECT_EQ(w.next.node->index, 6u) << "the walk goes on after the fourth controller, to the program change";

  w.at = w.next;
  ASSERT_EQ(midi->Get(&w, 3, &e, kAllKinds), S_OK);
  EXPECT_EQ(e.kind, KVPLUGEV_BANKPROGRAM);
  EXPECT_EQ(e.channel, 1u);
  EXPECT_EQ(std::vector<BYTE>(e.data, e.data + 3), (std::vector<BYTE>{5, 9, 12}));

  EXPECT_EQ(Items(), (std::vector<std::pair<DWORD, DWORD>>{
                         {KVPLUGEV_RPN, 100}, {KVPLUGEV_BANKPROGRAM, 202}, {KVPLUGEV_NOTE, 400}}));
  // The filter leaves out whole items, so the walk goes straight to the note.
  EXPECT_EQ(Items(KVPLUGEV_NOTE), (std::vector<std::pair<DWORD, DWORD>>{{KVPLUGEV_NOTE, 400}}));

  // Previous from the note finds the program change; a foreign handle and a bad level are refused.
  w.at.node = MidiBlock_Node(Block(1), 8);
  ASSERT_EQ(midi->Previous(&w, 3, &e, kAllKinds), S_OK);
  EXPECT_EQ(e.kind, KVPLUGEV_BANKPROGRAM);
  // A node that belongs to no block. The walk has to recognise this and refuse it.
  tKVMIDINODE stray{};
  w.at.node = &stray;
  EXPECT_EQ(midi->Next(&w, 3, &e, kAllKinds), KVPLUG_E_BADHANDLE);
  EXPECT_EQ(midi->First(&w, 4, &e, kAllKinds), E_FAIL);
  EXPECT_EQ(midi->First(&w, 3, nullptr, kAllKinds), E_POINTER);
}

TEST_F(MidiPluginTest, BlocksAndRegionsAreWalkedOnlyWithTheBlockBit) {
  tKVMIDIWALK w{};
  tKVMIDIPLUGINTRACK t{};
  // The level chooses what is walked: 1 for blocks, 2 for regions, 3 for events. A zeroed walk
  // starts at the first block.
  ASSERT_EQ(midi->First(&w, 1, &t, 0), S_OK);
  EXPECT_EQ(t.kind, 0u) << "without bit 1 nothing is returned";
  ASSERT_EQ(midi->First(&w, 1, &t, KVPLUGWALK_BLOCKS | KVPLUGWALK_NAMES), S_OK);
  ASSERT_NE(t.name, nullptr);
  EXPECT_EQ(std::u16string(t.name), u"Conductor");
  // The name was allocated because KVPLUGWALK_NAMES was passed; the caller frees it.
  CoTaskMemFree(t.name);
  ASSERT_EQ(w.next.block, Block(1));
  w.at = w.next;
  ASSERT_EQ(midi->Get(&w, 1, &t, KVPLUGWALK_BLOCKS), S_OK);
  EXPECT_EQ(t.channel, 0);
  EXPECT_EQ(w.next.block, nullptr);

  tKVMIDIPLUGINREGION r{};
  // The walk still stands at block 1 from the step above, so First on the region level gives that
  // block's region.
  ASSERT_EQ(midi->First(&w, 2, &r, KVPLUGWALK_BLOCKS), S_OK);
  EXPECT_EQ(r.block, Block(1));
  EXPECT_EQ(r.length, Data()->GetLengthTicks());
  ASSERT_EQ(midi->Next(&w, 2, &r, KVPLUGWALK_BLOCKS), S_OK);
  // The end of a walk is told by kind 0, while the call itself still returns S_OK.
  EXPECT_EQ(r.kind, 0u) << "a block has one region";
}

// The event range record: its bytes, what each pass does, and records that do not fit.
TEST_F(MidiPluginTest, EventRangeRecordsWriteAndApplyByPass) {
  Put(1, Short(10, 0x90, 60, 100, 240));
  Put(1, Short(20, 0xB0, 7, 90));
  Put(1, Short(30, 0xE0, 0, 64));
  // Selected on purpose, to show below that the saved copy drops the mark and the event in memory
  // keeps it.
  MidiBlock_Event(Block(1), 1)->flags |= KVMIDIEVENT_SELECTED;
  const DWORD index = track->index;

  Mem removed;  // pass 2: the range goes; no events are written
  ULONG n = 0;
  // Saves the range of two events starting at event 1 of block 1. Pass 2 writes a bare 24-byte
  // head, because undoing by removal needs no event data.
  ASSERT_EQ(MidiUndoSave(removed.get(), project, index, 1, 1, 2, 2, 0, 0, &n), S_OK);
  const std::vector<BYTE> head = removed.Bytes();
  ASSERT_EQ(head.size(), 24u);
  EXPECT_EQ((std::vector<DWORD>{miditest::U32(head, 0), miditest::U32(head, 4), miditest::U32(head, 8),
                                miditest::U32(head, 12), miditest::U32(head, 16), miditest::U32(head, 20)}),
            (std::vector<DWORD>{20, 1, 1, 2, 0, 0}));

  Mem kept;  // pass 1: the events come along, each with its index and size, never marked selected
  ASSERT_EQ(MidiUndoSave(kept.get(), project, index, 1, 1, 2, 1, 0, 0, &n), S_OK);
  const std::vector<BYTE> bytes = kept.Bytes();
  // Each event takes 40 bytes after the head: its index, its size of 32, and the 32 bytes of the
  // event.
  ASSERT_EQ(bytes.size(), 24u + 2 * 40u);
  EXPECT_EQ(miditest::U32(bytes, 20), 1u);
  EXPECT_EQ(miditest::U32(bytes, 24), 1u);
  EXPECT_EQ(miditest::U32(bytes, 28), 32u);
  EXPECT_EQ(miditest::U32(bytes, 32 + 8) & KVMIDIEVENT_SELECTED, 0u);
  EXPECT_TRUE(MidiBlock_Event(Block(1), 1)->flags & KVMIDIEVENT_SELECTED) << "memory keeps the selection";

  // A record for another count is skipped; the range is removed, then put back.
  const std::string before = Snapshot();
  // Saving and restoring both move the stream's position, so the record is rewound before each
  // read.
  removed.Rewind();
  // The caller asks for one event and the record names two. The mismatch is passed over with S_OK
  // and nothing changes.
  ASSERT_EQ(MidiUndoRestore(removed.get(), project, index, 1, 1, 1, 2, &n), S_OK);
  EXPECT_EQ(Snapshot(), before);
  removed.Rewind();
  ASSERT_EQ(MidiUndoRestore(removed.get(), project, index, 1, 1, 2, 2, &n), S_OK);
  // Events 1 and 2 are gone; the one before the range stays.
  EXPECT_EQ(Block(1)->events->count, 1);
  kept.Rewind();
  ASSERT_EQ(MidiUndoRestore(kept.get(), project, index, 1, 1, 2, 1, &n), S_OK);
  // The record carries no selection, so the mark is set again by hand. Otherwise the flags in the
  // snapshot would differ.
  MidiBlock_Event(Block(1), 1)->flags |= KVMIDIEVENT_SELECTED;
  EXPECT_EQ(Snapshot(), before);

  // An event whose size does not match its length is refused before anything changes.
  std::vector<BYTE> bad = bytes;
  // Byte 28 is the low byte of the first event's size, changed from 32 to 36.
  bad[28] = 36;
  Mem damaged(bad);
  EXPECT_EQ(MidiUndoRestore(damaged.get(), project, index, 1, 1, 2, 1, &n), E_UNEXPECTED);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(MidiUndoSave(kept.get(), project, 99, 1, 1, 2, 1, 0, 0, &n), E_UNEXPECTED) << "no such track";
}

// Inserted program changes take their bank selects before them, never before tick 0.
TEST_F(MidiPluginTest, InsertedProgramChangesCarryTheirBankSelects) {
  struct Case {
    DWORD kind;
    DWORD time;
    std::vector<DWORD> messages;  // in block order
    std::vector<DWORD> times;
  };
  const Case cases[] = {
      {KVPLUGEV_BANKPROGRAM, 1000, {0x0320B2, 0x0100B2, 0x07C2}, {998, 999, 1000}},
      {KVPLUGEV_PROGRAM, 1000, {0x0000B2, 0x0020B2, 0x07C2}, {998, 999, 1000}},
      {KVPLUGEV_BANKPROGRAM, 1, {0x0320B2, 0x0100B2, 0x07C2}, {0, 0, 1}},
      {KVPLUGEV_PROGRAM, 0, {0x0000B2, 0x0020B2, 0x07C2}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    tKVMIDIPLUGINEVENT e{};
    e.kind = c.kind;
    e.channel = 2;
    e.time = c.time;
    if (c.kind == KVPLUGEV_BANKPROGRAM) {
      e.data[0] = 1, e.data[1] = 3, e.data[2] = 7;  // bank MSB, bank LSB, program
    } else {
      e.data[0] = 7;
    }
    // The node is null going in: the handle names the block alone, and Insert fills in the node of
    // the new item.
    tKVMIDIITEMREF at{Block(1), Block(1), nullptr};
    ASSERT_EQ(midi->Insert(&at, 3, &e), S_OK);
    tKVMIDIBLOCK* b = Block(1);
    ASSERT_EQ(b->events->count, 3);
    for (LONG i = 0; i < 3; ++i) {
      // The mask keeps the three message bytes and leaves the top byte out of the comparison.
      EXPECT_EQ(MidiBlock_Event(b, i)->message & 0xFFFFFF, c.messages[i]) << c.kind << " at " << c.time;
      EXPECT_EQ(MidiBlock_Event(b, i)->time, c.times[i]) << c.kind << " at " << c.time;
    }
    EXPECT_EQ(at.node, MidiBlock_Node(b, 2)) << "the item's handle is the program change";
    // The framework calls SetUp before the body and TearDown after it, so this reversed pair in
    // the loop keeps the calls balanced.
    TearDown();  // a fresh track for the next case
    SetUp();
  }
}

TEST_F(MidiPluginTest, EditsInABracketAreUndoneAndRedoneExactly) {
  Put(1, Short(0, 0x90, 60, 100, 240));
  Put(1, Short(480, 0xB0, 7, 90));
  Put(1, Short(960, 0x90, 64, 80, 240));
  Put(1, Short(1440, 0xE0, 0, 64));
  const std::string before = Snapshot();

  // Edits between BeginEdit and EndEdit become one step in the journal, which is why a single undo
  // below takes back all four.
  ASSERT_EQ(midi->BeginEdit(1, u"Humanize"), S_OK);
  tKVMIDIITEMREF at{Block(1), Block(1), nullptr};
  tKVMIDIPLUGINEVENT note{};
  note.kind = KVPLUGEV_NOTE;
  note.time = 720;
  note.length = 120;
  note.data[0] = 67, note.data[1] = 70, note.data[2] = 40;
  ASSERT_EQ(midi->Insert(&at, 3, &note), S_OK);

  // Move the first note past the controller, change the controller's value, delete the pitch bend.
  tKVMIDIITEMREF first{Block(1), Block(1), MidiBlock_Node(Block(1), 0)};
  tKVMIDIPLUGINEVENT moved{};
  moved.kind = KVPLUGEV_NOTE;
  moved.time = 1000;
  // The mask says which fields are taken. Pitch and velocity are left at zero in this record and
  // must not reach the note.
  ASSERT_EQ(midi->Set(&first, 3, &moved, KVPLUGSET_TIME), S_OK);
  tKVMIDIWALK w{};
  w.at.block = Block(1);
  tKVMIDIPLUGINEVENT cc{};
  ASSERT_EQ(midi->First(&w, 3, &cc, KVPLUGEV_CONTROLLER), S_OK);
  ASSERT_EQ(cc.kind, KVPLUGEV_CONTROLLER);
  cc.data[1] = 30;
  // The events now stand at 480, 720, 960, 1000 and 1440. With the first note moved away, the
  // controller has become event 0, so a handle taken before the move could not be relied on for
  // it.
  ASSERT_EQ(w.at.node, MidiBlock_Node(Block(1), 0)) << "the walk names the item it gave";
  ASSERT_EQ(midi->Set(&w.at, 3, &cc, 0x1), S_OK);
  // Taken from the current count, since the insert has changed the number of events.
  tKVMIDIITEMREF bend{Block(1), Block(1), MidiBlock_Node(Block(1), Block(1)->events->count - 1)};
  ASSERT_EQ(midi->Delete(&bend, 3), S_OK);
  // FALSE keeps the edits; TRUE would roll them back.
  ASSERT_EQ(midi->EndEdit(FALSE), S_OK);
  EXPECT_EQ(midi->EndEdit(FALSE), E_FAIL) << "no bracket is open";

  EXPECT_EQ(Data()->GetBlockCount(), 2);
  const std::string after = Snapshot();
  ASSERT_NE(after, before);
  EXPECT_TRUE(track->flags & 0x80000) << "the track's data is marked changed";

  ASSERT_EQ(Move(true), S_OK);
  EXPECT_EQ(Snapshot(), before);
  ASSERT_EQ(Move(false), S_OK);
  EXPECT_EQ(Snapshot(), after);
  // A second undo after the redo shows that moving a step between the lists leaves it usable in
  // both directions.
  ASSERT_EQ(Move(true), S_OK);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(MidiPluginTest, BlocksInsertedAndDeletedComeBackWithTheirEvents) {
  const std::string before = Snapshot();
  ASSERT_EQ(midi->BeginEdit(1, u"Add track"), S_OK);
  tKVMIDIPLUGINTRACK item{};
  item.kind = KVPLUGITEM_KIND;
  item.channel = 5;
  item.identifier = 7;
  item.name = const_cast<LPWSTR>(u"Bass");
  // An empty handle going in; after the insert it names the new block, which stands after the
  // existing two.
  tKVMIDIITEMREF added{};
  ASSERT_EQ(midi->Insert(&added, 1, &item), S_OK);
  ASSERT_EQ(Data()->GetBlockCount(), 3);
  EXPECT_EQ(std::u16string(added.block->name), u"Bass");
  ASSERT_EQ(midi->EndEdit(FALSE), S_OK);
  const std::string withBlock = Snapshot();

  // These events go straight into the stream without a bracket, so they add no step to the
  // journal. The journal holds two steps at the end: the added block and the deleted one.
  Put(1, Short(10, 0x90, 40, 90, 100));
  Put(1, Short(20, 0xB0, 10, 20));
  const std::string full = Snapshot();
  ASSERT_EQ(midi->BeginEdit(1, u"Delete track"), S_OK);
  tKVMIDIITEMREF first{Block(0), Block(0), nullptr};
  EXPECT_EQ(midi->Delete(&first, 1), KVPLUG_E_BADHANDLE) << "the first block stays";
  tKVMIDIITEMREF one{Block(1), Block(1), nullptr};
  // The inserted block moves up into place 1, so undo has to put the deleted block back in front
  // of it.
  ASSERT_EQ(midi->Delete(&one, 1), S_OK);
  ASSERT_EQ(midi->EndEdit(FALSE), S_OK);
  ASSERT_EQ(Data()->GetBlockCount(), 2);

  ASSERT_EQ(Move(true), S_OK);
  EXPECT_EQ(Snapshot(), full) << "the deleted block comes back with its events";
  ASSERT_EQ(Move(false), S_OK);
  EXPECT_EQ(Data()->GetBlockCount(), 2);
  ASSERT_EQ(Move(true), S_OK);
  // This second undo reaches the earlier bracket and removes the added block. What remains is the
  // conductor block and block 1 with the two events put into it directly.
  ASSERT_EQ(Move(true), S_OK);
  (void)withBlock;
  EXPECT_EQ(Data()->GetBlockCount(), 2) << "the inserted block is gone again";
  EXPECT_EQ(Block(1)->events->count, 2);
}

// Solo mutes the other blocks in effect; a user mute outlasts the solo; a new name reaches the track-name event.
TEST_F(MidiPluginTest, BlockSettingsSoloMuteAndRename) {
  // A meta event of type 3, the track name. It is the event that the rename below has to rewrite.
  Put(1, miditest::Long(0, {0xFF, 0x03, 'O', 'l', 'd'}));
  tKVMIDIPLUGINTRACK item{};
  item.kind = KVPLUGITEM_KIND;
  tKVMIDIITEMREF third{};
  ASSERT_EQ(midi->Insert(&third, 1, &item), S_OK);
  tKVMIDIITEMREF one{Block(1), Block(1), nullptr};
  // Reads the muted-in-effect flag, which combines a block's own mute with any solo on other
  // blocks.
  auto muted = [&] {
    std::vector<bool> out;
    for (LONG i = 0; i < Data()->GetBlockCount(); ++i) out.push_back((Block(i)->flags & KVMIDIBLOCK_MUTEDINEFFECT) != 0);
    return out;
  };
  tKVMIDIPLUGINTRACK info{};
  info.flags = KVPLUGITEM_MUTE;
  // The mask picks the setting and info.flags gives its new state, so the same mask with flags 0
  // turns the setting off.
  ASSERT_EQ(midi->Set(&third, 1, &info, KVPLUGSET_MUTE), S_OK);
  EXPECT_EQ(muted(), (std::vector<bool>{false, false, true}));
  info.flags = KVPLUGITEM_SOLO;
  ASSERT_EQ(midi->Set(&one, 1, &info, KVPLUGSET_SOLO), S_OK);
  EXPECT_EQ(muted(), (std::vector<bool>{true, false, true}));
  info.flags = 0;
  ASSERT_EQ(midi->Set(&one, 1, &info, KVPLUGSET_SOLO), S_OK);
  EXPECT_EQ(muted(), (std::vector<bool>{false, false, true})) << "only the user's mute is left";

  info.name = const_cast<LPWSTR>(u"Piano");
  info.channel = 3;
  ASSERT_EQ(midi->Set(&one, 1, &info, KVPLUGSET_NAME | KVPLUGSET_CHANNEL), S_OK);
  EXPECT_EQ(std::u16string(Block(1)->name), u"Piano");
  EXPECT_EQ(Block(1)->channel, 3);
  // Fetched after the rename, because the event's contents have changed.
  const tKVMIDIEVENT* meta = MidiBlock_Event(Block(1), 0);
  // FF, the type byte and the five letters of Piano make 7 bytes, where the old name made 5. The
  // text itself starts two bytes in.
  ASSERT_EQ(MidiEvent_LongLength(*meta), 7u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MidiEvent_Bytes(*meta)) + 2, 5), "Piano");
}

TEST_F(MidiPluginTest, RefusedEditsLeaveTheTrackAsItWas) {
  Put(1, Short(100, 0x90, 60, 100, 240));
  const std::string before = Snapshot();
  tKVMIDIITEMREF block{Block(1), Block(1), nullptr};
  tKVMIDIPLUGINTRACK info{};
  EXPECT_EQ(midi->Set(&block, 1, &info, 0x4), KVPLUG_S_UNSUPPORTED) << "a flag a block cannot take";
  // Channels run from 0 to 15, so 16 is the first value out of range.
  info.channel = 16;
  EXPECT_EQ(midi->Set(&block, 1, &info, KVPLUGSET_CHANNEL), KVPLUG_S_UNSUPPORTED);
  // Its kind is 0, which Insert does not accept for a block.
  tKVMIDIPLUGINTRACK wrong{};
  tKVMIDIITEMREF out{};
  EXPECT_EQ(midi->Insert(&out, 1, &wrong), KVPLUG_E_BADKIND);
  // Regions cannot be set at all, whatever the mask.
  EXPECT_EQ(midi->Set(&block, 2, &info, 0), E_NOTIMPL);

  tKVMIDIITEMREF note{Block(1), Block(1), MidiBlock_Node(Block(1), 0)};
  tKVMIDIPLUGINEVENT asController{};
  asController.kind = KVPLUGEV_CONTROLLER;
  EXPECT_EQ(midi->Set(&note, 3, &asController, 0x1), KVPLUG_S_UNSUPPORTED) << "an item keeps its kind";
  tKVMIDIPLUGINEVENT empty{};
  empty.kind = KVPLUGEV_SYSEX;
  // S_FALSE, not an error: the call is accepted and has no effect.
  EXPECT_EQ(midi->Insert(&block, 3, &empty), S_FALSE) << "a long message without data inserts nothing";
  EXPECT_EQ(Snapshot(), before);

  // A cancelled bracket rolls its edits back.
  ASSERT_EQ(midi->BeginEdit(1, u"Quantize"), S_OK);
  ASSERT_EQ(midi->Delete(&note, 3), S_OK);
  // TRUE cancels, so the deleted note has to be back without an undo step being moved.
  ASSERT_EQ(midi->EndEdit(TRUE), S_OK);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(MidiPluginTest, SelectionFollowsLevelAndKindFilter) {
  Put(1, Short(100, 0x90, 60, 100, 240));
  Put(1, Short(200, 0xB0, 7, 100));
  tKVMIDIITEMREF block{Block(1), Block(1), nullptr};
  // With KVPLUGWALK_SELECTED the call selects, and the kind bits limit which events it touches, so
  // the controller stays as it was. The call further down without that bit clears the mark.
  ASSERT_EQ(midi->Select(3, &block, KVPLUGWALK_SELECTED | KVPLUGEV_NOTE, nullptr), S_OK);
  EXPECT_TRUE(MidiBlock_Event(Block(1), 0)->flags & KVMIDIEVENT_SELECTED);
  EXPECT_FALSE(MidiBlock_Event(Block(1), 1)->flags & KVMIDIEVENT_SELECTED);
  EXPECT_EQ(Items(kAllKinds | KVPLUGWALK_SELECTED), (std::vector<std::pair<DWORD, DWORD>>{{KVPLUGEV_NOTE, 100}}));
  tKVMIDIITEMREF one{Block(1), Block(1), MidiBlock_Node(Block(1), 0)};
  // A handle that names one event does not go together with a filter for many kinds.
  EXPECT_EQ(midi->Select(3, &one, KVPLUGWALK_SELECTED | kAllKinds, nullptr), KVPLUG_E_BADCOMBINATION);
  ASSERT_EQ(midi->Select(3, &block, kAllKinds, nullptr), S_OK);
  EXPECT_FALSE(MidiBlock_Event(Block(1), 0)->flags & KVMIDIEVENT_SELECTED);

  ASSERT_EQ(midi->Select(1, &block, KVPLUGWALK_SELECTED, nullptr), S_OK);
  EXPECT_TRUE(Block(1)->flags & KVMIDIBLOCK_SELECTED);
  EXPECT_FALSE(Block(0)->flags & KVMIDIBLOCK_SELECTED);
  ASSERT_EQ(midi->Select(2, nullptr, KVPLUGWALK_SELECTED, nullptr), S_OK);
  // Both flag words are combined with AND first, so the check fails if either block lacks the
  // mark.
  EXPECT_TRUE((Block(0)->flags & Block(1)->flags) & KVMIDIBLOCK_REGIONSELECTED) << "no handle: every block";
}

TEST_F(MidiPluginTest, TimeConversionsFollowTheTempoMap) {
  KvTarn_TempoMap* map = Project_GetTempoMap(project);
  ASSERT_EQ(TempoMapInit(map, 500000, KVTEMPO_NOKEY, KVTEMPO_TIMESIG(6, 8)), S_OK);
  ASSERT_EQ(TempoMapRecalc(map), S_OK);
  LONG meter[3] = {};
  // The meter comes back as the bar where it starts, the beats in a bar and the beat unit as a
  // power of two: 3 stands for 8.
  ASSERT_EQ(midi->GetMeterAt(0, meter), S_OK);
  EXPECT_EQ(std::vector<LONG>(meter, meter + 3), (std::vector<LONG>{1, 6, 3}));

  struct Case {
    LONGLONG value;
    DWORD from, to;
    LONGLONG want;
    HRESULT hr;
  };
  // Format 1 is time in 100 ns units, 2 is ticks, and 4 counts samples, as the time base check
  // below shows. An unknown target still returns S_OK, while an unknown source gives S_FALSE; both
  // leave 0 in the result.
  const Case cases[] = {
      {24576, 2, 1, 5000000, S_OK},  // a quarter at 120 BPM is half a second
      {5000000, 1, 2, 24576, S_OK},
      {-5, 2, 1, 0, S_OK},          // ticks are clamped to 0
      {24576, 2, 4, 0, S_OK},       // no such pair
      {24576, 3, 1, 0, S_FALSE},    // no such source format
  };
  for (const Case& c : cases) {
    // Starts at -1 so that a result left unwritten shows up, also in the rows that expect 0.
    LONGLONG out = -1;
    EXPECT_EQ(midi->ConvertTime(c.value, c.from, &out, c.to), c.hr) << c.value << " " << c.from << ">" << c.to;
    EXPECT_EQ(out, c.want) << c.value << " " << c.from << ">" << c.to;
  }

  // 6/8: a beat is an eighth (12,288 ticks), a bar six of them.
  tKVMIDIBARSBEATS bb{};
  // 73,728 ticks are one whole bar of six eighths, 24,576 are two more beats, and 64 ticks are 2
  // units of 32. Bars and beats count from 1 and units from 0, which gives bar 2, beat 3, unit 2.
  ASSERT_EQ(midi->ToBarsBeats(73728 + 12288 * 2 + 64, 2, &bb), S_OK);
  EXPECT_EQ((std::vector<LONG>{bb.bar, bb.beat, bb.units}), (std::vector<LONG>{2, 3, 2}));
  LONGLONG ticks = 0;
  // Asks for the answer in ticks. The round trip is exact because 64 is a multiple of 32.
  bb.format = 2;
  ASSERT_EQ(midi->FromBarsBeats(&bb, &ticks), S_OK);
  EXPECT_EQ(ticks, 73728 + 12288 * 2 + 64);
  // Bars start at 1, so bar 0 is refused.
  bb.bar = 0;
  EXPECT_EQ(midi->FromBarsBeats(&bb, &ticks), KVPLUG_E_BARSBEATS);
  // In format 1 the value 100 is 10 microseconds, less than one tick at this tempo, so it falls on
  // the very first position.
  ASSERT_EQ(midi->ToBarsBeats(100, 1, &bb), S_OK);
  EXPECT_EQ((std::vector<LONG>{bb.bar, bb.beat, bb.units}), (std::vector<LONG>{1, 1, 0}));

  LONG base = 0;
  EXPECT_EQ(midi->GetTimeBase(2, &base), S_OK);
  EXPECT_EQ(base, 24576);
  EXPECT_EQ(midi->GetTimeBase(4, &base), S_OK);
  EXPECT_EQ(base, 44100);
  EXPECT_EQ(midi->GetTimeBase(1, &base), KVPLUG_E_TIMEFORMAT);
  double bpm = 0;
  LONGLONG next = 0;
  ASSERT_EQ(midi->GetTempoAt(0, &bpm, &next), S_OK);
  EXPECT_DOUBLE_EQ(bpm, 120.0);
  // The map has no later tempo change, and -1 says so.
  EXPECT_EQ(next, -1);
}

TEST_F(MidiPluginTest, PluginRecordsKeepOrderWithinTheirKind) {
  // The tag goes into both the class id and the name, which lets two records of the same kind be
  // told apart.
  auto record = [](DWORD kind, LONG order, char16_t tag) {
    _zuvareginfo r{};
    r.clsid.Data1 = tag;
    r.kind = kind;
    r.order = order;
    r.name[0] = tag;
    return r;
  };
  // An order of -1 appends within the kind and 0 goes to the front. After a and b take places 0
  // and 1, c pushes them to 1 and 2, while d counts separately because it has another kind.
  const _zuvareginfo a = record(3, -1, u'a'), b = record(3, -1, u'b'), c = record(3, 0, u'c'), d = record(2, -1, u'd');
  for (const _zuvareginfo* r : {&a, &b, &c, &d}) ASSERT_EQ(midi->AddPlugin(r), S_OK);
  auto orderOf = [&](const _zuvareginfo& r) {
    _zuvareginfo* got = nullptr;
    EXPECT_EQ(midi->GetPlugin(midi->FindPlugin(&r), &got), S_OK);
    // The -99 cannot be mistaken for a real place, so a record that was not found fails the
    // comparison instead of crashing the test.
    return got ? got->order : -99;
  };
  EXPECT_EQ((std::vector<LONG>{orderOf(a), orderOf(b), orderOf(c), orderOf(d)}), (std::vector<LONG>{1, 2, 0, 0}));
  ASSERT_EQ(midi->RemovePlugin(midi->FindPlugin(&c)), S_OK);
  EXPECT_EQ(midi->FindPlugin(&c), -1);
  // Removing c closes the gap: a and b move down by one.
  EXPECT_EQ((std::vector<LONG>{orderOf(a), orderOf(b)}), (std::vector<LONG>{0, 1}));
  _zuvareginfo* none = nullptr;
  EXPECT_EQ(midi->GetPlugin(midi->PluginCount() + 1, &none), S_FALSE);
  // The host's client reaches the records by the slot's place, and does not hold the track.
  _zuvareginfo* first = nullptr;
  // The arguments travel as an array of integers: a place first, then the address that receives
  // the record. The result must be the same pointer that GetPlugin returns for place 0.
  const DWORD_PTR args[6] = {0, reinterpret_cast<DWORD_PTR>(&first)};
  ASSERT_EQ(midi->CallSlot(7, args), S_OK);
  EXPECT_EQ(first, [&] {
    _zuvareginfo* r = nullptr;
    midi->GetPlugin(0, &r);
    return r;
  }());
  // Release returns the count that remains, so a pair of calls reads it without changing it.
  midi->AddRef();
  EXPECT_EQ(midi->Release(), 1u) << "only the project's reference";
}


// The live messages a plug-in's record sends, in sending order.
TEST(MidiPluginLive, RecordsBecomeMessagesInSendingOrder) {
  struct Case {
    DWORD kind;
    BYTE data[4];
    std::vector<DWORD> shorts;
  };
  const Case cases[] = {
      {KVPLUGEV_NRPN, {1, 2, 3, 4}, {0x0163B5, 0x0262B5, 0x0306B5, 0x0426B5}},
      {KVPLUGEV_RPN, {0, 7, 2, 0}, {0x0065B5, 0x0764B5, 0x0206B5, 0x0026B5}},
      {KVPLUGEV_BANKPROGRAM, {1, 3, 7, 0}, {0x0100B5, 0x0320B5, 0x07C5}},
      {KVPLUGEV_NOTE, {60, 100, 40, 0}, {0x28643C95}},  // the release velocity rides in the top byte
      {KVPLUGEV_PITCHBEND, {0, 64, 0, 0}, {0x4000E5}},
      {KVPLUGEV_CHANPRESSURE, {90, 0, 0, 0}, {0x5AD5}},
  };
  for (const Case& c : cases) {
    tKVMIDIPLUGINEVENT e{};
    e.kind = c.kind;
    e.channel = 5;
    std::memcpy(e.data, c.data, 4);
    tKVMIDILIVE live;
    ASSERT_EQ(MidiItem_LiveMessages(e, &live), S_OK) << c.kind;
    EXPECT_EQ(live.shorts, c.shorts) << c.kind;
    EXPECT_TRUE(live.bytes.empty());
  }
  BYTE sysex[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
  tKVMIDIPLUGINEVENT e{};
  e.kind = KVPLUGEV_SYSEX;
  e.length = sizeof(sysex);
  e.longData = sysex;
  tKVMIDILIVE live;
  ASSERT_EQ(MidiItem_LiveMessages(e, &live), S_OK);
  // The leading F0 is added for sending. The closing F7 is already in the data and is not doubled.
  EXPECT_EQ(live.bytes, (std::vector<BYTE>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
  e.kind = KVPLUGEV_META;
  EXPECT_EQ(MidiItem_LiveMessages(e, &live), S_FALSE) << "meta events are not played";
}


// A system-exclusive message read by a plug-in and inserted again is stored as it was.
TEST_F(MidiPluginTest, LongMessagesSurviveReadAndInsert) {
  Put(1, miditest::Long(50, {0xF0, 0x43, 0x10, 0x4C, 0xF7}));
  Put(1, miditest::Long(55, {0xF7, 0x01, 0x02, 0xF7}));
  Put(1, miditest::Long(60, {0xFF, 0x03, 'P', 'n', 'o'}));
  // The comparison uses the text from the first closing bracket at or after position 22, and
  // leaves out what stands before it.
  const std::string events = Snapshot().substr(Snapshot().find(']', 22));
  std::vector<tKVMIDIPLUGINEVENT> read;
  tKVMIDIWALK w{};
  w.at.block = Block(1);
  tKVMIDIPLUGINEVENT e{};
  ASSERT_EQ(midi->First(&w, 3, &e, kAllKinds), S_OK);
  // The copy takes over the pointer to the allocated data, since e is filled anew by the next Get.
  // The buffers stay alive until they are freed after being inserted again.
  read.push_back(e);
  while (w.next.node) {
    w.at = w.next;
    ASSERT_EQ(midi->Get(&w, 3, &e, kAllKinds), S_OK);
    read.push_back(e);
  }
  ASSERT_EQ(read.size(), 3u);
  auto bytes = [](const tKVMIDIPLUGINEVENT& r) { return std::vector<BYTE>(r.longData, r.longData + r.length); };
  EXPECT_EQ(read[0].kind, KVPLUGEV_SYSEX);
  EXPECT_EQ(bytes(read[0]), (std::vector<BYTE>{0x43, 0x10, 0x4C})) << "without the leading F0 and closing F7";
  EXPECT_EQ(read[1].kind, KVPLUGEV_SYSEXCONT);
  EXPECT_EQ(bytes(read[1]), (std::vector<BYTE>{0x01, 0x02, 0xF7})) << "a continuation keeps its bytes";
  EXPECT_EQ(read[2].kind, KVPLUGEV_META);
  // The type byte 3 and the three letters of Pno.
  EXPECT_EQ(read[2].length, 4u) << "the type byte and the text";

  // Runs from the last event to the first, so a deletion does not shift the events still to be
  // deleted.
  for (LONG i = Block(1)->events->count - 1; i >= 0; --i) Data()->DeleteEvent(i, Block(1));
  for (tKVMIDIPLUGINEVENT& r : read) {
    tKVMIDIITEMREF at{Block(1), Block(1), nullptr};
    ASSERT_EQ(midi->Insert(&at, 3, &r), S_OK);
    // Insert leaves the data with the caller, so it is freed here, once for each record read.
    CoTaskMemFree(r.longData);
  }
  EXPECT_EQ(Snapshot().substr(Snapshot().find(']', 22)), events);
  EXPECT_EQ(std::u16string(Block(1)->name), u"Pno") << "a track-name meta event names the block";
}

// Inside a bracket the host's notices wait; undo queues its own for the refresh.
TEST_F(MidiPluginTest, EditsAndUndoQueueNoticesForTheHost) {
  Put(1, Short(100, 0x90, 60, 100, 240));
  ASSERT_EQ(midi->BeginEdit(1, u"Add"), S_OK);
  tKVMIDIITEMREF at{Block(1), Block(1), nullptr};
  tKVMIDIPLUGINEVENT note{};
  note.kind = KVPLUGEV_NOTE;
  // This flag decides the kind of notice: an added event that is selected is reported as
  // KVMIDICHANGE_ADDEDSELECTED, with its tick in range[0].
  note.flags = KVPLUGITEM_SELECTED;
  note.time = 300;
  ASSERT_EQ(midi->Insert(&at, 3, &note), S_OK);
  ASSERT_EQ(midi->QueuedNotices().size(), 1u);
  const tKVMIDINOTICE n = midi->QueuedNotices()[0];
  EXPECT_EQ(n.id, KVMIDINOTICE_DATA);
  EXPECT_EQ(n.level, 3u);
  EXPECT_EQ(n.change, KVMIDICHANGE_ADDEDSELECTED);
  EXPECT_EQ(n.range[0], 300);
  EXPECT_EQ(n.second.node, at.node);
  EXPECT_TRUE(MidiBlock_Event(Block(1), 1)->flags & KVMIDIEVENT_SELECTED);
  ASSERT_EQ(midi->EndEdit(FALSE), S_OK);
  EXPECT_TRUE(midi->QueuedNotices().empty()) << "the last bracket delivers";

  tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
  DWORD updates = 0;
  // Calls the journal directly instead of through Move, because Move would also refresh the tracks
  // and empty the queue before it could be read.
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, &updates), S_OK);
  ASSERT_EQ(midi->QueuedNotices().size(), 1u);
  EXPECT_EQ(midi->QueuedNotices()[0].change, KVMIDICHANGE_EVENTREMOVED) << "the inserted note goes, announced first";
  EXPECT_EQ(Block(1)->events->count, 1);
  MidiUndoRefreshTracks(project);
  EXPECT_TRUE(midi->QueuedNotices().empty());
}

// Setting changes reach the host as bare notices; an unchanged transpose says nothing.
TEST_F(MidiPluginTest, TransposeKeyAndPortChangesNoticeTheHost) {
  // The open bracket holds the notices back, so the queue can be read after the calls below.
  ASSERT_EQ(midi->BeginEdit(1, u"Settings"), S_OK);
  // A channel of -1 addresses all of them.
  midi->SetTranspose(-1, 0);  // already 0 everywhere
  // Channel 9 counted from 0 is MIDI channel 10, the one for drums.
  midi->SetTranspose(9, 5);   // the drum channel is never transposed
  EXPECT_TRUE(midi->QueuedNotices().empty());
  midi->SetTranspose(3, 2);
  midi->SetKey(4);
  const GUID port = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  midi->SetOutputPort(&port);
  midi->SetOutputPort(&port);  // the same port again: no second port notice
  // A copy, because EndEdit empties the queue.
  const std::vector<tKVMIDINOTICE> got = midi->QueuedNotices();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].id, KVMIDINOTICE_TRANSPOSE);
  EXPECT_EQ(got[1].id, KVMIDINOTICE_KEY);
  EXPECT_EQ(got[2].id, KVMIDINOTICE_PORT);
  EXPECT_EQ(got[2].state, 1u);
  EXPECT_EQ(got[0].state, 0u);
  EXPECT_EQ(got[0].timeFormat, 0u);
  ASSERT_EQ(midi->EndEdit(FALSE), S_OK);
  EXPECT_TRUE(midi->QueuedNotices().empty());
}

// The engine's side of a track preview, as a test stands it in.
struct FakePreview {
  static inline IKVMidiTrack* playing = nullptr;
  static inline std::vector<LONGLONG> started;  // position, loop start, loop length
  static inline int stops = 0;
  static HRESULT Start(IKVMidiTrack* t, LONGLONG pos, LONGLONG start, LONGLONG length) {
    playing = t;
    started = {pos, start, length};
    return S_OK;
  }
  // Records its numbers in the same place as Start, so the list shows the most recent of either
  // call.
  static HRESULT Seek(IKVMidiTrack*, LONGLONG pos, LONGLONG start, LONGLONG length) {
    started = {pos, start, length};
    return S_OK;
  }
  static HRESULT Stop(IKVMidiTrack*) {
    playing = nullptr;
    ++stops;
    return S_OK;
  }
  static IKVMidiTrack* Playing() { return playing; }
  static LONGLONG Time() { return 5000000; }  // half a second
  static LONGLONG Cursor() { return 0; }
  static double Fixed() { return 0; }
};

TEST_F(MidiPluginTest, PreviewPlaysTheTrackOverItsRange) {
  // Static, so the table stays valid for as long as the track code holds the pointer. The last
  // line of the test removes it again, so later tests do not reach this fake.
  static const tKVMIDIENGINEHOOKS hooks = {nullptr,           FakePreview::Start,  FakePreview::Seek,
                                           FakePreview::Stop, FakePreview::Playing, FakePreview::Time,
                                           FakePreview::Cursor, FakePreview::Fixed};
  MidiTrack_SetEngineHooks(&hooks);
  EXPECT_EQ(midi->Play(KVPLUGPLAY_PLAYING), E_FAIL) << "no output to play through";
  // Gives the track an output port; the same call to Play that failed above now succeeds.
  midi->LookupPort(0);

  tKVMIDIPLUGINTIME range{24576, 10 * kKvMidiTicksPerBar, KVPLUG_TIMEFORMAT_TICKS, 0};
  ASSERT_EQ(midi->SetPlayRange(&range), S_OK);
  ASSERT_EQ(midi->GetPlayRange(&range), S_OK);
  // Ten bars were asked for and the stream is shorter, so the end is cut back to the stream's
  // length.
  EXPECT_EQ(range.end, Data()->GetLengthTicks()) << "the end stays inside the stream";
  tKVMIDIPLUGINTIME at{1000, 0, KVPLUG_TIMEFORMAT_TICKS, 0};
  ASSERT_EQ(midi->SetPosition(&at), S_OK);
  ASSERT_EQ(midi->Play(KVPLUGPLAY_PLAYING | KVPLUGPLAY_LOOPING), S_OK);
  // Play hands over the position as set, although 1000 lies before the range, and turns the range
  // into a start and a length.
  EXPECT_EQ(FakePreview::started, (std::vector<LONGLONG>{1000, 24576, Data()->GetLengthTicks() - 24576}));
  DWORD state = 0;
  ASSERT_EQ(midi->GetPlayState(&state), S_OK);
  EXPECT_EQ(state, KVPLUGPLAY_PLAYING | KVPLUGPLAY_LOOPING);
  ASSERT_EQ(midi->GetPosition(&at), S_OK);
  // While the preview plays, the position comes from the engine's clock and not from the 1000 set
  // before: 5,000,000 converts to 24,576 ticks, the format asked for in the record.
  EXPECT_EQ(at.start, 24576) << "half a second at 120 BPM";

  // An empty range ends the loop; stopping ends the preview.
  range = tKVMIDIPLUGINTIME{500, 500, KVPLUG_TIMEFORMAT_TICKS, 0};
  ASSERT_EQ(midi->SetPlayRange(&range), S_OK);
  ASSERT_EQ(midi->GetPlayState(&state), S_OK);
  EXPECT_EQ(state, KVPLUGPLAY_PLAYING);
  ASSERT_EQ(midi->Play(0), S_OK);
  EXPECT_EQ(FakePreview::stops, 1);
  ASSERT_EQ(midi->GetPlayState(&state), S_OK);
  EXPECT_EQ(state, 0u);
  MidiTrack_SetEngineHooks(nullptr);
}

}  // namespace
