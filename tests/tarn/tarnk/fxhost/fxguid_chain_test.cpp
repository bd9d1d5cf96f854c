// A chain that names a plug-in by a marked variant of its class id loads the
// plug-in registered under the normalised id.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/com/classfactory.h"
#include "tarnk/fxhost/fxguid.h"
#include "tarnk/fxhost/streamio.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// Saves a one-plug-in chain under the normalised class id, overwrites that id in the saved bytes
// with the marked one, and loads the result into a new graph. The plug-in count then tells whether
// the id was normalised on loading. The kit's gain factory has to be registered under the
// normalised id before the chain is built and stay so until the loaded chain is released.
constexpr GUID kNormalGain = {0x5A3E71A0, 0x41C2, 0x4D0B, {0x9A, 0x61, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}};
constexpr GUID kMarkedGain = {0x5A3E71A0, 0x41C2, 0x4D0B, {0x9A, 0x61, 0x00, 0x00, 0x00, 0x8F, 0xBE, 0x7A}};

std::vector<BYTE> FxGuidSave(IKVGraphBuilder* graph) {
  PlatComPtr<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
  EXPECT_EQ(graph->Save(stream.get(), TRUE), S_OK);
  ULONGLONG size = 0;
  // Saving leaves the stream position at the end of the data, so the position is the size; the
  // stream is then rewound for reading.
  KvFx_Tell(stream.get(), &size);
  std::vector<BYTE> bytes(static_cast<size_t>(size));
  KvFx_SeekTo(stream.get(), 0);
  if (size) KvFx_ReadExact(stream.get(), bytes.data(), static_cast<ULONG>(size));
  return bytes;
}

TEST(FxClassIdChains, AChainSavedUnderAMarkedIdLoadsThroughTheNormalisedOne) {
  fxtest::ComScope com;
  fxtest::RegisterKit();
  GUID check = kMarkedGain;
  KvGraph_NormalizeFxGUID(&check);
  // If the two ids were not linked by normalisation, the load below would prove nothing, so the
  // test stops here.
  ASSERT_EQ(check, kNormalGain);

  // The kit's gain, also served under the normalised id for this test.
  PlatComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_FxKitGain, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.putVoid()),
            S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kNormalGain, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);

  fxtest::Receiver out;
  auto graph = fxtest::MakeGraph(&out, fxtest::FloatStereo());
  fxtest::SetGain(fxtest::Add(graph.get(), kNormalGain).get(), 0.5f);
  std::vector<BYTE> bytes = FxGuidSave(graph.get());
  // The first graph is finished with before the bytes are changed, so the load works from the
  // stream alone.
  graph = nullptr;
  const BYTE* normal = reinterpret_cast<const BYTE*>(&kNormalGain);
  auto at = std::search(bytes.begin(), bytes.end(), normal, normal + sizeof(GUID));
  ASSERT_NE(at, bytes.end());
  // Both ids take 16 bytes, so the patch moves nothing and the lengths stored around it still
  // hold.
  std::copy_n(reinterpret_cast<const BYTE*>(&kMarkedGain), sizeof(GUID), at);

  PlatComPtr<IKVGraphBuilder> loaded;
  ASSERT_EQ(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, loaded.putVoid()), S_OK);
  PlatComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
  KvFx_WriteAll(stream.get(), bytes.data(), static_cast<ULONG>(bytes.size()));
  KvFx_SeekTo(stream.get(), 0);
  EXPECT_EQ(loaded->Load(stream.get()), S_OK);
  LONG count = 0;
  loaded->GetProperty(KVGRAPH_PROP_COUNT, &count);
  EXPECT_EQ(count, 1);
  // The loaded plug-in is let go while its class is still registered.
  loaded = nullptr;
  CoRevokeClassObject(cookie);
}

}  // namespace
