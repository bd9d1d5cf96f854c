// The test's transposing MIDI plug-in. It sees only the host's interfaces,
// so this file stays out of the unity batches with the MIDI code's headers.
#include "tests/tarn/midi4/transposer_plugin.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/com/comclasses.h"
#include "platform/com/persist.h"
#include "platform/com/taskmem.h"
#include "tarnk/fxhost/midi/mpevent.h"
#include "tarnk/fxhost/midi/zuvaapi.h"

namespace {

// The kind is fixed at construction and picks what Process does with an event; the rest of the
// class acts alike for the three kinds.
enum class TestPlugKind { Transpose, Delay, Log };

// One object behind three COM interfaces. Each base brings its own IUnknown, so a pointer handed
// out as IUnknown has to name the base it goes through, and here that is INUVPlugIn.
class Transposer final : public INUVPlugIn, public INUVEventProcessor, public IPersistStream {
 public:
  explicit Transposer(TestPlugKind kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // IUnknown gets the same pointer whichever interface it is asked through, as COM identity
    // requires.
    if (iid == IID_IUnknown || iid == IID_INUVPlugIn) {
      *out = static_cast<INUVPlugIn*>(this);
    } else if (iid == IID_INUVEventProcessor) {
      *out = static_cast<INUVEventProcessor*>(this);
    } else if (iid == IID_IPersistStream || iid == IID_IPersist) {
      *out = static_cast<IPersistStream*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Connect(IZUVAHost*, INUVHostSite*, DWORD, DWORD, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Disconnect() override { return S_OK; }
  // Walks the queue's events in place: the first one, then the next for as long as the cursor is
  // nonzero. A failure from the queue ends the walk and becomes the result; any success code is
  // returned as S_OK.
  HRESULT STDMETHODCALLTYPE Process(IUnknown* unknown, KVZUVAPROCESS* play) override {
    IKvZUVAEventQueue* queue = nullptr;
    if (!unknown || FAILED(unknown->QueryInterface(IID_INUVEventQueue, reinterpret_cast<void**>(&queue))))
      return E_NOINTERFACE;
    void* entry = nullptr;
    MPEVENT ev{};
    DWORD_PTR cursor = 0;
    // The logger asks for all event kinds, while the other two ask for notes, so controllers and
    // long events pass them untouched.
    const DWORD mask = kind_ == TestPlugKind::Log ? 0xFFFFFFFFu : MPEVENT_NOTE;
    HRESULT hr = queue->GetFirstEvent(&entry, &ev, &cursor, mask);
    while (SUCCEEDED(hr) && entry) {
      if (kind_ == TestPlugKind::Log) {
        // Without a process record the window start is logged as -1.
        MidiTest_Logged().push_back({ev.kind, ev.time, play ? play->start : -1, ev.length});
        // A long event's bytes are the plug-in's copy to free.
        if (MPEvent_IsLong(ev.kind) && ev.data) {
          CoTaskMemFree(ev.data);
          ev.data = nullptr;
        }
      } else {
        // A delayed note at tick 1,536 goes to 38,400. A transposed key wraps within 0 to 127: 60
        // + 7 gives 67, but 125 + 7 = 132 gives 4. The sum is unsigned, so a step count of
        // 0xFFFFFFFF moves a note down by one.
        if (kind_ == TestPlugKind::Delay)
          ev.time += kDelayerTicks;
        else
          ev.bytes[0] = static_cast<BYTE>((ev.bytes[0] + steps_) & 0x7F);
        // The change was made in the local ev, so it has to be written back to its entry before
        // the walk moves on.
        hr = queue->SetEventData(entry, &ev);
      }
      // A zero cursor means the event just handled was the last one.
      if (FAILED(hr) || !cursor) break;
      hr = queue->GetNextEvent(&entry, &ev, &cursor, mask);
    }
    queue->Release();
    return FAILED(hr) ? hr : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Notify(DWORD) override { return S_OK; }

  // The state: the step count, four bytes little-endian.
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
    *id = MidiTest_TransposerRecord().clsid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override {
    BYTE b[4] = {};
    ULONG read = 0;
    // A short read fails before steps_ is touched, so the old count stays.
    if (FAILED(stream->Read(b, 4, &read)) || read != 4) return E_FAIL;
    // The top byte is widened to DWORD first, since shifting an int by 24 would run into the sign
    // bit from 0x80 up.
    steps_ = b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL) override {
    const BYTE b[4] = {static_cast<BYTE>(steps_), static_cast<BYTE>(steps_ >> 8), static_cast<BYTE>(steps_ >> 16),
                       static_cast<BYTE>(steps_ >> 24)};
    return stream->Write(b, 4, nullptr);
  }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
    size->QuadPart = 4;
    return S_OK;
  }
  // Public so that the test's helpers can read and set it on a running instance.
  DWORD steps_ = kTransposerSteps;

 private:
  // Starts at one: the creator owns that reference, and the creation functions pass it on without
  // an AddRef.
  std::atomic<ULONG> refs_{1};
  TestPlugKind kind_;
};

HRESULT CreateTransposer(IUnknown** object) {
  *object = static_cast<INUVPlugIn*>(new (std::nothrow) Transposer(TestPlugKind::Transpose));
  return *object ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateDelayer(IUnknown** object) {
  *object = static_cast<INUVPlugIn*>(new (std::nothrow) Transposer(TestPlugKind::Delay));
  return *object ? S_OK : E_OUTOFMEMORY;
}

// The query adds the caller's reference and the Release drops the creation one, so the count ends
// at one. If the query fails, that Release destroys the object.
HRESULT CreateTransposerClass(REFIID iid, void** out) {
  IUnknown* made = nullptr;
  KV_RETURN_IF_FAILED(CreateTransposer(&made));
  const HRESULT hr = made->QueryInterface(iid, out);
  made->Release();
  return hr;
}

// Reaches the running instance through the track's IZUVAHost, giving null if any step fails. The
// closing downcast is unchecked, so the record must be of a plug-in made in this file.
Transposer* TransposerOf(IUnknown* track, const _zuvareginfo* record) {
  PlatComPtr<IZUVAHost> host;
  if (!track || FAILED(track->QueryInterface(IID_IZUVAHost, host.putVoid())) || !host) return nullptr;
  PlatComPtr<IUnknown> object;
  if (host->FindPlugIn(const_cast<_zuvareginfo*>(record), object.put()) != S_OK || !object) return nullptr;
  PlatComPtr<INUVPlugIn> plugIn;
  if (FAILED(object->QueryInterface(IID_INUVPlugIn, plugIn.putVoid()))) return nullptr;
  return static_cast<Transposer*>(plugIn.get());  // the host keeps it alive
}

HRESULT CreateLogger(IUnknown** object) {
  *object = static_cast<INUVPlugIn*>(new (std::nothrow) Transposer(TestPlugKind::Log));
  return *object ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

_zuvareginfo MidiTest_TransposerRecord() {
  _zuvareginfo r;
  // Clears the fields not set below and the rest of the name buffer.
  std::memset(&r, 0, sizeof r);
  r.clsid = GUID{0x7A7A0001, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
  r.createObject = CreateTransposer;
  r.kind = 3;
  r.order = -1;
  const char16_t name[] = u"Test Transposer";
  std::memcpy(r.name, name, sizeof name);
  return r;
}

_zuvareginfo MidiTest_DelayerRecord() {
  _zuvareginfo r = MidiTest_TransposerRecord();
  // A different Data1 is enough to make the class identifier distinct; kind and order stay the
  // transposer's.
  r.clsid.Data1 = 0x7A7A0002;
  r.createObject = CreateDelayer;
  const char16_t name[] = u"Test Delayer";
  // The copied name is longer than the new one: without the clearing, the "er" of "Transposer"
  // would remain behind the new terminator.
  std::memset(r.name, 0, sizeof r.name);
  std::memcpy(r.name, name, sizeof name);
  return r;
}

_zuvareginfo MidiTest_LoggerRecord() {
  _zuvareginfo r = MidiTest_TransposerRecord();
  r.clsid.Data1 = 0x7A7A0003;
  r.createObject = CreateLogger;
  const char16_t name[] = u"Test Logger";
  std::memset(r.name, 0, sizeof r.name);
  std::memcpy(r.name, name, sizeof name);
  return r;
}

// One list shared by all loggers. It lasts for the whole process, so a test that counts entries
// has to clear what earlier ones left.
std::vector<MidiTestLogged>& MidiTest_Logged() {
  static std::vector<MidiTestLogged> logged;
  return logged;
}

void MidiTest_RegisterTransposerClass() { Plat_AddBuiltInClass(MidiTest_TransposerRecord().clsid, CreateTransposerClass); }

bool MidiTest_SetTransposerSteps(IUnknown* track, const _zuvareginfo* record, DWORD steps) {
  Transposer* t = TransposerOf(track, record);
  if (t) t->steps_ = steps;
  return t != nullptr;
}

// A step count of 0xFFFFFFFF also reads as -1, the answer for no instance.
LONG MidiTest_TransposerSteps(IUnknown* track, const _zuvareginfo* record) {
  Transposer* t = TransposerOf(track, record);
  return t ? static_cast<LONG>(t->steps_) : -1;
}
