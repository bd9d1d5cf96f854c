// The component category manager lists the classes that the registry says
// implement a category, and the image-transform declarations chain their
// interfaces so an object answers for its bases.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/comcat.h"
#include "platform/com/comclasses.h"
#include "platform/com/dxtrans.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "support/test_env.h"

namespace {

// The three class ids are made to differ in every field, so a mixed-up or badly formatted id
// cannot pass for another one in the lists compared below.
constexpr GUID kClassA = {0x11111111, 0x0001, 0x0001, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr GUID kClassB = {0x22222222, 0x0002, 0x0002, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr GUID kClassC = {0x33333333, 0x0003, 0x0003, {3, 3, 3, 3, 3, 3, 3, 3}};
constexpr GUID kOtherCategory = {0x44444444, 0x0004, 0x0004, {4, 4, 4, 4, 4, 4, 4, 4}};

// Gives each test its own registry folder, so the keys a test writes are the only categories the
// manager can find. COM is initialised first and uninitialised last.
class ComCategories : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    Plat_RegistrySetFolder(registry_.path().c_str());
  }
  // The folder is unset here, while registry_ still exists, because fixture members are destroyed
  // only after TearDown has run.
  void TearDown() override {
    Plat_RegistrySetFolder(nullptr);
    CoUninitialize();
  }
  // Creates the key CLSID\{class}\{kind}\{category} under HKEY_CLASSES_ROOT and sets no value in
  // it: the key's presence is the whole statement. The ASSERT leaves only this helper, so the
  // calling test goes on after a failure.
  static void AddCategory(REFCLSID clsid, const char16_t* kind, REFGUID category) {
    WCHAR c[CHARS_IN_GUID], k[CHARS_IN_GUID];
    StringFromGUID2(clsid, c, CHARS_IN_GUID);
    StringFromGUID2(category, k, CHARS_IN_GUID);
    const std::u16string sub = u"CLSID\\" + std::u16string(c) + u"\\" + kind + u"\\" + k;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // Reads one id at a time and stops at the first answer that is not S_OK with a count of one. The
  // enumerator is left at its end, so it needs a Reset before it can be read again.
  static std::vector<GUID> Drain(IEnumGUID* walk) {
    std::vector<GUID> out;
    GUID id;
    ULONG got = 0;
    while (walk->Next(1, &id, &got) == S_OK && got == 1) out.push_back(id);
    return out;
  }
  tarn_test::TempDir registry_;
};

// Class A implements the transform category and requires nothing, B implements another category,
// and C implements the transform category but requires kOtherCategory. The queries differ in what
// the caller offers, which decides whether C is listed.
TEST_F(ComCategories, ListsTheClassesImplementingACategory) {
  AddCategory(kClassA, u"Implemented Categories", CATID_DXImageTransform);
  AddCategory(kClassB, u"Implemented Categories", kOtherCategory);
  AddCategory(kClassC, u"Implemented Categories", CATID_DXImageTransform);
  AddCategory(kClassC, u"Required Categories", kOtherCategory);
  PlatComPtr<ICatInformation> categories;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_PPV_ARGS(categories.put())),
            S_OK);

  PlatComPtr<IEnumCLSID> walk;
  ASSERT_EQ(categories->EnumClassesOfCategories(1, &CATID_DXImageTransform, 0, nullptr, walk.put()), S_OK);
  EXPECT_EQ(Drain(walk.get()), std::vector<GUID>{kClassA});  // C requires a category not offered
  // The caller now offers kOtherCategory, which meets C's requirement, so C joins A.
  ASSERT_EQ(categories->EnumClassesOfCategories(1, &CATID_DXImageTransform, 1, &kOtherCategory, walk.put()), S_OK);
  EXPECT_EQ(Drain(walk.get()), (std::vector<GUID>{kClassA, kClassC}));
  // A required count of ULONG(-1) means that requirements are not checked at all, so C is listed
  // although nothing is offered. This differs from a count of 0, which offers nothing and leaves C
  // out.
  ASSERT_EQ(categories->EnumClassesOfCategories(1, &CATID_DXImageTransform, ULONG(-1), nullptr, walk.put()), S_OK);
  const std::vector<GUID> both = Drain(walk.get());
  EXPECT_EQ(both.size(), 2u);
  // A walk can be cloned, skipped and reset.
  ASSERT_EQ(walk->Reset(), S_OK);
  // One of the two ids is skipped, and the clone takes over that position, so draining it gives
  // just both[1]. Comparing with both[1] keeps this check free of the listing order.
  EXPECT_EQ(walk->Skip(1), S_OK);
  PlatComPtr<IEnumGUID> copy;
  ASSERT_EQ(walk->Clone(copy.put()), S_OK);
  EXPECT_EQ(Drain(copy.get()), std::vector<GUID>{both[1]});
  // Draining the copy did not move this walk. One id is left, fewer than the 5 asked for, hence
  // S_FALSE.
  EXPECT_EQ(walk->Skip(5), S_FALSE);

  EXPECT_EQ(categories->IsClassOfCategories(kClassB, 1, &kOtherCategory, ULONG(-1), nullptr), S_OK);
  // S_FALSE is a success code, so a caller that tests with SUCCEEDED would take this "no" for a
  // "yes".
  EXPECT_EQ(categories->IsClassOfCategories(kClassB, 1, &CATID_DXImageTransform, ULONG(-1), nullptr), S_FALSE);
  // Only the implemented side is listed: kOtherCategory, which C requires, must not appear.
  ASSERT_EQ(categories->EnumImplCategoriesOfClass(kClassC, walk.put()), S_OK);
  EXPECT_EQ(Drain(walk.get()), std::vector<GUID>{CATID_DXImageTransform});
  // A count of 1 with no array is refused, and the out pointer ends up null even though it held an
  // enumerator before the call.
  EXPECT_EQ(categories->EnumClassesOfCategories(1, nullptr, 0, nullptr, walk.put()), E_INVALIDARG);
  EXPECT_EQ(walk.get(), nullptr);
}

TEST_F(ComCategories, AnEmptyRegistryListsNothing) {
  PlatComPtr<ICatInformation> categories;
  // The manager itself is created although the registry folder is empty, so its class needs no
  // registration there.
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_PPV_ARGS(categories.put())),
            S_OK);
  PlatComPtr<IEnumCLSID> walk;
  // Finding nothing is still S_OK with a usable enumerator, which then ends at once.
  ASSERT_EQ(categories->EnumClassesOfCategories(1, &CATID_DXImageTransform, 0, nullptr, walk.put()), S_OK);
  EXPECT_TRUE(Drain(walk.get()).empty());
}

// A read-write pointer answers for the read pointer it derives from, and a
// transform for its base object.
class Pointer final : public PlatComObject<IDXARGBReadWritePtr> {
 public:
  HRESULT STDMETHODCALLTYPE GetSurface(REFIID, void**) override { return E_NOTIMPL; }
  // The one stub whose answer the test looks at; a distinct format shows that a call through the
  // base interface lands here.
  DXSAMPLEFORMATENUM STDMETHODCALLTYPE GetNativeType(DXNATIVETYPEINFO*) override { return DXPF_PMARGB32; }
  void STDMETHODCALLTYPE Move(LONG) override {}
  void STDMETHODCALLTYPE MoveToRow(ULONG) override {}
  void STDMETHODCALLTYPE MoveToXY(ULONG, ULONG) override {}
  ULONG STDMETHODCALLTYPE MoveAndGetRunInfo(ULONG, const DXRUNINFO**) override { return 0; }
  DXSAMPLE* STDMETHODCALLTYPE Unpack(DXSAMPLE* s, ULONG, BOOL) override { return s; }
  DXPMSAMPLE* STDMETHODCALLTYPE UnpackPremult(DXPMSAMPLE* s, ULONG, BOOL) override { return s; }
  void STDMETHODCALLTYPE UnpackRect(const DXPACKEDRECTDESC*) override {}
  void STDMETHODCALLTYPE PackAndMove(const DXSAMPLE*, ULONG) override {}
  void STDMETHODCALLTYPE PackPremultAndMove(const DXPMSAMPLE*, ULONG) override {}
  void STDMETHODCALLTYPE PackRect(const DXPACKEDRECTDESC*) override {}
  void STDMETHODCALLTYPE CopyAndMoveBoth(DXBASESAMPLE*, IDXARGBReadPtr*, ULONG, BOOL) override {}
  void STDMETHODCALLTYPE CopyRect(DXBASESAMPLE*, const RECT*, IDXARGBReadPtr*, const POINT*, BOOL) override {}
  void STDMETHODCALLTYPE FillAndMove(DXBASESAMPLE*, DXPMSAMPLE, ULONG, BOOL) override {}
  void STDMETHODCALLTYPE FillRect(const RECT*, DXPMSAMPLE, BOOL) override {}
  void STDMETHODCALLTYPE OverSample(const DXOVERSAMPLEDESC*) override {}
  void STDMETHODCALLTYPE OverArrayAndMove(DXBASESAMPLE*, const DXPMSAMPLE*, ULONG) override {}
};

TEST(DXTransDeclarations, InterfacesAnswerForTheirBases) {
  // Both layout checks fail the build, not the run. The padding must be able to hold a negative
  // value, and a premultiplied sample must stay four bytes.
  static_assert(std::is_signed_v<decltype(DXPACKEDRECTDESC::lRowPadding)>);
  static_assert(sizeof(DXPMSAMPLE) == 4);
  auto p = PlatComPtr<Pointer>::Adopt(new Pointer);
  PlatComPtr<IDXARGBReadPtr> read;
  EXPECT_EQ(p.As(&read), S_OK);
  PlatComPtr<IDXSurface> surface;
  // The object does not implement IDXSurface, so the query has to refuse; this guards against a
  // lookup that says yes to any interface id.
  EXPECT_EQ(p.As(&surface), E_NOINTERFACE);
  EXPECT_EQ(read->GetNativeType(nullptr), DXPF_PMARGB32);
}

}  // namespace
