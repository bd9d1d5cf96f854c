// The engine's notification function: between the transport and the
// program's client callback, it starts and stops the current mixer's streams
// for the messages that need them and turns the answers into what the
// transport expects.
#include "tarnk/engine/engine_state.h"

namespace kvengine {

namespace {

// A project length that no run reaches: the transport plays on until it is
// told to stop.
constexpr int64_t kEndlessLength = 0x0FFFFFFFFFFFFFFFLL;

// Keeps a client that answered 0 apart from having no client at all, since several messages treat
// the two differently.
struct Forwarded {
  bool called;
  LONG result;
};

Forwarded Forward(IKVTransport* transport, DWORD message, DWORD* flags, void* data, DWORD extra) {
  const EngineState& e = Engine();
  if (!e.clientCallback) return {false, 0};
  // The client gets the context it registered, not the engine state that the transport passes to
  // EngineNotify.
  return {true, e.clientCallback(transport, message, flags, e.clientContext, data, extra)};
}

LONG ForwardOr(IKVTransport* transport, DWORD message, DWORD* flags, void* data, DWORD extra, LONG otherwise) {
  const Forwarded f = Forward(transport, message, flags, data, extra);
  return f.called ? f.result : otherwise;
}

bool HasPlay(const DWORD* flags) { return flags && (*flags & KVTR_PLAY); }
bool HasMidi(const DWORD* flags) { return flags && (*flags & KVTR_MIDI); }

// The client is asked first, and a negative answer ends the preparation before any stream starts.
// Without a client the answer counts as 1.
LONG OnSyncPrepare(IKVTransport* transport, DWORD* flags, void* data) {
  const Forwarded f = Forward(transport, KVTM_SYNCPREPARE, flags, data, 0);
  LONG result = f.called ? f.result : 1;
  if (result < 0) return result;
  if (transport) transport->SetLength(kEndlessLength);
  if (HasPlay(flags)) {
    const HRESULT hr = StartPlayStreamsHook();
    // HasPlay has already shown that flags is not null. Clearing the bit tells the sender that
    // playback did not start.
    if (FAILED(hr)) *flags &= ~KVTR_PLAY;
    // The streams' result replaces the client's: a client answer of 1 followed by a clean start
    // returns 0.
    result = hr;
  }
  return result;
}

// A nonzero client answer is final and no stream is started. On 0, or without a client, MIDI is
// tried before audio, so a message with both flags starts only the MIDI preview.
LONG OnPreviewStarting(IKVTransport* transport, DWORD* flags, void* data) {
  const Forwarded f = Forward(transport, KVTM_PREVIEWSTARTING, flags, data, 0);
  if (f.called && f.result != 0) return f.result;
  if (HasMidi(flags)) {
    const DWORD_PTR start = data ? static_cast<DWORD_PTR>(*static_cast<int64_t*>(data)) : 0;
    return StartMIDIPreviewStreamsHook(start, 0);
  }
  if (HasPlay(flags)) return StartPreviewStreamsHook();
  return f.called ? f.result : 1;
}

}  // namespace

LONG CALLBACK EngineNotify(IKVTransport* transport, DWORD message, DWORD* flags, DWORD_PTR, void* data,
                           DWORD extra) {
  switch (message) {
    case KVTM_STARTING: {
      // Streams start before the client hears of it, so a failed start is returned and the client
      // is never told.
      const HRESULT hr = StartPlayStreamsHook();
      if (FAILED(hr)) return hr;
      return ForwardOr(transport, message, flags, data, 0, hr);
    }
    case KVTM_STARTED:
      return ForwardOr(transport, message, flags, data, 0, 0);
    case KVTM_STOPPING:
    case 11:
    case KVTM_DEVICEEVENT:
    case 0x800:
    case KVTM_SYNCSTOPPING:
    case KVTM_SYNCPREPAREFAILED:
      return ForwardOr(transport, message, flags, data, extra, 1);
    case KVTM_STOPPED:
    case 13:
      // Streams are stopped before the client is told, and neither result can change the answer of
      // 0.
      StopPlayStreamsHook();
      Forward(transport, message, flags, data, extra);
      return 0;
    case 10:
      return ForwardOr(transport, message, flags, data, extra, 0);
    case 3:
    case 4:
    case 5:
    case 12:
    case 16:
    case 0x30:
    case 0xF0:
      // These messages are answered here and do not reach the client.
      return 0;
    case KVTM_SYNCPREPARE:
      return OnSyncPrepare(transport, flags, data);
    case KVTM_REQUESTPLAY:
      // The client is informed but cannot refuse, as its answer is dropped.
      Forward(transport, message, flags, data, extra);
      if (transport) transport->SetLength(kEndlessLength);
      return S_OK;
    case KVTM_SYNCCUE:
    case KVTM_SYNCSTARTED:
    case KVTM_PREVIEWSTARTED:
    case KVTM_PREVIEWSTOPPING:
      return ForwardOr(transport, message, flags, data, 0, 0);
    case KVTM_SYNCSTOPPED:
      // Only the play flag had streams started in OnSyncPrepare, so only that flag stops them
      // here.
      if (HasPlay(flags)) StopPlayStreamsHook();
      Forward(transport, message, flags, data, extra);
      return 0;
    case KVTM_PREVIEWSTARTING:
      return OnPreviewStarting(transport, flags, data);
    case KVTM_PREVIEWSTOPPED: {
      // MIDI takes precedence as it does at the start. The stop's result is returned only when
      // there is no client to answer.
      const HRESULT stop = HasMidi(flags) ? StopMIDIPreviewStreamsHook() : StopPreviewStreamsHook();
      return ForwardOr(transport, message, flags, data, extra, stop);
    }
    default:
      // An unlisted message gets 1 and is not forwarded.
      return 1;
  }
}

}  // namespace kvengine
