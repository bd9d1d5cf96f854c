// MIDI devices on the virtual set: loopback pairs, input buffers and the
// stream scheduler on the manual clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound/midi_devices.h"
#include "sound_support.h"

namespace {

using namespace sound_test;


struct MidiCall {
  UINT msg;
  DWORD_PTR p1, p2;
  DWORD offset;  // MIDIHDR dwOffset at the call (position callbacks)
};

// What one open device reported, in order. The lock lets a callback on another thread append while
// the test takes the list.
struct MidiCalls {
  std::mutex lock;
  std::vector<MidiCall> calls;
  // Hands over the list and leaves it empty, so a second Take holds just the calls made since the
  // first.
  std::vector<MidiCall> Take() {
    std::lock_guard<std::mutex> guard(lock);
    return std::move(calls);
  }
};

// The instance value is the address of the MidiCalls given at open, which therefore has to outlive
// the open device.
void CALLBACK OnMidi(HANDLE, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
  auto* calls = reinterpret_cast<MidiCalls*>(instance);
  DWORD offset = 0;
  // Only here is p1 read as a header; for MIM_DATA it is the packed message itself and must not be
  // followed. The offset is copied at once because the same header reports another position at its
  // next callback.
  if (msg == MOM_POSITIONCB) offset = reinterpret_cast<MIDIHDR*>(p1)->dwOffset;
  std::lock_guard<std::mutex> guard(calls->lock);
  calls->calls.push_back({msg, p1, p2, offset});
}

class MidiVirtual : public SoundTest {
 protected:
  // The 0 ties output 0 to input 0, so what is sent to "Loop Out" arrives at "Loop In". "Synth"
  // has no such partner, and the stream test reads what it was sent with MidiCaptured(1).
  void SetUp() override {
    PlatVirtualSoundConfig config;
    config.midiOut.push_back({u"Loop Out", 0});
    config.midiOut.push_back({u"Synth", -1});
    config.midiIn.push_back({u"Loop In", -1});
    Install(config);
  }
};

// A MIDIHDR with its own storage. lpData points into `data`, so a copy would still point at the
// original's bytes; the tests pass pointers and keep the object alive while a device may write to
// it.
struct Header {
  explicit Header(size_t size) : data(size) {
    h.lpData = reinterpret_cast<LPSTR>(data.data());
    h.dwBufferLength = static_cast<DWORD>(size);
  }
  // The part the device filled, which can be shorter than the buffer.
  std::vector<BYTE> Recorded() const { return {data.begin(), data.begin() + h.dwBytesRecorded}; }
  std::vector<BYTE> data;
  MIDIHDR h{};
};

TEST_F(MidiVirtual, ALoopbackPairDeliversStampedMessagesAndSysEx) {
  EXPECT_EQ(midiOutGetNumDevs(), 2u);
  EXPECT_EQ(midiInGetNumDevs(), 1u);
  MIDIOUTCAPSW outCaps;
  ASSERT_EQ(midiOutGetDevCapsW(1, &outCaps, sizeof outCaps), kOk);
  EXPECT_EQ(std::u16string(outCaps.szPname), u"Synth");
  EXPECT_EQ(midiOutGetDevCapsW(2, &outCaps, sizeof outCaps), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));

  MidiCalls inCalls, outCalls;
  HMIDIIN in = nullptr;
  HMIDIOUT out = nullptr;
  ASSERT_EQ(midiInOpen(&in, 0, reinterpret_cast<DWORD_PTR>(OnMidi), reinterpret_cast<DWORD_PTR>(&inCalls),
                       CALLBACK_FUNCTION),
            kOk);
  // An input can be open only once at a time, so a second open is refused while the first is held.
  HMIDIIN second = nullptr;
  EXPECT_EQ(midiInOpen(&second, 0, 0, 0, 0), static_cast<MMRESULT>(MMSYSERR_ALLOCATED));
  ASSERT_EQ(midiOutOpen(&out, 0, reinterpret_cast<DWORD_PTR>(OnMidi), reinterpret_cast<DWORD_PTR>(&outCalls),
                        CALLBACK_FUNCTION),
            kOk);
  // Buffers are filled in the order they were added: the 12-byte sysex needs a and b, and c is
  // left for the cut message.
  Header a(8), b(8), c(64);
  for (Header* h : {&a, &b, &c}) {
    ASSERT_EQ(midiInPrepareHeader(in, &h->h, sizeof(MIDIHDR)), kOk);
    ASSERT_EQ(midiInAddBuffer(in, &h->h, sizeof(MIDIHDR)), kOk);
  }
  // Before midiInStart nothing is delivered.
  ASSERT_EQ(midiOutShortMsg(out, 0x403C90), kOk);
  // Makes sure the early message is dealt with while the input is still stopped; otherwise it
  // could be handled after midiInStart and appear in the list.
  Plat_MidiInDrain(in);
  ASSERT_EQ(midiInStart(in), kOk);
  clock_.AdvanceMs(25);
  ASSERT_EQ(midiOutShortMsg(out, 0x403C90), kOk);
  clock_.AdvanceMs(5);
  // A 12-byte system-exclusive message fills the first 8-byte buffer and
  // goes on in the next.
  BYTE sysex[12] = {0xF0, 0x43, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xF7};
  Header longMsg(sizeof sysex);
  std::memcpy(longMsg.data.data(), sysex, sizeof sysex);
  EXPECT_EQ(midiOutLongMsg(out, &longMsg.h, sizeof(MIDIHDR)), static_cast<MMRESULT>(MIDIERR_UNPREPARED));
  ASSERT_EQ(midiOutPrepareHeader(out, &longMsg.h, sizeof(MIDIHDR)), kOk);
  ASSERT_EQ(midiOutLongMsg(out, &longMsg.h, sizeof(MIDIHDR)), kOk);
  // The buffer is already done when the call returns, so no wait is needed before the header is
  // looked at.
  EXPECT_TRUE(longMsg.h.dwFlags & MHDR_DONE);
  // A message cut by a status byte comes back as an error.
  const BYTE cut[] = {0xF0, 0x7E, 0x01, 0x80, 0x3C, 0x00};
  // Goes straight into input 0, past the output, so it does not touch the output's running status.
  sound_->FeedMidi(0, cut, sizeof cut);
  Plat_MidiInDrain(in);

  const std::vector<MidiCall> got = inCalls.Take();
  // One open, one note, two filled buffers, one error and one note after it. A seventh call would
  // mean that the message sent before midiInStart got through.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].msg, static_cast<UINT>(MIM_OPEN));
  EXPECT_EQ(got[1].msg, static_cast<UINT>(MIM_DATA));
  EXPECT_EQ(got[1].p1, 0x403C90u);
  EXPECT_EQ(got[1].p2, 25u);  // milliseconds since midiInStart
  EXPECT_EQ(got[2].msg, static_cast<UINT>(MIM_LONGDATA));
  EXPECT_EQ(got[2].p1, reinterpret_cast<DWORD_PTR>(&a.h));
  EXPECT_EQ(got[2].p2, 30u);
  EXPECT_EQ(got[3].msg, static_cast<UINT>(MIM_LONGDATA));
  EXPECT_EQ(got[3].p1, reinterpret_cast<DWORD_PTR>(&b.h));
  // The first buffer holds F0 43 01 to 06 and the second 07 08 09 F7; only together do they make
  // the message.
  std::vector<BYTE> joined = a.Recorded();
  const std::vector<BYTE> rest = b.Recorded();
  joined.insert(joined.end(), rest.begin(), rest.end());
  EXPECT_EQ(joined, std::vector<BYTE>(sysex, sysex + sizeof sysex));
  EXPECT_EQ(got[4].msg, static_cast<UINT>(MIM_LONGERROR));
  // The new message begins in a buffer of its own, although b still had four bytes free.
  EXPECT_EQ(got[4].p1, reinterpret_cast<DWORD_PTR>(&c.h));
  EXPECT_EQ(c.Recorded(), (std::vector<BYTE>{0xF0, 0x7E, 0x01}));
  EXPECT_EQ(got[5].msg, static_cast<UINT>(MIM_DATA));
  EXPECT_EQ(got[5].p1, 0x003C80u);

  const std::vector<MidiCall> sent = outCalls.Take();
  // Only the long message reports MOM_DONE; the short ones report nothing.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].msg, static_cast<UINT>(MOM_OPEN));
  EXPECT_EQ(sent[1].msg, static_cast<UINT>(MOM_DONE));
  // Running status: the last channel status stands for a missing one.
  ASSERT_EQ(midiOutShortMsg(out, 0x003E), kOk);
  ASSERT_EQ(midiOutShortMsg(out, 0xF8), kOk);  // real time leaves it
  ASSERT_EQ(midiOutShortMsg(out, 0x0040), kOk);
  ASSERT_EQ(midiOutShortMsg(out, 0x05F3), kOk);  // system common ends it
  EXPECT_EQ(midiOutShortMsg(out, 0x003E), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  Plat_MidiInDrain(in);
  std::vector<DWORD> shorts;
  for (const MidiCall& c : inCalls.Take())
    if (c.msg == MIM_DATA) shorts.push_back(static_cast<DWORD>(c.p1));
  // 0x003E gets 0x90 put in front as its low byte and becomes 0x3E90, and 0x0040 becomes 0x4090
  // even after F8. The refused message adds no entry.
  EXPECT_EQ(shorts, (std::vector<DWORD>{0x3E90, 0xF8, 0x4090, 0x05F3}));

  ASSERT_EQ(midiInReset(in), kOk);
  ASSERT_EQ(midiInClose(in), kOk);
  ASSERT_EQ(midiOutClose(out), kOk);
  EXPECT_EQ(midiOutClose(out), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
}

// Follows two buffers through the ways they come back: the first with an error when its sysex is
// cut, the second on midiInStop with an unfinished sysex in it.
TEST_F(MidiVirtual, InputBuffersComeBackOnStopAndReset) {
  HMIDIIN in = nullptr;
  MidiCalls calls;
  ASSERT_EQ(midiInOpen(&in, 0, reinterpret_cast<DWORD_PTR>(OnMidi), reinterpret_cast<DWORD_PTR>(&calls),
                       CALLBACK_FUNCTION | MIDI_IO_STATUS),
            kOk);
  Header part(16), empty(16);
  for (Header* h : {&part, &empty}) {
    ASSERT_EQ(midiInPrepareHeader(in, &h->h, sizeof(MIDIHDR)), kOk);
    ASSERT_EQ(midiInAddBuffer(in, &h->h, sizeof(MIDIHDR)), kOk);
  }
  // The header is still queued, so adding it a second time is refused.
  EXPECT_EQ(midiInAddBuffer(in, &part.h, sizeof(MIDIHDR)), static_cast<MMRESULT>(MIDIERR_STILLPLAYING));
  ASSERT_EQ(midiInStart(in), kOk);
  const BYTE start[] = {0xF0, 0x01, 0x02, 0x90, 0x3C, 0x40, 0x3D, 0x40};
  sound_->FeedMidi(0, start, 3);
  sound_->FeedMidi(0, start + 3, 5);  // sysex cut; two notes in one chunk
  Plat_MidiInDrain(in);
  std::vector<MidiCall> got = calls.Take();
  // The open, the cut sysex and two notes. The second note has no status byte of its own and
  // relies on running status.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1].msg, static_cast<UINT>(MIM_LONGERROR));
  // With MIDI_IO_STATUS a message with more input behind it says so.
  EXPECT_EQ(got[2].msg, static_cast<UINT>(MIM_MOREDATA));
  EXPECT_EQ(got[3].msg, static_cast<UINT>(MIM_DATA));
  // `empty` is still queued, and an input cannot be closed while it holds buffers.
  EXPECT_EQ(midiInClose(in), static_cast<MMRESULT>(MIDIERR_STILLPLAYING));
  const BYTE partial[] = {0xF0, 0x05};
  sound_->FeedMidi(0, partial, 2);
  Plat_MidiInDrain(in);
  ASSERT_EQ(midiInStop(in), kOk);
  EXPECT_TRUE(empty.h.dwFlags & MHDR_DONE);  // the buffer that held the part
  EXPECT_EQ(empty.Recorded(), (std::vector<BYTE>{0xF0, 0x05}));
  // The stop gave back the last buffer, so closing now works without a reset.
  ASSERT_EQ(midiInClose(in), kOk);
}

// Stream events, 12 bytes each, long ones padded to whole DWORDs.
struct StreamBuffer {
  void Short(DWORD delta, DWORD event) { Words({delta, 0, event}); }
  void Long(DWORD delta, DWORD flags, std::vector<BYTE> bytes) {
    // The size goes into the low 24 bits as the true length, before padding, so the reader knows
    // where the message ends: 6 bytes are announced although 8 are stored.
    Words({delta, 0, flags | MEVT_F_LONG | static_cast<DWORD>(bytes.size())});
    // Rounds up to a multiple of four so the next event starts on a DWORD: (6 + 3) & ~3 = 8.
    bytes.resize((bytes.size() + 3) & ~size_t{3});
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  void Words(std::initializer_list<DWORD> words) {
    for (DWORD w : words)
      for (int i = 0; i < 4; ++i) data.push_back(static_cast<BYTE>(w >> (8 * i)));
  }
  // Call this after the last event has been added, since appending can move the storage that
  // lpData points to. It also clears the flags, so a header has to be prepared again afterwards.
  MIDIHDR* Header() {
    h = MIDIHDR{};
    h.lpData = reinterpret_cast<LPSTR>(data.data());
    h.dwBufferLength = h.dwBytesRecorded = static_cast<DWORD>(data.size());
    return &h;
  }
  std::vector<BYTE> data;
  MIDIHDR h{};
};

TEST_F(MidiVirtual, StreamEventsPlayAtTheirTicksAndTempo) {
  MidiCalls calls;
  HMIDISTRM stream = nullptr;
  // Picks the output with no loopback, so the events stay available for MidiCaptured.
  UINT device = 1;
  ASSERT_EQ(midiStreamOpen(&stream, &device, 1, reinterpret_cast<DWORD_PTR>(OnMidi),
                           reinterpret_cast<DWORD_PTR>(&calls), CALLBACK_FUNCTION),
            kOk);
  MIDIPROPTIMEDIV div{sizeof div, 100};
  ASSERT_EQ(midiStreamProperty(stream, reinterpret_cast<LPBYTE>(&div), MIDIPROP_SET | MIDIPROP_TIMEDIV), kOk);
  MIDIPROPTEMPO tempo{sizeof tempo, 0};
  ASSERT_EQ(midiStreamProperty(stream, reinterpret_cast<LPBYTE>(&tempo), MIDIPROP_GET | MIDIPROP_TEMPO), kOk);
  EXPECT_EQ(tempo.dwTempo, 500000u);  // 100 ticks a quarter at 500 ms: 5 ms a tick

  StreamBuffer first, second;
  first.Short(0, 0x403C90);                                               // 0 ms
  // The 20 ticks before this event still pass at the old tempo, 20 * 5 = 100 ms; the new one
  // counts from here on, so the next 40 ticks take 100 ms too.
  first.Short(20, (MEVT_TEMPO << 24) | 250000);                            // 100 ms: 2.5 ms a tick
  first.Short(40, 0x003C80 | MEVT_F_CALLBACK);                             // 200 ms
  // A delta of 0 counts from the last event of the first buffer, not from zero, so the two buffers
  // play on without a gap.
  second.Long(0, MEVT_F_CALLBACK, {0xF0, 0x7D, 0x01, 0x02, 0x03, 0xF7});   // 200 ms
  second.Short(4, (MEVT_NOP << 24) | MEVT_F_CALLBACK);                     // 210 ms
  second.Short(8, 0x7F4091);                                               // 230 ms
  MIDIHDR* h1 = first.Header();
  MIDIHDR* h2 = second.Header();
  EXPECT_EQ(midiStreamOut(stream, h1, sizeof(MIDIHDR)), static_cast<MMRESULT>(MIDIERR_UNPREPARED));
  for (MIDIHDR* h : {h1, h2}) {
    ASSERT_EQ(midiOutPrepareHeader(reinterpret_cast<HMIDIOUT>(stream), h, sizeof(MIDIHDR)), kOk);
    ASSERT_EQ(midiStreamOut(stream, h, sizeof(MIDIHDR)), kOk);
  }
  // A stream opens paused.
  clock_.AdvanceMs(50);
  Plat_MidiStreamDrain(stream);
  EXPECT_TRUE(sound_->MidiCaptured(1).empty());
  ASSERT_EQ(midiStreamRestart(stream), kOk);
  // Taken after the restart, so the 50 ms spent paused are not part of the expected times.
  const int64_t start = clock_.Now100ns();
  for (int ms = 0; ms <= 300; ++ms) {
    // Draining before each one-millisecond step lets an event go out at the very clock value it is
    // due, which is why the times below can be compared exactly.
    Plat_MidiStreamDrain(stream);
    if (ms == 150) {
      MMTIME pos{TIME_TICKS, {}};
      ASSERT_EQ(midiStreamPosition(stream, &pos, sizeof pos), kOk);
      EXPECT_EQ(pos.u.ticks, 40u);  // 20 ticks to 100 ms, then 20 more at 2.5 ms
      pos.wType = TIME_MS;
      ASSERT_EQ(midiStreamPosition(stream, &pos, sizeof pos), kOk);
      EXPECT_EQ(pos.u.ms, 150u);
    }
    clock_.AdvanceMs(1);
  }
  const std::vector<PlatVirtualMidiEvent> sent = sound_->MidiCaptured(1);
  struct Expected {
    int ms;
    std::vector<BYTE> bytes;
  };
  const Expected expected[] = {
      {0, {0x90, 0x3C, 0x40}},
      {200, {0x80, 0x3C, 0x00}},
      {200, {0xF0, 0x7D, 0x01, 0x02, 0x03, 0xF7}},
      {230, {0x91, 0x40, 0x7F}},
  };
  // Six events were queued, but the tempo change and the MEVT_NOP send no bytes.
  ASSERT_EQ(sent.size(), std::size(expected));
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ((sent[i].time100ns - start) / 10000, expected[i].ms) << i;
    EXPECT_EQ(sent[i].bytes, expected[i].bytes) << i;
  }
  const std::vector<MidiCall> got = calls.Take();
  std::vector<UINT> msgs;
  for (const MidiCall& c : got) msgs.push_back(c.msg);
  // The first buffer gives one position callback and then its MOM_DONE; the second gives two
  // before its own. The MEVT_NOP is there just to cause a callback.
  EXPECT_EQ(msgs, (std::vector<UINT>{MOM_OPEN, MOM_POSITIONCB, MOM_DONE, MOM_POSITIONCB, MOM_POSITIONCB, MOM_DONE}));
  EXPECT_EQ(got[1].p1, reinterpret_cast<DWORD_PTR>(h1));
  // The third event starts after two of 12 bytes each.
  EXPECT_EQ(got[1].offset, 24u);
  EXPECT_EQ(got[3].offset, 0u);
  // 12 bytes of event plus 8 of padded data put the second event at 20.
  EXPECT_EQ(got[4].offset, 20u);
  EXPECT_EQ(got[5].p1, reinterpret_cast<DWORD_PTR>(h2));
  EXPECT_TRUE(h1->dwFlags & MHDR_DONE);
  EXPECT_FALSE(h1->dwFlags & MHDR_INQUEUE);

  // Pause holds the position; stop returns queued buffers and starts over.
  ASSERT_EQ(midiStreamPause(stream), kOk);
  MMTIME pos{TIME_MS, {}};
  ASSERT_EQ(midiStreamPosition(stream, &pos, sizeof pos), kOk);
  const DWORD held = pos.u.ms;
  clock_.AdvanceMs(100);
  ASSERT_EQ(midiStreamPosition(stream, &pos, sizeof pos), kOk);
  EXPECT_EQ(pos.u.ms, held);
  // The stream is paused, so the buffer stays queued: that makes the close fail, and gives
  // midiStreamStop something to return.
  ASSERT_EQ(midiStreamOut(stream, h1, sizeof(MIDIHDR)), kOk);
  EXPECT_EQ(midiStreamClose(stream), static_cast<MMRESULT>(MIDIERR_STILLPLAYING));
  ASSERT_EQ(midiStreamStop(stream), kOk);
  EXPECT_TRUE(h1->dwFlags & MHDR_DONE);
  ASSERT_EQ(midiStreamPosition(stream, &pos, sizeof pos), kOk);
  EXPECT_EQ(pos.u.ms, 0u);
  ASSERT_EQ(midiStreamClose(stream), kOk);
}

// Another process plays into the program through a named pipe: what it
// writes arrives at the open input, in order, across two writers.
struct PipeSink final : PlatMidiSink {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<BYTE> bytes;
  void OnMidiBytes(const BYTE* data, size_t count, int64_t) override {
    // The bytes come in while the test thread waits in WaitFor, so both take the same lock.
    std::lock_guard<std::mutex> guard(lock);
    bytes.insert(bytes.end(), data, data + count);
    arrived.notify_all();
  }
  // What came, once `count` bytes did or a generous bound passed.
  std::vector<BYTE> WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    // The condition is tested before sleeping, so bytes that came earlier are not missed. On a
    // timeout the bytes so far are returned and the comparison fails, showing them, where an
    // endless wait would hang.
    arrived.wait_for(guard, std::chrono::seconds(30), [&] { return bytes.size() >= count; });
    return bytes;
  }
};

TEST(MidiVirtualPipe, BytesWrittenIntoThePipeArriveAtTheOpenInput) {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
  char folder[] = "/tmp/tarn-midipipe-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/in";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  PlatVirtualSoundConfig config;
  config.midiIn.push_back({u"Pipe In", -1});
  config.midiInFeeds.push_back(path);
  auto sound = std::make_shared<PlatVirtualSound>(std::move(config));
  PipeSink sink;
  std::unique_ptr<PlatMidiInPort> port;
  ASSERT_EQ(sound->OpenMidiIn(0, &sink, &port), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  const BYTE on[3] = {0x90, 69, 100}, off[3] = {0x80, 69, 64};
  for (const BYTE* message : {on, off}) {
    // Opening for writing blocks until the pipe has a reader. The second pass opens it anew, so
    // the reader has to carry on after the first writer has closed its end.
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, message, 3), 3);
    ::close(fd);
  }
  EXPECT_EQ(sink.WaitFor(6), (std::vector<BYTE>{0x90, 69, 100, 0x80, 69, 64}));
  // The port goes before the sound object and before the sink it delivers to.
  port.reset();
  sound.reset();  // ends the pipe's reader
  ::unlink(path.c_str());
  ::rmdir(folder);
}

}  // namespace
