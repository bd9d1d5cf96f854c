/*
 * Checks the conversion between kernel MIDI events and MPEVENT records in both directions.
 * MpShortEvent and MpLongEvent build the kernel side, NUV_MIDIEventToMPEvent turns it into an
 * MPEVENT whose fields are compared, and long events then go back through NUV_MPEventToMIDIEvent
 * and must give the same bytes. The reverse call hands out an array that the caller frees with
 * CoTaskMemFree, while long data held by an MPEVENT is released with MPEvent_FreeData. The last
 * test writes converted messages as lines of hex and has a Python script judge them.
 */
#include "tarnk/fxhost/midi/mpevent.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/taskmem.h"
#include "support/test_env.h"

namespace {

// A kernel event with room for long bytes behind it.
struct MpLongKernelEvent {
  KVMIDIEVENT head;
  BYTE more[64];
};

KVMIDIEVENT MpShortEvent(DWORD message, DWORD time = 96, DWORD duration = 0) {
  KVMIDIEVENT e{};
  e.time = time;
  e.message = message;
  e.duration = duration;
  return e;
}

// The byte count shares the message word with the KVMIDIEVENT_LONG flag, so five bytes give
// KVMIDIEVENT_LONG | 5. The copy has no bound check: a vector must fit the room that
// MpLongKernelEvent offers.
MpLongKernelEvent MpLongEvent(const std::vector<BYTE>& bytes) {
  MpLongKernelEvent e{};
  e.head.time = 48;
  e.head.message = KVMIDIEVENT_LONG | static_cast<DWORD>(bytes.size());
  std::memcpy(KvMidiEvent_LongBytes(&e.head), bytes.data(), bytes.size());
  return e;
}

struct MpShortCase {
  const char* name;
  DWORD message;
  DWORD duration;
  // Where this is not S_OK, the fields after it are only fill and are not compared.
  HRESULT result;
  DWORD kind;
  DWORD channel;
  BYTE d[4];
  DWORD length;
};

TEST(MPEventConversion, ShortMessagesGiveTheirKindsAndBytes) {
  // Messages are packed with the status in the lowest byte. 0x20643C90 is status 90, key 3C,
  // velocity 64 and release 20, so the bytes are 3C 64 20 and the duration 480 becomes the length.
  // The note off has duration 7 but length 0, because only a note keeps one.
  const MpShortCase cases[] = {
      {"note on without velocity ends a note", 0x00003C93, 0, S_OK, MPEVENT_NOTEOFF, 3, {0x3C, 0, 0, 0}, 0},
      {"note on keeps duration and release", 0x20643C90, 480, S_OK, MPEVENT_NOTE, 0, {0x3C, 0x64, 0x20, 0}, 480},
      {"note off", 0x00403C81, 7, S_OK, MPEVENT_NOTEOFF, 1, {0x3C, 0x40, 0, 0}, 0},
      {"key pressure A2 40 55", 0x005540A2, 0, S_OK, MPEVENT_KEYPRESSURE, 2, {0x40, 0x55, 0, 0}, 0},
      {"controller", 0x006407B1, 0, S_OK, MPEVENT_CONTROLLER, 1, {0x07, 0x64, 0, 0}, 0},
      {"program change", 0x000005C3, 0, S_OK, MPEVENT_PROGRAM, 3, {0x05, 0, 0, 0}, 0},
      {"channel pressure", 0x000030DF, 0, S_OK, MPEVENT_CHANNELPRESSURE, 15, {0x30, 0, 0, 0}, 0},
      {"pitch bend", 0x004000E5, 0, S_OK, MPEVENT_PITCHBEND, 5, {0x00, 0x40, 0, 0}, 0},
      {"song position keeps its first byte", 0x002010F2, 0, S_OK, MPEVENT_SYSTEM, 2, {0xF2, 0x10, 0, 0}, 0},
      {"clock", 0x000000F8, 0, S_OK, MPEVENT_SYSTEM, 8, {0xF8, 0, 0, 0}, 0},
      {"data bytes are masked to 7 bits", 0x00FFBC80, 0, S_OK, MPEVENT_NOTEOFF, 0, {0x3C, 0x7F, 0, 0}, 0},
      {"F0 as a short message", 0x000000F0, 0, S_FALSE, 0, 0, {}, 0},
      {"F4", 0x000000F4, 0, S_FALSE, 0, 0, {}, 0},
      {"F5", 0x000000F5, 0, S_FALSE, 0, 0, {}, 0},
      {"F7", 0x000000F7, 0, S_FALSE, 0, 0, {}, 0},
      {"F9", 0x000000F9, 0, S_FALSE, 0, 0, {}, 0},
      {"FD", 0x000000FD, 0, S_FALSE, 0, 0, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KVMIDIEVENT src = MpShortEvent(c.message, 96, c.duration);
    MPEVENT dst{};
    // A mark set beforehand, so the check below can tell an untouched tag from one that was
    // cleared.
    dst.tag = 0x1234;
    ASSERT_EQ(NUV_MIDIEventToMPEvent(&src, &dst), c.result);
    if (c.result != S_OK) continue;
    EXPECT_EQ(dst.kind, c.kind);
    EXPECT_EQ(dst.channel, c.channel);
    EXPECT_EQ(0, std::memcmp(dst.bytes, c.d, 4));
    EXPECT_EQ(dst.length, c.length);
    EXPECT_EQ(dst.port, MPEVENT_PORT_NONE);
    EXPECT_EQ(dst.tag, 0x1234u) << "the tag is the queues' business";
    EXPECT_EQ(dst.time, 96);
    EXPECT_EQ(dst.timeFormat, MPEVENT_TIMEFORMAT_TICKS);
    EXPECT_EQ(dst.flags, 0u);
  }
  KVMIDIEVENT selected = MpShortEvent(0x006407B1);
  // The extra bit 1 must not come through: the result has to be exactly MPEVENT_MARKED.
  selected.flags = KVMIDIEVENT_SELECTED | 1;
  MPEVENT dst{};
  ASSERT_EQ(NUV_MIDIEventToMPEvent(&selected, &dst), S_OK);
  EXPECT_EQ(dst.flags, MPEVENT_MARKED);
}

TEST(MPEventConversion, LongMessagesCarryACopyOfTheirBytesAndComeBackWhole) {
  struct LongCase {
    const char* name;
    std::vector<BYTE> bytes;
    DWORD kind;
    // The bytes without the first one, which is expressed by the kind instead. The tempo event has
    // five bytes, FF selects MPEVENT_META, and the four bytes 51 07 A1 20 remain.
    std::vector<BYTE> data;
  } cases[] = {
      {"tempo meta event", {0xFF, 0x51, 0x07, 0xA1, 0x20}, MPEVENT_META, {0x51, 0x07, 0xA1, 0x20}},
      {"system exclusive", {0xF0, 0x43, 0x10, 0x4C, 0xF7}, MPEVENT_SYSEX, {0x43, 0x10, 0x4C, 0xF7}},
      {"continuation", {0xF7, 0x01, 0x02, 0xF7}, MPEVENT_SYSEXCONT, {0x01, 0x02, 0xF7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MpLongKernelEvent src = MpLongEvent(c.bytes);
    MPEVENT ev{};
    ASSERT_EQ(NUV_MIDIEventToMPEvent(&src.head, &ev), S_OK);
    EXPECT_EQ(ev.kind, c.kind);
    EXPECT_EQ(ev.channel, 0u);
    ASSERT_EQ(ev.length, c.data.size());
    ASSERT_NE(ev.data, nullptr);
    EXPECT_EQ(std::vector<BYTE>(ev.data, ev.data + ev.length), c.data);

    KVMIDIEVENT* back = nullptr;
    LONG count = 0;
    ASSERT_EQ(NUV_MPEventToMIDIEvent(&ev, &back, &count), S_OK);
    ASSERT_EQ(count, 1);
    // The first byte is put back, so the count is one more than ev.length.
    EXPECT_EQ(back->message, KVMIDIEVENT_LONG | static_cast<DWORD>(c.bytes.size()));
    EXPECT_EQ(back->time, 48u);
    const BYTE* bytes = KvMidiEvent_LongBytes(back);
    EXPECT_EQ(std::vector<BYTE>(bytes, bytes + c.bytes.size()), c.bytes);
    // The returned event and ev.data are separate allocations, and each needs its own release.
    CoTaskMemFree(back);
    MPEvent_FreeData(&ev);
  }
}

TEST(MPEventConversion, LongEventsWithoutAKindOrDataAreNotConverted) {
  // The first case starts with a byte that names no long kind; the other two have a valid first
  // byte with nothing after it.
  const std::vector<BYTE> cases[] = {{0x90, 0x3C, 0x40}, {0xFF}, {0xF0}};
  for (const auto& bytes : cases) {
    MpLongKernelEvent src = MpLongEvent(bytes);
    MPEVENT ev{};
    EXPECT_EQ(NUV_MIDIEventToMPEvent(&src.head, &ev), S_FALSE);
    EXPECT_EQ(ev.data, nullptr);
  }
  // A long event whose count bits are zero has not even a first byte to choose a kind by.
  KVMIDIEVENT empty = MpShortEvent(KVMIDIEVENT_LONG);
  MPEVENT ev{};
  EXPECT_EQ(NUV_MIDIEventToMPEvent(&empty, &ev), S_FALSE);
}

TEST(MPEventConversion, ReverseConversionCountsAndRefusals) {
  MPEVENT ev{};
  // Needs more than 32 bits, so that the cut to the kernel event's time shows: 0x100000010 becomes
  // 0x10.
  ev.time = 0x100000010LL;
  ev.channel = 4;
  ev.bytes[0] = 1;
  ev.bytes[1] = 2;
  ev.bytes[2] = 3;
  ev.bytes[3] = 4;
  // With channel 4 and bytes 1 2 3 4, an NRPN becomes four controller messages, the first being B4
  // 63 01. Bank and program put the program change first, taken from the third byte: C4 03. A
  // system event uses its first byte as the whole status, so the channel is not mixed in and the
  // word is 0x0201.
  struct { DWORD kind; LONG count; DWORD first; } cases[] = {
      {MPEVENT_NRPN, 4, 0x000163B4}, {MPEVENT_RPN, 4, 0x000165B4}, {MPEVENT_BANKPROGRAM, 3, 0x000003C4},
      {MPEVENT_PROGRAM, 1, 0x000001C4}, {MPEVENT_NOTE, 1, 0x03020194}, {MPEVENT_CHANNELPRESSURE, 1, 0x000001D4},
      {MPEVENT_SYSTEM, 1, 0x00000201},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ev.kind = c.kind;
    KVMIDIEVENT* out = nullptr;
    LONG count = 0;
    ASSERT_EQ(NUV_MPEventToMIDIEvent(&ev, &out, &count), S_OK);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(out[0].message, c.first);
    for (LONG i = 0; i < count; ++i) EXPECT_EQ(out[i].time, 0x10u) << "the low word of the time";
    CoTaskMemFree(out);
  }

  KVMIDIEVENT* out = nullptr;
  // Starts at -1 so that a written 0 can be told from a count left alone.
  LONG count = -1;
  ev.kind = MPEVENT_LONG4;
  EXPECT_EQ(NUV_MPEventToMIDIEvent(&ev, &out, &count), S_FALSE);
  EXPECT_EQ(count, 0);
  ev.kind = 0x1000;
  EXPECT_EQ(NUV_MPEventToMIDIEvent(&ev, &out, &count), S_FALSE);
  EXPECT_EQ(count, 0);
  ev.kind = MPEVENT_SYSEX;
  ev.data = nullptr;
  EXPECT_EQ(NUV_MPEventToMIDIEvent(&ev, &out, &count), S_FALSE);
  // Here the count is 1 although no event is returned, so a caller has to go by the result and not
  // by the count.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(out, nullptr);

  // A length whose rounded record size would wrap the count word is refused
  // before anything is allocated or copied.
  BYTE small[4] = {1, 2, 3, 4};
  ev.data = small;
  // Putting the status byte back turns 0xFFFFFFFF into 0 in 32 bits, and 0xFFFFFF into 0x1000000,
  // which needs more than 24 bits. The buffer has four bytes, so a copy of such a length would run
  // far past it.
  for (DWORD length : {0xFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFDu}) {
    ev.length = length;
    EXPECT_EQ(NUV_MPEventToMIDIEvent(&ev, &out, &count), E_INVALIDARG) << length;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(count, 0);
  }
}

// mido names the message each converted event's bytes are.
TEST(MPEventConversion, MidoParsesEveryConvertedEventAsItsKind) {
  // The type names stand in the order in which the conversion puts out its messages. Unused places
  // are null, which the loop below uses to catch a message more than expected.
  struct { DWORD kind; const char* types[4]; BYTE d[4]; } cases[] = {
      {MPEVENT_NOTEOFF, {"note_off"}, {60, 64}},
      {MPEVENT_NOTE, {"note_on"}, {60, 100, 30}},
      {MPEVENT_KEYPRESSURE, {"polytouch"}, {60, 30}},
      {MPEVENT_CONTROLLER, {"control_change"}, {7, 100}},
      {MPEVENT_PROGRAM, {"program_change"}, {5}},
      {MPEVENT_CHANNELPRESSURE, {"aftertouch"}, {40}},
      {MPEVENT_PITCHBEND, {"pitchwheel"}, {0, 64}},
      {MPEVENT_SYSTEM, {"songpos"}, {0xF2, 16}},
      {MPEVENT_BANKPROGRAM, {"program_change", "control_change", "control_change"}, {1, 2, 3}},
      {MPEVENT_NRPN, {"control_change", "control_change", "control_change", "control_change"}, {1, 2, 3, 4}},
      {MPEVENT_RPN, {"control_change", "control_change", "control_change", "control_change"}, {0, 0, 2, 0}},
  };
  std::string lines;
  auto hex = [](const BYTE* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(b, sizeof b, "%02X", p[i]);
      s += b;
    }
    return s;
  };
  // Gives the true length of a short message, since the message word pads it with zeros that are
  // not part of it. Program change 5 on channel 9 is written as C905, not C90500.
  auto shortLength = [](BYTE status) -> size_t {
    if (status >= 0xF0) return status == 0xF2 ? 3 : (status == 0xF1 || status == 0xF3) ? 2 : 1;
    return ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 2 : 3;
  };
  for (const auto& c : cases) {
    MPEVENT ev{};
    ev.kind = c.kind;
    ev.channel = 9;
    std::memcpy(ev.bytes, c.d, 4);
    KVMIDIEVENT* out = nullptr;
    LONG count = 0;
    ASSERT_EQ(NUV_MPEventToMIDIEvent(&ev, &out, &count), S_OK);
    for (LONG i = 0; i < count; ++i) {
      ASSERT_NE(c.types[i], nullptr);
      BYTE raw[3];
      // Takes the low three bytes, status first on a little-endian machine. The fourth byte, a
      // note's release velocity, is left out: note 60, 100, 30 on channel 9 gives 993C64.
      std::memcpy(raw, &out[i].message, 3);
      lines += std::string(c.types[i]) + " " + hex(raw, shortLength(raw[0])) + "\n";
    }
    CoTaskMemFree(out);
  }
  const std::vector<std::pair<const char*, std::vector<BYTE>>> longs = {
      {"set_tempo", {0xFF, 0x51, 0x07, 0xA1, 0x20}}, {"sysex", {0xF0, 0x43, 0x10, 0x4C, 0xF7}}};
  // Long events pass through both conversions first, so the script sees the rebuilt bytes and not
  // the input.
  for (const auto& [type, bytes] : longs) {
    MpLongKernelEvent src = MpLongEvent(bytes);
    MPEVENT ev{};
    ASSERT_EQ(NUV_MIDIEventToMPEvent(&src.head, &ev), S_OK);
    KVMIDIEVENT* out = nullptr;
    LONG count = 0;
    ASSERT_EQ(NUV_MPEventToMIDIEvent(&ev, &out, &count), S_OK);
    lines += std::string(type) + " " + hex(KvMidiEvent_LongBytes(out), out->message & KVMIDIEVENT_LONG_COUNT) + "\n";
    CoTaskMemFree(out);
    MPEvent_FreeData(&ev);
  }
  tarn_test::TempDir dir;
  tarn_test::WriteFile(dir.file("events"), lines);
  const std::string cmd = "/usr/bin/python3 " + tarn_test::DataDir() + "/../tarn/tarnk/fxhost/midi/mido_check.py " +
                          dir.file("events");
  // The script's exit status is the verdict; the lines are printed when it is not zero.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << lines;
}

}  // namespace
