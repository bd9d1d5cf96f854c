// Bus mix state: values in the bus's pan record, position and centre runs
// folded per bus, speaker masks keeping LFE, and the menu's own setters.
#include <cstring>

#include "mixer/mixstate.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "tests/tarn/mixer/mixstate_fixture.h"

namespace {

// A bus that keeps its pan record and its number.
struct MixBusFake : IKVMixerIn {
  MixBusFake(EBUSTYPE t, DWORD_PTR n) : type(t), number(n) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  EBUSTYPE STDMETHODCALLTYPE GetBusType() override { return type; }
  DWORD_PTR STDMETHODCALLTYPE GetUserValue() override { return number; }
  HRESULT STDMETHODCALLTYPE SetPanRecord(float a, float b, float c, float d, float e, DWORD f, DWORD g) override {
    const float in[5] = {a, b, c, d, e};
    std::memcpy(values, in, sizeof(in));
    speakers = f;
    model = g;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPanRecord(float* a, float* b, float* c, float* d, float* e, DWORD* f,
                                         DWORD* g) override {
    float* out[5] = {a, b, c, d, e};
    for (int i = 0; i < 5; ++i)
      if (out[i]) *out[i] = values[i];
    if (f) *f = speakers;
    if (g) *g = model;
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE GetPanMode() override { return model; }
  EBUSTYPE type;
  DWORD_PTR number;
  float values[5] = {0.0f, 0.0f, 0.7f, 0.8f, 1.0f};  // x, y, two carried values, centre
  DWORD speakers = 0x3F;
  DWORD model = 3;
};

// The bus records stand in for the mixer's (which the bus model installs):
// a step needs them written, not applied.
HRESULT MixBusTest_Write(tKVUNDOJOURNAL*, IStream* stream, tKVUNDORECORD* header) {
  ULONG n = 0;
  return stream->Write(&header->objectId, 4, &n);
}

class MixStateBusTest : public MixStateTest {
 protected:
  void SetUp() override {
    MixStateTest::SetUp();
    for (DWORD k : kinds) UndoKinds_Register(tKVUNDOKIND{k, MixBusTest_Write, nullptr});
    Project_SetCurrent(project);
  }
  void TearDown() override {
    Project_SetCurrent(nullptr);
    for (DWORD k : kinds) UndoKinds_Unregister(k);
    MixStateTest::TearDown();
  }
  const DWORD kinds[2] = {UndoFourCC("mxbg"), UndoFourCC("mxbe")};
};

TEST_F(MixStateBusTest, PositionAndCenterRunsFoldPerBus) {
  MixBusFake a(KVBUS_AUDIO, 1), b(KVBUS_AUDIO, 2);
  Bus_SetSurroundPosition(&a, 0.0f, 0.0f);  // unchanged
  EXPECT_EQ(Steps(), 0u);
  Bus_SetSurroundPosition(&a, 0.25f, -0.5f);
  Bus_SetSurroundPosition(&a, 0.5f, -0.5f);
  EXPECT_EQ(Steps(), 1u);
  EXPECT_EQ(NewestKind(), 872u);
  // x and y lead the record; the other words pass through.
  EXPECT_FLOAT_EQ(a.values[0], 0.5f);
  EXPECT_FLOAT_EQ(a.values[1], -0.5f);
  EXPECT_FLOAT_EQ(a.values[2], 0.7f);
  EXPECT_FLOAT_EQ(a.values[3], 0.8f);
  EXPECT_FLOAT_EQ(a.values[4], 1.0f);
  EXPECT_EQ(a.speakers, 0x3Fu);
  EXPECT_EQ(a.model, 3u);
  Bus_SetSurroundPosition(&b, 0.5f, 0.5f);
  EXPECT_EQ(Steps(), 2u);
  Bus_SetSurroundCenter(&a, 0.5f);
  Bus_SetSurroundCenter(&a, 0.25f);
  Bus_SetSurroundCenter(&a, 0.25f);  // unchanged
  EXPECT_EQ(Steps(), 3u);
  EXPECT_EQ(NewestKind(), 873u);
  SurroundPanState s{};
  Bus_GetSurroundPanState(&a, &s);
  EXPECT_FLOAT_EQ(s.x, 0.5f);
  EXPECT_FLOAT_EQ(s.y, -0.5f);
  EXPECT_FLOAT_EQ(s.center, 0.25f);
  EXPECT_EQ(s.speakers, 0x3Fu);
  EXPECT_EQ(s.layoutWord, 0u);
  EXPECT_NE(view->aux & KVTVA_REPAINT, 0u);  // bus rows show the position
}

TEST_F(MixStateBusTest, SpeakerMasksKeepLfeAndTheMenuSettersMakeNoStep) {
  MixBusFake bus(KVBUS_AUDIO, 1);
  Bus_SetSpeakerMask(&bus, 0x37);
  EXPECT_EQ(bus.speakers, 0x3Fu);
  EXPECT_EQ(Steps(), 0u);
  Bus_SetSpeakerMask(&bus, 0x07);
  EXPECT_EQ(bus.speakers, 0x0Fu);
  EXPECT_EQ(NewestKind(), 875u);
  Bus_SetLfeOnly(&bus);
  EXPECT_EQ(bus.speakers, KVSPEAKER_LFE);
  EXPECT_FALSE(Bus_HasSurroundPan(&bus));
  Bus_SetSurroundPanDefault(&bus);
  EXPECT_EQ(bus.speakers, ProjPrefs_GetDword(kPrefNewBusPan4));
  EXPECT_EQ(Steps(), 1u);
  // Without keyframe envelopes there is no smoothness to set.
  Bus_SetSurroundSmoothness(&bus, 0.5f);
  EXPECT_EQ(Steps(), 1u);
}

}  // namespace
