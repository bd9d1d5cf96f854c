// A project to save with the file fakes installed, and a job runner that
// runs phase 0 on a worker thread and phase 1 on the test thread.
#pragma once

#include <thread>

#include "platform/files/faultinject.h"
#include "platform/window/modal.h"
#include "project/projcurrent.h"
#include "project/projsave.h"
#include "host/appglobals.h"
#include "shell/appstate.h"
#include "tests/tarn/project/projfile_fixture.h"

namespace projsavetest {

inline HRESULT RunJobOnWorker(tKVJOB* job, BOOL) {
  HRESULT phase0 = E_FAIL;
  std::thread worker([&] { phase0 = job->run(job, 0); });
  worker.join();
  job->result = phase0;
  const HRESULT finished = job->run(job, 1);
  ProjJobs_NoteResult(finished);
  Job_Free(job);
  return S_OK;
}

class ProjSaveTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    projfiletest::InstallFakes();
    ProjJobs_SetRunner(RunJobOnWorker);
    Plat_ClearModalAnswers();
    Plat_ResetFileFaults();
    project->untitled = 0;
    Project_SetChangedSinceSave(project, 1);
  }
  void TearDown() override {
    Plat_ResetFileFaults();
    Plat_ClearModalAnswers();
    ProjSave_SetSaveAsDialog(nullptr);
    ProjJobs_SetRunner(nullptr);
    Project_SetZippedMode(FALSE);
    App_SetTempFolder(nullptr);
    if (Project_GetCurrent() == project) Project_SetCurrent(nullptr);
    ProjFile_SetServices(nullptr);
    ProjectTest::TearDown();
  }
  // Gives the project a different content for each generation.
  void Retitle(int generation) {
    WCHAR title[32] = u"Song ";
    title[5] = static_cast<WCHAR>(u'A' + generation % 26);
    KvSummary_SetItem(&project->summary, 0x4D414E49u, title);  // INAM
    Project_SetChangedSinceSave(project, 1);
  }
  std::u16string Target() const { return dir.winPath("song.trn"); }
  std::string TargetFile() const { return dir.file("song.trn"); }
  tarn_test::TempDir dir;
};

}  // namespace projsavetest
