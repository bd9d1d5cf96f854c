// The Groove button's list: the current project's grooves in name order, the
// project's default groove as the current one, and choosing another.
#include <gtest/gtest.h>

#include <string>

#include "project/groovepool.h"
#include "project/groovepool_current.h"
#include "project/projcurrent.h"
#include "project/project_maintenance.h"
#include "tests/tarn/project/project_fixture.h"

namespace {

class GrooveListTest : public ProjectTest {
 protected:
  void TearDown() override {
    Project_SetCurrent(nullptr);
    ProjectTest::TearDown();
  }
  tKVGROOVEREC* Add(LPCWSTR name) {
    tKVLIST* points = nullptr;
    EXPECT_EQ(GrooveData_CreatePoints(&points), S_OK);
    const tKVGROOVEDATA data{24576, 0, points};
    tKVGROOVEREC* added = nullptr;
    EXPECT_EQ(GroovePool_AddLocked(project, name, &data, &added), S_OK);
    KvList_Destroy(points);  // the pool keeps its own copy
    return added;
  }
  static std::u16string Name(int index) {
    WCHAR name[8] = u"x";
    const int length = GroovePool_Name(index, name, 8);
    EXPECT_EQ(length, static_cast<int>(std::u16string(name).size()));
    return name;
  }
};

TEST_F(GrooveListTest, ListsTheCurrentProjectsGroovesAndChoosesOne) {
  Add(u"Swing Feel");
  tKVGROOVEREC* ahead = Add(u"Ahead");
  EXPECT_EQ(GroovePool_Count(), 0) << "no current project";
  EXPECT_EQ(Name(0), u"");
  Project_SetCurrent(project);
  ASSERT_EQ(GroovePool_Count(), 2);
  EXPECT_EQ(Name(0), u"Ahead");
  EXPECT_EQ(Name(1), u"Swing F") << "cut to the buffer";
  EXPECT_EQ(Name(2), u"");
  EXPECT_EQ(Name(-1), u"");
  EXPECT_EQ(GroovePool_CurrentIndex(), -1);

  GroovePool_SetCurrent(0);
  EXPECT_EQ(project->defaultGrooveId, ahead->id);
  EXPECT_EQ(GroovePool_CurrentIndex(), 0);
  GroovePool_SetCurrent(7);  // outside the list: nothing changes
  EXPECT_EQ(project->defaultGrooveId, ahead->id);
  GroovePool_SetCurrent(1);
  EXPECT_EQ(GroovePool_CurrentIndex(), 1);
}

}  // namespace
