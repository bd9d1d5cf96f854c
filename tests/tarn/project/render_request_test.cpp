// Render requests: how many files a renderer's format asks for, the bus and
// channels each one draws, their names, the buses left out, the format
// limits and the loop information a range carries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/unicode.h"
#include "prefs/prefs.h"
#include "project/buses.h"
#include "project/render_request.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/loops/loop.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/loopinfo.h"
#include "tracks/tempomap.h"
#include "tests/tarn/project/project_fixture.h"

namespace renderrequesttest {

// Follows a render request from RenderRequest_Init through SettleRange and Prepare to Release,
// with fakes at its edges. Build wraps a format made by Pcm and a split word in a FakeRenderer and
// hands it to the request. SettleRange then fixes the time range and loop information, and Prepare
// makes the list of outputs. RecordingSource notes the bus and channels asked for without giving a
// stream, and FixedRegion stands in for the loop region. Both work through globals, which the
// tests must set or clear before each use.
WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits, WORD tag = WAVE_FORMAT_PCM) {
  WAVEFORMATEX w{};
  w.wFormatTag = tag;
  w.nChannels = channels;
  w.nSamplesPerSec = rate;
  w.wBitsPerSample = bits;
  // For 2 channels of 24 bits this is 6 bytes a frame, and at 48000 Hz the next line gives 288000
  // bytes a second.
  w.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  w.nAvgBytesPerSec = w.nBlockAlign * rate;
  return w;
}

// A renderer whose format description carries a format and a bus-split word.
class FakeRenderer final : public PlatComObject<IKvRenderFileClass> {
 public:
  FakeRenderer(const WAVEFORMATEX& w, DWORD split) : wave_(w), split_(split) {}
  HRESULT STDMETHODCALLTYPE SetPosition(DWORD) override { return S_OK; }
  DWORD STDMETHODCALLTYPE GetPosition() override { return 0; }
  HRESULT STDMETHODCALLTYPE SetManager(IKvFileIOManager*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CreateWriter(IUnknown**, LPCWSTR, const WAVEFORMATEX*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClassID(GUID* clsid) override {
    *clsid = GUID{0x1234, 0, 0, {}};
    return S_OK;
  }
  // The comma expression stores the value first and then returns S_OK.
  HRESULT STDMETHODCALLTYPE GetMediaFlags(DWORD* f) override { return *f = 1, S_OK; }
  HRESULT STDMETHODCALLTYPE GetBuiltInCount(DWORD* c) override { return *c = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE GetBuiltInName(DWORD, LPWSTR, int) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE GetBuiltInDescription(DWORD, LPWSTR, int) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE SelectBuiltIn(DWORD) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE GetBuiltInWord(DWORD, DWORD*) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE SaveSettings(IStream*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LoadSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ShowSettingsDialog(HWND, LPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Query() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetStreamInfo(const KVFIOSTREAMINFO*) override { return E_NOTIMPL; }
  // Hands out two separate allocations that the caller gives back through FreeStreamInfo; both
  // sides must keep to the same new and delete pairing.
  HRESULT STDMETHODCALLTYPE GetStreamInfo(KVFIOSTREAMINFO** out) override {
    auto* info = new KVFIOSTREAMINFO{};
    info->audio = new KVFIOAUDIOPART{};
    // 18 bytes are the fields of a WAVEFORMATEX through cbSize: 2 + 2 + 4 + 4 + 2 + 2 + 2. The
    // number is written out because sizeof can include padding.
    std::memcpy(info->audio->baseFormat, &wave_, 18);
    // The split word travels here, beside the format, and is what the layout table varies.
    info->audio->word = split_;
    *out = info;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RestoreStreamInfo(const KVFIOSTREAMINFO*) override { return E_NOTIMPL; }
  // The audio part goes first, since its pointer is read from the block deleted after it.
  HRESULT STDMETHODCALLTYPE FreeStreamInfo(KVFIOSTREAMINFO* info) override {
    delete info->audio;
    delete info;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR, int, LPWSTR, int, LPWSTR, int) override { return E_NOTIMPL; }
  LONG STDMETHODCALLTYPE GetPropertyPageCount() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetPropertyPage(DWORD, IKvTemplatePage**) override { return E_NOTIMPL; }

 private:
  WAVEFORMATEX wave_;
  DWORD split_;
};

// A bus with a name that is heard in the mix or not.
class FakeBus final : public PlatComObject<IKVMixerIn> {
 public:
  FakeBus(EBUSTYPE type, std::u16string name, bool heard) : type_(type), name_(std::move(name)), heard_(heard) {}
  // The copy is cut to fit n characters, closing zero included.
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR out, DWORD n) override {
    lstrcpynW(out, name_.c_str(), static_cast<int>(n));
    return S_OK;
  }
  EBUSTYPE STDMETHODCALLTYPE GetBusType() override { return type_; }
  // S_OK: the bus is not heard.
  HRESULT STDMETHODCALLTYPE IsAudible() override { return heard_ ? S_FALSE : S_OK; }

 private:
  EBUSTYPE type_;
  std::u16string name_;
  bool heard_;
};

struct StreamCall {
  LONG bus;
  DWORD channels;
};
// Calls are kept in the order the streams are asked for, which the layout test compares with the
// order of the outputs.
std::vector<StreamCall> g_streamCalls;

HRESULT RecordingSource(tKVPROJECT*, LONG bus, DWORD channels, LONGLONG, LONGLONG, const WAVEFORMATEX*,
                        IKvReadAudioStream** out) {
  g_streamCalls.push_back({bus, channels});
  *out = nullptr;
  return E_NOTIMPL;  // no stream: the output is written without one
}

// In ticks, not time: the loop test sets them from quarter notes.
LONGLONG g_regionStart, g_regionLength;
BOOL FixedRegion(LONGLONG* start, LONGLONG* length) {
  *start = g_regionStart;
  *length = g_regionLength;
  return TRUE;
}

class RenderRequestTest : public ProjectTest {
 protected:
  // The project's own bus list and mixer properties are set aside here, because UseBuses
  // overwrites both.
  void SetUp() override {
    ProjectTest::SetUp();
    saved_ = project->audioConfig.buses;
    savedProps_ = project->audioConfig.props;
    // One second in units of 100 ns, the length that a request for the whole project must report.
    project->lengthTime = 10000000;
    Render_SetStreamSource(RecordingSource);
    g_streamCalls.clear();
  }
  void TearDown() override {
    Render_SetStreamSource(nullptr);
    RenderJob_SetHooks(nullptr);
    // Set only when the layout test stopped early, as each of its finished rows frees its buses
    // and clears the pointer.
    if (buses_) {
      // The list holds plain pointers, so the reference each bus was created with is released
      // before the list goes.
      for (LONG i = 0; i < buses_->count; ++i) static_cast<IKVMixerIn**>(buses_->items)[i]->Release();
      KvList_Destroy(buses_);
    }
    // The saved list goes back before the base class tears down, so it meets the list it started
    // with and not the destroyed one.
    project->audioConfig.buses = saved_;
    project->audioConfig.props = savedProps_;
    ProjectTest::TearDown();
  }
  // The preview and main buses, then audio buses named and heard as given.
  void UseBuses(DWORD mixerType, const std::vector<std::pair<std::u16string, bool>>& audio) {
    ASSERT_EQ(KvList_CreateExZ(&buses_, sizeof(void*), 16, 16, 0, 0, 0, 0), S_OK);
    KvList_InsertPtr(buses_, -1, new FakeBus(KVBUS_PREVIEW, u"Preview", true));
    KvList_InsertPtr(buses_, -1, new FakeBus(KVBUS_MAIN, u"Master", true));
    for (const auto& a : audio) KvList_InsertPtr(buses_, -1, new FakeBus(KVBUS_AUDIO, a.first, a.second));
    project->audioConfig.buses = buses_;
    // Counts the audio buses alone; the preview and main buses are in the list but not in this
    // number.
    project->audioConfig.props.busCounts[0] = static_cast<DWORD>(audio.size());
    project->audioConfig.props.mixerType = static_cast<EMIXERTYPE>(mixerType);
  }
  // Returns the result of RenderRequest_Init, so a test can expect a refusal. The renderer passes
  // to the request, and the caller ends with RenderRequest_Release whether or not the format was
  // accepted.
  HRESULT Build(const WAVEFORMATEX& w, DWORD split, tKVRENDERREQUEST* r, LPCWSTR path = u"/r/out.wav") {
    tKVRENDERDESC desc{};
    lstrcpynW(desc.outputPath, path, 260);
    desc.streams = KVRENDER_STREAM_AUDIO;
    desc.renderer = new FakeRenderer(w, split);
    HRESULT hr = RenderRequest_Init(&desc, r, nullptr, project);
    // Set after the call, so it holds whatever RenderRequest_Init left in the field.
    r->streams = KVRENDER_STREAM_AUDIO;
    EXPECT_EQ(desc.renderer, nullptr) << "the request took the renderer";
    return hr;
  }
  tKVLIST* buses_ = nullptr;
  tKVLIST* saved_ = nullptr;
  _tmixerprops savedProps_{};
};

// Every layout by table: the file names, the bus each file draws (-1 the
// whole mix) and the channels it takes. With buses, mono files split per bus
// take left and right of bus i/2 by parity.
TEST_F(RenderRequestTest, OutputsNameTheirBusAndChannels) {
  struct Out {
    const char16_t* path;
    LONG bus;
    DWORD channels;
  };
  // In the mono split with two buses, file 3 is the right channel of bus 1, as 3 / 2 is 1 and the
  // remainder 1 picks right, mask 2. The main bus is number 0 and comes first, also when the
  // project has no audio buses. Surround files take one bit each, from 1 for Left to 32 for Right
  // Surround.
  struct Case {
    const char* name;
    DWORD mixer;
    std::vector<std::pair<std::u16string, bool>> buses;
    WORD channels;
    DWORD split;
    std::vector<Out> outs;
  } cases[] = {
      {"stereo mix, stereo file", KVMIXER_STEREO, {}, 2, 0, {{u"/r/out.wav", -1, 0x3}}},
      {"stereo mix, mono file", KVMIXER_STEREO, {}, 1, 0, {{u"/r/out.wav", -1, 0x200000}}},
      {"surround mix, mono file", KVMIXER_SURROUND, {}, 1, 0,
       {{u"/r/out Left.wav", -1, 1}, {u"/r/out Right.wav", -1, 2}, {u"/r/out Center.wav", -1, 4},
        {u"/r/out LFE.wav", -1, 8}, {u"/r/out Left Surround.wav", -1, 16}, {u"/r/out Right Surround.wav", -1, 32}}},
      {"surround mix, six-channel file", KVMIXER_SURROUND, {}, 6, 0, {{u"/r/out.wav", -1, 0x100000}}},
      {"mono split without buses", KVMIXER_STEREO, {}, 1, 2,
       {{u"/r/out MasterLeft.wav", 0, 1}, {u"/r/out MasterRight.wav", 0, 2}}},
      {"mono split with buses", KVMIXER_STEREO, {{u"Bus A", true}, {u"Bus B", true}}, 1, 2,
       {{u"/r/out MasterLeft.wav", 0, 1}, {u"/r/out MasterRight.wav", 0, 2}, {u"/r/out Bus ALeft.wav", 1, 1},
        {u"/r/out Bus ARight.wav", 1, 2}, {u"/r/out Bus BLeft.wav", 2, 1}, {u"/r/out Bus BRight.wav", 2, 2}}},
      {"stereo split, a silent bus left out", KVMIXER_STEREO, {{u"Drums", true}, {u"Unused", false}}, 2, 2,
       {{u"/r/out Master.wav", 0, 3}, {u"/r/out Drums.wav", 1, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own buses and an empty call record, so that the count below covers this
    // row alone.
    UseBuses(c.mixer, c.buses);
    g_streamCalls.clear();
    tKVRENDERREQUEST r{};
    ASSERT_EQ(Build(Pcm(c.channels, 44100, 16), c.split, &r), S_OK);
    ASSERT_EQ(RenderRequest_Prepare(project, &r), S_OK);
    ASSERT_EQ(r.outputCount, c.outs.size());
    size_t i = 0;
    for (tKVRENDEROUTPUT* o = r.pending; o; o = o->next, ++i) {
      ASSERT_LT(i, c.outs.size());
      EXPECT_EQ(std::u16string(o->path), c.outs[i].path);
      EXPECT_EQ(o->channels, c.outs[i].channels) << i;
      // Bus 2 gives the mask 4; the whole mix gives -1, every bit set.
      EXPECT_EQ(o->busMask, c.outs[i].bus < 0 ? -1 : 1 << c.outs[i].bus) << i;
    }
    ASSERT_EQ(g_streamCalls.size(), c.outs.size()) << "no stream for a bus left out";
    for (size_t k = 0; k < c.outs.size(); ++k) {
      EXPECT_EQ(g_streamCalls[k].bus, c.outs[k].bus) << k;
      EXPECT_EQ(g_streamCalls[k].channels, c.outs[k].channels) << k;
    }
    // The request is let go while its buses still exist; only then are the buses released and
    // their list destroyed.
    RenderRequest_Release(&r);
    for (LONG b = 0; b < buses_->count; ++b) static_cast<IKVMixerIn**>(buses_->items)[b]->Release();
    KvList_Destroy(buses_);
    // Tells TearDown that there is nothing left to release.
    buses_ = nullptr;
  }
}

TEST_F(RenderRequestTest, FormatsBeyondTheLimitsAreRefused) {
  // The depth limit of 24 bits applies to integer samples, as 32-bit float passes. The rate limit
  // includes its end: 192000 Hz is accepted and one more is refused.
  struct Case {
    const char* name;
    WAVEFORMATEX w;
    HRESULT expected;
  } cases[] = {
      {"24-bit", Pcm(2, 48000, 24), S_OK},
      {"32-bit float", Pcm(2, 48000, 32, WAVE_FORMAT_IEEE_FLOAT), S_OK},
      {"32-bit integers", Pcm(2, 48000, 32), KVERR_NOTENABLED},
      {"192 kHz", Pcm(2, 192000, 16), S_OK},
      {"192001 Hz", Pcm(2, 192001, 16), KVERR_NOTENABLED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tKVRENDERREQUEST r{};
    EXPECT_EQ(Build(c.w, 0, &r), c.expected);
    // A refused request is released too, since it has already taken the renderer.
    RenderRequest_Release(&r);
  }
  EXPECT_EQ(Render_GetMaxSampleRate(0), 192000u);
  EXPECT_EQ(Render_GetMaxBitDepth(0), 24u);
}

// A loop region of whole beats is a loop at its own tempo, a short one a
// one-shot, a long one follows the project's tempo; the range is the
// region's, and the length is brought to whole samples.
TEST_F(RenderRequestTest, ALoopRegionGivesItsRangeAndLoopInformation) {
  // In milliseconds: the 0.4 s region falls below the first limit and the forty-second one above
  // the second.
  g_kvPrefs.oneShotLengthLimit = 500;
  g_kvPrefs.loopLengthLimit = 30000;
  tKVRENDERHOOKS hooks{};
  hooks.loopRegion = FixedRegion;
  RenderJob_SetHooks(&hooks);
  const LONGLONG q = KVTEMPO_TICKSPERQUARTER;
  // The rows rest on this: a quarter lasts half a second, 5000000 units of 100 ns, so 4 quarters
  // are 2 s, 4/5 of one is 0.4 s and 80 are 40 s.
  ASSERT_EQ(TempoMapTicksToTime(Project_GetTempoMap(project), q), 5000000) << "120 BPM";
  struct Case {
    const char* name;
    LONGLONG start, length;
    DWORD flags;  // of KVLOOP_ONESHOT and the tempo-following bits
    DWORD beats;
    float tempo;
  } cases[] = {
      {"two seconds", q, 4 * q, 0, 4, 120.0f},
      {"0.4 s", 0, q * 4 / 5, KVLOOP_ONESHOT, 4, 0.0f},
      {"forty seconds", 0, 80 * q, 0x1C, 0, 120.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_regionStart = c.start;
    g_regionLength = c.length;
    tKVRENDERREQUEST r{};
    ASSERT_EQ(Build(Pcm(2, 44100, 16), 0, &r), S_OK);
    // Asks for the loop region, and must be set before the range is settled; the request at the
    // end of the test leaves it alone and gets the whole project.
    r.rangeFlag = 1;
    ASSERT_EQ(RenderRequest_SettleRange(project, &r), S_OK);
    // Ticks turned into time: the first row starts at one quarter, so at 5000000.
    EXPECT_EQ(r.start, c.start * 5000000 / q);
    ASSERT_EQ(r.loopInfoPresent, 1u);
    tKVLOOPINFO info{};
    // The request keeps the loop information as bytes, so it is unpacked before its fields are
    // compared.
    LoopInfo_FromBytes(r.loopInfo, &info);
    // Only the one-shot and tempo-following bits are compared; other flags are left open.
    EXPECT_EQ(info.flags & (KVLOOP_ONESHOT | 0x1C), c.flags);
    EXPECT_EQ(info.beats, c.beats);
    // A tempo of 0 in the table marks the one-shot row, where the tempo is not checked.
    if (c.tempo > 0) {
      EXPECT_FLOAT_EQ(info.tempo, c.tempo);
    }
    ASSERT_EQ(RenderRequest_Prepare(project, &r), S_OK);
    EXPECT_EQ(r.end, r.start + r.length);
    // Adding half of 10000000 rounds to the nearest frame: 2 seconds give 88200.
    EXPECT_EQ(r.frames, (r.length * 44100 + 5000000) / 10000000);
    RenderRequest_Release(&r);
  }
  // Without a loop region asked for, the whole project.
  tKVRENDERREQUEST r{};
  ASSERT_EQ(Build(Pcm(2, 44100, 16), 0, &r), S_OK);
  ASSERT_EQ(RenderRequest_SettleRange(project, &r), S_OK);
  ASSERT_EQ(RenderRequest_Prepare(project, &r), S_OK);
  EXPECT_EQ(r.start, 0);
  EXPECT_EQ(r.length, 10000000);
  EXPECT_EQ(r.frames, 44100);
  RenderRequest_Release(&r);
}

}  // namespace renderrequesttest
