// The tutorial host with a stand-in component: what it registers, where its
// step handlers point when the target cannot be shown, the commands the
// component sends back, and a program without the component.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "platform/shell/shellexec.h"
#include "platform/unicode.h"
#include "project/project.h"
#include "project/tracklist_items.h"
#include "shell/toolbar.h"
#include "shell/tutorial.h"
#include "shell/tutorial_internal.h"
#include "shell_support.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/help/help.h"
#include "tests/fixtures/kvtutor/kvtutor_mock.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "trackview/trackview.h"

namespace {

// Arguments of all launches in one flat list, so back() is the last argument of the latest launch.
std::vector<std::string> g_tutorTestLaunched;
// Takes the place of the real launcher: it copies the arguments up to the closing null pointer and
// reports success without starting anything.
int TutorTest_Record(const char* const* argv) {
  for (; *argv; ++argv) g_tutorTestLaunched.push_back(*argv);
  return 0;
}

// The build directory is a Linux path, while LoadLibraryW and Tutorial_CreateFrom are given the
// Windows form.
std::u16string TutorTest_ModulePath() {
  return Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/kvtutor/kvtutor.dll");
}

class ShellTutorial : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_ = std::make_unique<shell_test::ShellFixture>();
    // Held for the test: the exports stay valid and the fixture's state too.
    module_ = LoadLibraryW(TutorTest_ModulePath().c_str());
    ASSERT_NE(module_, nullptr);
    log_ = reinterpret_cast<MOCKTUTOR_LOG>(GetProcAddress(module_, "MockTutor_Log"));
    locate_ = reinterpret_cast<MOCKTUTOR_LOCATE>(GetProcAddress(module_, "MockTutor_Locate"));
    command_ = reinterpret_cast<MOCKTUTOR_COMMAND>(GetProcAddress(module_, "MockTutor_Command"));
    failInit_ = reinterpret_cast<MOCKTUTOR_FAILINIT>(GetProcAddress(module_, "MockTutor_FailInit"));
    // A missing export stops the test here, before its body could call a null pointer.
    ASSERT_TRUE(log_ && locate_ && command_ && failInit_);
  }
  // The host goes first, while the component is still loaded, then the test's own hold on the
  // module, and the shell last. The module is null when loading failed in SetUp.
  void TearDown() override {
    Tutorial_Destroy();
    if (module_) FreeLibrary(module_);
    fixture_.reset();
  }
  // Asks for a step by name, as the component would, and returns the name of the message the host
  // chose. An unknown step is reported as a failure. The kind and shown outputs are optional.
  std::u16string Locate(const char16_t* step, int* kind = nullptr, BOOL* shown = nullptr) {
    WCHAR message[KVTUTOR_NAME_MAX] = {};
    EXPECT_TRUE(locate_(step, message, KVTUTOR_NAME_MAX, kind, shown)) << "no step " << Plat_ToUtf8(step);
    return message;
  }

  std::unique_ptr<shell_test::ShellFixture> fixture_;
  HMODULE module_ = nullptr;
  MOCKTUTOR_LOG log_ = nullptr;
  MOCKTUTOR_LOCATE locate_ = nullptr;
  MOCKTUTOR_COMMAND command_ = nullptr;
  MOCKTUTOR_FAILINIT failInit_ = nullptr;
};

TEST_F(ShellTutorial, TheComponentReceivesEveryStepAndProcedure) {
  ASSERT_EQ(Tutorial_CreateFrom(fixture_->frameWindow(), TutorTest_ModulePath().c_str()), S_OK);
  EXPECT_TRUE(Tutorial_IsLoaded());
  const tKVTUTORMOCKLOG* log = log_();
  EXPECT_EQ(log->initialized, 1);
  EXPECT_EQ(std::u16string(log->product), u"TARN Pro");
  EXPECT_EQ(log->steps, 155);
  EXPECT_EQ(log->namedSteps, 144);
  EXPECT_EQ(log->procedures, 23);
  // The total is added up from the host's own table and compared with what the component logged,
  // so a procedure sent with too few steps is noticed.
  int procedureSteps = 0, count = 0;
  const tKVTUTORPROC* procedures = Tutorial_Procedures(&count);
  for (int i = 0; i < count; ++i) procedureSteps += procedures[i].count;
  EXPECT_EQ(log->procedureSteps, procedureSteps);
  EXPECT_EQ(procedureSteps, 113);
  // A second create while one is loaded is refused.
  EXPECT_EQ(Tutorial_CreateFrom(fixture_->frameWindow(), TutorTest_ModulePath().c_str()), KVERR_COMPONENTINIT);

  Tutorial_SendEvent(40103);
  EXPECT_EQ(log->lastEvent, 40103u);
  Tutorial_NotifyCompletedStep(KVTUTOR_STEP_DUPLICATE_TRACK);
  EXPECT_EQ(log->lastCompleted, KVTUTOR_STEP_DUPLICATE_TRACK);
}

// Where a step cannot point, it tells the user what to do first.
TEST_F(ShellTutorial, LocateRequestsAnswerWithPointerMessages) {
  ASSERT_EQ(Tutorial_CreateFrom(fixture_->frameWindow(), TutorTest_ModulePath().c_str()), S_OK);
  ShowWindow(fixture_->frameWindow(), SW_SHOW);
  ASSERT_EQ(Toolbar_MainToolbar(), nullptr) << "the main toolbar is hidden";
  // The frame is visible and only the toolbar is missing, so the step answers with how to show it
  // instead of its own name.
  EXPECT_EQ(Locate(u"AddEventToTRK_1DrawTool"), u"Menu_ShowToolbar");
  int kind = 0;
  EXPECT_EQ(Locate(u"AppWalk_Overview", &kind), u"AppWalk_Overview");
  EXPECT_EQ(kind, 2) << "an overview points at nothing";

  // A minimized frame comes before any other obstacle: the toolbar step below also asks for the
  // frame to be enlarged, although the toolbar is still hidden.
  ShowWindow(fixture_->frameWindow(), SW_MINIMIZE);
  BOOL shown = TRUE;
  kind = 0;
  EXPECT_EQ(Locate(u"Meterloom_1Starting", &kind, &shown), u"SmallFrameMaximize");
  EXPECT_FALSE(shown);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(Locate(u"MainTB_NormalEditTool"), u"SmallFrameMaximize");
}

// Event steps ask the main view where the event is: shown, it is pointed
// at under the step's own name; too short, covered or scrolled away, the
// step says what to do first.
TEST_F(ShellTutorial, EventStepsPointAtTheEventOrSayWhatToDoFirst) {
  ASSERT_EQ(Tutorial_CreateFrom(fixture_->frameWindow(), TutorTest_ModulePath().c_str()), S_OK);
  tKVPROJECT* project = Project_Create();
  ASSERT_NE(project, nullptr);
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"A"), S_OK);
  // Takes the minimized flag off and gives the row a height of 60, so that the event is not
  // refused as too short.
  Track_SetFlags(track, 0, KVTRACKF_MINIMIZED);
  track->height = 60;
  // A view built by hand, without a window. Its pane, scale and extents must be set before the
  // rows are laid out, and the layout before the first Locate.
  auto view = std::make_unique<tKVTRACKVIEW>();
  TrackView_InitData(view.get(), nullptr);
  view->project = project;
  view->paneRecords[KVTV_PANE_EVENTS].rect = RECT{100, 50, 500, 250};
  view->mapWidth = 400;
  // 40,000 ticks across a map 400 wide are 100 ticks per pixel, so the event from 10,000 to 30,000
  // lies at 100 to 300 in the pane.
  view->visibleLength = 40'000;
  view->vExtent = view->mapHeight = 200;
  TrackView_LayoutRows(view.get());
  // Steps ask the main view, so this one takes its place for the test. The old one is put back
  // before the local view is destroyed.
  tKVTRACKVIEW* was = TrackView_Main();
  TrackView_SetMain(view.get());
  tKVEVENT* event = nullptr;
  ASSERT_EQ(Event_CreateSimple(&event, project, track, 10'000, 20'000), S_OK);
  EXPECT_EQ(Locate(u"ASR_1LeftEdge"), u"ASR_1LeftEdge");
  EXPECT_EQ(Locate(u"SplitEvent_1SetCursor"), u"SplitEvent_1SetCursor");
  // Only the last 1,000 ticks of the event, about 10 pixels, are still in view, so the step asks
  // the user to scroll left.
  view->visibleStart = 29'000;
  EXPECT_EQ(Locate(u"SplitEvent_1SetCursor"), u"MainTV_Event_ScrollArrowLeft");
  view->visibleStart = 0;
  tKVEVENT* cover = nullptr;
  ASSERT_EQ(Event_CreateSimple(&cover, project, track, 12'000, 5'000), S_OK);
  // The first cover spans 12,000 to 17,000, only part of the event. This one runs from 9,000 to
  // 39,000 and hides all of it.
  ASSERT_EQ(Event_CreateSimple(&cover, project, track, 9'000, 30'000), S_OK);
  EXPECT_EQ(Locate(u"SplitEvent_1SetCursor"), u"Event_Overtop");
  TrackView_SetMain(was);
  Project_Destroy(project, 0);
}

TEST_F(ShellTutorial, CommandsFromTheComponentAreCheckedFirst) {
  ASSERT_EQ(Tutorial_CreateFrom(fixture_->frameWindow(), TutorTest_ModulePath().c_str()), S_OK);
  tarn_test::TempDir dir;
  // The folder of the help file is where topics are looked up, so loops.htm is put beside it.
  tarn_test::WriteFile(dir.file("Tarn.chm"), "[Map]\ndefault=start.htm\n");
  tarn_test::WriteFile(dir.file("loops.htm"), "<html></html>");
  KvHelp_SetHelpFilePath(KVHELP_HTMLHELP, Plat_LinuxToWinPath(dir.file("Tarn.chm")).c_str());
  PLAT_SHELL_LAUNCHER old = Plat_SetShellLauncher(TutorTest_Record);
  g_tutorTestLaunched.clear();

  // The blank after the comma is not part of the topic name.
  EXPECT_EQ(command_(u"TutorHelp, loops.htm"), S_OK);
  ASSERT_FALSE(g_tutorTestLaunched.empty());
  EXPECT_EQ(g_tutorTestLaunched.back(), "file://" + dir.file("loops.htm"));
  // A parent path, an absolute path, a drive path and a server path: each leads out of the help
  // folder and is refused.
  for (const char16_t* refused : {u"TutorHelp,../loops.htm", u"TutorHelp,/etc/passwd", u"TutorHelp,C:\\x.htm",
                                  u"TutorHelp,\\\\server\\x.htm"})
    EXPECT_EQ(command_(refused), E_INVALIDARG) << Plat_ToUtf8(refused);
  // The verb and its comma are 10 characters, and 250 more make 260.
  const std::u16string tooLong = u"TutorHelp," + std::u16string(250, u'a');
  EXPECT_EQ(tooLong.size(), 260u);
  EXPECT_EQ(command_(tooLong.c_str()), E_INVALIDARG);
  // An unknown verb is passed over with success, unlike a known verb with a bad argument.
  EXPECT_EQ(command_(u"Unknown,verb"), S_OK);

  // The launcher and the help path are shared by the whole process, so both are put back for later
  // tests.
  Plat_SetShellLauncher(old);
  KvHelp_SetHelpFilePath(KVHELP_HTMLHELP, u"");
}

TEST_F(ShellTutorial, WithoutTheComponentTheProgramRunsWithoutTutorials) {
  EXPECT_EQ(Tutorial_CreateFrom(nullptr, u"C:\\nowhere\\kvtutor.dll"), KVERR_FILEOPEN);
  EXPECT_FALSE(Tutorial_IsLoaded());
  EXPECT_TRUE(shell_test::Boxes().empty()) << "a missing component shows no box";
  // These calls must simply return when nothing is loaded, so callers need no check of their own.
  Tutorial_SendEvent(40103);
  Tutorial_NotifyCompletedStep(KVTUTOR_STEP_SPLIT_EVENTS);
  // S_FALSE is still a success code, so a caller that tests only for failure carries on.
  EXPECT_EQ(Tutorial_RunProcedure(u"AppWalk"), S_FALSE);

  failInit_(E_FAIL);
  // The component's own error is handed back unchanged, unlike the file error for a missing
  // module.
  EXPECT_EQ(Tutorial_CreateFrom(nullptr, TutorTest_ModulePath().c_str()), E_FAIL);
  EXPECT_FALSE(Tutorial_IsLoaded()) << "a component that fails is let go";
  failInit_(S_OK);
}

// The start page's external object: RunProcedure(name) and nothing else;
// none without the component.
TEST_F(ShellTutorial, TheScriptObjectRunsAProcedureByName) {
  EXPECT_EQ(Tutorial_GetScriptObject(), nullptr);
  ASSERT_EQ(Tutorial_CreateFrom(fixture_->frameWindow(), TutorTest_ModulePath().c_str()), S_OK);
  IDispatch* script = Tutorial_GetScriptObject();
  ASSERT_NE(script, nullptr);
  // Names are matched without regard to case. For an unknown name the id is set to -1 as well,
  // which is why it starts at 0 below.
  struct Name {
    const char16_t* text;
    HRESULT result;
    DISPID id;
  } names[] = {{u"RunProcedure", S_OK, 1}, {u"runprocedure", S_OK, 1}, {u"ExecCommand", static_cast<HRESULT>(0x80020006u), -1}};
  for (const Name& n : names) {
    LPOLESTR text = const_cast<LPOLESTR>(n.text);
    DISPID id = 0;
    EXPECT_EQ(script->GetIDsOfNames(IID_NULL, &text, 1, 0, &id), n.result) << Plat_ToUtf8(n.text);
    EXPECT_EQ(id, n.id) << Plat_ToUtf8(n.text);
  }
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocString(u"HowTo_SplitEvent");
  // One positional argument and no named ones.
  DISPPARAMS params{&arg, nullptr, 1, 0};
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The interface id must be IID_NULL. The calls that follow change one thing at a time: the
  // member id, the kind of call, then the argument count.
  EXPECT_EQ(script->Invoke(1, IID_IDispatch, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(script->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(script->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(script->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(script->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string(log_()->lastProcedure), u"HowTo_SplitEvent");
  // Frees the string, which the caller still owns after Invoke.
  VariantClear(&arg);
  // Zero shows that the caller held the only reference, so neither the host nor the earlier calls
  // kept one.
  EXPECT_EQ(script->Release(), 0u);
}

}  // namespace
