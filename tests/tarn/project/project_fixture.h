// A project made with default settings, destroyed at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include "project/projprefs.h"
#include "project/project.h"

class ProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    project = Project_Create();
    ASSERT_NE(project, nullptr);
  }
  void TearDown() override {
    Project_Destroy(project, 0);
    ProjPrefs_Reset();
  }
  DWORD Dirty() const { return project->ownDirty.load(); }
  tKVPROJECT* project = nullptr;
};
