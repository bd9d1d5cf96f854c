/*
 * Creates the DirectMusic object through COM, checks its one port, then packs, reads back and
 * flushes timed MIDI events in a music buffer sized to hold exactly three of them. Events stay in
 * the order they were packed, while the start and total time are worked out from their time
 * stamps, and a read pointer inside the buffer steps through them. The checks build on one
 * another: the full buffer, the reads and the damaged bytes all use the events packed earlier,
 * until Flush empties the buffer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "platform/sound/directmusic.h"
#include "platform/sound/dmsynth.h"

namespace {

TEST(DirectMusic, MusicBuffersPackTimedEventsAndReadThemBack) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  PlatComPtr<IDirectMusic8> music;
  ASSERT_EQ(CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(music.put())), S_OK);
  PlatComPtr<IDirectMusic> older;
  EXPECT_EQ(music.As(&older), S_OK);
  EXPECT_EQ(music->SetDirectSound(nullptr, nullptr), S_OK);
  // One port: the user-mode software synthesizer.
  DMUS_PORTCAPS caps{};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(music->EnumPort(0, &caps), S_OK);
  EXPECT_EQ(caps.dwType, DMUS_PORT_USER_MODE_SYNTH);
  EXPECT_NE(caps.dwFlags & DMUS_PC_SOFTWARESYNTH, 0u);
  EXPECT_EQ(music->EnumPort(1, &caps), S_FALSE);
  EXPECT_EQ(music->EnumPort(0, nullptr), E_POINTER);

  // Room for two short events and one of 16 bytes: 24 + 24 + 40.
  DMUS_BUFFERDESC desc{sizeof desc, 0, GUID_NULL, 88};
  PlatComPtr<IDirectMusicBuffer8> buffer;
  ASSERT_EQ(music->CreateMusicBuffer(&desc, buffer.put(), nullptr), S_OK);
  GUID format;
  ASSERT_EQ(buffer->GetBufferFormat(&format), S_OK);
  EXPECT_EQ(format, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
  REFERENCE_TIME start = 0;
  EXPECT_EQ(buffer->GetStartTime(&start), DMUS_E_BUFFER_EMPTY);

  // The status sits in the low byte, so 0x403C90 reads back as the bytes 90 3C 40.
  ASSERT_EQ(buffer->PackStructured(1000000, 1, 0x403C90), S_OK);
  ASSERT_EQ(buffer->PackStructured(1250000, 2, 0x05C1), S_OK);  // program change: two bytes
  std::vector<BYTE> sysex = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(buffer->PackUnstructured(1100000, 1, static_cast<DWORD>(sysex.size()), sysex.data()), S_OK);
  DWORD used = 0;
  ASSERT_EQ(buffer->GetUsedBytes(&used), S_OK);
  EXPECT_EQ(used, 88u);
  EXPECT_EQ(buffer->PackStructured(1300000, 1, 0x403C80), E_OUTOFMEMORY);
  // The buffer is still full here, yet the bad status is what gets reported: 0x3C has its top bit
  // clear.
  EXPECT_EQ(buffer->PackStructured(1300000, 1, 0x3C), E_INVALIDARG);  // not a status
  ASSERT_EQ(buffer->GetStartTime(&start), S_OK);
  EXPECT_EQ(start, 1000000);
  REFERENCE_TIME total = 0;
  ASSERT_EQ(buffer->TotalTime(&total), S_OK);
  // 1250000 - 1000000: the span runs to the latest time, not to the event packed last, which is at
  // 1100000.
  EXPECT_EQ(total, 250000);

  struct Read {
    REFERENCE_TIME time;
    DWORD group;
    std::vector<BYTE> bytes;
  };
  std::vector<Read> read;
  REFERENCE_TIME t;
  DWORD group, length;
  BYTE* data;
  while (buffer->GetNextEvent(&t, &group, &length, &data) == S_OK) read.push_back({t, group, {data, data + length}});
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].time, 1000000);
  EXPECT_EQ(read[0].bytes, (std::vector<BYTE>{0x90, 0x3C, 0x40}));
  EXPECT_EQ(read[1].group, 2u);
  EXPECT_EQ(read[1].bytes, (std::vector<BYTE>{0xC1, 0x05}));
  // Reading follows packing order, not time: 1100000 comes after 1250000.
  EXPECT_EQ(read[2].time, 1100000);
  EXPECT_EQ(read[2].bytes, sysex);
  ASSERT_EQ(buffer->ResetReadPtr(), S_OK);
  ASSERT_EQ(buffer->GetNextEvent(&t, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(t, 1000000);

  // Bytes set from outside are read no further than they are whole.
  BYTE* raw = nullptr;
  ASSERT_EQ(buffer->GetRawBufferPtr(&raw), S_OK);
  raw[0] = 0xFF;  // the first event now claims more than the buffer holds
  ASSERT_EQ(buffer->ResetReadPtr(), S_OK);
  EXPECT_EQ(buffer->GetNextEvent(&t, &group, &length, &data), S_FALSE);
  EXPECT_EQ(buffer->SetUsedBytes(89), E_INVALIDARG);

  ASSERT_EQ(buffer->Flush(), S_OK);
  ASSERT_EQ(buffer->GetUsedBytes(&used), S_OK);
  EXPECT_EQ(used, 0u);
  // The start time must come from the new event alone, with nothing left of the 1000000 from
  // before the flush.
  ASSERT_EQ(buffer->PackStructured(5, 1, 0x403C90), S_OK);
  ASSERT_EQ(buffer->GetStartTime(&start), S_OK);
  EXPECT_EQ(start, 5);

  DMUS_BUFFERDESC tooSmall{sizeof desc, 0, GUID_NULL, 8};
  PlatComPtr<IDirectMusicBuffer8> none;
  EXPECT_EQ(music->CreateMusicBuffer(&tooSmall, none.put(), nullptr), E_INVALIDARG);
  // COM objects have to be released before CoUninitialize, so the pointers are cleared here and
  // not at the end of the scope.
  music = nullptr;
  older = nullptr;
  buffer = nullptr;
  CoUninitialize();
}

}  // namespace
