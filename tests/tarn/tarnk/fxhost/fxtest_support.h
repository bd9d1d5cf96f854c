// Shared helpers of the effect chain tests: the kit registered in the test
// registry, graphs built on it, and a receiver that collects the chain's
// output.
#pragma once

#include <limits.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "platform/com/guid.h"
#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "support/test_env.h"
#include "tarnk/fxhost/fxapi.h"
#include "tests/fixtures/fxkit/fxkit_api.h"

namespace fxtest {

// realpath returns null when the file does not exist; the unresolved path is then returned, so
// this helper itself reports nothing.
inline std::string KitPath() {
  std::string p = tarn_test::BuildDir() + "/tests/fixtures/fxkit.so";
  char resolved[PATH_MAX];
  return realpath(p.c_str(), resolved) ? std::string(resolved) : p;
}

// Writes the default value of the class's InprocServer32 key and replaces a server already there,
// which lets a test point a class at another module. An ASSERT here leaves only this helper; the
// calling test runs on with the failure recorded.
inline void RegisterClass(REFCLSID clsid, const std::u16string& server) {
  WCHAR text[CHARS_IN_GUID];
  // The returned count includes the terminating null, so a complete GUID text gives exactly
  // CHARS_IN_GUID.
  ASSERT_EQ(StringFromGUID2(clsid, text, CHARS_IN_GUID), CHARS_IN_GUID);
  std::u16string sub = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and has to include the terminating null: a path of 10 characters is
  // stored as 11 * 2 = 22 bytes.
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                           static_cast<DWORD>((server.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Points each kit class at the same library; a new kit class has to be added to this list to be
// registered here.
inline void RegisterKit() {
  const std::u16string server = Plat_LinuxToWinPath(KitPath());
  for (const CLSID* c : {&CLSID_FxKitGain, &CLSID_FxKitLatency, &CLSID_FxKitTail, &CLSID_FxKitPcm16, &CLSID_FxKitMono,
                         &CLSID_FxKitOwnAllocator, &CLSID_FxKitParams, &CLSID_FxKitPresets, &CLSID_FxKitFaulty,
                         &CLSID_FxKitPage, &CLSID_FxKitPages, &CLSID_FxKitPageWide, &CLSID_FxKitPageTall})
    RegisterClass(*c, server);
}

// Derives the block size and byte rate so that they agree with the other fields: 2 channels at 32
// bits give 32 / 8 * 2 = 8 bytes a frame, and at 44100 Hz 352800 bytes a second. The division is
// whole, so bits must be a multiple of 8.
inline WAVEFORMATEX Format(WORD tag, WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(bits / 8 * channels);
  f.nAvgBytesPerSec = f.nBlockAlign * rate;
  return f;
}
inline WAVEFORMATEX FloatStereo() { return Format(3, 2, 44100, 32); }

// Collects the processed audio of a graph; the reserve keeps the receiver
// from allocating while it runs.
struct Receiver {
  std::vector<float> samples;
  std::vector<LONG> flags;
  LONG blocks = 0;
  // When false, blocks are still counted but no audio is stored, so the vectors do not grow over a
  // long run.
  bool keep = true;

  // The context is the Receiver given to Init, held as a plain pointer, so the Receiver must
  // outlive the graph that calls it.
  static LONG Callback(IKVGraphBuilder* graph, UINT code, void* context, IMediaSample* sample, BYTE* data,
                       LONG bytes, LONG flag) {
    auto* self = static_cast<Receiver*>(context);
    if (code != KVGRAPH_CB_OUTPUT) return 1;
    ++self->blocks;
    if (self->keep) {
      const auto* f = reinterpret_cast<const float*>(data);
      self->samples.insert(self->samples.end(), f, f + bytes / static_cast<LONG>(sizeof(float)));
      self->flags.push_back(flag);
    }
    // The samples are copied out before this; data must not be read once the buffer has gone back
    // to the graph.
    graph->ReleaseBuffer(data, sample);
    return 1;
  }
};

// Declare it before any COM pointer in the same scope, so that those are released before
// CoUninitialize runs.
struct ComScope {
  ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~ComScope() { CoUninitialize(); }
};

// A graph set up as the mixer sets one up, its output going to receiver.
inline PlatComPtr<IKVGraphBuilder> MakeGraph(Receiver* receiver, const WAVEFORMATEX& format,
                                             LONGLONG duration = 100000) {
  PlatComPtr<IKVGraphBuilder> graph;
  EXPECT_EQ(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, graph.putVoid()), S_OK);
  // EXPECT does not end the function, so a failed creation must return here before the null
  // pointer is used; callers get the null graph.
  if (!graph) return graph;
  EXPECT_EQ(graph->InitNew(), S_OK);
  EXPECT_EQ(graph->SetProperty(KVGRAPH_PROP_DURATION, &duration), S_OK);
  EXPECT_EQ(graph->Init(0, &Receiver::Callback, receiver), S_OK);
  EXPECT_EQ(graph->SetFormat(&format, FALSE), S_OK);
  return graph;
}

// Returns a null wrapper if the plug-in could not be added, so callers that go on to use it must
// check.
inline PlatComPtr<IKvFilterWrapper> Add(IKVGraphBuilder* graph, REFCLSID clsid, LPCWSTR name = nullptr) {
  PlatComPtr<IKvFilterWrapper> wrapper;
  EXPECT_EQ(graph->AddPlugIn(clsid, name, wrapper.put(), nullptr), S_OK);
  return wrapper;
}

inline void SetGain(IKvFilterWrapper* wrapper, float gain) {
  PlatComPtr<IFxKitControl> control;
  ASSERT_EQ(wrapper->QueryFilterInterface(IID_IFxKitControl, control.putVoid()), S_OK);
  control->SetGain(gain);
}

// A test signal: a ramp of distinct float values in -1 .. 1.
inline std::vector<float> Signal(size_t count, float scale = 0.9f) {
  std::vector<float> s(count);
  // The remainder runs from 0 to 2000, so values stay within -scale and scale. For i = 1, 7919 %
  // 2001 = 1916, which gives 0.9 * 916 / 1000 = 0.8244. The factor shares no divisor with 2001, so
  // values repeat only after 2001 samples.
  for (size_t i = 0; i < count; ++i) s[i] = scale * static_cast<float>((static_cast<int>(i * 7919 % 2001) - 1000)) / 1000.0f;
  return s;
}

// Delivers the signal in blocks of `frames` frames after Connect and Run.
inline void Play(IKVGraphBuilder* graph, const std::vector<float>& signal, LONG channels, LONG frames) {
  graph->Connect();  // S_FALSE for an empty chain, which passes its input on
  ASSERT_EQ(graph->Run(0), S_OK);
  // Counted in samples over all channels: 441 stereo frames are 882 samples, or 3528 bytes.
  const size_t blockSamples = static_cast<size_t>(frames * channels);
  for (size_t at = 0; at < signal.size(); at += blockSamples) {
    BYTE* data = nullptr;
    LONG bytes = 0;
    ASSERT_EQ(graph->GetBuffer(&data, &bytes), S_OK);
    // The last block is shorter when the signal is not a whole number of blocks, and only its real
    // length is delivered.
    const size_t n = std::min(blockSamples, signal.size() - at);
    ASSERT_GE(bytes, static_cast<LONG>(n * sizeof(float)));
    std::memcpy(data, signal.data() + at, n * sizeof(float));
    ASSERT_EQ(graph->Deliver(data, static_cast<LONG>(n * sizeof(float)), 0, 0, FALSE), S_OK);
  }
}

}  // namespace fxtest
