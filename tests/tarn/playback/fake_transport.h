// A transport that records what the program asks of it: start and stop
// flags, rate, length, external sync and the sync settings record.
#pragma once

#include <cstring>
#include <string>

#include "platform/com/unknown.h"
#include "tarnk/engine/itransport.h"

namespace tarn_test {

// Tests set the answer fields, pass the object to the code under test and then read the recorded
// fields. Calls that are not recorded mostly just succeed. The fields have no lock, so a test
// using several threads must synchronise its own access.
class FakeTransport final : public PlatComObject<IKVTransport> {
 public:
  // What the sync calls answer.
  HRESULT canEnable = S_OK;
  // A failure code here leaves status unchanged, though the call is still counted and its argument
  // kept.
  HRESULT enableAnswer = S_OK;
  // Only EnableExternalSync changes this within the class; starting and stopping leave it alone,
  // so a test that needs a playing state must set it.
  DWORD status = KVTS_INITIALISED;
  // What was asked.
  DWORD startFlags = 0, stopFlags = 0;
  // The value -1 means no start yet, which keeps it distinct from a start at position 0.
  int64_t startPosition = -1;
  int starts = 0, stops = 0, enables = 0;
  // Holds -1 until the first enable call, then the argument exactly as passed.
  int lastEnable = -1;
  double rate = 0;
  int64_t length = 0;
  unsigned char syncRecord[696] = {};
  unsigned char syncIdentity[16] = {};
  bool syncSet = false;

  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void** out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE SetHostValue(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetMixer(IKVMixer*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Init(const KVTRANSPORTTIMING*, DWORD, DWORD, DWORD, KVTRANSPORTCALLBACK, DWORD_PTR,
                                 HKVMETRIC) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Terminate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetReferenceClock(void** out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE GetMixerClockSource(void** out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE SetAdviseHold(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FireAdvises() override { return S_OK; }
  // Both pointers must be valid: 696 bytes are read from the record and 16 from the identity, with
  // no null check.
  HRESULT STDMETHODCALLTYPE SetExternalSyncSettings(void* record, void* identity) override {
    std::memcpy(syncRecord, record, sizeof syncRecord);
    std::memcpy(syncIdentity, identity, sizeof syncIdentity);
    syncSet = true;
    return S_OK;
  }
  // The identity argument is left unwritten, and the record reads as zeros with S_OK if none was
  // set before; syncSet tells the two cases apart.
  HRESULT STDMETHODCALLTYPE GetExternalSyncSettings(void* record, void*) override {
    std::memcpy(record, syncRecord, sizeof syncRecord);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CanEnableExternalSync(DWORD) override { return canEnable; }
  // Turning sync on sets bit 0x10000. Turning it off clears all three bits of 0x70000, so a status
  // holding 0x30000 loses both of those bits and keeps the rest.
  HRESULT STDMETHODCALLTYPE EnableExternalSync(int on, DWORD) override {
    ++enables;
    lastEnable = on;
    if (SUCCEEDED(enableAnswer)) status = on ? (status | 0x10000) : (status & ~0x70000u);
    return enableAnswer;
  }
  HRESULT STDMETHODCALLTYPE CanGenerateSync(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GenerateSync(int, DWORD) override { return S_OK; }
  // Just the latest flags and position are kept, while the counter shows how many starts there
  // were.
  HRESULT STDMETHODCALLTYPE StartPlayback(DWORD flags, int64_t position) override {
    ++starts;
    startFlags = flags;
    startPosition = position;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StopPlayback(DWORD flags) override {
    ++stops;
    stopFlags = flags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetRate(double r, DWORD) override {
    rate = r;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRate(double* r) override {
    *r = rate;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTime(MMTIME*, DWORD) override { return E_NOTIMPL; }
  // The position stays 0 even after a start elsewhere, so code that waits for it to advance would
  // not finish.
  HRESULT STDMETHODCALLTYPE GetTransportPosition(int64_t* p, DWORD, DWORD) override {
    *p = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStatus(DWORD* s) override {
    *s = status;
    return S_OK;
  }
  // Returns at once whatever state is asked for, so tests never block here.
  HRESULT STDMETHODCALLTYPE WaitState(DWORD) override { return S_OK; }
  // Reads 0 even after SetClientValue, which drops its argument.
  HRESULT STDMETHODCALLTYPE GetClientValue(DWORD* v) override {
    *v = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetClientValue(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMetric(DWORD, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMetric(DWORD, const void*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTempo(DWORD, int64_t, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetFrameRate(double, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetOffset(DWORD, int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetCurrentPos(int64_t, int64_t, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetLength(int64_t l) override {
    length = l;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLength(int64_t* l) override {
    *l = length;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLoop(const _tag_looppoint*) override { return S_OK; }
  // S_FALSE passes a SUCCEEDED check, yet the loop point is not filled in; callers have to compare
  // with S_OK before using it.
  HRESULT STDMETHODCALLTYPE GetLoop(_tag_looppoint*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetPreviewLength(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPreviewLoop(const _tag_looppoint*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumAudioOutputs(void** out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE EnumAudioInputs(void** out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE EnumMixerPorts(void** out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE EnumMixerInputs(void** out) override { return None(out); }

 private:
  // Clears the caller's pointer before failing, so code that ignores the result finds null rather
  // than a stale value; a null out is accepted.
  static HRESULT None(void** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
};

}  // namespace tarn_test
