// The free-threaded marshaler: an inner object whose IMarshal writes the
// marshalled interface's pointer and its flags into the stream.
#include "platform/com/marshal.h"

#include <atomic>
#include <new>

namespace {

// What a marshal writes: the flags word, then the pointer.
struct FtmPacket {
  // Recorded because the reading side has no other way to know whether the packet owns a
  // reference.
  DWORD flags;
  // Fills the four bytes before an 8-byte aligned pointer, so no uninitialised padding goes into
  // the stream.
  DWORD reserved;
  IUnknown* object;
};

// A short read or a null pointer counts as failure, so callers may use packet->object without a
// check once this succeeds.
HRESULT Ftm_ReadPacket(IStream* stream, FtmPacket* packet) {
  ULONG got = 0;
  const HRESULT hr = stream->Read(packet, sizeof *packet, &got);
  if (FAILED(hr)) return hr;
  return got == sizeof *packet && packet->object ? S_OK : E_FAIL;
}

// The IMarshal face: its IUnknown belongs to the outer object.
class FtmMarshal final : public IMarshal {
 public:
  explicit FtmMarshal(IUnknown* outer) : outer_(outer) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return outer_->QueryInterface(iid, out); }
  ULONG STDMETHODCALLTYPE AddRef() override { return outer_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return outer_->Release(); }

  HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID, void*, DWORD context, void*, DWORD, CLSID* cid) override {
    if (!cid) return E_POINTER;
    if (!InProcess(context)) return CO_E_NOT_SUPPORTED;
    *cid = CLSID_InProcFreeMarshaler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID, void*, DWORD context, void*, DWORD, DWORD* size) override {
    if (!size) return E_POINTER;
    if (!InProcess(context)) return CO_E_NOT_SUPPORTED;
    *size = sizeof(FtmPacket);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MarshalInterface(IStream* stream, REFIID iid, void* pv, DWORD context, void*,
                                             DWORD flags) override {
    if (!stream || !pv) return E_INVALIDARG;
    if (!InProcess(context)) return CO_E_NOT_SUPPORTED;
    IUnknown* object = nullptr;
    // Stores the pointer for the requested interface, not the one passed in. The reference taken
    // here is the one the packet carries, unless the flags are table-weak.
    HRESULT hr = static_cast<IUnknown*>(pv)->QueryInterface(iid, reinterpret_cast<void**>(&object));
    if (FAILED(hr)) return hr;
    // A weak table entry keeps no reference.
    if (flags == MSHLFLAGS_TABLEWEAK) object->Release();
    FtmPacket packet{flags, 0, object};
    ULONG written = 0;
    hr = stream->Write(&packet, sizeof packet, &written);
    if (FAILED(hr) || written != sizeof packet) {
      // No packet reached the stream whole, so nobody would ever release its reference; a weak one
      // was already given back above.
      if (flags != MSHLFLAGS_TABLEWEAK) object->Release();
      return FAILED(hr) ? hr : E_FAIL;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream* stream, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!stream) return E_INVALIDARG;
    FtmPacket packet{};
    HRESULT hr = Ftm_ReadPacket(stream, &packet);
    if (FAILED(hr)) return hr;
    // The new reference is taken before the packet's is released, so the object cannot die in
    // between. A normal packet is used up even if this query fails, while table packets keep their
    // state and can be unmarshalled again.
    hr = packet.object->QueryInterface(iid, out);
    // A normal marshal's reference passes to the unmarshalled pointer.
    if (packet.flags == MSHLFLAGS_NORMAL) packet.object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream* stream) override {
    if (!stream) return E_INVALIDARG;
    FtmPacket packet{};
    const HRESULT hr = Ftm_ReadPacket(stream, &packet);
    if (FAILED(hr)) return hr;
    // Drops the reference of a normal packet that was never unmarshalled, or of a table-strong one
    // at the end of its life.
    if (packet.flags != MSHLFLAGS_TABLEWEAK) packet.object->Release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD) override { return S_OK; }

 private:
  static bool InProcess(DWORD context) { return context == MSHCTX_INPROC || context == MSHCTX_CROSSCTX; }
  // Held without a reference: the outer object owns the marshaler, and counting it back would form
  // a cycle that keeps both alive.
  IUnknown* outer_;
};

// The inner object: its own reference count, answering IUnknown and IMarshal.
class FreeThreadedMarshaler final : public IUnknown {
 public:
  // Without an outer object the marshaler acts as its own, so the IMarshal face then counts on
  // refs_.
  explicit FreeThreadedMarshaler(IUnknown* outer) : marshal_(outer ? outer : this) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    if (iid == IID_IMarshal) {
      *out = static_cast<IMarshal*>(&marshal_);
      // Counts on the outer object, since the caller will release this pointer through IMarshal,
      // whose Release goes there too.
      marshal_.AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The acquire-release order makes other threads' earlier work on the object visible before the
    // last release deletes it.
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (!left) delete this;
    return left;
  }

 private:
  FtmMarshal marshal_;
  // Starts at 1 for the reference that CoCreateFreeThreadedMarshaler hands to its caller.
  std::atomic<ULONG> refs_{1};
};

}  // namespace

extern "C" HRESULT CoCreateFreeThreadedMarshaler(LPUNKNOWN punkOuter, LPUNKNOWN* ppunkMarshal) {
  if (!ppunkMarshal) return E_INVALIDARG;
  *ppunkMarshal = nullptr;
  auto* inner = new (std::nothrow) FreeThreadedMarshaler(punkOuter);
  if (!inner) return E_OUTOFMEMORY;
  *ppunkMarshal = inner;
  return S_OK;
}
