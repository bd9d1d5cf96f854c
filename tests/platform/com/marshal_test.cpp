// The free-threaded marshaler aggregated by an object: IMarshal reaches the
// object's identity, marshalling writes the pointer for this process only,
// and the reference of each marshalling kind is kept or passed on.
#include "platform/com/marshal.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "tests/fixtures/comserver/comserver_api.h"

namespace {

// A test object that aggregates the free-threaded marshaler. ServerCount reports the object's own
// reference count, which lets the tests follow who holds a reference after each step.
class MarshalAdder final : public PlatComObject<ITestAdder> {
 public:
  // The object passes itself as the outer object and keeps the marshaler's inner IUnknown. The
  // marshaler must not count a reference on it in return, or the two would keep each other alive.
  MarshalAdder() { CoCreateFreeThreadedMarshaler(static_cast<ITestAdder*>(this), marshaler_.put()); }
  HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* sum) override {
    // Calls may come from several threads at once, so the lock covers the call counter. Each sum
    // includes the number of calls made before it.
    std::lock_guard<std::mutex> hold(lock_);
    *sum = a + b + calls_++;
    return S_OK;
  }
  LONG STDMETHODCALLTYPE ServerCount() override { return static_cast<LONG>(RefCount()); }

 private:
  // Hands IMarshal queries to the marshaler; if creating it failed, the object simply does not
  // offer the interface.
  HRESULT QueryOther(REFIID iid, void** out) override {
    return iid == IID_IMarshal && marshaler_ ? marshaler_->QueryInterface(iid, out) : E_NOINTERFACE;
  }
  PlatComPtr<IUnknown> marshaler_;
  std::mutex lock_;
  LONG calls_ = 0;
};

PlatComPtr<IStream> Marshal_NewStream() {
  PlatComPtr<IStream> stream;
  CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
  return stream;
}

// Marshalling leaves the seek pointer behind the data it wrote, and unmarshalling reads from the
// seek pointer, so each read needs this first.
void Marshal_Rewind(IStream* stream) {
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

TEST(FreeThreadedMarshaler, AnswersThroughTheOuterObjectForThisProcessOnly) {
  auto* adder = new MarshalAdder;
  PlatComPtr<IMarshal> marshal;
  ASSERT_EQ(adder->QueryInterface(IID_IMarshal, marshal.putVoid()), S_OK);
  PlatComPtr<IUnknown> identity;
  ASSERT_EQ(marshal->QueryInterface(IID_IUnknown, identity.putVoid()), S_OK);
  // Asking the marshaler for IUnknown must give the outer object's pointer, since COM compares
  // objects by that pointer.
  EXPECT_EQ(identity.get(), static_cast<IUnknown*>(static_cast<ITestAdder*>(adder)));
  CLSID cid{};
  EXPECT_EQ(marshal->GetUnmarshalClass(IID_ITestAdder, adder, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL, &cid), S_OK);
  EXPECT_EQ(cid, CLSID_InProcFreeMarshaler);
  PlatComPtr<IStream> stream = Marshal_NewStream();
  // MSHCTX_LOCAL means another process on the same machine, where a raw pointer would be
  // meaningless, so it is refused.
  EXPECT_EQ(marshal->MarshalInterface(stream.get(), IID_ITestAdder, static_cast<ITestAdder*>(adder), MSHCTX_LOCAL,
                                      nullptr, MSHLFLAGS_NORMAL),
            CO_E_NOT_SUPPORTED);
  // Both pointers count on the adder and have to go first; the one reference left is the one from
  // new.
  identity = nullptr;
  marshal = nullptr;
  EXPECT_EQ(adder->ServerCount(), 1);
  adder->Release();
}

TEST(FreeThreadedMarshaler, EachMarshallingKindKeepsOrPassesItsReference) {
  auto* adder = new MarshalAdder;
  ITestAdder* face = adder;
  PlatComPtr<IMarshal> marshal;
  ASSERT_EQ(adder->QueryInterface(IID_IMarshal, marshal.putVoid()), S_OK);
  // Taken while marshal is held, so its reference is part of the base and the cases count only
  // what marshalling adds.
  const LONG base = adder->ServerCount();
  // Normal data holds one reference, which unmarshalling passes to the new pointer: base + 1, then
  // base once that pointer is dropped. Table-strong data keeps its reference until it is released.
  // Table-weak data never holds one, so the object has to be kept alive by someone else.
  struct Case {
    DWORD flags;
    LONG heldAfterMarshal;   // references the marshal data holds
    LONG heldAfterRelease;   // after the unmarshalled pointer and the data are let go
  } const cases[] = {{MSHLFLAGS_NORMAL, 1, 0}, {MSHLFLAGS_TABLESTRONG, 1, 0}, {MSHLFLAGS_TABLEWEAK, 0, 0}};
  for (const Case& c : cases) {
    PlatComPtr<IStream> stream = Marshal_NewStream();
    ASSERT_EQ(marshal->MarshalInterface(stream.get(), IID_ITestAdder, face, MSHCTX_INPROC, nullptr, c.flags), S_OK);
    EXPECT_EQ(adder->ServerCount(), base + c.heldAfterMarshal) << c.flags;
    Marshal_Rewind(stream.get());
    PlatComPtr<ITestAdder> back;
    ASSERT_EQ(marshal->UnmarshalInterface(stream.get(), IID_ITestAdder, back.putVoid()), S_OK);
    EXPECT_EQ(back.get(), face);
    back = nullptr;
    // Normal data is used up by its single unmarshal. Table data can be read again, so it is
    // rewound and released explicitly.
    if (c.flags != MSHLFLAGS_NORMAL) {
      Marshal_Rewind(stream.get());
      EXPECT_EQ(marshal->ReleaseMarshalData(stream.get()), S_OK);
    }
    EXPECT_EQ(adder->ServerCount(), base + c.heldAfterRelease) << c.flags;
  }
  marshal = nullptr;
  adder->Release();
}

TEST(FreeThreadedMarshalerThreads, TheUnmarshalledPointerIsCalledFromAnotherThread) {
  auto* adder = new MarshalAdder;
  PlatComPtr<IMarshal> marshal;
  ASSERT_EQ(adder->QueryInterface(IID_IMarshal, marshal.putVoid()), S_OK);
  PlatComPtr<IStream> stream = Marshal_NewStream();
  ASSERT_EQ(marshal->MarshalInterface(stream.get(), IID_ITestAdder, static_cast<ITestAdder*>(adder), MSHCTX_INPROC,
                                      nullptr, MSHLFLAGS_NORMAL),
            S_OK);
  Marshal_Rewind(stream.get());
  LONG theirs = 0;
  // From here until the join only the other thread touches the stream. If unmarshalling fails,
  // theirs stays 0 and the sum below does not match.
  std::thread other([&] {
    PlatComPtr<ITestAdder> remote;
    if (marshal->UnmarshalInterface(stream.get(), IID_ITestAdder, remote.putVoid()) == S_OK)
      remote->Add(1, 2, &theirs);
  });
  LONG mine = 0;
  adder->Add(10, 20, &mine);
  // The join has to come before theirs is read. Whichever call runs second adds 1: 3 + 31 or 4 +
  // 30, so the total is 34 either way.
  other.join();
  // The two calls ran one after the other under the object's lock.
  EXPECT_EQ(theirs + mine, 1 + 2 + 10 + 20 + 1);
  marshal = nullptr;
  adder->Release();
}

}  // namespace
