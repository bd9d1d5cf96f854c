// The MIDI byte decoder: a table of streams, then a seeded mutation test
// whose invariants hold for any bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/sound/midi_decoder.h"

namespace {

// What the decoder said, as text: "S:903C40" short, "E:..." error,
// "X:F0..F7" a whole system-exclusive message, "C:F0.." a cut one.
struct Recorder : PlatMidiDecoder::Sink {
  std::vector<std::string> out;
  // Gathers the pieces of one system-exclusive message until OnSysExEnd turns them into a single
  // line, so the text does not depend on how the bytes were split up.
  std::vector<BYTE> sysex;
  static std::string Hex(const BYTE* b, size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      s += digits[b[i] >> 4];
      s += digits[b[i] & 15];
    }
    return s;
  }
  // The length comes from the status byte: 0x01C5 has one data byte and gives "C501". When
  // DataBytes gives a negative count, the status is still printed alone.
  static std::string Word(DWORD m) {
    BYTE b[3] = {static_cast<BYTE>(m), static_cast<BYTE>(m >> 8), static_cast<BYTE>(m >> 16)};
    int n = PlatMidiDecoder::DataBytes(b[0]) + 1;
    if (n <= 0) n = 1;
    return Hex(b, static_cast<size_t>(n));
  }
  void OnShort(DWORD m) override { out.push_back("S:" + Word(m)); }
  // An error carries no length, so the text stops at the first zero byte after the first: 0x3C90
  // gives "903C". A data byte of 00 would be lost from the text, so expected errors in the table
  // use nonzero data.
  void OnError(DWORD m) override {
    BYTE b[3] = {static_cast<BYTE>(m), static_cast<BYTE>(m >> 8), static_cast<BYTE>(m >> 16)};
    size_t n = 1;
    while (n < 3 && b[n]) ++n;
    out.push_back("E:" + Hex(b, n));
  }
  void OnSysExBytes(const BYTE* b, size_t n) override { sysex.insert(sysex.end(), b, b + n); }
  void OnSysExEnd(bool complete) override {
    out.push_back((complete ? "X:" : "C:") + Hex(sysex.data(), sysex.size()));
    // Without this the next message would start with the old bytes: F0 01 F0 02 F7 has to give
    // "C:F001" and then "X:F002F7".
    sysex.clear();
  }
};

// Each call starts with a fresh decoder, so no running status or open message carries over.
// Feeding one byte per call makes the decoder keep its whole state between calls, and the result
// must be the same as for one large chunk.
std::vector<std::string> Decode(const std::vector<BYTE>& bytes, bool oneAtATime = false) {
  PlatMidiDecoder d;
  Recorder r;
  if (oneAtATime)
    for (BYTE b : bytes) d.Feed(&b, 1, r);
  else
    d.Feed(bytes.data(), bytes.size(), r);
  return r.out;
}

TEST(MidiDecoder, StreamsBecomeMessages) {
  struct Case {
    const char* what;
    std::vector<BYTE> in;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"note on and off", {0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00}, {"S:903C40", "S:803C00"}},
      {"running status", {0x90, 0x3C, 0x40, 0x3E, 0x40, 0x3C, 0x00}, {"S:903C40", "S:903E40", "S:903C00"}},
      {"one-byte messages run too", {0xC5, 0x01, 0x02, 0xD0, 0x7F}, {"S:C501", "S:C502", "S:D07F"}},
      {"real time inside a message", {0x90, 0xF8, 0x3C, 0xFE, 0x40}, {"S:F8", "S:FE", "S:903C40"}},
      {"system common ends running status", {0x90, 0x3C, 0x40, 0xF3, 0x05, 0x3C, 0x40},
       {"S:903C40", "S:F305", "E:3C", "E:40"}},
      {"tune request and song position", {0xF6, 0xF2, 0x10, 0x20}, {"S:F6", "S:F21020"}},
      {"data without status", {0x3C, 0x40}, {"E:3C", "E:40"}},
      {"message cut by a status", {0x90, 0x3C, 0x80, 0x3C, 0x00}, {"E:903C", "S:803C00"}},
      {"sysex", {0xF0, 0x41, 0x10, 0xF7}, {"X:F04110F7"}},
      {"real time inside sysex", {0xF0, 0x41, 0xF8, 0x10, 0xFA, 0xF7}, {"S:F8", "S:FA", "X:F04110F7"}},
      {"sysex cut by a status", {0xF0, 0x41, 0x10, 0x90, 0x3C, 0x40}, {"C:F04110", "S:903C40"}},
      {"sysex cut by another sysex", {0xF0, 0x01, 0xF0, 0x02, 0xF7}, {"C:F001", "X:F002F7"}},
      {"sysex ends running status", {0x90, 0x3C, 0x40, 0xF0, 0xF7, 0x3C, 0x40}, {"S:903C40", "X:F0F7", "E:3C", "E:40"}},
      {"stray end and undefined bytes", {0xF7, 0xF4, 0xF9, 0xFD, 0x90, 0x3C, 0x40}, {"S:903C40"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.in), c.out) << c.what;
    EXPECT_EQ(Decode(c.in, true), c.out) << c.what << " (a byte at a time)";
  }
}

// A valid stream of random messages; `plain` receives each message with its
// status written out.
std::vector<BYTE> RandomStream(std::mt19937& rng, std::vector<std::string>* plain, bool useRunningStatus) {
  // The text in `plain` is built from the full message, never from the bytes written, so it stays
  // the same whether or not a status was left out.
  std::vector<BYTE> bytes;
  // Zero equals none of the statuses below, so the first message, and the first after a sysex, has
  // its status written.
  BYTE running = 0;
  for (int i = 0; i < 200; ++i) {
    const int kind = static_cast<int>(rng() % 10);
    if (kind == 0) {  // sysex
      std::vector<BYTE> s{0xF0};
      for (int n = static_cast<int>(rng() % 20); n > 0; --n) s.push_back(static_cast<BYTE>(rng() % 128));
      s.push_back(0xF7);
      bytes.insert(bytes.end(), s.begin(), s.end());
      plain->push_back("X:" + Recorder::Hex(s.data(), s.size()));
      // A sysex ends running status, so leaving out the next status would make the stream invalid.
      running = 0;
      continue;
    }
    const BYTE statuses[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
    const BYTE status = static_cast<BYTE>(statuses[rng() % 7] | (rng() % 16));
    BYTE msg[3] = {status, static_cast<BYTE>(rng() % 128), static_cast<BYTE>(rng() % 128)};
    // Status plus data: 0xC5 has one data byte, so n is 2 and the third byte of msg is drawn but
    // not used.
    const size_t n = static_cast<size_t>(PlatMidiDecoder::DataBytes(status)) + 1;
    if (!(useRunningStatus && status == running)) bytes.push_back(status);
    bytes.insert(bytes.end(), msg + 1, msg + n);
    running = status;
    plain->push_back("S:" + Recorder::Hex(msg, n));
  }
  return bytes;
}

// The fixed seed makes a failing round repeatable, and the round number is printed with the
// comparisons. Even rounds leave out repeated statuses and odd rounds write them all.
TEST(MidiDecoder, SeededMutationsKeepItsPromises) {
  std::mt19937 rng(20261213);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> plain;
    const std::vector<BYTE> stream = RandomStream(rng, &plain, round % 2 == 0);
    // Running status or not, the same messages.
    ASSERT_EQ(Decode(stream), plain) << round;

    // Real-time bytes sprinkled anywhere come out as themselves and leave
    // every other message as it was.
    std::vector<BYTE> sprinkled;
    size_t realTime = 0;
    for (BYTE b : stream) {
      if (rng() % 8 == 0) {
        sprinkled.push_back(0xF8);
        ++realTime;
      }
      sprinkled.push_back(b);
    }
    std::vector<std::string> got = Decode(sprinkled), rest;
    // RandomStream produces no F8 of its own, so taking out "S:F8" removes just the sprinkled
    // bytes. What remains must equal `plain` in order, which shows that neither running status nor
    // an open sysex was disturbed.
    size_t clocks = 0;
    for (const std::string& m : got) {
      if (m == "S:F8")
        ++clocks;
      else
        rest.push_back(m);
    }
    EXPECT_EQ(clocks, realTime) << round;
    EXPECT_EQ(rest, plain) << round;

    // Any damage (bytes dropped, flipped, cut short): whatever comes out is
    // well formed, and fed in pieces it is the same.
    std::vector<BYTE> damaged = stream;
    // One to six injuries. The check for an empty stream comes first because the modulo below
    // would otherwise divide by zero, and cutting at position 0 does empty it.
    for (int n = 1 + static_cast<int>(rng() % 6); n > 0 && !damaged.empty(); --n) {
      const size_t at = rng() % damaged.size();
      switch (rng() % 3) {
        case 0: damaged.erase(damaged.begin() + static_cast<long>(at)); break;
        // The new byte can be anything, a status or F0 included, so a single change may open, cut
        // or end a message.
        case 1: damaged[at] = static_cast<BYTE>(rng()); break;
        default: damaged.resize(at); break;
      }
    }
    const std::vector<std::string> whole = Decode(damaged);
    EXPECT_EQ(Decode(damaged, true), whole) << round;
    for (const std::string& m : whole) {
      if (m[0] == 'S') {
        const int status = std::stoi(m.substr(2, 2), nullptr, 16);
        ASSERT_GE(status, 0x80) << m;
        // Real-time statuses stand alone, so their count is set to 0 here without asking
        // DataBytes.
        const int data = status >= 0xF8 ? 0 : PlatMidiDecoder::DataBytes(static_cast<BYTE>(status));
        // Two characters for "S:", two for the status and two for each data byte: "S:903C40" has 4
        // + 2 * 2 = 8.
        ASSERT_EQ(m.size(), 4u + 2u * static_cast<size_t>(data)) << m;
        for (size_t i = 4; i < m.size(); i += 2) EXPECT_LT(std::stoi(m.substr(i, 2), nullptr, 16), 0x80) << m;
      } else if (m[0] == 'X') {
        // Only a sysex reported as complete must have both ends; the "C:" and "E:" lines are left
        // unchecked here because damage may cut a message anywhere.
        EXPECT_EQ(m.substr(2, 2), "F0") << m;
        EXPECT_EQ(m.substr(m.size() - 2), "F7") << m;
      }
    }
  }
}

}  // namespace
