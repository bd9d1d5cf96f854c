// IUnknown, the base of every COM interface, and the helpers that implement
// and hold interface pointers.
//
// Interfaces are plain abstract structs whose vtables start with IUnknown's
// three methods. Each interface names its IID and base interface once with
// PLAT_INTERFACE, which lets PlatComObject answer QueryInterface and lets
// PlatComPtr and IID_PPV_ARGS find the IID from the pointer's type.
#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/types.h"

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

// The IID and base interface of an interface type; specialised by
// PLAT_INTERFACE for each interface.
template <class I>
struct PlatInterface;

template <>
struct PlatInterface<IUnknown> {
  static constexpr const IID& iid = IID_IUnknown;
  using Base = void;
};

#define PLAT_INTERFACE(Interface, Iid, BaseInterface) \
  template <>                                         \
  struct PlatInterface<Interface> {                   \
    static constexpr const IID& iid = Iid;            \
    using Base = BaseInterface;                       \
  }

template <class I>
constexpr const IID& PlatIidOf() {
  return PlatInterface<I>::iid;
}

template <class I>
void** PlatPpvArg(I** pp) {
  static_assert(std::is_base_of_v<IUnknown, I>, "IID_PPV_ARGS needs an interface pointer");
  return reinterpret_cast<void**>(pp);
}

// Expands to the IID and the void** out-argument for an interface pointer's
// address: CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&stream)).
#define IID_PPV_ARGS(pp) \
  PlatInterface<std::remove_pointer_t<std::remove_pointer_t<decltype(pp)>>>::iid, PlatPpvArg(pp)

template <class First, class... Rest>
class PlatHeldComObject;

// Base of COM objects: implements IUnknown for the listed interfaces, with an
// atomic reference count. The first interface answers for IUnknown, so every
// interface of the object gives the same IUnknown pointer; each interface also
// answers for the interfaces it derives from.
//
// Objects are made with new and start with one reference, owned by whoever
// made them (or with none, for makers that take the first one themselves);
// the last Release deletes the object unless OnLastRelease says otherwise.
template <class First, class... Rest>
class PlatComObject : public First, public Rest... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    void* found = nullptr;
    if (iid == IID_IUnknown)
      found = static_cast<IUnknown*>(static_cast<First*>(this));
    else if (!(found = Match<First>(iid)))
      (void)((found = Match<Rest>(iid)) || ...);
    if (!found) {
      *out = nullptr;
      return QueryOther(iid, out);
    }
    *out = found;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) OnLastRelease();
    return left;
  }

  PlatComObject(const PlatComObject&) = delete;
  PlatComObject& operator=(const PlatComObject&) = delete;

 protected:
  PlatComObject() = default;
  explicit PlatComObject(ULONG initialRefs) : refs_(initialRefs) {}
  virtual ~PlatComObject() = default;

  // Interface ids beyond the listed ones (a private identity, a query passed
  // on to an inner object). `*out` is null on entry; like QueryInterface, a
  // pointer handed out carries whatever reference the answer promises.
  virtual HRESULT QueryOther(REFIID, void**) { return E_NOINTERFACE; }
  // The last reference went; the default frees the object.
  virtual void OnLastRelease() { delete this; }
  // The count as it stands (for objects that check what a callee kept).
  ULONG RefCount() const { return refs_.load(std::memory_order_acquire); }

 private:
  // The pointer for `iid` if interface I or one of its bases carries it.
  template <class I, class T = I>
  void* Match(REFIID iid) {
    if constexpr (std::is_void_v<T>) {
      return nullptr;
    } else {
      if (iid == PlatInterface<T>::iid) return static_cast<T*>(static_cast<I*>(this));
      return Match<I, typename PlatInterface<T>::Base>(iid);
    }
  }

  std::atomic<ULONG> refs_{1};

  friend class PlatHeldComObject<First, Rest...>;
};

// Base of COM objects their owner holds (a member of their creator, a block
// the owner frees): the count starts at 0 unless the maker says otherwise, and
// a Release once too often leaves it at 0, since a peer's stray Release is no
// reason to wrap it; by default the last Release frees nothing.
template <class First, class... Rest>
class PlatHeldComObject : public PlatComObject<First, Rest...> {
 public:
  ULONG STDMETHODCALLTYPE Release() override {
    std::atomic<ULONG>& refs = this->refs_;
    ULONG was = refs.load(std::memory_order_relaxed);
    do {
      if (was == 0) return 0;
    } while (!refs.compare_exchange_weak(was, was - 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    if (was == 1) this->OnLastRelease();
    return was - 1;
  }

 protected:
  PlatHeldComObject() : PlatComObject<First, Rest...>(0) {}
  explicit PlatHeldComObject(ULONG initialRefs) : PlatComObject<First, Rest...>(initialRefs) {}

  void OnLastRelease() override {}
  // The owner starts the object over in place (a reopened file's stream).
  void ResetRefCount(ULONG refs) { this->refs_.store(refs, std::memory_order_release); }
};

// Owning interface pointer: releases what it holds.
template <class T>
class PlatComPtr {
 public:
  PlatComPtr() = default;
  PlatComPtr(std::nullptr_t) {}
  // Shares the caller's pointer (adds a reference); see Adopt to take one over.
  explicit PlatComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  PlatComPtr(const PlatComPtr& o) : PlatComPtr(o.p_) {}
  PlatComPtr(PlatComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  PlatComPtr(const PlatComPtr<U>& o) : PlatComPtr(static_cast<T*>(o.get())) {}
  ~PlatComPtr() { Reset(); }

  PlatComPtr& operator=(const PlatComPtr& o) {
    PlatComPtr(o).Swap(*this);
    return *this;
  }
  PlatComPtr& operator=(PlatComPtr&& o) noexcept {
    PlatComPtr(std::move(o)).Swap(*this);
    return *this;
  }
  PlatComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  // Takes over a reference the caller owns.
  static PlatComPtr Adopt(T* p) {
    PlatComPtr r;
    r.p_ = p;
    return r;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Releases what is held and gives the slot for an out-parameter.
  T** put() {
    Reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  // Hands the reference to the caller.
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  void Swap(PlatComPtr& o) noexcept { std::swap(p_, o.p_); }

  // QueryInterface into another smart pointer.
  template <class U>
  HRESULT As(PlatComPtr<U>* out) const {
    if (!out) return E_POINTER;
    if (!p_) {
      out->Reset();
      return E_POINTER;
    }
    return p_->QueryInterface(PlatIidOf<U>(), out->putVoid());
  }
  // A new reference for an out-parameter.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

 private:
  T* p_ = nullptr;
};

// Releases the raw interface slot of a plain record (a field that keeps the
// record's layout, a list item) and clears it. Code that owns a pointer
// itself holds a PlatComPtr instead.
template <class T>
void PlatComClear(T*& slot) {
  if (T* p = std::exchange(slot, nullptr)) p->Release();
}

template <class T, class U>
bool operator==(const PlatComPtr<T>& a, const PlatComPtr<U>& b) {
  return a.get() == b.get();
}
template <class T>
bool operator==(const PlatComPtr<T>& a, std::nullptr_t) {
  return a.get() == nullptr;
}
