/*
 * Extracts raw data resources from the test module into files in a temporary folder, then compares
 * the bytes on disk or the error code. The fixture supplies the language handle that each lookup
 * goes through.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/modules/resource.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/ui/resextract.h"
#include "tests/tarn/tarnk/core/ui/uibitmaps_module.h"

namespace {

// The explicit length 6 keeps the zero bytes; without it the second string would end after three
// bytes. The blob is 9 + 6 = 15 bytes.
const std::string kBlob = std::string("Loop data") + std::string("\x34\x12\x07\x00\x00\x00", 6);

class ResExtract : public UIBitmapsModule {
 protected:
  HRESULT Extract(UINT id, const std::u16string& path) {
    return KvExtractResourceToFile(lang_, MAKEINTRESOURCEW(id), RT_RCDATA, path.c_str());
  }
  tarn_test::TempDir dir_;
};

TEST_F(ResExtract, WritesTheBytesAndShortensALongerFile) {
  ASSERT_EQ(Extract(IDR_BLOB, dir_.winPath("new.bin")), S_OK);
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("new.bin")), kBlob);

  // If the old file were not cut, 985 of its 1000 bytes would remain after the blob.
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("old.bin"), std::string(1000, 'x')));
  ASSERT_EQ(Extract(IDR_BLOB, dir_.winPath("old.bin")), S_OK);
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("old.bin")), kBlob);
}

TEST_F(ResExtract, Failures) {
  EXPECT_EQ(Extract(999, dir_.winPath("missing.bin")), KVERR_NOTFOUND);
  EXPECT_EQ(Extract(IDR_EMPTY, dir_.winPath("empty.bin")), E_UNEXPECTED);
  EXPECT_EQ(Extract(IDR_BLOB, dir_.winPath("no such folder/out.bin")), KVERR_FILEOPEN);
  // The id exists, but only under another type, so the lookup must match both.
  EXPECT_EQ(KvExtractResourceToFile(lang_, MAKEINTRESOURCEW(IDR_BLOB), RT_BITMAP, dir_.winPath("x.bin").c_str()),
            KVERR_NOTFOUND);
  EXPECT_TRUE(tarn_test::ReadFile(dir_.file("missing.bin")).empty());
}

}  // namespace
