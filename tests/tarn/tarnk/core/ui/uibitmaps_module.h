// Test fixture: the interface bitmap test module, loaded with a language
// handle on it.
#pragma once

#include <gtest/gtest.h>

#include "platform/modules/module.h"
#include "platform/files/pathmap.h"
#include "support/test_env.h"
#include "tarnk/core/language/lang.h"
#include "tests/fixtures/uibitmaps/uibitmaps_ids.h"

class UIBitmapsModule : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/uibitmaps.so").c_str());
    ASSERT_NE(module_, nullptr);
    ASSERT_EQ(KvLang_Open(&lang_, module_, 0, 0), S_OK);
  }
  void TearDown() override {
    KvLang_Close(lang_);
    FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
  HKVLANG lang_ = nullptr;
};
