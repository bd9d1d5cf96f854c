// Descriptions, formats and a reader-backed stream for the event source
// tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "playback/eventsource.h"
#include "reader_fixture.h"

namespace tarn_test {

inline WAVEFORMATEX SourceTestFormat(WORD tag, WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = f.nBlockAlign * rate;
  return f;
}

constexpr WORD kTagPcm = 1;
constexpr WORD kTagFloat = 3;

inline WAVEFORMATEX SourceFloatFormat(WORD channels = 2, DWORD rate = 44100) {
  return SourceTestFormat(kTagFloat, channels, rate, 32);
}

inline void SetStreamFormat(FakeStream& s, WORD channels, DWORD rate) {
  const WAVEFORMATEX f = SourceTestFormat(kTagPcm, channels, rate, 24);
  std::memcpy(s.stream.format, &f, sizeof f);
}

inline tKVSOURCEDESC SourceTestDesc(tKVMEDIASTREAM* stream, const WAVEFORMATEX& out, double rate = 1.0,
                                    double stretch = 0.0) {
  tKVSOURCEDESC d;
  SourceDesc_Clear(&d);
  d.filled = 1;
  d.stream = stream;
  d.rateFactor = rate;
  d.stretchValue = stretch;
  d.stretchMethod = 4;
  d.outputFormat = out;
  d.requestClass = 1;
  return d;
}

// Start time (100 ns) of a media frame at the rate.
inline LONGLONG SourceTimeOf(LONGLONG frame, DWORD rate) { return frame * 10000000LL / rate; }

// An event source over a reader-backed stream of 24-bit stereo frames whose
// bytes tell their frame, with a scratch pair of its own.
class EventSourceReaderFixture : public ReaderFixture {
 protected:
  void SetUp() override {
    WriteAudio(kFrames);
    Bind(stream, kFrames);
    Make();
    previous = Reader_Get();
    Reader_Set(reader);
    EventSource_Construct(&source);
    ASSERT_EQ(SourceScratch_Create(0, FALSE, &scratch), S_OK);
  }
  void TearDown() override {
    EventSource_Destruct(&source);
    SourceScratch_Destroy(&scratch);
    Reader_Set(previous);
    ReaderFixture::TearDown();
  }
  // The bytes of frames [from, from + count) as the file holds them, in
  // the order given by step (+1 or -1).
  static void ExpectMediaFrames(const BYTE* p, LONGLONG from, LONG count, int step) {
    for (LONG i = 0; i < count; ++i) {
      const LONGLONG frame = from + step * i;
      for (int k = 0; k < kReaderFrameBytes; ++k) {
        ASSERT_EQ(p[i * kReaderFrameBytes + k], ReaderByteOf(frame, k)) << "output frame " << i;
      }
    }
  }
  static bool AllZero(const BYTE* p, SIZE_T bytes) {
    for (SIZE_T i = 0; i < bytes; ++i) {
      if (p[i]) return false;
    }
    return true;
  }

  static constexpr LONGLONG kFrames = 40000;
  FakeStream stream;
  tKVREADER* previous = nullptr;
  CEventSource source;
  tKVSOURCESCRATCH* scratch = nullptr;
};

}  // namespace tarn_test
