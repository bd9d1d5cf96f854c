/*
 * Pins the byte format in which a stream's blocks and events are stored, in both directions.
 * Saving writes a Stream into a Mem, whose bytes are then read at fixed offsets; loading takes
 * saved or hand-built bytes and checks the blocks, events and length that result. EventBytes makes
 * one record and OneBlock wraps such records in a block list. A Mem that was written to is rewound
 * before it is loaded.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "midi4/midistream.h"
#include "tests/tarn/midi4/midi_fixture.h"

using namespace miditest;

namespace {

// Events are stored as these records behind a size word, so a moved field would change the file
// format: the message at offset 20 is what the next test finds at e + 4 + 20.
TEST(MidiStreamBytes, EventRecordIs32BytesAtItsOffsets) {
  static_assert(sizeof(tKVMIDIEVENT) == 32);
  EXPECT_EQ(offsetof(tKVMIDIEVENT, block), 0u);
  EXPECT_EQ(offsetof(tKVMIDIEVENT, time), 4u);
  EXPECT_EQ(offsetof(tKVMIDIEVENT, flags), 8u);
  EXPECT_EQ(offsetof(tKVMIDIEVENT, source), 12u);
  EXPECT_EQ(offsetof(tKVMIDIEVENT, message), 20u);
  EXPECT_EQ(offsetof(tKVMIDIEVENT, duration), 28u);
}

TEST(MidiStreamBytes, SavedBlocksHaveTheirHeaderAndEventBytes) {
  Stream s;
  s.Block(1)->flags = KVMIDIBLOCK_MUTED;
  s.Insert(1, Short(0x10, 0x90, 60, 100, 0x20));
  s.Insert(1, Long(0x30, {0xFF, 0x51, 0x07, 0xA1, 0x20}));
  Mem m;
  ASSERT_EQ(s->SaveBlocks(m.get()), S_OK);
  const std::vector<BYTE> b = m.Bytes();
  const size_t block1 = 4 + 4 + 576;  // after the count and the conductor's header
  // 584 + 580 + 36 + 44 = 1244 bytes; the conductor adds nothing after its header because it holds
  // no events.
  ASSERT_EQ(b.size(), block1 + 4 + 576 + (4 + 32) + (4 + 40));
  EXPECT_EQ(U32(b, 0), 2u);
  EXPECT_EQ(U32(b, 4), 576u);
  EXPECT_EQ(U32(b, 8), 576u);  // the header repeats its size
  EXPECT_EQ(b[12], 'C');
  EXPECT_EQ(b[13], 0);
  EXPECT_EQ(U32(b, 8 + 524), 0xFFFFFFFFu);  // the conductor's channel -1
  const size_t h = block1 + 4;
  EXPECT_EQ(U32(b, h + 524), 0u);
  EXPECT_EQ(U32(b, h + 536), 0x20u + 0x10u);  // the block spans its note
  EXPECT_EQ(U32(b, h + 552), 2u);             // event count
  EXPECT_EQ(U32(b, h + 556), KVMIDIBLOCK_MUTED);
  for (size_t i = 560; i < 576; ++i) EXPECT_EQ(b[h + i], 0) << i;
  const size_t e = h + 576;
  // Events in time order: the note, then the tempo event.
  EXPECT_EQ(U32(b, e), 32u);
  EXPECT_EQ(U32(b, e + 4), 1u);  // block index
  EXPECT_EQ(U32(b, e + 8), 0x10u);
  // Status in the low byte, then the data bytes: 60 is 0x3C and 100 is 0x64.
  EXPECT_EQ(U32(b, e + 24), 0x00643C90u);
  EXPECT_EQ(U32(b, e + 32), 0x20u);  // duration
  const size_t l = e + 36;
  EXPECT_EQ(U32(b, l), 40u);  // (5 & ~3) + 36
  // The top bit marks a long message and the low bits give its length. Its bytes begin at record
  // offset 28, in the place where a short message has its duration.
  EXPECT_EQ(U32(b, l + 24), 0x80000005u);
  EXPECT_EQ(std::vector<BYTE>(b.begin() + l + 32, b.begin() + l + 37), (std::vector<BYTE>{0xFF, 0x51, 0x07, 0xA1, 0x20}));
}

TEST(MidiStreamBytes, LoadRestoresBlocksEventsAndLength) {
  Stream s;
  // Ends five ticks into the third bar, hence the length of three bars below.
  s.Insert(1, Short(5, 0x90, 60, 100, 2 * 98304));
  s.Insert(1, Long(5, {0xF0, 1, 2, 3, 4, 5, 6, 0xF7}));
  s.Insert(0, Long(0, {0xFF, 0x51, 0x07, 0xA1, 0x20}));
  Mem m;
  ASSERT_EQ(s->Persist(m.get(), TRUE), S_OK);
  Stream back;
  m.Rewind();
  ASSERT_EQ(back->Load(m.get(), TRUE), S_OK);
  EXPECT_EQ(back->GetBlockCount(), 2);
  EXPECT_EQ(back.Kinds(1), (std::vector<BYTE>{0xF0, 0x90}));
  EXPECT_EQ(back.Kinds(0), (std::vector<BYTE>{0xFF}));
  EXPECT_EQ(MidiEvent_Bytes(*MidiBlock_Event(back.Block(1), 0))[7], 0xF7);
  EXPECT_EQ(back->GetLengthTicks(), 3 * 98304);
  EXPECT_EQ(std::u16string(back.Block(1)->name), u"Track 1");
  Mem again;
  // Saving the loaded stream again must reproduce the bytes, which also shows that Persist and
  // SaveBlocks write the same thing here.
  back->SaveBlocks(again.get());
  EXPECT_EQ(again.Bytes(), m.Bytes());
}

// Builds a block list by hand: a count of one, the header size, the header, then the events, each
// behind its size word. Nothing is checked for consistency, so callers can make damaged data. The
// event count is stored as one byte, which limits a list to 255 events.
std::vector<BYTE> OneBlock(DWORD headerSize, std::vector<std::vector<BYTE>> events, DWORD flags = 0x1F) {
  std::vector<BYTE> b = {1, 0, 0, 0};
  auto put = [&](DWORD v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
  };
  put(headerSize);
  // The current header repeats its size; the older one is the rest after it.
  std::vector<BYTE> h(576, 0);
  h[0] = 0x40;
  h[1] = 0x02;
  h[4] = 'X';
  h[552] = static_cast<BYTE>(events.size());
  h[556] = static_cast<BYTE>(flags);
  // For 560 the size word counts as the header's first field, so 556 more bytes follow. They still
  // include the flags at 556, so a test can see that the loader doesn't take them from an older
  // header.
  if (headerSize == 576)
    b.insert(b.end(), h.begin(), h.end());
  else
    b.insert(b.end(), h.begin() + 4, h.begin() + std::min<size_t>(headerSize, 576));
  for (const auto& e : events) {
    put(static_cast<DWORD>(e.size()));
    b.insert(b.end(), e.begin(), e.end());
  }
  return b;
}

std::vector<BYTE> EventBytes(DWORD time, DWORD message, DWORD size) {
  std::vector<BYTE> e(32, 0);
  for (int i = 0; i < 4; ++i) {
    e[4 + i] = static_cast<BYTE>(time >> (8 * i));
    e[20 + i] = static_cast<BYTE>(message >> (8 * i));
  }
  // A size of 16 cuts the record off before its message; 40 adds eight zero bytes.
  e.resize(size);
  return e;
}

TEST(MidiStreamBytes, LoadingChecksWhatItReads) {
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    HRESULT hr;
    LONG blocks;
    LONG events;
  };
  const Case cases[] = {
      {"older header: flags not taken", OneBlock(560, {EventBytes(1, 0xB0, 32)}), S_OK, 1, 1},
      {"unknown header size", OneBlock(300, {}), KVERR_UNSUPPORTEDVERSION, 0, 0},
      {"event shorter than a record", OneBlock(576, {EventBytes(1, 0xB0, 32), EventBytes(1, 0xB0, 16)}),
       KVERR_FILECORRUPT, 1, 1},
      {"long message past its event", OneBlock(576, {EventBytes(1, 0x80000100u, 40)}), KVERR_FILECORRUPT, 1, 0},
      {"cut short", std::vector<BYTE>{2, 0, 0, 0, 64, 2, 0, 0}, KVERR_FILEREAD, 0, 0},
  };
  // A failed load isn't rolled back: the two initial blocks are gone, and what was read before the
  // bad spot stays, such as the first event when the second is too short. The length is one bar
  // even with no blocks.
  for (const Case& c : cases) {
    Stream s;
    Mem m(c.bytes);
    EXPECT_EQ(s->LoadBlocks(m.get()), c.hr) << c.name;
    EXPECT_EQ(s->GetBlockCount(), c.blocks) << c.name;
    if (c.blocks) {
      EXPECT_EQ(s.Block(0)->events->count, c.events) << c.name;
      EXPECT_EQ(s.Block(0)->name[0], u'X') << c.name;
    }
    EXPECT_EQ(s->GetLengthTicks(), 98304) << c.name;
  }
  Stream s;
  Mem m(OneBlock(560, {}));
  ASSERT_EQ(s->LoadBlocks(m.get()), S_OK);
  EXPECT_EQ(s.Block(0)->flags, 0u);
  // A huge size word is refused before anything is allocated for it.
  std::vector<BYTE> huge = OneBlock(576, {EventBytes(1, 0xB0, 32)});
  // Offset 584 is the event's size word, which becomes 0x7FFFFFFF.
  huge[4 + 4 + 576] = 0xFF;
  huge[4 + 4 + 576 + 1] = 0xFF;
  huge[4 + 4 + 576 + 2] = 0xFF;
  huge[4 + 4 + 576 + 3] = 0x7F;
  Mem hm(huge);
  EXPECT_EQ(s->LoadBlocks(hm.get()), KVERR_FILECORRUPT);
}

TEST(MidiStreamBytes, EventsStoredOutOfOrderAreSortedOnLoad) {
  Stream s;
  Mem m(OneBlock(576, {EventBytes(30, 0xB0, 32), EventBytes(10, 0xB1, 32), EventBytes(20, 0xB2, 32)}));
  ASSERT_EQ(s->LoadBlocks(m.get()), S_OK);
  EXPECT_EQ(s.Kinds(0), (std::vector<BYTE>{0xB1, 0xB2, 0xB0}));
  for (LONG i = 0; i < 3; ++i) EXPECT_EQ(MidiBlock_Node(s.Block(0), i)->index, static_cast<DWORD>(i));
}

TEST(MidiStreamBytes, OneBlockAloneReplacesTheBlockAtItsIndex) {
  Stream s;
  s.Insert(1, Short(7, 0xB5));
  Mem m;
  ASSERT_EQ(s->SaveBlock(m.get(), 1, TRUE), S_OK);
  // With the event gone, the 0xB5 found at the end must have come from the Mem.
  s->DeleteEvent(0, s.Block(1));
  m.Rewind();
  EXPECT_EQ(s->LoadBlock(m.get(), 0), E_UNEXPECTED);
  m.Rewind();
  ASSERT_EQ(s->LoadBlock(m.get(), 1), S_OK);
  EXPECT_EQ(s->GetBlockCount(), 2);
  EXPECT_EQ(s.Kinds(1), (std::vector<BYTE>{0xB5}));
  EXPECT_EQ(MidiBlock_Event(s.Block(1), 0)->block, 1u);
}

}  // namespace
