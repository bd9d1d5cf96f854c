// The host's connection points, one per sink interface asked for, and the
// enumerators over points and over a point's connections.
#include <atomic>
#include <new>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/fxhost/midi/zuvahost_internal.h"

namespace {

// Lets listeners register with the host and lets the host walk them. A point holds sinks for one
// interface id: Advise queries the sink, stores the reference and returns a cookie, and Unadvise
// with that cookie on the same point undoes it. One enumerator template serves both connections
// and points, reading its parent live through EnumCount and EnumElement. Cookies start at 0x1000
// in every point, so two points can both give 0x1000 and a cookie means nothing without its point.
constexpr DWORD kFirstCookie = 0x1000;
constexpr LONG kConnectionGrow = 8;

struct ZuvaConnection {
  IUnknown* sink;
  DWORD cookie;
};

// An enumerator over a snapshot count of its parent's elements; Clone asks
// the parent for a fresh one and moves it to the same place.
template <class Interface, class Element, class Parent>
class ZuvaEnum final : public PlatComObject<Interface> {
 public:
  ZuvaEnum(Parent* parent, IUnknown* keepAlive) : parent_(parent), keep_(keepAlive), count_(parent->EnumCount()) {}
  // With 3 counted, position 1 and one element gone since, asking for 2 gives 1 and S_FALSE.
  // fetched may be null, and each element handed out carries a reference for the caller to
  // release.
  HRESULT STDMETHODCALLTYPE Next(ULONG n, Element* out, ULONG* fetched) override {
    ULONG given = 0;
    // The parent may have lost elements since: never read past its end.
    const LONG end = count_ < parent_->EnumCount() ? count_ : parent_->EnumCount();
    while (given < n && position_ < end) out[given++] = parent_->EnumElement(position_++);
    if (fetched) *fetched = given;
    return given == n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG n) override {
    // The sum is made in 64 bits because n can exceed what a LONG holds. From position 3 of 5,
    // Skip(10) gives 13 and stops at 5.
    const LONGLONG next = static_cast<LONGLONG>(position_) + n;
    position_ = static_cast<LONG>(next > count_ ? count_ : next);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(Interface** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The copy counts the parent afresh, so it may reach elements added since this one was made;
    // if the parent shrank below position_, Skip stops the copy at the new end.
    auto* copy = new (std::nothrow) ZuvaEnum(parent_, keep_.get());
    if (!copy) return E_OUTOFMEMORY;
    copy->Reset();
    copy->Skip(static_cast<ULONG>(position_));
    *out = copy;
    return S_OK;
  }

 private:
  ~ZuvaEnum() override = default;
  Parent* parent_;
  PlatComPtr<IUnknown> keep_;  // keeps the parent alive
  LONG count_;
  LONG position_ = 0;
};

class ZuvaConnectionPoint final : public PlatComObject<IConnectionPoint> {
 public:
  ZuvaConnectionPoint(IConnectionPointContainer* container, REFIID iid) : container_(container), iid_(iid) {}
  HRESULT Init() {
    // Kept out of the constructor, which could not report a failure; the destructor accepts a
    // point whose list was never made.
    return KvList_CreateExZ(&connections_, sizeof(ZuvaConnection), 0, kConnectionGrow, KVLIST_INPLACE, 0, 0, 0);
  }
  const IID& iid() const { return iid_; }

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override {
    if (!out) return E_POINTER;
    container_->AddRef();
    *out = container_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    PlatComPtr<IUnknown> held;
    KV_RETURN_IF_FAILED(sink->QueryInterface(iid_, held.putVoid()));
    // The struct only borrows the pointer: if the insert fails, held releases the sink and no
    // cookie number is used up.
    ZuvaConnection c{held.get(), nextCookie_};
    KV_RETURN_IF_FAILED(KvList_InsertList(connections_, -1, &c, 1));
    held.Detach();  // the list keeps the reference
    *cookie = nextCookie_++;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    for (LONG i = 0; i < connections_->count; ++i) {
      // Copied out because the delete removes the entry. Release comes last, as it can run the
      // sink's own code, which then finds the list already in order.
      ZuvaConnection c = At(i);
      if (c.cookie != cookie) continue;
      KvList_DeleteList(connections_, i, 1, FALSE);
      c.sink->Release();
      return S_OK;
    }
    return CONNECT_E_NOCONNECTION;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override;

  LONG EnumCount() const { return connections_->count; }
  CONNECTDATA EnumElement(LONG i) const {
    At(i).sink->AddRef();
    return CONNECTDATA{At(i).sink, At(i).cookie};
  }

 private:
  ~ZuvaConnectionPoint() override {
    if (!connections_) return;
    for (LONG i = 0; i < connections_->count; ++i) At(i).sink->Release();
    KvList_Destroy(connections_);
  }
  ZuvaConnection& At(LONG i) const { return static_cast<ZuvaConnection*>(connections_->items)[i]; }

  IConnectionPointContainer* container_;  // no reference: the host owns its points
  IID iid_;
  tKVLIST* connections_ = nullptr;
  DWORD nextCookie_ = kFirstCookie;
};

using ZuvaConnectionEnum = ZuvaEnum<IEnumConnections, CONNECTDATA, ZuvaConnectionPoint>;

// The enumerator holds a reference to this point, so a caller such as the host's Fire may release
// the point and go on enumerating.
HRESULT STDMETHODCALLTYPE ZuvaConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) ZuvaConnectionEnum(this, static_cast<IConnectionPoint*>(this));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The host's list of points as an enumerator parent.
struct ZuvaPointList {
  tKVLIST* points;
  LONG EnumCount() const { return points->count; }
  IConnectionPoint* EnumElement(LONG i) const {
    IConnectionPoint* p = static_cast<IConnectionPoint**>(points->items)[i];
    p->AddRef();
    return p;
  }
};

// Keeps the list view alive as long as its enumerators.
class ZuvaPointListHolder final : public PlatComObject<IUnknown> {
 public:
  explicit ZuvaPointListHolder(tKVLIST* points) : list{points} {}
  ZuvaPointList list;
};

using ZuvaPointEnum = ZuvaEnum<IEnumConnectionPoints, IConnectionPoint*, ZuvaPointList>;

}  // namespace

HRESULT KvZuvaConnectionPoint_Create(IConnectionPointContainer* container, REFIID iid, IConnectionPoint** out) {
  *out = nullptr;
  auto point = PlatComPtr<ZuvaConnectionPoint>::Adopt(new (std::nothrow) ZuvaConnectionPoint(container, iid));
  if (!point) return E_OUTOFMEMORY;
  KV_RETURN_IF_FAILED(point->Init());
  *out = point.Detach();
  return S_OK;
}

const IID& KvZuvaConnectionPoint_Iid(IConnectionPoint* point) {
  // The cast is unchecked, so the point must come from KvZuvaConnectionPoint_Create. The returned
  // reference is good for as long as the point lives.
  return static_cast<ZuvaConnectionPoint*>(point)->iid();
}

HRESULT KvZuvaEnumConnectionPoints_Create(tKVLIST* points, IEnumConnectionPoints** out) {
  *out = nullptr;
  auto holder = PlatComPtr<ZuvaPointListHolder>::Adopt(new (std::nothrow) ZuvaPointListHolder(points));
  if (!holder) return E_OUTOFMEMORY;
  // The enumerator points into holder->list and therefore takes its own reference to the holder.
  // Dropping the local one leaves it the owner, or frees the holder when this allocation failed.
  auto* e = new (std::nothrow) ZuvaPointEnum(&holder->list, holder.get());
  holder = nullptr;
  if (!e) return E_OUTOFMEMORY;
  *out = e;
  return S_OK;
}
