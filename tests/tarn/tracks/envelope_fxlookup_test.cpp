// Effect envelopes read their parameter's description from the plug-in at
// their slot of the track's chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/com/taskmem.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/mediaparams.h"
#include "tests/tarn/tracks/track_fixture.h"
#include "tracks/envelope.h"
#include "tracks/envelope_fxlookup.h"
#include "tracks/envelope_text.h"
#include "tracks/trackfx.h"

namespace {

// Follows an envelope's binding through to the plug-in that describes its parameter. The fixture
// registers EnvelopeFx_LookupParam as the lookup, puts a filter double at slot 0 of a loop track's
// chain and points the envelope at a set initialised for that track. Envelope_SetParamBinding can
// then reach the filter by track, slot and class id, and fill in the envelope's type, label and
// enumeration texts. The lookup, the chain and the set link all have to be in place before a
// binding is made.
constexpr CLSID kFxLookupClass = {0x6F3B1000u, 0x11, 0x22, {1, 2, 3, 4, 5, 6, 7, 9}};
// Differs from kFxLookupClass in the first field only, so a binding made with it fails on the
// class id and not on the slot.
constexpr CLSID kFxLookupOther = {0x6F3B1001u, 0x11, 0x22, {1, 2, 3, 4, 5, 6, 7, 9}};

// A filter describing two parameters: 0 a float gain in dB, 1 a three-way
// enumeration that only jumps.
class FxLookupFilter final : public PlatComObject<IBaseFilter, IMediaParamInfo> {
 public:
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* out) override {
    *out = kFxLookupClass;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetParamCount(DWORD* count) override {
    *count = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetParamInfo(DWORD index, MP_PARAMINFO* info) override {
    // Refusing any index above 1 is what makes the binding to parameter 7 fail further down.
    if (index > 1) return E_INVALIDARG;
    *info = MP_PARAMINFO{};
    const char16_t* label = index ? u"Mode of the filter's output stage" : u"Gain";
    const char16_t* unit = index ? u"" : u"dB";
    // The mode label has 33 characters; 31 are kept so that the terminator still fits in the 32 of
    // szLabel.
    const size_t labelChars = std::min<size_t>(std::char_traits<char16_t>::length(label), 31);
    std::char_traits<char16_t>::copy(info->szLabel, label, labelChars);  // the long label is cut by the plug-in
    info->szLabel[labelChars] = 0;
    std::char_traits<char16_t>::copy(info->szUnitText, unit, std::char_traits<char16_t>::length(unit) + 1);
    info->mpType = index ? MPT_ENUM : MPT_FLOAT;
    info->mopCaps = index ? MP_CAPS_CURVE_JUMP : 0x3u;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetParamText(DWORD index, WCHAR** text) override {
    if (index != 1) return E_NOTIMPL;
    // The layout is the name, the unit (empty here), then one string per value. The literal's own
    // terminator supplies the second null that ends the list, and sizeof counts it in the
    // allocation and the copy.
    static const char16_t block[] = u"Mode\0\0Low\0Mid\0High\0";
    *text = static_cast<WCHAR*>(CoTaskMemAlloc(sizeof block));
    std::memcpy(*text, block, sizeof block);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNumTimeFormats(DWORD* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSupportedTimeFormat(DWORD, GUID*) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE GetCurrentTimeFormat(GUID*, DWORD*) override { return E_NOTIMPL; }
};

class EnvelopeFxLookup : public tarn_test::TimelineTest {
 protected:
  void SetUp() override {
    TimelineTest::SetUp();
    Envelope_SetParamLookup(EnvelopeFx_LookupParam);
    track = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP);
    auto* filter = new FxLookupFilter;
    ASSERT_EQ(Track_InsertFx(project, track, static_cast<IBaseFilter*>(filter), kFxLookupClass, FALSE), S_OK);
    // Gives up the fixture's own reference; from here the filter lives on the reference held by
    // the track's chain.
    filter->Release();
    ASSERT_EQ(Envelope_Create(&envelope, 0.0f, 2.0f, 0.0f, KVENV_FIRSTPARAM, 0, nullptr), S_OK);
    EnvEdit_InitForTrackView(&set, track);
    // The envelope is linked to the set by hand and not added to it, which is why TearDown
    // destroys the envelope itself.
    envelope->set = &set;
  }
  void TearDown() override {
    Envelope_Destroy(envelope);
    // The lookup is registered globally, so it is cleared to keep it from reaching later tests.
    Envelope_SetParamLookup(nullptr);
    TimelineTest::TearDown();
  }
  tKVTRACK* track = nullptr;
  tKVENVELOPESET set{};
  tKVENVELOPE* envelope = nullptr;
};

TEST_F(EnvelopeFxLookup, ReadsTheParameterOfTheEffectAtTheSlot) {
  ASSERT_EQ(Envelope_SetParamBinding(envelope, 1, 0, &kFxLookupClass), S_OK);
  EXPECT_EQ(envelope->infoRead, 1u);
  EXPECT_EQ(envelope->paramType, static_cast<DWORD>(MPT_ENUM));
  EXPECT_EQ(envelope->defaultCurve, 0);  // steps only: hold
  EXPECT_EQ(std::u16string(envelope->label), u"Mode of the filter's output sta");
  ASSERT_NE(envelope->enumTexts, nullptr);
  // Only Low, Mid and High count; the name and the empty unit ahead of them do not.
  ASSERT_EQ(envelope->enumTexts->count, 3);
  WCHAR text[64];
  ASSERT_EQ(Envelope_ValueToText(envelope, 2.0f, text, 64), S_OK);
  // Value 2 picks the third text. The space that separates value and unit stays although this unit
  // is empty; compare "1.500 dB" below.
  EXPECT_EQ(std::u16string(text), u"High ");

  ASSERT_EQ(Envelope_SetParamBinding(envelope, 0, 0, &kFxLookupClass), S_OK);
  EXPECT_EQ(std::u16string(envelope->label), u"Gain");
  ASSERT_EQ(Envelope_ValueToText(envelope, 1.5f, text, 64), S_OK);
  EXPECT_EQ(std::u16string(text), u"1.500 dB");
}

TEST_F(EnvelopeFxLookup, AnotherPlugInOrAnEmptySlotKeepsWhatTheEnvelopeHad) {
  ASSERT_EQ(Envelope_SetParamBinding(envelope, 0, 0, &kFxLookupClass), S_OK);
  struct {
    LONG slot;
    DWORD param;
    const CLSID* clsid;
  } cases[] = {{0, 0, &kFxLookupOther}, {1, 0, &kFxLookupClass}, {-1, 0, &kFxLookupClass}, {0, 7, &kFxLookupClass}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot * 100 + static_cast<LONG>(c.param));
    EXPECT_TRUE(FAILED(Envelope_SetParamBinding(envelope, c.param, c.slot, c.clsid)));
    // A failed binding clears infoRead but leaves the old label, so a label alone does not show
    // that the description is current.
    EXPECT_EQ(envelope->infoRead, 0u);
    EXPECT_EQ(std::u16string(envelope->label), u"Gain");
  }
  // An envelope whose set belongs to no track asks nobody.
  int notATrack = 5;
  set.owner = &notATrack;
  // Parameter, slot and class are the ones that succeeded at the top of the test, so the owner
  // alone causes this failure.
  EXPECT_EQ(Envelope_SetParamBinding(envelope, 0, 0, &kFxLookupClass), E_INVALIDARG);
}

}  // namespace
