// A preview and the bus pulls render event sources on two threads at once:
// each thread has its own scratch pair and loop block, so neither disturbs
// the other's samples.
#include <gtest/gtest.h>

#include <thread>

#include "playback/eventsource.h"
#include "playback/segrender.h"
#include "trackgraph_fixture.h"

namespace {

using tarn_test::GraphSlot;

class PlayGraphThreads : public tarn_test::GraphTest {
 protected:
  // The preview's own source and scratch over one stream: rounds renders of
  // block frames from the start.
  std::vector<float> Preview(tKVMEDIASTREAM* stream, int rounds, LONG block) {
    CEventSource* source = nullptr;
    tKVSOURCESCRATCH* scratch = nullptr;
    std::vector<float> out;
    if (FAILED(EventSource_Create(&source)) || FAILED(SourceScratch_Create(0, TRUE, &scratch))) return out;
    tKVSOURCEPREPARE prep{};
    prep.outputFormat = record.format;
    prep.stretchMethod = 4;
    tKVSOURCEDESC d;
    SourceDesc_Clear(&d);
    d.filled = 1;
    d.stream = stream;
    d.rateFactor = 1.25;
    d.stretchValue = 1.25;
    d.stretchMethod = 4;
    d.outputFormat = record.format;
    d.requestClass = 2;
    if (SUCCEEDED(EventSource_Prepare(source, &prep)) && SUCCEEDED(EventSource_Build(source, &d))) {
      for (int i = 0; i < rounds; ++i) {
        void* data = nullptr;
        if (FAILED(EventSource_Render(source, scratch, static_cast<LONGLONG>(i) * block, block, KVSOURCE_READ_WAIT,
                                      &data)) ||
            !data)
          break;
        const auto* f = static_cast<const float*>(data);
        out.insert(out.end(), f, f + 2 * block);
      }
    }
    EventSource_Delete(source);
    SourceScratch_Destroy(&scratch);
    return out;
  }
};

TEST_F(PlayGraphThreads, APreviewAndABusPullRenderAtOnce) {
  tarn_test::FakeStream* previewed = AddStream(60000);
  GraphSlot fast;
  fast.pitchRatio = 1.25;
  fast.flags = 0x10;
  AddTrack(KVTRACKTYPE_ONESHOT, AddStream(60000), 0, fast);
  const int rounds = 40;
  const LONG block = 256;
  const std::vector<float> previewAlone = Preview(&previewed->stream, rounds, block);
  const Played alone = Play(block, rounds * block, false);
  ASSERT_EQ(previewAlone.size(), 2u * rounds * block);

  // Stopped first, so that the start below flushes no read the preview waits on.
  Message(1, 0);
  std::vector<float> previewTogether;
  std::thread preview([&] { previewTogether = Preview(&previewed->stream, rounds, block); });
  const Played together = Play(block, rounds * block, false);
  preview.join();
  EXPECT_EQ(previewTogether, previewAlone);
  EXPECT_EQ(together.bus[0], alone.bus[0]);
}

}  // namespace
