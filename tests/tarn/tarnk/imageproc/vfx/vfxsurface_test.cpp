// The plug-in host's surfaces, row pointers, task manager and transform
// factory: frames drawn in place or through a private copy, the sample
// conversions, and the factory's services and creation rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "platform/com/persist.h"
#include "tarnk/imageproc/vfx/vfxsurface.h"
#include "tarnk/imaging/dib.h"
#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

namespace {

using imagingtest::DibPtr;
using imagingtest::MakeDib;
using imagingtest::Px32;

// The create call's own reference is adopted, not added to. Tests make the DIB before the surface,
// so that the surface, which may draw straight into it, is destroyed first. A failure is an
// EXPECT, because ASSERT cannot be used in a function that returns a value.
PlatComPtr<CKvVideoSurface> Wrap(BITMAPINFOHEADER* dib, BOOL isFloat = FALSE, const RECT* rect = nullptr) {
  CKvVideoSurface* s = nullptr;
  EXPECT_EQ(KvVideoSurface_CreateForDib(dib, nullptr, rect, 0, isFloat, &s), S_OK);
  return PlatComPtr<CKvVideoSurface>::Adopt(s);
}

// The interface type P picks both the sample format and the rights of the pointer: the lock flag
// is read-write even when P is a read pointer. Null bounds lock the whole surface.
template <class P>
PlatComPtr<P> Lock(CKvVideoSurface* s, const DXBNDS* bounds = nullptr) {
  PlatComPtr<P> p;
  EXPECT_EQ(s->LockSurface(bounds, 0, DXLOCKF_READWRITE, PlatIidOf<P>(), p.putVoid(), nullptr), S_OK);
  return p;
}

TEST(VfxSurface, DrawsInPlaceOrIntoAPrivateCopy) {
  DibPtr rgb32 = MakeDib(KVPT_RGB32, 6, 4), rgb24 = MakeDib(KVPT_RGB24, 6, 4), rgba = MakeDib(KVPT_RGBA32, 6, 4);
  auto inPlace = Wrap(rgb32.get());
  EXPECT_FALSE(inPlace->OwnsDib());
  auto pointer = Lock<IDXARGBReadWritePtr>(inPlace.get());
  pointer->MoveToXY(2, 1);
  // Samples are laid out blue, green, red, alpha, like the bytes of a 32-bit pixel, so red is
  // looked for at byte 2.
  const DXSAMPLE red{0, 0, 255, 255};
  pointer->PackAndMove(&red, 1);
  EXPECT_EQ(Px32(rgb32.get(), 2, 1)[2], 255);  // row 0 is the top row

  // A 24-bit frame has no 32-bit pixels to point into, so the surface owns an RGB32 copy and the
  // drawing below lands there.
  auto copied = Wrap(rgb24.get());
  EXPECT_TRUE(copied->OwnsDib());
  EXPECT_EQ(copied->PixelType(), KVPT_RGB32);
  auto p24 = Lock<IDXARGBReadWritePtr>(copied.get());
  p24->PackAndMove(&red, 1);
  EXPECT_EQ(imagingtest::Row(rgb24.get(), 0)[2], 0);  // the caller's pixels wait for the copy back

  auto withAlpha = Wrap(rgba.get());
  GUID format{};
  DXSAMPLEFORMATENUM sampleFormat = 0;
  ASSERT_EQ(withAlpha->GetPixelFormat(&format, &sampleFormat), S_OK);
  EXPECT_EQ(format, DDPF_PMARGB32);
  EXPECT_EQ(sampleFormat, DXPF_PMARGB32);
  EXPECT_EQ(sampleFormat, 0x60001u);
  DXBNDS b{};
  ASSERT_EQ(withAlpha->GetBounds(&b), S_OK);
  // Max is exclusive and equals the size when Min is 0: a 6 by 4 frame gives 6 and 4, and one step
  // in time.
  EXPECT_EQ(b.u.D[DXB_X].Max, 6);
  EXPECT_EQ(b.u.D[DXB_Y].Max, 4);
  EXPECT_EQ(b.u.D[DXB_T].Max, 1);
}

TEST(VfxSurface, FactoryMakesPremultipliedAndFloatSurfacesOnly) {
  CKvVideoSurfaceFactory* raw = new CKvVideoSurfaceFactory();
  auto factory = PlatComPtr<CKvVideoSurfaceFactory>::Adopt(raw);
  // Z and time stay zero; the surface takes its size from X and Y, here 16 by 8.
  DXBNDS bounds{};
  bounds.u.D[DXB_X] = {0, 16};
  bounds.u.D[DXB_Y] = {0, 8};
  struct Case {
    const GUID* format;
    HRESULT result;
    // Compared for accepted formats; a refused one has no surface to ask, so its 0 is a filler.
    int type;
  };
  const Case cases[] = {{&DDPF_PMARGB32, S_OK, KVPT_RGB32}, {&KVPF_FLOAT128, S_OK, KVPT_RGBAF},
                        {&DDPF_ARGB32, E_NOTIMPL, 0}};
  for (const Case& c : cases) {
    // Starts as a non-null value, so that finding null after a refusal proves the factory cleared
    // it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateSurface(nullptr, nullptr, c.format, &bounds, 1, nullptr, IID_IDXSurface, &out), c.result);
    if (c.result == S_OK) {
      // The void pointer holds an IDXSurface, so it is cast back to that type first and to the
      // concrete class afterwards; a direct cast could give a wrong address.
      auto s = PlatComPtr<IDXSurface>::Adopt(static_cast<IDXSurface*>(out));
      EXPECT_EQ(static_cast<CKvVideoSurface*>(s.get())->PixelType(), c.type);
      EXPECT_EQ(static_cast<CKvVideoSurface*>(s.get())->Dib()->biWidth, 16);
    } else {
      EXPECT_EQ(out, nullptr);  // a refused surface is released, not handed out
    }
  }
  // Format and bounds are those of the first case, which succeeds, so this refusal comes from the
  // requested interface alone.
  void* other = nullptr;
  EXPECT_EQ(factory->CreateSurface(nullptr, nullptr, &DDPF_PMARGB32, &bounds, 1, nullptr, IID_IDXBaseObject, &other),
            E_NOINTERFACE);
}

TEST(VfxSurface, FrameInformation) {
  DibPtr dib = MakeDib(KVPT_RGB32, 2, 2);
  auto s = Wrap(dib.get());
  PlatComPtr<IKvVideoFrameInfo> info;
  ASSERT_EQ(s.As(&info), S_OK);
  const tKVVIDEOFRAMEINFO set{29.97, 0.5, 12345678};
  ASSERT_EQ(info->SetFrameInfo(&set, sizeof set), S_OK);
  BYTE longForm[112];
  // Filled with a non-zero pattern, so that the zeros found at both ends were written by the call.
  std::memset(longForm, 0xCC, sizeof longForm);
  ASSERT_EQ(info->GetFrameInfo(longForm, 112), S_OK);
  double rate = 0, second = 0;
  int64_t time = 0;
  // In the 112-byte form the two doubles and the time sit at offsets 8, 16 and 24; copying them
  // out avoids reading a byte buffer through other types.
  std::memcpy(&rate, longForm + 8, 8);
  std::memcpy(&second, longForm + 16, 8);
  std::memcpy(&time, longForm + 24, 8);
  EXPECT_EQ(rate, 29.97);
  EXPECT_EQ(second, 0.5);
  EXPECT_EQ(time, 12345678);
  EXPECT_EQ(longForm[0], 0);
  EXPECT_EQ(longForm[111], 0);
  // The size selects the layout: 16 bytes hold just the two doubles, starting at offset 0 instead
  // of 8.
  double two[2] = {0, 0};
  ASSERT_EQ(info->GetFrameInfo(two, 16), S_OK);
  EXPECT_EQ(two[0], 29.97);
  EXPECT_EQ(two[1], 0.5);
  // Null with size 0 is accepted and drops the values set before: the first double reads 1.0
  // again, not 29.97.
  ASSERT_EQ(info->SetFrameInfo(nullptr, 0), S_OK);
  ASSERT_EQ(info->GetFrameInfo(two, 16), S_OK);
  EXPECT_EQ(two[0], 1.0);
  EXPECT_EQ(info->GetFrameInfo(nullptr, 16), E_POINTER);
}

TEST(VfxRowPointer, ConversionsRunsAndRectangles) {
  // A float picture read through 32-bit pointers: every conversion clamps.
  DibPtr floats = MakeDib(KVPT_RGBAF, 4, 2);
  auto fs = Wrap(floats.get(), TRUE);
  auto fw = Lock<IKvFloatReadWritePtr>(fs.get());
  // Members run blue, green, red, alpha. As bytes, 1.5 is held at 255, -0.25 at 0, and 0.5 * 255 =
  // 127.5 is cut to 127, not rounded up.
  const KVFLOATSAMPLE bright{1.5f, -0.25f, 0.5f, 1.0f};
  fw->PackAndMove(&bright, 1);
  auto argb = Lock<IDXARGBReadPtr>(fs.get());
  DXSAMPLE got{};
  // FALSE leaves the pointer where it is.
  argb->Unpack(&got, 1, FALSE);
  EXPECT_EQ(got.Blue, 255);
  EXPECT_EQ(got.Green, 0);
  EXPECT_EQ(got.Red, 127);
  DXSAMPLE rect[1]{};
  DXPACKEDRECTDESC desc{rect, FALSE, {0, 0, 1, 1}, 0};
  argb->UnpackRect(&desc);
  EXPECT_EQ(rect[0].Blue, 255);
  const DXRUNINFO* runs = nullptr;
  // The float surface reports no runs, yet still sets the pointer to a readable entry of unknown
  // type. A null pointer argument gives -1 as the count instead.
  EXPECT_EQ(fw->MoveAndGetRunInfo(0, &runs), 0u);
  EXPECT_EQ(runs->Type, unsigned(DXRUNTYPE_UNKNOWN));
  EXPECT_EQ(fw->MoveAndGetRunInfo(0, nullptr), ULONG(-1));
  // A read pointer does not answer for writing.
  PlatComPtr<IDXARGBReadWritePtr> writer;
  EXPECT_EQ(argb.As(&writer), E_NOINTERFACE);

  DibPtr wide = MakeDib(KVPT_RGB32, 640, 3);
  auto ws = Wrap(wide.get());
  auto w = Lock<IDXARGBReadWritePtr>(ws.get());
  // Each pixel is a run of its own, so a 640-pixel row gives 640 runs. The call also moves to the
  // start of row 1, where the address checks below begin.
  EXPECT_EQ(w->MoveAndGetRunInfo(1, &runs), 640u);
  EXPECT_EQ(runs[639].Type, unsigned(DXRUNTYPE_TRANS));
  EXPECT_EQ(runs[639].Count, 1u);
  // Unpack with no samples gives the current address and still moves.
  BYTE* here = reinterpret_cast<BYTE*>(w->Unpack(nullptr, 3, TRUE));
  EXPECT_EQ(here, Px32(wide.get(), 0, 1));
  EXPECT_EQ(reinterpret_cast<BYTE*>(w->Unpack(nullptr, 1, FALSE)), Px32(wide.get(), 3, 1));

  // Over: alpha 255 moves 0 toward 200 by 255/256; alpha 0 leaves it.
  w->MoveToXY(0, 2);
  // 200 * 255 / 256 = 199.2, stored as 199.
  const DXPMSAMPLE over[2] = {{200, 200, 200, 255}, {200, 200, 200, 0}};
  w->OverArrayAndMove(nullptr, over, 2);
  EXPECT_EQ(Px32(wide.get(), 0, 2)[0], 199);
  EXPECT_EQ(Px32(wide.get(), 1, 2)[0], 0);
  EXPECT_EQ(Px32(wide.get(), 0, 2)[3], 0);  // alpha kept

  // A negative padding walks the samples bottom-up.
  DXSAMPLE rows[4] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}};
  // The padding counts samples and is added after each row: reading starts at index 2, stands at 4
  // after two samples, and 4 - 4 = 0 starts the next row. Row 0 gets 3 and 4, row 1 gets 1 and 2.
  DXPACKEDRECTDESC up{rows + 2, FALSE, {10, 0, 12, 2}, -4};
  w->PackRect(&up);
  EXPECT_EQ(Px32(wide.get(), 10, 0)[0], 3);
  EXPECT_EQ(Px32(wide.get(), 11, 1)[0], 2);

  // Lock bounds move row 0 and column 0.
  DXBNDS inner{};
  inner.u.D[DXB_X] = {5, 9};
  inner.u.D[DXB_Y] = {1, 3};
  // Granted while the earlier pointer to the same surface is still held. With no move made, the
  // first sample goes to the corner of the bounds, (5, 1).
  auto boxed = Lock<IDXARGBReadWritePtr>(ws.get(), &inner);
  const DXSAMPLE mark{77, 0, 0, 0};
  boxed->PackAndMove(&mark, 1);
  EXPECT_EQ(Px32(wide.get(), 5, 1)[0], 77);
}

TEST(VfxRowPointer, CopyRectFromAnotherSurface) {
  DibPtr from = MakeDib(KVPT_RGB32, 4, 3), to = MakeDib(KVPT_RGB32, 8, 6);
  // Blue encodes the position, so a copied pixel tells where it came from: 23 is column 3 of row
  // 2.
  for (LONG y = 0; y < 3; ++y)
    for (LONG x = 0; x < 4; ++x) Px32(from.get(), x, y)[0] = BYTE(10 * y + x);
  auto src = Wrap(from.get()), dst = Wrap(to.get());
  auto reader = Lock<IDXARGBReadPtr>(src.get());
  auto writer = Lock<IDXARGBReadWritePtr>(dst.get());
  // The target is 6 by 5 but the source 4 by 3, so the copy stops at the source's edge: (5, 3)
  // receives source pixel (3, 2), while (6, 3) stays 0.
  const RECT at = {2, 1, 8, 6};
  writer->CopyRect(nullptr, &at, reader.get(), nullptr, TRUE);
  EXPECT_EQ(Px32(to.get(), 2, 1)[0], 0);
  EXPECT_EQ(Px32(to.get(), 5, 3)[0], 23);
  EXPECT_EQ(Px32(to.get(), 6, 3)[0], 0);
}

// The data pointer is the test's run counter. The flag must already be TRUE when the task is
// entered.
void STDMETHODCALLTYPE CountTask(void* data, BOOL* carryOn) {
  ++*static_cast<int*>(data);
  EXPECT_TRUE(*carryOn);
}

TEST(VfxHost, TaskManagerRunsOneTaskAtOnce) {
  auto tm = PlatComPtr<CKvVideoTaskManager>::Adopt(new CKvVideoTaskManager());
  int runs = 0;
  DXTMTASKINFO tasks[2] = {{&CountTask, &runs, nullptr, 0, nullptr}, {&CountTask, &runs, nullptr, 0, nullptr}};
  // Refused as a whole: two tasks in one call, then a single task with a finite wait. The counter
  // shows that neither call ran anything first.
  EXPECT_EQ(tm->ScheduleTasks(tasks, nullptr, nullptr, 2, 0xFFFFFFFF), E_NOTIMPL);
  EXPECT_EQ(tm->ScheduleTasks(tasks, nullptr, nullptr, 1, 1000), E_NOTIMPL);
  EXPECT_EQ(runs, 0);
  // One task with an infinite wait runs inside the call: the counter has risen by the time it
  // returns.
  EXPECT_EQ(tm->ScheduleTasks(tasks, nullptr, nullptr, 1, 0xFFFFFFFF), S_OK);
  EXPECT_EQ(runs, 1);
  ULONG n = 0;
  EXPECT_EQ(tm->QueryNumProcessors(&n), S_OK);
  EXPECT_EQ(n, 1u);
}

// A class without IObjectWithSite, and one with it.
constexpr CLSID kUnsited = {0x5A5A0001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID kSited = {0x5A5A0002, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
class Unsited final : public PlatComObject<IPersist> {
 public:
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
    *id = kUnsited;
    return S_OK;
  }
};
class Sited final : public PlatComObject<IObjectWithSite> {
 public:
  HRESULT STDMETHODCALLTYPE SetSite(IUnknown* site) override {
    site_ = PlatComPtr<IUnknown>(site);
    return S_OK;
  }
  // The query lets the caller choose the interface and gives it a reference of its own to release.
  HRESULT STDMETHODCALLTYPE GetSite(REFIID riid, void** out) override {
    if (!site_) return E_FAIL;
    return site_->QueryInterface(riid, out);
  }
  PlatComPtr<IUnknown> site_;
};

TEST(VfxHost, TransformFactoryServicesAndSites) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  DWORD c1 = 0, c2 = 0;
  auto* f1 = new PlatClassFactory(PlatCreateObject<Unsited>);
  auto* f2 = new PlatClassFactory(PlatCreateObject<Sited>);
  // Registered for this process by class object, so the factory can create both classes without
  // registry entries.
  ASSERT_EQ(CoRegisterClassObject(kUnsited, f1, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &c1), S_OK);
  ASSERT_EQ(CoRegisterClassObject(kSited, f2, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &c2), S_OK);
  // The registrations hold their own references, so the test gives up its own here; revoking the
  // cookies at the end drops the rest.
  f1->Release();
  f2->Release();
  {
    // The inner scope releases every interface pointer before the classes are revoked and COM is
    // shut down.
    auto factory = PlatComPtr<CKvVideoTransformFactory>::Adopt(new CKvVideoTransformFactory());
    PlatComPtr<IDXTaskManager> tm;
    EXPECT_EQ(factory->QueryService(SID_SDXTaskManager, IID_IDXTaskManager, tm.putVoid()), S_OK);
    EXPECT_TRUE(tm);
    PlatComPtr<IDXSurfaceFactory> sf;
    EXPECT_EQ(factory->QueryService(IID_IDXSurfaceFactory, IID_IUnknown, sf.putVoid()), S_OK);
    PlatComPtr<IUnknown> own;
    EXPECT_EQ(factory->QueryInterface(IID_IKvVideoTransformFactory, own.putVoid()), S_OK);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->QueryService(IID_IDXSurface, IID_IUnknown, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    // The class itself can be created; the refusal comes from its lack of IObjectWithSite, and the
    // output is cleared although it began non-null.
    void* made = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateTransform(nullptr, 0, nullptr, 0, nullptr, nullptr, kUnsited, IID_IUnknown, &made),
              E_NOINTERFACE);
    EXPECT_EQ(made, nullptr);
    ASSERT_EQ(factory->CreateTransform(nullptr, 0, nullptr, 0, nullptr, nullptr, kSited, IID_IObjectWithSite, &made),
              S_OK);
    auto sited = PlatComPtr<IObjectWithSite>::Adopt(static_cast<IObjectWithSite*>(made));
    PlatComPtr<IServiceProvider> site;
    ASSERT_EQ(sited->GetSite(IID_IServiceProvider, site.putVoid()), S_OK);
    // The site given to the transform is the factory itself. IDXTransformFactory derives from
    // IServiceProvider, so casting to it first yields the address to compare, whatever other bases
    // the factory has.
    EXPECT_EQ(static_cast<void*>(site.get()), static_cast<void*>(static_cast<IDXTransformFactory*>(factory.get())));
    // Takes the factory back from the transform, so that neither keeps the other alive when the
    // scope ends.
    sited->SetSite(nullptr);
  }
  CoRevokeClassObject(c1);
  CoRevokeClassObject(c2);
  CoUninitialize();
}

}  // namespace
