// The media database client over the fixture component: a start with no
// component registered is quiet and loads nothing; each failing step gives
// its detail, leaves nothing loaded and, through start-up, one error box;
// a started component gets the program's objects, answers the window's and
// frame's questions and is let go whole at release.
#include "docked/cratelog_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docked/cratelog_services.h"
#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "platform/msgbox.h"
#include "tarnk/core/text/messagebox.h"
#include "platform/registry/registry_store.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tests/tarn/docked/cratelog_test_support.h"

namespace {

// The hook is a plain function and can't reach a test's members, so the box texts are kept here.
// SetUp empties the list; a test that counts boxes from a later point clears it again first.
std::vector<std::u16string> g_cratelogClientBoxes;

// Stands in for the message box and answers OK at once, so no test waits for a user. A box with
// null text is recorded as an empty string and still counts.
int CALLBACK CratelogClient_RecordBox(LPVOID, HWND, LPCWSTR text, LPCWSTR, UINT) {
  g_cratelogClientBoxes.push_back(text ? text : u"");
  return IDOK;
}

// Gives each test its own registry folder, a reset component state and an empty host. Nothing is
// registered until a test calls CratelogTest_Register, so the tests without that call run as if
// the component were not installed.
class CratelogStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // Earlier tests of the program may have left the thread in COM already.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    Plat_RegistrySetFolder(registry_.path().c_str());
    fixture_ = CratelogTest_ResetFixture();
    ASSERT_NE(fixture_, nullptr) << "the fixture component is not built";
    g_cratelogClientBoxes.clear();
    // Boxes are answered by the test (the hook belongs to the thread that set the data).
    KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test");
    KvMsgBoxSetHook(CratelogClient_RecordBox, nullptr);
    CratelogHost_Init(&host_);
  }
  // Releases both the test's own host and the program's client, since a test may have started
  // either one. The flags, the hidden module, the hook and the registry folder outlive a test, so
  // they are put back for the next one.
  void TearDown() override {
    Cratelog_Release(&host_);
    Cratelog_StopClient();
    Cratelog_SetStartupFailed(FALSE);
    Cratelog_SetRegistered(TRUE);
    Plat_HideSystemModuleName(u"MSCOREE", FALSE);
    KvMsgBoxSetHook(nullptr, nullptr);
    Plat_RegistrySetFolder(nullptr);
    // Balances the CoInitialize in SetUp, which needs this even when it returned S_FALSE. It comes
    // last because the releases above still deal with COM objects.
    CoUninitialize();
  }
  // Nothing of a start is held: no runtime, no component, no objects.
  void ExpectNothingLoaded(const char* what) {
    EXPECT_EQ(host_.runtimeLibrary, nullptr) << what;
    EXPECT_FALSE(host_.runtime) << what;
    EXPECT_FALSE(host_.domain) << what;
    EXPECT_FALSE(host_.component) << what;
    EXPECT_FALSE(host_.services || host_.player || host_.uiObject || host_.playerNotify) << what;
    EXPECT_EQ(fixture_->liveObjects, 0) << what;
    EXPECT_EQ(fixture_->services, nullptr) << what;
    EXPECT_EQ(fixture_->player, nullptr) << what;
    EXPECT_EQ(fixture_->implementor, nullptr) << what;
  }

  tarn_test::TempDir registry_;
  KVCRATELOGFIXTURESTATE* fixture_ = nullptr;
  CCratelogHost host_{};
};

TEST_F(CratelogStart, WithNoComponentRegisteredNothingLoadsAndNothingIsSaid) {
  // S_FALSE is a success code, which tells "nothing to start" apart from a start that failed.
  EXPECT_EQ(Cratelog_Start(&host_, FALSE), S_FALSE);
  ExpectNothingLoaded("direct");
  // The same start through the program's client: no host is kept, and the registered flag turns
  // false while the failed flag stays clear.
  Cratelog_StartClient(TRUE, FALSE);
  EXPECT_EQ(Cratelog_Host(), nullptr);
  EXPECT_FALSE(Cratelog_StartupFailed());
  EXPECT_FALSE(Cratelog_Registered());
  EXPECT_TRUE(g_cratelogClientBoxes.empty()) << "no error box for a platform without the component";
}

TEST_F(CratelogStart, EachFailingStepGivesItsDetailAndLeavesNothingLoaded) {
  const char16_t* kRegistry = u"Unable to read Cratelog assembly and class names from registry.";
  const char16_t* kCreate = u"Unable to create Cratelog object.";
  // Each row spoils one step and leaves the others good, so the result and the detail can only
  // come from that step.
  struct Case {
    const char* what;
    LPCWSTR assembly, className;
    HRESULT initialize, registerPlayer;
    bool hideRuntime;
    HRESULT result;
    const char16_t* detail;  // null: none of the start's own
  } const cases[] = {
      {"no runtime", KVCRATELOGFIXTURE_ASSEMBLY, KVCRATELOGFIXTURE_CLASS, S_OK, S_OK, true, E_UNEXPECTED,
       u"The .NET Framework 1.1 could not be initialized."},
      {"assembly name missing", nullptr, KVCRATELOGFIXTURE_CLASS, S_OK, S_OK, false, E_FAIL, kRegistry},
      {"class name missing", KVCRATELOGFIXTURE_ASSEMBLY, nullptr, S_OK, S_OK, false, E_FAIL, kRegistry},
      {"class not registered", KVCRATELOGFIXTURE_ASSEMBLY, u"Halvern.Cratelog.Missing", S_OK, S_OK, false,
       COR_E_TYPELOAD, kCreate},
      {"class of another assembly", u"Other, Version=1.0.0.0", KVCRATELOGFIXTURE_CLASS, S_OK, S_OK, false,
       COR_E_FILENOTFOUND, kCreate},
      {"initialisation refused", KVCRATELOGFIXTURE_ASSEMBLY, KVCRATELOGFIXTURE_CLASS, E_ACCESSDENIED, S_OK, false,
       E_ACCESSDENIED, u"Cratelog initialization failed."},
      {"player refused", KVCRATELOGFIXTURE_ASSEMBLY, KVCRATELOGFIXTURE_CLASS, S_OK, E_NOTIMPL, false, E_NOTIMPL,
       nullptr},
  };
  // Every row gets a registry folder of its own, so names registered for one row can't help the
  // next. The host is shared by all rows, which works only because each failed start leaves it
  // empty.
  for (const Case& c : cases) {
    tarn_test::TempDir registry;
    Plat_RegistrySetFolder(registry.path().c_str());
    ASSERT_TRUE(CratelogTest_Register(c.assembly, c.className)) << c.what;
    fixture_ = CratelogTest_ResetFixture();
    fixture_->initializeResult = c.initialize;
    fixture_->registerPlayerResult = c.registerPlayer;
    Plat_HideSystemModuleName(u"MSCOREE", c.hideRuntime);
    EXPECT_EQ(Cratelog_Start(&host_, FALSE), c.result) << c.what;
    ExpectNothingLoaded(c.what);
    // Only the refused player comes after a successful initialisation, so the component is already
    // running and has to be shut down once.
    if (c.registerPlayer != S_OK) {
      EXPECT_EQ(fixture_->shutdownCalls, 1) << c.what << ": shut down before release";
    }
    // The error box shows what the start collected.
    g_cratelogClientBoxes.clear();
    // Cratelog_Start shows no box itself. The test raises one here to read the detail that the
    // failed start left behind.
    KvErrorHandler_MsgBox(nullptr, MB_ICONEXCLAMATION, 48, KVERR_CRATELOGINIT, nullptr, FALSE);
    ASSERT_EQ(g_cratelogClientBoxes.size(), 1u);
    if (c.detail) {
      EXPECT_NE(g_cratelogClientBoxes[0].find(c.detail), std::u16string::npos) << c.what;
    }
    Plat_HideSystemModuleName(u"MSCOREE", FALSE);
    // Goes back to the fixture's folder before this row's folder is deleted at the end of the
    // pass.
    Plat_RegistrySetFolder(registry_.path().c_str());
  }
}

TEST_F(CratelogStart, AFailingRegisteredComponentShowsTheStartErrorOnceAndMarksTheFailure) {
  ASSERT_TRUE(CratelogTest_Register());
  fixture_->initializeResult = E_FAIL;
  Cratelog_StartClient(TRUE, FALSE);
  EXPECT_EQ(Cratelog_Host(), nullptr);
  EXPECT_TRUE(Cratelog_StartupFailed());
  EXPECT_TRUE(Cratelog_Registered());
  ASSERT_EQ(g_cratelogClientBoxes.size(), 1u);
  EXPECT_NE(g_cratelogClientBoxes[0].find(u"Cratelog initialization failed."), std::u16string::npos)
      << "the box carries the start's detail";
  // Switched off, nothing starts and nothing is said.
  g_cratelogClientBoxes.clear();
  // A start that is switched off still clears the failure mark of the earlier one. The count of
  // one initialise call below belongs to that first attempt.
  Cratelog_StartClient(FALSE, FALSE);
  EXPECT_FALSE(Cratelog_StartupFailed());
  EXPECT_TRUE(g_cratelogClientBoxes.empty());
  EXPECT_EQ(fixture_->initializeCalls, 1);
}

TEST_F(CratelogStart, AStartedComponentIsWiredAnsweredAndLetGoWhole) {
  ASSERT_TRUE(CratelogTest_Register());
  ASSERT_EQ(Cratelog_Start(&host_, TRUE), S_OK);
  EXPECT_EQ(fixture_->initializeCalls, 1);
  EXPECT_EQ(fixture_->initializeOne, 1);
  EXPECT_EQ(fixture_->initializeReset, VARIANT_TRUE);
  // The cast picks the interface pointer the component was handed; the address of the whole object
  // could differ from it.
  EXPECT_EQ(fixture_->services, static_cast<ICratelogServices*>(host_.services.get()));
  EXPECT_EQ(fixture_->player, static_cast<ICratelogPlayer*>(host_.player.get()));
  EXPECT_NE(fixture_->implementor, nullptr);
  ASSERT_TRUE(host_.uiObject && host_.playerNotify && host_.runtime && host_.domain);

  PlatComPtr<IUnknown> ui;
  ASSERT_EQ(Cratelog_GetUIObject(&host_, ui.put()), S_OK);
  EXPECT_EQ(ui.get(), host_.uiObject.get());
  // A made-up handle, which is only passed on and compared.
  const HWND frame = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x4242));
  Cratelog_SetMainWindow(&host_, frame);
  EXPECT_EQ(fixture_->mainWindow, frame);
  EXPECT_TRUE(Cratelog_CanClose(&host_));
  fixture_->canClose = VARIANT_FALSE;
  EXPECT_FALSE(Cratelog_CanClose(&host_));
  EXPECT_EQ(Cratelog_WindowClosed(&host_), 1);

  // The sink is asked for once and kept.
  PlatComPtr<IKvCratelogSink> first, second;
  ASSERT_EQ(Cratelog_GetEventSink(&host_, first.put()), S_OK);
  ASSERT_EQ(Cratelog_GetEventSink(&host_, second.put()), S_OK);
  EXPECT_EQ(first.get(), second.get());
  first = second = nullptr;
  // No preview of the component plays: the play state is not told.
  Cratelog_NotifyPlayState(&host_, TRUE);
  EXPECT_EQ(fixture_->playStateCalls, 0);

  // The test's own reference has to go before the release, or the live count could not reach zero.
  ui = nullptr;
  const LONG liveBefore = fixture_->liveObjects;
  EXPECT_GE(liveBefore, 4);  // the component, its UI object, notify interface and sink
  Cratelog_Release(&host_);
  EXPECT_EQ(fixture_->shutdownCalls, 1);
  ExpectNothingLoaded("released");
}

TEST_F(CratelogStart, WithoutAComponentEveryCallHasItsDefault) {
  // Starts as a non-null value, so the null check shows that the failed call clears its output.
  // The first pass uses a null host, the second one that was never started.
  HWND window = reinterpret_cast<HWND>(1);
  PlatComPtr<IUnknown> ui;
  PlatComPtr<IKvCratelogSink> sink;
  const GUID plugin{};
  for (CCratelogHost* host : {static_cast<CCratelogHost*>(nullptr), &host_}) {
    EXPECT_EQ(Cratelog_CreateWindow(host, &window), E_UNEXPECTED);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(Cratelog_WindowClosed(host), 1);
    EXPECT_TRUE(Cratelog_CanClose(host));
    EXPECT_EQ(Cratelog_GetUIObject(host, ui.put()), E_UNEXPECTED);
    EXPECT_EQ(Cratelog_GetEventSink(host, sink.put()), E_UNEXPECTED);
    EXPECT_EQ(Cratelog_RefreshFioPlugin(host, &plugin, FALSE), 0);
    Cratelog_SetMainWindow(host, window);
    Cratelog_NotifyPlayState(host, TRUE);
  }
}

TEST_F(CratelogStart, APreviewOrAFileTheProgramCannotTakeIsAnsweredNotFailed) {
  auto player = PlatComPtr<CCratelogPlayer>::Adopt(new CCratelogPlayer);
  BSTR missing = SysAllocString(u"Z:\\nowhere\\missing.wav");
  // Both answers start as true and the media value below starts at -1, so the expected results
  // show that the calls really wrote them.
  VARIANT_BOOL playing = VARIANT_TRUE, stopped = VARIANT_TRUE;
  EXPECT_EQ(player->Play(missing, VARIANT_TRUE, &playing), S_OK);
  EXPECT_EQ(playing, VARIANT_FALSE);
  EXPECT_FALSE(player->IsPlaying());
  EXPECT_EQ(player->Stop(&stopped), S_OK);
  EXPECT_EQ(stopped, VARIANT_FALSE) << "nothing was playing";
  auto implementor = PlatComPtr<CGeneralImplementor>::Adopt(new CGeneralImplementor);
  LONG value = -1;
  EXPECT_EQ(implementor->AddMedia(missing, &value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(implementor->Reserved(), S_OK);
  SysFreeString(missing);
}

TEST_F(CratelogStart, TheProgramsClientCarriesNoticesUntilItStops) {
  ASSERT_TRUE(CratelogTest_Register());
  Cratelog_StartClient(TRUE, FALSE);
  ASSERT_NE(Cratelog_Host(), nullptr);
  EXPECT_TRUE(g_cratelogClientBoxes.empty());
  Cratelog_Notify(KVCRATELOG_RENDERED, u"C:\\a.wav", u"");
  EXPECT_EQ(fixture_->notices, 1);
  EXPECT_EQ(fixture_->lastNoticeKind, KVCRATELOG_RENDERED);
  Cratelog_StopClient();
  EXPECT_EQ(Cratelog_Host(), nullptr);
  // With the client stopped the notice is dropped quietly, so the count stays at the one from
  // before.
  Cratelog_Notify(KVCRATELOG_RENDERED, u"C:\\b.wav", u"");
  EXPECT_EQ(fixture_->notices, 1);
  EXPECT_EQ(fixture_->shutdownCalls, 1);
  EXPECT_EQ(fixture_->liveObjects, 0);
}

}  // namespace
