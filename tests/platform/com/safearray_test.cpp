// Arrays: bounds by dimension, the element place of every index, strings
// and interfaces owned by the array, and the refusals.
#include "platform/com/safearray.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/com/unknown.h"

namespace {

TEST(SafeArray, AVectorKeepsItsBoundsAndRefusesIndicesOutside) {
  // Five elements from -2 give the indices -2 to 2.
  SAFEARRAY* a = SafeArrayCreateVector(VT_I4, -2, 5);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SafeArrayGetDim(a), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(a), 4u);
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
  EXPECT_EQ(vt, VT_I4);
  LONG lo = 0, hi = 0;
  EXPECT_EQ(SafeArrayGetLBound(a, 1, &lo), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 1, &hi), S_OK);
  EXPECT_EQ(lo, -2);
  EXPECT_EQ(hi, 2);
  // Dimensions are numbered from 1, so both 0 and 2 are out of range for a vector.
  EXPECT_EQ(SafeArrayGetLBound(a, 2, &lo), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(a, 0, &hi), DISP_E_BADINDEX);
  for (LONG i = -2; i <= 2; ++i) {
    LONG v = i * 10;
    EXPECT_EQ(SafeArrayPutElement(a, &i, &v), S_OK);
  }
  for (LONG bad : {-3, 3}) {
    LONG v = 0;
    EXPECT_EQ(SafeArrayPutElement(a, &bad, &v), DISP_E_BADINDEX) << bad;
    EXPECT_EQ(SafeArrayGetElement(a, &bad, &v), DISP_E_BADINDEX) << bad;
  }
  LONG* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, reinterpret_cast<void**>(&data)), S_OK);
  // The data starts at the lower bound: data[0] is index -2 and holds -20, data[4] is index 2 and
  // holds 20.
  EXPECT_EQ(data[0], -20);
  EXPECT_EQ(data[4], 20);
  // Accessing the data locks the array, and a locked array refuses to be destroyed. It stays
  // valid, so the same call succeeds after the unlock.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, TwoDimensionsPlaceTheRightMostIndexFastest) {
  // Bounds given left-most first: 2 rows from 1, 3 columns from 0.
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 0}};
  SAFEARRAY* a = SafeArrayCreate(VT_I2, 2, bounds);
  ASSERT_NE(a, nullptr);
  LONG lo = 0, hi = 0;
  // Dimension 1 is the left-most bound, the rows 1 to 2; dimension 2 is the columns 0 to 2.
  EXPECT_EQ(SafeArrayGetLBound(a, 1, &lo), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 1, &hi), S_OK);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 2);
  EXPECT_EQ(SafeArrayGetUBound(a, 2, &hi), S_OK);
  EXPECT_EQ(hi, 2);
  // rgIndices[0] is the right-most dimension (the column).
  LONG at[2] = {2, 1};
  SHORT v = 77;
  ASSERT_EQ(SafeArrayPutElement(a, at, &v), S_OK);
  SHORT* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, reinterpret_cast<void**>(&data)), S_OK);
  // Column 2 and row 1 are offsets 2 and 0 from their lower bounds, so the place is 0 * 3 + 2 = 2.
  // Reading the indices the other way round would put the value elsewhere.
  EXPECT_EQ(data[2], 77);
  SafeArrayUnaccessData(a);
  SafeArrayDestroy(a);
}

std::atomic<int> g_safeArrayLive{0};

// Counts its live instances, so the test can see when the array's last reference is gone.
class SafeArrayCounted final : public PlatComObject<IUnknown> {
 public:
  SafeArrayCounted() { ++g_safeArrayLive; }
  ~SafeArrayCounted() override { --g_safeArrayLive; }
};

TEST(SafeArray, StringsAndInterfacesAreOwnedByTheArray) {
  SAFEARRAY* s = SafeArrayCreateVector(VT_BSTR, 0, 2);
  ASSERT_NE(s, nullptr);
  BSTR mine = SysAllocString(u"first");
  LONG i = 0;
  // A string is passed as the BSTR itself, not as the address of a variable as the numbers above
  // are; interface pointers below follow the same rule.
  ASSERT_EQ(SafeArrayPutElement(s, &i, mine), S_OK);
  SysFreeString(mine);  // the array holds a copy
  BSTR again = SysAllocString(u"again");
  ASSERT_EQ(SafeArrayPutElement(s, &i, again), S_OK);  // the old copy goes
  SysFreeString(again);
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(s, &i, &out), S_OK);
  EXPECT_EQ(std::u16string(out), u"again");
  // The element comes out as a copy that belongs to the caller.
  SysFreeString(out);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_BSTR;
  // The variant takes over the array, so s must not be used or destroyed after the clear.
  v.parray = s;
  EXPECT_EQ(VariantClear(&v), S_OK);  // frees the array and its strings

  SAFEARRAY* u = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
  auto* object = new SafeArrayCounted;
  ASSERT_EQ(SafeArrayPutElement(u, &i, static_cast<IUnknown*>(object)), S_OK);
  // Drops the creator's reference, leaving the array's as the only one.
  object->Release();
  EXPECT_EQ(g_safeArrayLive, 1) << "the array keeps a reference";
  SafeArrayDestroy(u);
  EXPECT_EQ(g_safeArrayLive, 0);
}

TEST(SafeArray, KindsNotOfferedAndEmptyShapesAreRefused) {
  SAFEARRAYBOUND bound{1, 0};
  // The bound is valid in itself, so it is the element type that is refused; the next two calls
  // fail for having no dimension and no bounds.
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 1, &bound), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &bound), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
  // A vector without elements is allowed. Its upper bound is lower bound + count - 1 = 0 + 0 - 1 =
  // -1.
  SAFEARRAY* empty = SafeArrayCreateVector(VT_I4, 0, 0);
  ASSERT_NE(empty, nullptr);
  LONG hi = 0;
  EXPECT_EQ(SafeArrayGetUBound(empty, 1, &hi), S_OK);
  EXPECT_EQ(hi, -1);
  SafeArrayDestroy(empty);
}

}  // namespace
