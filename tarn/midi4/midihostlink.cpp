// A MIDI track's calls on its plug-in host.
#include "midi4/midihostlink.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "tarnk/fxhost/midi/eventqueue.h"
#include "tarnk/fxhost/midi/zuvaapi.h"

// Carries calls both ways between a MIDI track and its plug-in host. Towards the host, thin
// wrappers check for a null host and forward, while MidiHost_ProcessWindow runs one time window:
// it empties the caller's queue, fills it from records, lets the host process it and passes what
// remains to a sink. Towards the track, a MidiTrackClient object turns each client method into a
// slot number and sends it through MidiClient_Call. The queue outlives a window and belongs to the
// caller, and the client must be detached before its track goes.
HRESULT MidiHost_Create(IZUVAHost** host) { return KvZUVA_CreateZUVAHost(host); }

// The pointer comes by value, so the caller's copy still holds the old address and must be cleared
// by the caller.
void MidiHost_Release(IZUVAHost* host) {
  if (host) host->Release();
}

// With no host, out is left untouched, so the caller must go by the result.
HRESULT MidiHost_QueryInterface(IZUVAHost* host, REFIID iid, void** out) {
  return host ? host->QueryInterface(iid, out) : E_NOINTERFACE;
}

HRESULT MidiHost_SetClient(IZUVAHost* host, IUnknown* client, DWORD selectMask) {
  return host ? host->SetClient(client, selectMask) : E_POINTER;
}

HRESULT MidiHost_AddPlugIn(IZUVAHost* host, _zuvareginfo* record) {
  return host ? host->AddPlugIn(record) : E_POINTER;
}

HRESULT MidiHost_RemovePlugIn(IZUVAHost* host, _zuvareginfo* record) {
  return host ? host->RemovePlugIn(record) : E_POINTER;
}

HRESULT MidiHost_FindPlugIn(IZUVAHost* host, _zuvareginfo* record, IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // A missing host counts as "no such plug-in" here, not as an error as in most of the wrappers
  // around it.
  if (!host) return S_FALSE;
  const HRESULT hr = host->FindPlugIn(record, object);
  // Folds a host failure and an empty answer into S_FALSE, so callers have just two outcomes to
  // tell apart once object is valid.
  return hr == S_OK && *object ? S_OK : S_FALSE;
}

HRESULT MidiHost_BuildPlugInLists(IZUVAHost* host, DWORD kind, DWORD value, DWORD mask, tKVLIST** available,
                                  tKVLIST** inUse) {
  if (!available || !inUse) return E_POINTER;
  *available = *inUse = nullptr;
  if (!host) return E_POINTER;
  // The host hands its two lists back through this record, which starts zeroed so that an unfilled
  // list reads as null. Both are passed on even when the call fails, so the caller should look at
  // the pointers as well as the result.
  KVZUVALISTREQUEST request{};
  request.kind = kind;
  const HRESULT hr = host->BuildPlugInLists(&request, value, mask);
  *available = request.available;
  *inUse = request.inUse;
  return hr;
}

HRESULT MidiHost_GetPages(IZUVAHost* host, IPropertyPageSite* site, DWORD kind, void** pages, LONG* count) {
  if (!pages || !count) return E_POINTER;
  *pages = nullptr;
  *count = 0;
  if (!host) return E_POINTER;
  // The list leaves as a plain void pointer because the header does not know the page type.
  // Callers read it through MidiHost_PageAt and give it back with the same kind and count.
  KVZUVAPAGE* list = nullptr;
  const HRESULT hr = host->GetPropertyPages(&list, count, site, kind);
  *pages = list;
  return hr;
}

HRESULT MidiHost_FreePages(IZUVAHost* host, DWORD kind, void* pages, LONG count) {
  return host ? host->FreePropertyPages(kind, static_cast<KVZUVAPAGE*>(pages), count) : E_POINTER;
}

bool MidiHost_PageAt(const void* pages, LONG count, LONG index, tKVMIDIHOSTPAGE* out) {
  if (!pages || !out || index < 0 || index >= count) return false;
  const KVZUVAPAGE& e = static_cast<const KVZUVAPAGE*>(pages)[index];
  // The title, object and page are plain pointer copies with no reference added, so they must not
  // be used after the list is freed.
  out->title = e.info.pszTitle;
  out->object = e.object;
  out->page = e.page;
  return true;
}

HRESULT MidiHost_Notice(IZUVAHost* host, const void* notice) {
  // The record's address travels as an integer argument.
  return host ? host->FireNotify(reinterpret_cast<ZUVAARG>(notice)) : E_POINTER;
}

HRESULT MidiHost_Position(IZUVAHost* host, LONGLONG ticks, DWORD format) {
  return host ? host->FireNotify2(static_cast<ZUVAARG>(ticks), format) : E_POINTER;
}

namespace {

// Reads with removal until the queue has nothing more to give; the events are thrown away.
void MidiHostLink_Drain(IKvZUVAEventQueue* q) {
  KVMIDIEVENT e{};
  while (q->ReadMIDIEvent(0, &e, TRUE) == S_OK) {
  }
}

// A failed insert returns at once and leaves the queue part filled; MidiHost_ProcessWindow then
// drains it.
HRESULT MidiHostLink_Fill(IKvZUVAEventQueue* q, const KvMidiHostRecord* records, size_t count,
                          std::vector<BYTE>* scratch) {
  for (size_t i = 0; i < count; ++i) {
    const KvMidiHostRecord& r = records[i];
    KVMIDIEVENT e{};
    // Copied into a local because the record is a plain byte array, with no promise of the event's
    // alignment.
    std::memcpy(&e, r.bytes, sizeof e);
    if (!(e.message & KVMIDIEVENT_LONG) || !r.longData) {
      KV_RETURN_IF_FAILED(q->InsertMIDIEvent(&e, 0, 0));
      continue;
    }
    // The queue reads a long message's bytes behind its record.
    const size_t length = e.message & KVMIDIEVENT_LONG_COUNT;
    const size_t bytes = KVMIDIEVENT_LONG_OFFSET + length;
    // Testing the capacity first means the resize below never allocates. A long event that does
    // not fit is skipped while the result stays a success, so the caller must reserve
    // KVMIDIEVENT_LONG_OFFSET plus the longest message.
    if (!scratch || scratch->capacity() < bytes) continue;  // no room made: it passes by
    scratch->resize(bytes);
    // Only the part of the record before the long bytes is copied; the message follows at that
    // offset.
    std::memcpy(scratch->data(), &e, KVMIDIEVENT_LONG_OFFSET);
    std::memcpy(scratch->data() + KVMIDIEVENT_LONG_OFFSET, r.longData, length);
    KV_RETURN_IF_FAILED(q->InsertMIDIEvent(reinterpret_cast<const KVMIDIEVENT*>(scratch->data()), 0, 0));
  }
  return S_OK;
}

// Short events are read straight into a record (no allocation); a long one
// comes with its bytes in a block of the queue's making.
void MidiHostLink_Sink(IKvZUVAEventQueue* q, KVMIDIHOSTSINK sink, void* context) {
  KVMIDIEVENT e{};
  // Looks at the front event without removing it, since its kind decides how it must be read.
  while (q->ReadMIDIEvent(0, &e, FALSE) == S_OK) {
    if (!(e.message & KVMIDIEVENT_LONG)) {
      // The same event is read again, this time removing it; without this the loop would never
      // move on.
      q->ReadMIDIEvent(0, &e, TRUE);
      sink(context, reinterpret_cast<const BYTE*>(&e), nullptr);
      continue;
    }
    KVMIDIEVENT* produced = nullptr;
    LONG produceCount = 0;
    // Stopping here can leave events behind; the drain at the start of the next window clears
    // them.
    if (q->ReadMIDIEvents(0, &produced, &produceCount, TRUE) != S_OK || !produced) break;
    sink(context, reinterpret_cast<const BYTE*>(produced), KvMidiEvent_LongBytes(produced));
    // The block is freed as soon as the sink returns, so a sink that wants the bytes later must
    // copy them.
    CoTaskMemFree(produced);
  }
}

}  // namespace

HRESULT MidiHost_ProcessWindow(IUnknown* track, IKvZUVAEventQueue** queue, LONGLONG start, LONGLONG end, DWORD format,
                               DWORD state, const KvMidiHostRecord* records, size_t count, std::vector<BYTE>* scratch,
                               KVMIDIHOSTSINK sink, void* context) {
  if (!track || !queue || (count && !records)) return E_POINTER;
  PlatComPtr<IZUVAHost> host;
  // Asked before the queue is made, so a track without a host never causes one to be created.
  // S_FALSE passes SUCCEEDED, so callers must test for it by name.
  if (FAILED(track->QueryInterface(IID_IZUVAHost, host.putVoid())) || !host) return S_FALSE;
  // The heap queue: it carries a long message's bytes, which the list
  // queue the host makes cannot.
  HRESULT hr = *queue ? S_OK : NUV_CreateEventQueue2(queue, 0);
  if (FAILED(hr) || !*queue) return hr;
  IKvZUVAEventQueue* q = *queue;
  // Anything left from an earlier window would otherwise be processed again with this one.
  MidiHostLink_Drain(q);
  hr = MidiHostLink_Fill(q, records, count, scratch);
  KVZUVAPROCESS play{start, end, format, q, state, 0};
  // Skipped when the fill failed, so the plug-ins never see half a window. With no sink the
  // results are drained, yet the call still succeeds.
  if (SUCCEEDED(hr)) hr = host->ProcessEvents(q, &play);
  // What the plug-ins left replaces what went in; after a failure the
  // events go on unprocessed.
  if (SUCCEEDED(hr) && sink)
    MidiHostLink_Sink(q, sink, context);
  else
    MidiHostLink_Drain(q);
  return hr;
}

// Taken by reference so that the clearing reaches the caller's own variable;
// MidiHost_ProcessWindow makes a new queue when it finds that null.
void MidiHost_ReleaseQueue(IKvZUVAEventQueue*& queue) {
  PlatComClear(queue);
}

namespace {

// Track slots reached through the client (the places in the track's table).
enum : int {
  kSlotGetPlugin = 7,
  kSlotFirstService = 13,  // 13-26: the walk, edits, brackets, selection
  kSlotGetHostName = 27,
  kSlotGetTrackTitle = 28,
  kSlotGetMediaName = 29,
  kSlotFirstParam = 30,  // 30-41: tempo, meter, the preview
  kSlotGetProperty = 42,
  kSlotSetProperty = 43,
  kSlotFirstExtra = 44,  // 44-47: time conversions
  kSlotGetPortList = 48,
  kSlotLabel = 49,
  kSlotLookup50 = 50,
  kSlotSendEvent = 51,
};

// The host may keep this object longer than the track lives, so it stores a plain pointer to the
// track that Detach can clear.
class MidiTrackClient final : public PlatComObject<IZUVAClient> {
 public:
  explicit MidiTrackClient(void* track) : track_(track) {}
  // Afterwards each forwarded method returns E_UNEXPECTED, while the fixed answers below stay as
  // they were.
  void Detach() { track_ = nullptr; }

  HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRecord(DWORD index, _zuvareginfo** record) override {
    return Call(kSlotGetPlugin, index, reinterpret_cast<ZUVAARG>(record));
  }
  HRESULT STDMETHODCALLTYPE Unused7() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Unused8() override { return S_OK; }
  // Attaching and detaching are accepted without keeping the host, so this side holds no reference
  // to it.
  HRESULT STDMETHODCALLTYPE AttachHost(IZUVAHost*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DetachHost(IZUVAHost*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override {
    // Clears the count and pointer, so the caller finds an empty list with nothing to free.
    if (pages) *pages = CAUUID{};
    return S_FALSE;
  }
#define MIDI_CLIENT_SERVICE(n)                                                               \
  HRESULT STDMETHODCALLTYPE Service##n(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) override { \
    return Call(kSlotFirstService + (n) - 12, a, b, c, d);                                    \
  }
  MIDI_CLIENT_SERVICE(12)
  MIDI_CLIENT_SERVICE(13)
  MIDI_CLIENT_SERVICE(14)
  MIDI_CLIENT_SERVICE(15)
  MIDI_CLIENT_SERVICE(16)
  MIDI_CLIENT_SERVICE(17)
  MIDI_CLIENT_SERVICE(18)
  MIDI_CLIENT_SERVICE(19)
  MIDI_CLIENT_SERVICE(20)
  MIDI_CLIENT_SERVICE(21)
  MIDI_CLIENT_SERVICE(22)
  MIDI_CLIENT_SERVICE(23)
  MIDI_CLIENT_SERVICE(24)
  MIDI_CLIENT_SERVICE(25)
#undef MIDI_CLIENT_SERVICE
  HRESULT STDMETHODCALLTYPE GetText(LPWSTR buffer, DWORD chars, ZUVAARG arg) override {
    // The arguments keep the client method's order, buffer first; the slot gets them as untyped
    // words, so nothing checks a changed order.
    return Call(kSlotGetHostName, reinterpret_cast<ZUVAARG>(buffer), chars, arg);
  }
  HRESULT STDMETHODCALLTYPE GetText1(LPWSTR buffer, DWORD chars) override {
    return Call(kSlotGetTrackTitle, reinterpret_cast<ZUVAARG>(buffer), chars);
  }
  HRESULT STDMETHODCALLTYPE GetText2(LPWSTR buffer, DWORD chars) override {
    return Call(kSlotGetMediaName, reinterpret_cast<ZUVAARG>(buffer), chars);
  }
  // Getters and setters alternate from slot 30, so GetParam0 is 30 and SetParam0 is 31. The names
  // skip from 2 to 5 but the slots do not: GetParam5 is 36 and SetParam7 is 41.
  HRESULT STDMETHODCALLTYPE GetParam0(ZUVAARG a, ZUVAARG b, ZUVAARG c, void* out) override {
    return Call(kSlotFirstParam, a, b, c, reinterpret_cast<ZUVAARG>(out));
  }
  HRESULT STDMETHODCALLTYPE SetParam0(ZUVAARG a, ZUVAARG b, const void* in) override {
    return Call(kSlotFirstParam + 1, a, b, reinterpret_cast<ZUVAARG>(in));
  }
  HRESULT STDMETHODCALLTYPE GetParam1(ZUVAARG a, ZUVAARG b, void* out) override {
    return Call(kSlotFirstParam + 2, a, b, reinterpret_cast<ZUVAARG>(out));
  }
  HRESULT STDMETHODCALLTYPE SetParam1(ZUVAARG a, ZUVAARG b, const void* in) override {
    return Call(kSlotFirstParam + 3, a, b, reinterpret_cast<ZUVAARG>(in));
  }
  HRESULT STDMETHODCALLTYPE GetParam2(ZUVAARG a, ZUVAARG b, void* out) override {
    return Call(kSlotFirstParam + 4, a, b, reinterpret_cast<ZUVAARG>(out));
  }
  HRESULT STDMETHODCALLTYPE SetParam2(ZUVAARG a, ZUVAARG b, const void* in) override {
    return Call(kSlotFirstParam + 5, a, b, reinterpret_cast<ZUVAARG>(in));
  }
  HRESULT STDMETHODCALLTYPE GetParam5(void* out) override { return Call(kSlotFirstParam + 6, Arg(out)); }
  HRESULT STDMETHODCALLTYPE SetParam5(const void* in) override { return Call(kSlotFirstParam + 7, Arg(in)); }
  HRESULT STDMETHODCALLTYPE GetParam6(void* out) override { return Call(kSlotFirstParam + 8, Arg(out)); }
  HRESULT STDMETHODCALLTYPE SetParam6(const void* in) override { return Call(kSlotFirstParam + 9, Arg(in)); }
  HRESULT STDMETHODCALLTYPE GetParam7(void* out) override { return Call(kSlotFirstParam + 10, Arg(out)); }
  HRESULT STDMETHODCALLTYPE SetParam7(const void* in) override { return Call(kSlotFirstParam + 11, Arg(in)); }
  HRESULT STDMETHODCALLTYPE GetParameter(REFGUID id, ZUVAARG a, ZUVAARG b, ZUVAARG c, DWORD size, void* out) override {
    // The identifier goes as the address of the caller's GUID. This call uses all six argument
    // words that Call can carry.
    return Call(kSlotGetProperty, Arg(&id), a, b, c, size, Arg(out));
  }
  HRESULT STDMETHODCALLTYPE SetParameter(REFGUID id, ZUVAARG a, ZUVAARG b, DWORD size, const void* in) override {
    return Call(kSlotSetProperty, Arg(&id), a, b, size, Arg(in));
  }
  HRESULT STDMETHODCALLTYPE Extra43(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) override {
    return Call(kSlotFirstExtra, a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE Extra44(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) override {
    return Call(kSlotFirstExtra + 1, a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE Extra45(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) override {
    return Call(kSlotFirstExtra + 2, a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE Extra46(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) override {
    return Call(kSlotFirstExtra + 3, a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE Lookup47(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) override {
    return Call(kSlotGetPortList, a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE GetLabel(ZUVAARG a, ZUVAARG b, LPWSTR buffer, DWORD chars) override {
    // The two leading arguments come before the buffer here, unlike in the GetText methods.
    return Call(kSlotLabel, a, b, Arg(buffer), chars);
  }
  HRESULT STDMETHODCALLTYPE Lookup49(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) override {
    return Call(kSlotLookup50, a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE Site50(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) override {
    return Call(kSlotSendEvent, a, b, c, d);
  }

 private:
  // Private, so outside code can neither delete the object nor put it on the stack; its life
  // follows its reference count.
  ~MidiTrackClient() = default;
  // Takes a const pointer so that input and output arguments share one conversion; the const is
  // lost in the integer.
  static ZUVAARG Arg(const void* p) { return reinterpret_cast<ZUVAARG>(p); }
  // Arguments a method does not have reach the track as zero. A client made with a null track
  // answers like a detached one.
  HRESULT Call(int slot, ZUVAARG a = 0, ZUVAARG b = 0, ZUVAARG c = 0, ZUVAARG d = 0, ZUVAARG e = 0, ZUVAARG f = 0) {
    return track_ ? MidiClient_Call(track_, slot, a, b, c, d, e, f) : E_UNEXPECTED;
  }

  void* track_;
};

}  // namespace

HRESULT MidiHost_CreateClient(void* track, IUnknown** client) {
  if (!client) return E_POINTER;
  // The non-throwing new turns a lack of memory into a result code, with client set to null.
  auto* c = new (std::nothrow) MidiTrackClient(track);
  *client = c ? static_cast<IZUVAClient*>(c) : nullptr;
  return c ? S_OK : E_OUTOFMEMORY;
}

void MidiHost_DetachClient(IUnknown* client) {
  // The pointer must come from MidiHost_CreateClient: the casts retrace the path by which it was
  // handed out and check nothing, so another object here would be undefined behaviour. The object
  // itself is not released.
  if (client) static_cast<MidiTrackClient*>(static_cast<IZUVAClient*>(client))->Detach();
}
