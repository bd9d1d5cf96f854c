// The saved chain: its bytes, saving and loading again, plug-ins that are
// missing, and damaged streams.
#include <gtest/gtest.h>

#include <random>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/fxhost/streamio.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// Checks the byte form of a saved chain: its layout, a round trip, plug-ins that can't be created,
// and cut or altered bytes. SaveChain and LoadChain move a chain between a graph and a byte vector
// through a memory stream, so a test can edit the bytes in between. Gains reads the loaded chain
// back by walking its plug-ins. Loading goes into a fresh graph from NewGraph, which needs Init
// before it can play.
std::vector<BYTE> SaveChain(IKVGraphBuilder* graph) {
  PlatComPtr<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
  EXPECT_EQ(graph->Save(stream.get(), TRUE), S_OK);
  ULONGLONG size = 0;
  // The position after saving is the number of bytes written, so it has to be read before the
  // stream is rewound.
  KvFx_Tell(stream.get(), &size);
  std::vector<BYTE> bytes(static_cast<size_t>(size));
  KvFx_SeekTo(stream.get(), 0);
  if (size) KvFx_ReadExact(stream.get(), bytes.data(), static_cast<ULONG>(size));
  return bytes;
}

HRESULT LoadChain(IKVGraphBuilder* graph, const std::vector<BYTE>& bytes) {
  PlatComPtr<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
  KvFx_WriteAll(stream.get(), bytes.data(), static_cast<ULONG>(bytes.size()));
  // Writing leaves the position at the end. Without the rewind, Load would find nothing to read.
  KvFx_SeekTo(stream.get(), 0);
  return graph->Load(stream.get());
}

PlatComPtr<IKVGraphBuilder> NewGraph() {
  PlatComPtr<IKVGraphBuilder> graph;
  EXPECT_EQ(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, graph.putVoid()), S_OK);
  return graph;
}

// Collects the gains in chain order. A plug-in without the IFxKitControl interface adds no entry,
// so the result can be shorter than the chain.
std::vector<float> Gains(IKVGraphBuilder* graph) {
  std::vector<float> gains;
  PlatComPtr<IKvEnumPlugIns> e;
  EXPECT_EQ(graph->EnumPlugIns(e.put()), S_OK);
  IKvFilterWrapper* w = nullptr;
  ULONG got = 0;
  while (e->Next(1, &w, &got) == S_OK) {
    PlatComPtr<IFxKitControl> control;
    if (w->QueryFilterInterface(IID_IFxKitControl, control.putVoid()) == S_OK) gains.push_back(control->GetGain());
    // Next hands out a reference with each wrapper, which the loop has to give back.
    w->Release();
  }
  return gains;
}

// Registers the kit before each test, which matters because one test deletes a plug-in's
// registration. The graphs are locals of the test bodies, so they are gone before com_ is.
class FxChainStream : public ::testing::Test {
 protected:
  void SetUp() override { fxtest::RegisterKit(); }
  fxtest::ComScope com_;
  fxtest::Receiver out_;
};

TEST_F(FxChainStream, EmptySixteenBitChainIs86Bytes) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::Format(1, 2, 44100, 16));
  const auto bytes = SaveChain(graph.get());
  ASSERT_EQ(bytes.size(), 86u);
  ULARGE_INTEGER size{};
  ASSERT_EQ(graph->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 86u);
  const BYTE marker[] = {0x31, 0xD1, 0x73, 0x38, 0x0F, 0x2D, 0xD3, 0x11, 0x87, 0xC0, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F};
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(std::memcmp(bytes.data() + 4, marker, 16), 0);
  // Nine characters and a terminator make 10 * 2 = 20 bytes. The length sits at offset 20, after 4
  // bytes and the 16-byte marker, and the text follows at 24; the compare covers 18 bytes and so
  // stops before the terminator.
  EXPECT_EQ(bytes[20], 20);  // "New Graph" and its terminator
  EXPECT_EQ(std::memcmp(bytes.data() + 24, u"New Graph", 18), 0);
}

TEST_F(FxChainStream, SavedChainLoadsWithStatesBypassAndTheSameSound) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  auto a = fxtest::Add(graph.get(), CLSID_FxKitGain, u"Warm");
  auto b = fxtest::Add(graph.get(), CLSID_FxKitGain);
  auto c = fxtest::Add(graph.get(), CLSID_FxKitGain);
  fxtest::SetGain(a.get(), 0.5f);
  fxtest::SetGain(b.get(), 0.25f);
  fxtest::SetGain(c.get(), 0.125f);
  b->SetBypass(TRUE);
  const auto bytes = SaveChain(graph.get());
  ULARGE_INTEGER size{};
  graph->GetSizeMax(&size);
  EXPECT_EQ(size.QuadPart, bytes.size());

  fxtest::Receiver out;
  auto loaded = NewGraph();
  ASSERT_EQ(LoadChain(loaded.get(), bytes), S_OK);
  // A loaded graph counts as set up already, so InitNew is refused. Init is still needed to attach
  // the callback.
  EXPECT_EQ(loaded->InitNew(), E_UNEXPECTED);
  ASSERT_EQ(loaded->Init(0, &fxtest::Receiver::Callback, &out), S_OK);
  EXPECT_EQ(Gains(loaded.get()), (std::vector<float>{0.5f, 0.25f, 0.125f}));
  // Saving the loaded chain must give the same bytes, which also covers state that Gains doesn't
  // read, such as the bypass.
  EXPECT_EQ(SaveChain(loaded.get()), bytes);

  const auto signal = fxtest::Signal(441 * 2 * 2);
  fxtest::Play(loaded.get(), signal, 2, 441);
  std::vector<float> expected = signal;
  // The bypassed 0.25 stage is left out, so each sample is scaled by 0.5 * 0.125 = 0.0625. Powers
  // of two scale these floats without rounding, which allows an exact compare.
  for (float& s : expected) s = s * 0.5f * 0.125f;
  EXPECT_EQ(out.samples, expected);
}

TEST_F(FxChainStream, MissingPlugInIsSkippedWhole) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  fxtest::SetGain(fxtest::Add(graph.get(), CLSID_FxKitGain).get(), 0.5f);
  fxtest::Add(graph.get(), CLSID_FxKitTail);
  fxtest::SetGain(fxtest::Add(graph.get(), CLSID_FxKitGain).get(), 0.25f);
  const auto bytes = SaveChain(graph.get());
  graph = nullptr;
  WCHAR text[CHARS_IN_GUID];
  StringFromGUID2(CLSID_FxKitTail, text, CHARS_IN_GUID);
  // With its class key gone the plug-in can no longer be created by CLSID, though the saved bytes
  // still name it.
  ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + std::u16string(text)).c_str()), ERROR_SUCCESS);

  auto keep = NewGraph();
  // With clearing off, the load succeeds and keeps the plug-ins on both sides of the gap. This
  // shows that the missing one's saved state was stepped over in full; otherwise the 0.25 after it
  // would be misread.
  keep->SetClearOnLoadFailure(FALSE);
  EXPECT_EQ(LoadChain(keep.get(), bytes), S_OK);
  EXPECT_EQ(Gains(keep.get()), (std::vector<float>{0.5f, 0.25f}));

  auto clear = NewGraph();
  // By default the same bytes give an error and leave the chain empty, with none of the found
  // plug-ins kept.
  EXPECT_EQ(LoadChain(clear.get(), bytes), KVERR_PLUGINSNOTINSTALLED);
  LONG count = -1;
  clear->GetProperty(KVGRAPH_PROP_COUNT, &count);
  EXPECT_EQ(count, 0);
}

TEST_F(FxChainStream, TruncatedStreamsAreReadErrorsAtEveryCut) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  fxtest::SetGain(fxtest::Add(graph.get(), CLSID_FxKitGain).get(), 0.5f);
  const auto bytes = SaveChain(graph.get());
  // Cut 0 is an empty stream, and the last cut lacks just one byte. The full length is left out
  // because that one loads.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    auto loaded = NewGraph();
    const std::vector<BYTE> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    EXPECT_EQ(LoadChain(loaded.get(), part), KVERR_FILEREAD);
  }
}

TEST_F(FxChainStream, LongNamesAreCutToTheirFields) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  std::u16string longName(300, u'n');
  auto w = fxtest::Add(graph.get(), CLSID_FxKitGain, longName.c_str());
  WCHAR chain[KVGRAPH_NAME_CHARS];
  graph->GetName(chain);
  // The one 300-character name given to Add turns up as both the chain's name and the plug-in's,
  // each cut to its own field: 257 and 127 characters, plus a terminator.
  EXPECT_EQ(std::u16string(chain).size(), 257u);
  WCHAR plugIn[MAX_FILTER_NAME];
  ASSERT_EQ(w->GetFilterName(plugIn), S_OK);
  EXPECT_EQ(std::u16string(plugIn).size(), 127u);
  tKVGRAPHUSERRECORD record{};
  for (auto& ch : record.name) ch = u'u';  // no terminator at all
  ASSERT_EQ(graph->SetUserRecord(&record), S_OK);
  tKVGRAPHUSERRECORD back{};
  ASSERT_EQ(graph->GetUserRecord(&back), S_OK);
  // The record went in with every character filled, so the last one is given up for a terminator
  // on the way: 259 characters remain.
  EXPECT_EQ(std::u16string(back.name).size(), 259u);

  auto loaded = NewGraph();
  ASSERT_EQ(LoadChain(loaded.get(), SaveChain(graph.get())), S_OK);
  loaded->GetName(chain);
  EXPECT_EQ(std::u16string(chain).size(), 257u);
}

TEST_F(FxChainStream, OversizedFieldsAreRefused) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  auto bytes = SaveChain(graph.get());
  struct Case {
    size_t offset;
    DWORD value;
  } cases[] = {
      {20, 0x7FFFFFF0u},  // chain name length beyond the stream
  };
  for (const Case& c : cases) {
    auto damaged = bytes;
    std::memcpy(damaged.data() + c.offset, &c.value, 4);
    auto loaded = NewGraph();
    EXPECT_EQ(LoadChain(loaded.get(), damaged), KVERR_FILEREAD);
  }
  // An extensible format whose extension would run past its record.
  auto extensible = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  auto ext = SaveChain(extensible.get());
  // The format starts at byte 52: 4 bytes, the 16-byte marker, a 4-byte name length, the 20-byte
  // name and 8 more. A different default name would move it.
  const size_t formatAt = 4 + 16 + 4 + 20 + 8;
  const WORD tag = 0xFFFE, cbSize = 200;
  std::memcpy(ext.data() + formatAt, &tag, 2);
  // cbSize is the last field of WAVEFORMATEX, 16 bytes in. Claiming 200 extra bytes there must
  // make the load fail rather than read on.
  std::memcpy(ext.data() + formatAt + 16, &cbSize, 2);
  auto loaded = NewGraph();
  EXPECT_EQ(LoadChain(loaded.get(), ext), KVERR_FILEREAD);
}

}  // namespace

namespace {

TEST_F(FxChainStream, SeededMutationsStayWithinTheirBuffers) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  fxtest::SetGain(fxtest::Add(graph.get(), CLSID_FxKitGain, u"One").get(), 0.5f);
  fxtest::Add(graph.get(), CLSID_FxKitPresets, u"Two");
  fxtest::Add(graph.get(), CLSID_FxKitTail, u"Three");
  const auto bytes = SaveChain(graph.get());
  // The fixed seed gives the same mutations on each run, so a failing round can be repeated.
  std::mt19937 random(2812);
  for (int round = 0; round < 300; ++round) {
    auto mutated = bytes;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % mutated.size();
      switch (random() % 3) {
        case 0: mutated[at] = static_cast<BYTE>(random()); break;
        case 1: {
          // Half of these values are all ones and the rest lie below 2048, so length fields get
          // both absurd and believable values.
          const DWORD value = (random() % 2) ? 0xFFFFFFFFu : static_cast<DWORD>(random() % 2048);
          // Moves the write back near the end so that all 4 bytes fit. For 100 bytes and at = 98
          // it starts at 96.
          std::memcpy(mutated.data() + std::min(at, mutated.size() - 4), &value, 4);
          break;
        }
        default: mutated.resize(at); break;
      }
      // A cut can leave fewer than 4 bytes, even none. Going on would make the 4-byte write start
      // before the data, or take a remainder by zero.
      if (mutated.size() < 4) break;
    }
    auto loaded = NewGraph();
    loaded->SetClearOnLoadFailure(round % 2);
    // Either load result is accepted, since some edits hit harmless bytes. A chain that does load
    // must also save.
    if (LoadChain(loaded.get(), mutated) == S_OK) SaveChain(loaded.get());
  }
}

}  // namespace
