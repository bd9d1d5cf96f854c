// The sync adaptor's two sides over a transport that records its calls.
#include <gtest/gtest.h>

#include <string>

#include "tarnk/devices/syncadaptor.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/itransport.h"

namespace {

// Drives the adaptor through its IKvSyncSink interface and compares the text that the transport
// appends to one log string with the calls expected. A Host, passed as the context of two
// callbacks, supplies the play flags and receives the status words. The one test runs output mode
// first, then switches the same sink to input mode, clearing the log in between so that each half
// is compared alone. The transport is lent a mixer partway through, because readiness in input
// mode depends on having one.
class SyncMixer final : public PlatComObject<IKVMixer> {};

// Each recorded call adds its name, its numbers and a trailing space, so one string comparison
// checks the order, the arguments and the number of calls together.
class SyncTransport final : public PlatComObject<IKVTransport> {
 public:
  std::string log;
  // Borrowed, not counted: whoever sets it must keep the mixer alive until it is set back to null.
  IKVMixer* mixer = nullptr;

  // Gives out the mixer only for its own interface id and only while one is set; the result is
  // nulled first, so a refusal leaves no stale pointer behind.
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IKVMixer || !mixer) return E_NOINTERFACE;
    // The caller owns the reference it gets; without this its release would eat into the test's
    // own.
    mixer->AddRef();
    *out = mixer;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SyncStart(int64_t t) override { return Log("syncstart", t); }
  HRESULT STDMETHODCALLTYPE SyncPrepare(int64_t t, int64_t) override { return Log("syncprepare", t); }
  HRESULT STDMETHODCALLTYPE SyncCue(int64_t t) override { return Log("synccue", t); }
  // The time is dropped and 0 logged, so the expected text does not depend on what the adaptor
  // passes here.
  HRESULT STDMETHODCALLTYPE SyncStop(int64_t) override { return Log("syncstop", 0); }
  HRESULT STDMETHODCALLTYPE RequestPlayFrom(int64_t t) override { return Log("request", t); }
  HRESULT STDMETHODCALLTYPE StopCurrent() override { return Log("stopcurrent", 0); }
  // Flags, time and mode are all logged: 1006, 6 and 1 give "playfrom1006/6/1 ".
  HRESULT STDMETHODCALLTYPE PlayFrom(DWORD flags, int64_t t, DWORD mode) override {
    log += "playfrom" + std::to_string(flags) + "/" + std::to_string(t) + "/" + std::to_string(mode) + " ";
    return S_OK;
  }

  // The rest is not asked for.
  HRESULT STDMETHODCALLTYPE SetHostValue(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMixer(IKVMixer*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Init(const KVTRANSPORTTIMING*, DWORD, DWORD, DWORD, KVTRANSPORTCALLBACK, DWORD_PTR,
                                 HKVMETRIC) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Terminate() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetReferenceClock(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMixerClockSource(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAdviseHold(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FireAdvises() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CanEnableExternalSync(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnableExternalSync(int, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CanGenerateSync(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GenerateSync(int, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRate(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTime(MMTIME*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTransportPosition(int64_t*, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStatus(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WaitState(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClientValue(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetClientValue(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMetric(DWORD, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMetric(DWORD, const void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTempo(DWORD, int64_t, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFrameRate(double, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOffset(DWORD, int64_t) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetCurrentPos(int64_t, int64_t, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetLength(int64_t) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLength(int64_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetLoop(const _tag_looppoint*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLoop(_tag_looppoint*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPreviewLength(int64_t) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPreviewLoop(const _tag_looppoint*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumAudioOutputs(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumAudioInputs(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumMixerPorts(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumMixerInputs(void**) override { return E_NOTIMPL; }

 private:
  HRESULT Log(const char* what, int64_t t) {
    log += std::string(what) + std::to_string(t) + " ";
    return S_OK;
  }
};

struct Host {
  DWORD status = 0;
  // False makes Start fail, as when no client can supply flags.
  bool client = true;
  // The flags are derived from the time, so 6 gives 1006, and finding 1006 in the log shows that
  // the adaptor carried the callback's flags through to PlayFrom.
  static HRESULT Start(void* context, int64_t time, DWORD* flags) {
    *flags = static_cast<DWORD>(time) + 1000;
    return static_cast<Host*>(context)->client ? S_OK : E_FAIL;
  }
  static void SetStatus(void* context, DWORD status) { static_cast<Host*>(context)->status = status; }
};

TEST(SyncAdaptor, InputModeReachesTheSyncOperationsOutputModeRequestsPlay) {
  auto transport = PlatComPtr<SyncTransport>::Adopt(new SyncTransport());
  Host host;
  // The callbacks get the host's address, so it must outlive the sink; the sink itself is a raw
  // reference that the last line of the test releases.
  IKvSyncSink* sink = kvdevices::NewSyncAdaptor(transport.get(), {Host::Start, Host::SetStatus, &host});
  ASSERT_NE(sink, nullptr);

  // Output mode (the default).
  EXPECT_EQ(sink->CheckReady(), S_OK);
  sink->SyncStartRequest(5);
  sink->SyncStartDirect(6);
  sink->SyncStop();
  // Prepare and cue have no counterpart in output mode and leave nothing in the log.
  EXPECT_EQ(sink->SyncPrepare(7), E_NOTIMPL);
  EXPECT_EQ(sink->SyncCue(7, 0, 0), E_NOTIMPL);
  EXPECT_EQ(transport->log, "request5 playfrom1006/6/1 stopcurrent0 ");
  // The callback's own error code is what the direct start returns.
  host.client = false;
  EXPECT_EQ(sink->SyncStartDirect(6), E_FAIL);

  // Input mode: ready only with a mixer.
  transport->log.clear();
  kvdevices::SyncAdaptorSetMode(sink, 1);
  // The transport has no mixer to give yet, so the adaptor reports itself unready.
  EXPECT_EQ(sink->CheckReady(), E_UNEXPECTED);
  auto mixer = PlatComPtr<SyncMixer>::Adopt(new SyncMixer());
  transport->mixer = mixer.get();
  // Readiness follows the transport's present state: a mixer that arrives after the mode change is
  // found without making a new sink.
  EXPECT_EQ(sink->CheckReadyAgain(), S_OK);
  sink->SyncStartRequest(1);
  // The host still refuses at this point, yet this start reaches SyncStart, so input mode does not
  // depend on the Start callback succeeding.
  sink->SyncStartDirect(2);
  sink->SyncPrepare(3);
  sink->SyncCue(4, 0, 0);
  sink->SyncStop();
  EXPECT_EQ(transport->log, "syncstart1 syncstart2 syncprepare3 synccue4 syncstop0 ");
  // The mixer is declared after the transport and so destroyed before it; this keeps the borrowed
  // pointer from outliving it.
  transport->mixer = nullptr;

  struct Case {
    DWORD status, word;
  };
  // Status 2 means locked and 3 listening; 4, 5 and the out-of-pattern 9 all come out as lost.
  for (const Case c : {Case{2, kSyncStatusLocked}, Case{3, kSyncStatusListening}, Case{4, kSyncStatusLost},
                       Case{5, kSyncStatusLost}, Case{9, kSyncStatusLost}}) {
    EXPECT_EQ(sink->SetSyncStatus(-1, c.status), S_OK);
    EXPECT_EQ(host.status, c.word) << c.status;
  }
  sink->Release();
}

}  // namespace
