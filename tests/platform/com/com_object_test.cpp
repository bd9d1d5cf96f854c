#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/proppage.h"
#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"

namespace {

inline constexpr IID IID_IFoo = {0x1A2B3C01, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr IID IID_IBar = {0x1A2B3C02, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr IID IID_IBaz = {0x1A2B3C03, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr IID IID_IOther = {0x1A2B3C04, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

struct IFoo : IUnknown {
  virtual int STDMETHODCALLTYPE Foo() = 0;
};
struct IBar : IUnknown {
  virtual int STDMETHODCALLTYPE Bar() = 0;
};
// Derives from IBar: asking for IBar through an IBaz object must work.
struct IBaz : IBar {
  virtual int STDMETHODCALLTYPE Baz() = 0;
};

}  // namespace

PLAT_INTERFACE(IFoo, IID_IFoo, IUnknown);
PLAT_INTERFACE(IBar, IID_IBar, IUnknown);
PLAT_INTERFACE(IBaz, IID_IBaz, IBar);

namespace {

class Thing final : public PlatComObject<IFoo, IBaz> {
 public:
  explicit Thing(std::atomic<int>* alive) : alive_(alive) { ++*alive_; }
  int STDMETHODCALLTYPE Foo() override { return 1; }
  int STDMETHODCALLTYPE Bar() override { return 2; }
  int STDMETHODCALLTYPE Baz() override { return 3; }

 private:
  ~Thing() override { --*alive_; }
  std::atomic<int>* alive_;
};

IUnknown* UnknownOf(IUnknown* p) {
  IUnknown* u = nullptr;
  EXPECT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u)), S_OK);
  u->Release();
  return u;
}

TEST(ComObject, CountsReferencesAndDeletesOnLastRelease) {
  std::atomic<int> alive{0};
  auto* t = new Thing(&alive);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(t->AddRef(), 2u);
  EXPECT_EQ(t->Release(), 1u);
  EXPECT_EQ(t->Release(), 0u);
  EXPECT_EQ(alive, 0);
}

TEST(ComObject, QueryInterfaceFollowsTheRules) {
  std::atomic<int> alive{0};
  PlatComPtr<IFoo> foo = PlatComPtr<IFoo>::Adopt(new Thing(&alive));

  PlatComPtr<IBaz> baz;
  ASSERT_EQ(foo.As(&baz), S_OK);
  EXPECT_EQ(baz->Baz(), 3);
  // A base interface is answered by the interface deriving from it.
  PlatComPtr<IBar> bar;
  ASSERT_EQ(baz.As(&bar), S_OK);
  EXPECT_EQ(bar->Bar(), 2);
  EXPECT_EQ(static_cast<void*>(bar.get()), static_cast<void*>(static_cast<IBar*>(baz.get())));

  // One IUnknown whichever interface is asked.
  IUnknown* id = UnknownOf(foo.get());
  EXPECT_EQ(UnknownOf(bar.get()), id);
  EXPECT_EQ(UnknownOf(baz.get()), id);

  // Symmetric and transitive: back to IFoo from IBar gives the same IFoo.
  PlatComPtr<IFoo> again;
  ASSERT_EQ(bar.As(&again), S_OK);
  EXPECT_EQ(again.get(), foo.get());

  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(foo->QueryInterface(IID_IOther, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(foo->QueryInterface(IID_IFoo, nullptr), E_POINTER);

  // Every successful QueryInterface added one reference.
  foo = nullptr;
  baz = nullptr;
  bar = nullptr;
  EXPECT_EQ(alive, 1);
  again.Reset();
  EXPECT_EQ(alive, 0);
}

// An object with the hooks: a second IFoo id answered by QueryOther, a
// query passed on to an inner object, no first reference, and a last
// release that gives the object back instead of deleting it.
class Hooked final : public PlatComObject<IFoo> {
 public:
  Hooked(IUnknown* inner, int* given) : PlatComObject(0), inner_(inner), given_(given) {}
  int STDMETHODCALLTYPE Foo() override { return 4; }
  ULONG Count() const { return RefCount(); }
  ~Hooked() override = default;

 private:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid == IID_IBaz) return inner_->QueryInterface(iid, out);
    if (iid != IID_IOther) return E_NOINTERFACE;
    *out = static_cast<IFoo*>(this);
    AddRef();
    return S_OK;
  }
  void OnLastRelease() override { ++*given_; }
  IUnknown* inner_;
  int* given_;
};

TEST(ComObject, HooksAnswerOtherIdsAndActOnLastRelease) {
  std::atomic<int> alive{0};
  auto inner = PlatComPtr<IFoo>::Adopt(new Thing(&alive));
  int given = 0;
  Hooked hooked(inner.get(), &given);
  EXPECT_EQ(hooked.Count(), 0u);
  EXPECT_EQ(hooked.AddRef(), 1u);

  void* out = nullptr;
  ASSERT_EQ(hooked.QueryInterface(IID_IOther, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(static_cast<IFoo*>(&hooked)));
  EXPECT_EQ(hooked.Count(), 2u);
  hooked.Release();
  // The listed interface never reaches the hook; an unknown id gets null.
  ASSERT_EQ(hooked.QueryInterface(IID_IFoo, &out), S_OK);
  hooked.Release();
  out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(hooked.QueryInterface(IID_IBar, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // Passed on: the inner object's interface, with the inner object's count.
  PlatComPtr<IBaz> baz;
  ASSERT_EQ(hooked.QueryInterface(IID_IBaz, baz.putVoid()), S_OK);
  EXPECT_EQ(baz->Baz(), 3);
  EXPECT_EQ(hooked.Count(), 1u);

  EXPECT_EQ(hooked.Release(), 0u);
  EXPECT_EQ(given, 1);
  baz = nullptr;
  inner = nullptr;
  EXPECT_EQ(alive, 0);
}

// Objects their owner holds: one on the stack with no reference of its own,
// and one with the owner's reference that counts how often it ran dry.
class Held final : public PlatHeldComObject<IFoo> {
 public:
  Held() = default;
  explicit Held(int* dry) : PlatHeldComObject(1), dry_(dry) {}
  int STDMETHODCALLTYPE Foo() override { return 6; }
  ULONG Count() const { return RefCount(); }
  void StartOver(ULONG refs) { ResetRefCount(refs); }

 private:
  void OnLastRelease() override {
    if (dry_) ++*dry_;
  }
  int* dry_ = nullptr;
};

TEST(ComObject, HeldObjectsStopAtZeroAndAreNeverFreed) {
  Held site;
  EXPECT_EQ(site.Count(), 0u);
  void* out = nullptr;
  ASSERT_EQ(site.QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(site.Count(), 1u);
  // Stray releases by a peer neither wrap the count nor free the object.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(site.Release(), 0u);
  EXPECT_EQ(site.Count(), 0u);
  EXPECT_EQ(site.AddRef(), 1u);
  EXPECT_EQ(site.Foo(), 6);

  int dry = 0;
  Held owned(&dry);
  EXPECT_EQ(owned.AddRef(), 2u);
  EXPECT_EQ(owned.Release(), 1u);
  EXPECT_EQ(dry, 0);
  EXPECT_EQ(owned.Release(), 0u);
  EXPECT_EQ(owned.Release(), 0u);
  EXPECT_EQ(dry, 1) << "a release below 0 is not a second last release";
  owned.StartOver(1);
  EXPECT_EQ(owned.Count(), 1u);
  EXPECT_EQ(owned.Release(), 0u);
  EXPECT_EQ(dry, 2);
}

TEST(ComRefCountThreads, HeldObjectsLastReleaseRunsOnceUnderStrayReleases) {
  for (int round = 0; round < 200; ++round) {
    int dry = 0;
    Held owned(&dry);
    for (int i = 0; i < 3; ++i) owned.AddRef();
    // Four balanced releases and four stray ones race for the count.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&owned] { owned.Release(); });
    for (auto& th : threads) th.join();
    ASSERT_EQ(owned.Count(), 0u);
    ASSERT_EQ(dry, 1);
  }
}

// An object whose last release looks at the record slot that held it.
class SlotWatcher final : public PlatComObject<IFoo> {
 public:
  SlotWatcher(IFoo** slot, IFoo** seen) : slot_(slot), seen_(seen) {}
  int STDMETHODCALLTYPE Foo() override { return 5; }

 private:
  void OnLastRelease() override {
    *seen_ = *slot_;
    delete this;
  }
  IFoo** slot_;
  IFoo** seen_;
};

// A record's raw slot: released once and cleared before the object goes,
// so code its last release runs never finds the dying object there.
TEST(ComObject, ClearingARecordSlotReleasesOnceAndEmptiesItFirst) {
  IFoo* slot = nullptr;
  IFoo* seen = reinterpret_cast<IFoo*>(0x1);
  PlatComClear(slot);  // an empty slot is no fault
  EXPECT_EQ(slot, nullptr);

  slot = new SlotWatcher(&slot, &seen);
  slot->AddRef();
  IFoo* shared = slot;
  PlatComClear(slot);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(seen, reinterpret_cast<IFoo*>(0x1)) << "one reference is still held";
  EXPECT_EQ(shared->Foo(), 5);

  slot = shared;
  PlatComClear(slot);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(seen, nullptr) << "the slot was still set while the object went";
}

TEST(ComObject, SmartPointerSharesAdoptsAndDetaches) {
  std::atomic<int> alive{0};
  auto* raw = new Thing(&alive);
  {
    PlatComPtr<IFoo> shared(static_cast<IFoo*>(raw));  // adds a reference
    PlatComPtr<IFoo> copy = shared;
    PlatComPtr<IFoo> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(moved, shared);
  }
  EXPECT_EQ(alive, 1);
  PlatComPtr<IFoo> adopted = PlatComPtr<IFoo>::Adopt(raw);
  IFoo* detached = adopted.Detach();
  EXPECT_FALSE(adopted);
  EXPECT_EQ(alive, 1);
  IFoo* viaMacro = nullptr;
  ASSERT_EQ(detached->QueryInterface(IID_PPV_ARGS(&viaMacro)), S_OK);
  EXPECT_EQ(viaMacro, detached);
  viaMacro->Release();
  detached->Release();
  EXPECT_EQ(alive, 0);
}

TEST(ComRefCountThreads, ConcurrentAddRefReleaseKeepsTheCount) {
  std::atomic<int> alive{0};
  auto* t = new Thing(&alive);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([t] {
      for (int n = 0; n < 20000; ++n) {
        PlatComPtr<IFoo> p(static_cast<IFoo*>(t));
        PlatComPtr<IBaz> q;
        ASSERT_EQ(p.As(&q), S_OK);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(t->AddRef(), 2u);
  t->Release();
  t->Release();
  EXPECT_EQ(alive, 0);
}

TEST(ComRefCountThreads, LastReleaseOnAnyThreadDeletesOnce) {
  std::atomic<int> alive{0};
  for (int round = 0; round < 200; ++round) {
    auto* t = new Thing(&alive);
    for (int i = 0; i < 3; ++i) t->AddRef();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([t] { t->Release(); });
    for (auto& th : threads) th.join();
    ASSERT_EQ(alive, 0);
  }
}

TEST(ComTaskMem, AllocReallocFree) {
  void* zero = CoTaskMemAlloc(0);
  ASSERT_NE(zero, nullptr);
  CoTaskMemFree(zero);
  auto* p = static_cast<char*>(CoTaskMemRealloc(nullptr, 4));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abcd", 4);
  p = static_cast<char*>(CoTaskMemRealloc(p, 1 << 20));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
  EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);  // frees
  CoTaskMemFree(nullptr);
}

TEST(ComBstr, KeepsLengthPrefixAndEmbeddedNuls) {
  BSTR s = SysAllocString(u"loop");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 4u);
  EXPECT_EQ(SysStringByteLen(s), 8u);
  DWORD prefix;
  std::memcpy(&prefix, reinterpret_cast<BYTE*>(s) - 4, 4);
  EXPECT_EQ(prefix, 8u);
  EXPECT_EQ(s[4], 0);
  SysFreeString(s);

  const OLECHAR withNul[] = {u'a', 0, u'b'};
  BSTR n = SysAllocStringLen(withNul, 3);
  EXPECT_EQ(SysStringLen(n), 3u);
  EXPECT_EQ(n[2], u'b');
  EXPECT_EQ(n[3], 0);
  SysFreeString(n);

  BSTR blank = SysAllocStringLen(nullptr, 2);
  EXPECT_EQ(SysStringLen(blank), 2u);
  EXPECT_EQ(blank[2], 0);
  SysFreeString(blank);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(PropertyPageInfo, TheTitleIsACopyForTheCallerAndEveryOtherFieldIsEmpty) {
  PROPPAGEINFO info;
  std::memset(&info, 0xA5, sizeof info);
  char16_t title[] = u"Voices";
  ASSERT_EQ(PlatFillPageInfo(&info, title, SIZE{240, 180}), S_OK);
  title[0] = u'X';
  EXPECT_EQ(std::u16string(info.pszTitle), u"Voices");
  EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
  EXPECT_EQ(info.size.cx, 240);
  EXPECT_EQ(info.size.cy, 180);
  EXPECT_EQ(info.pszDocString, nullptr);
  EXPECT_EQ(info.pszHelpFile, nullptr);
  EXPECT_EQ(info.dwHelpContext, 0u);
  CoTaskMemFree(info.pszTitle);
  EXPECT_EQ(PlatFillPageInfo(nullptr, title, SIZE{1, 1}), E_POINTER);
}

}  // namespace
