// Envelope parameter information and value texts: the parameter types, the
// enumeration texts, range labels, and the editor's decibel and percent texts.
#include <gtest/gtest.h>

#include <string>

#include "tracks/envelope_text.h"

namespace {

// Drives the envelope text functions through a fake parameter lookup, so no plug-in is needed. The
// fixture installs the lookup and creates an envelope from 0 to 3. A test sets the type to report,
// binds the envelope so that it reads the parameter information, then compares the texts it
// formats. A second test uses built-in pan and volume envelopes, which need no binding.
constexpr CLSID kEnvTextEffect = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
// Read at the moment of binding, so a test must set it before calling Envelope_SetParamBinding.
DWORD g_envTextType = 0;

void EnvTextCopy(WCHAR* to, const char16_t* from) {
  std::char_traits<char16_t>::copy(to, from, std::char_traits<char16_t>::length(from) + 1);
}

// Answers S_OK even for slot 7; only the zero class it hands back tells the caller that the slot
// holds something else.
HRESULT EnvTextLookup(void*, LONG slot, DWORD param, CLSID* effect, tKVENVPARAMINFO* info) {
  *effect = slot == 7 ? CLSID{} : kEnvTextEffect;  // slot 7 holds another plug-in
  info->type = g_envTextType;
  info->caps = 1;
  EnvTextCopy(info->label, u"Mode");
  EnvTextCopy(info->unit, param == 2 ? u"ms" : u"");
  info->textCount = 2;  // fewer texts than values
  EnvTextCopy(info->texts[0], u"Off");
  EnvTextCopy(info->texts[1], u"On");
  return S_OK;
}

class EnvelopeTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Envelope_SetParamLookup(EnvTextLookup);
    ASSERT_EQ(Envelope_Create(&fx, 0.0f, 3.0f, 1.0f, KVENV_FIRSTPARAM, 0, nullptr), S_OK);
  }
  void TearDown() override {
    // The envelope goes before its lookup is cleared, the reverse of the setup order.
    Envelope_Destroy(fx);
    Envelope_SetParamLookup(nullptr);
    g_envTextType = 0;
  }
  std::u16string Text(float value) {
    WCHAR text[64];
    EXPECT_EQ(Envelope_ValueToText(fx, value, text, 64), S_OK);
    return text;
  }
  tKVENVELOPE* fx = nullptr;
};

TEST_F(EnvelopeTextTest, ValuesReadAsTheirParameterType) {
  g_envTextType = 3;
  ASSERT_EQ(Envelope_SetParamBinding(fx, 0, 0, &kEnvTextEffect), S_OK);
  EXPECT_EQ(fx->infoRead, 1u);
  EXPECT_EQ(std::u16string(fx->label), u"Mode");
  EXPECT_EQ(fx->defaultCurve, 0);  // enumerations with jumps only hold
  EXPECT_NE(std::u16string(fx->clsidText).find(u"12345678"), std::u16string::npos);
  ASSERT_NE(fx->enumTexts, nullptr);
  EXPECT_EQ(fx->enumTexts->count, 2);
  // The unit follows the text after a space, and parameter 0 has an empty unit, so the space stays
  // at the end.
  EXPECT_EQ(Text(1.0f), u"On ");
  EXPECT_EQ(Text(3.0f), u"3 ");  // past the texts: the number
  struct {
    DWORD type;
    float value;
    const char16_t* text;
  } cases[] = {{0, 2.9f, u"2 ms"}, {1, 2.5f, u"2.500 ms"}, {2, 0.5f, u"FALSE"}, {2, 1.0f, u"TRUE"}, {4, 1.0f, u""}};
  // Whole-number types cut the fraction, so 2.9 reads as 2, while type 1 shows three decimals.
  for (const auto& c : cases) {
    g_envTextType = c.type;
    ASSERT_EQ(Envelope_SetParamBinding(fx, 2, 0, &kEnvTextEffect), S_OK);
    fx->paramType = c.type;  // "unset" is not a type a plug-in reports
    EXPECT_EQ(Text(c.value), c.text) << c.type;
  }
  // Another plug-in at the slot: refused, and what was read stays.
  EXPECT_EQ(Envelope_SetParamBinding(fx, 2, 7, &kEnvTextEffect), E_FAIL);
  // The refused binding drops the read mark although the old unit is kept.
  EXPECT_EQ(fx->infoRead, 0u);
  EXPECT_EQ(std::u16string(fx->unit), u"ms");
  // A zero class reads nothing and succeeds.
  EXPECT_EQ(Envelope_SetParamBinding(fx, 0, 0, nullptr), S_OK);
}

TEST_F(EnvelopeTextTest, RangeLabelsAndEditTexts) {
  WCHAR lo[32], hi[32], def[32];
  tKVENVELOPE* pan = nullptr;
  tKVENVELOPE* volume = nullptr;
  ASSERT_EQ(Envelope_Create(&pan, KVENV_PAN, 0, nullptr), S_OK);
  ASSERT_EQ(Envelope_Create(&volume, KVENV_VOLUME, 0, nullptr), S_OK);
  ASSERT_EQ(Envelope_GetRangeLabels(pan, lo, hi, def, 32), S_OK);
  EXPECT_EQ(std::u16string(lo) + hi + def, u"&Right&Left&Center");
  ASSERT_EQ(Envelope_GetRangeLabels(volume, lo, hi, def, 32), S_OK);
  EXPECT_EQ(std::u16string(lo) + hi + def, u"-&Inf dB&6.0 dB&0.0 dB");
  struct {
    float gain;
    const char16_t* text;
  } gains[] = {{1.0f, u"0.0 dB"}, {2.0f, u"6.0 dB"}, {0.5f, u"-6.0 dB"}};
  // Decibels are 20 * log10(gain): a gain of 2 gives 6.02, shown as 6.0.
  for (const auto& g : gains) {
    WCHAR text[32];
    ASSERT_EQ(Envelope_ValueToEditText(volume, g.gain, text, 32), S_OK);
    EXPECT_EQ(std::u16string(text), g.text) << g.gain;
  }
  float v = -1;
  ASSERT_EQ(Envelope_EditTextToValue(volume, u"-6.0", &v), S_OK);
  // 10^(-6/20) is 0.501, so the rounded text does not return exactly to 0.5.
  EXPECT_NEAR(v, 0.501f, 0.001f);
  ASSERT_EQ(Envelope_EditTextToValue(volume, u"-60", &v), S_OK);
  EXPECT_EQ(v, 0.0f);  // at the floor: silence
  // 40 dB would be a gain of 100.
  ASSERT_EQ(Envelope_EditTextToValue(volume, u"40", &v), S_OK);
  EXPECT_EQ(v, volume->max);  // clamped
  EXPECT_EQ(Envelope_EditTextToValue(volume, u"loud", &v), E_INVALIDARG);
  ASSERT_EQ(Envelope_EditTextToValue(pan, u"50", &v), S_OK);
  // Pan texts are percentages, so 50 becomes 0.5.
  EXPECT_FLOAT_EQ(v, 0.5f);
  Envelope_Destroy(pan);
  Envelope_Destroy(volume);
}

}  // namespace
