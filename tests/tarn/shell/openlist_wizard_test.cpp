// A file whose file-format plug-in says it is not ready yet: opening it
// through the open list shows that plug-in's install wizard, once for a
// batch of such files, and the file is not opened.
#include <gtest/gtest.h>

#include <string>

#include "shell/openlist.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tests/fixtures/fileformats/fiotest_ids.h"
#include "tests/tarn/tarnk/media/fileio/fileio_test_util.h"
#include "tracks/media_open.h"

namespace {

class OpenListWizard : public fileio_test::FileIOTest {
 protected:
  void SetUp() override {
    FileIOTest::SetUp();
    Register(CLSID_FioTestNotReady, u"Not Ready", KVFIO_ACCESS_READER);
    manager_ = Start();
    ASSERT_NE(manager_, nullptr);
    Media_SetFileIOManager(manager_);
    OpenList_SetHooks(nullptr);
    TakeLog();
  }
  void TearDown() override {
    Media_SetFileIOManager(nullptr);
    if (manager_) manager_->Release();
    FileIOTest::TearDown();
  }
  static int Count(const std::string& log, const std::string& what) {
    int n = 0;
    for (size_t at = 0; (at = log.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  }
  IKvFileIOManager* manager_ = nullptr;
};

TEST_F(OpenListWizard, AFileOfANotReadyPluginShowsItsWizardOncePerBatch) {
  tKVLIST* list = nullptr;
  for (const char* name : {"take.nrd", "second.nrd"}) {
    ASSERT_EQ(OpenList_Add(&list, Write(name, "not ready yet").c_str(), nullptr), S_OK) << name;
  }
  ASSERT_EQ(OpenList_Count(list), 2);
  EXPECT_EQ(OpenList_At(list, 0)->result, KVERR_FORMATPLUGININIT);
  EXPECT_EQ(OpenList_Open(list, 0, 0), KVERR_FORMATPLUGININIT);
  OpenList_Destroy(list);
  EXPECT_EQ(Count(TakeLog(), "wizard shown"), 1);
}

}  // namespace
