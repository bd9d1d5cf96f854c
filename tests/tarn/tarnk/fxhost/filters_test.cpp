// The host filters on their own: the candidate formats offered to a pin,
// and blocks converted between rates and sample types.
#include <gtest/gtest.h>

#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/fxhost/hostfilter.h"
#include "tarnk/fxhost/mediatype.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// Runs the format search and the sink filter's conversion without a graph around them. PoolSite
// plays the host: it supplies a real sample pool and answers everything else with fixed values.
// Offered records each candidate that KvFx_SearchFormat puts to its callback, so the order of the
// search can be compared as text. The conversion test sets up the pool's allocators, commits it,
// passes one block through the sink and checks the length that comes out.
struct PoolSite final : IKvFilterSite {
  CKvSamplePool pool{nullptr};
  CKvSamplePool* Pool() override { return &pool; }
  void NoteBlock(REFERENCE_TIME, REFERENCE_TIME, BOOL) override {}
  HRESULT OutputStep(IMediaSample*) override { return S_OK; }
  BOOL BypassAll() override { return FALSE; }
  void EndBypassAll() override {}
  BOOL FollowOutput() override { return FALSE; }
};

// Each candidate becomes "tag/channels/rate/bits". The callback's S_OK ends the search and S_FALSE
// asks for the next candidate; a null acceptOnly refuses them all.
std::vector<std::string> Offered(const WAVEFORMATEX& start, const WAVEFORMATEX* acceptOnly) {
  std::vector<std::string> offered;
  WAVEFORMATEX accepted{};
  KvFx_SearchFormat(
      start,
      [&](const WAVEFORMATEX& f) {
        offered.push_back(std::to_string(f.wFormatTag) + "/" + std::to_string(f.nChannels) + "/" +
                          std::to_string(f.nSamplesPerSec) + "/" + std::to_string(f.wBitsPerSample));
        return acceptOnly && KvAudio_IsEqualFormat(&f, acceptOnly) ? S_OK : S_FALSE;
      },
      &accepted);
  return offered;
}

TEST(FxFormatSearch, CandidatesInTheirOrder) {
  const WAVEFORMATEX pcm16 = fxtest::Format(1, 2, 44100, 16);
  // The 32-bit float start format is not itself offered; integer formats follow from the widest
  // down until 16 bits is accepted.
  EXPECT_EQ(Offered(fxtest::FloatStereo(), &pcm16),
            (std::vector<std::string>{"1/2/44100/32", "1/2/44100/24", "1/2/44100/16"}));
  const WAVEFORMATEX mono = fxtest::Format(3, 1, 44100, 32);
  const auto toMono = Offered(fxtest::FloatStereo(), &mono);
  ASSERT_FALSE(toMono.empty());
  // The search stops at the accepted format, so that one is the last recorded.
  EXPECT_EQ(toMono.back(), "3/1/44100/32");
  // Nothing accepted: the search ends after trying rates and channels.
  const auto all = Offered(fxtest::FloatStereo(), nullptr);
  // The bounds are loose on purpose: they show that the search goes on past the first few tries
  // and still ends.
  EXPECT_GT(all.size(), 10u);
  EXPECT_LT(all.size(), 100u);
}

TEST(FxConvertSample, RatesChangeWithinTheNewBuffer) {
  // Each block lasts 100 ms, so the frame count scales with the rate: 4410 * 48000 / 44100 = 4800.
  struct Case {
    DWORD from;
    DWORD to;
    LONG frames;
    LONG expected;
  } cases[] = {{44100, 48000, 4410, 4800}, {32000, 44100, 3200, 4410}, {48000, 44100, 4800, 4410}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    PoolSite site;
    const WAVEFORMATEX from = fxtest::Format(3, 2, c.from, 32);
    const WAVEFORMATEX to = fxtest::Format(1, 2, c.to, 16);
    const ALLOCATOR_PROPERTIES block{2, c.frames * from.nBlockAlign, 8, 0};
    site.pool.SetProperties(block, block);
    CKvAllocatorProxy* source = site.pool.CreateAllocator(0, block);
    // The target buffers are sized for the new format. In the first case 35280 bytes of float
    // stereo become 4800 frames of 4 bytes, 19200 in all. Both allocators are created before the
    // pool is committed.
    CKvAllocatorProxy* converted = site.pool.CreateAllocator(0, KvFx_ScaleProperties(block, from, to));
    ASSERT_EQ(site.pool.Commit(), S_OK);
    auto* sink = new CKvSinkFilter(&site);
    sink->AddRef();
    AM_MEDIA_TYPE* fromType = KvMediaType_Create(KvMediaType_BuildAudio(&from));
    AM_MEDIA_TYPE* toType = KvMediaType_Create(KvMediaType_BuildAudio(&to));
    ASSERT_EQ(sink->Init(fromType, converted), S_OK);

    IMediaSample* in = nullptr;
    ASSERT_EQ(source->GetBuffer(&in, nullptr, nullptr, 0), S_OK);
    BYTE* data = nullptr;
    in->GetPointer(&data);
    // The frames are doubled because the signal holds one float for each of the two channels.
    const auto signal = fxtest::Signal(static_cast<size_t>(c.frames) * 2, 0.5f);
    std::memcpy(data, signal.data(), signal.size() * sizeof(float));
    ASSERT_EQ(in->SetActualDataLength(c.frames * from.nBlockAlign), S_OK);
    IMediaSample* out = sink->ConvertSample(in, fromType, toType);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetActualDataLength(), c.expected * to.nBlockAlign);
    EXPECT_LE(out->GetActualDataLength(), out->GetSize());
    out->Release();
    in->Release();
    KvMediaType_Delete(fromType);
    KvMediaType_Delete(toType);
    // The sink was given a pointer to site, which ends with this pass of the loop, so the sink has
    // to go first.
    sink->Release();
  }
}

}  // namespace
