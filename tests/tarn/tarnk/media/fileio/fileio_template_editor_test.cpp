// The render-template editor driven as a user would: steps run from the
// owner's idle messages while the modal dialog is open; message boxes are
// answered by a hook that records their texts.
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/modules/module.h"
#include "platform/window/combobox.h"
#include "platform/window/commctrl.h"
#include "platform/window/dialog.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "tarnk/controls/tabcontrol.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/dlgcontrols.h"
#include "tarnk/media/fileio/templateeditor.h"
#include "tests/fixtures/fileformats/fiotest_page.h"
#include "tests/tarn/tarnk/media/fileio/fileio_test_util.h"

namespace {

using fileio_test::FileIOTest;
using S = std::u16string;

// Reads at most 299 characters, so longer text comes back cut. The buffer starts zeroed, so a
// window without text gives an empty string.
S TextOf(HWND h) {
  WCHAR text[300] = {};
  GetWindowTextW(h, text, 300);
  return text;
}

// Entries come in list order, which the tests also use as the template index. CB_GETLBTEXT takes
// no buffer size, so an entry must stay under 300 characters.
std::vector<S> ListEntries(HWND list) {
  std::vector<S> entries;
  int n = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    WCHAR text[300] = {};
    SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    entries.push_back(text);
  }
  return entries;
}

// Two rectangles can only be compared when they were taken with the same dialog, as the layout
// checks do.
RECT WindowRectIn(HWND dialog, HWND control) {
  RECT r{};
  KvDlgGetControlRect(dialog, control, 0, &r);
  return r;
}

// One message box as AnswerBox received it, kept so a test can check the text and flags after the
// editor has closed.
struct Box {
  S text;
  UINT flags;
};

// Edit blocks inside the modal dialog, so a test hands over its actions as steps beforehand.
// OwnerProc runs one step for each idle message the dialog sends its owner, and AnswerBox replies
// to message boxes meanwhile. What a step learns has to be captured by reference or checked inside
// it, because the dialog is gone once Edit returns.
class TemplateEditorTest : public FileIOTest {
 protected:
  void SetUp() override {
    FileIOTest::SetUp();
    Register(CLSID_FioTestRenderer, u"Test Render", KVFIO_ACCESS_RENDERER);
    m_ = Start();
    ASSERT_TRUE(m_);
    ASSERT_EQ(m_->GetRendererClass(&r_, 0), S_OK);
    // The page script lives in this module and is reached through its export, so the tests and the
    // pages share one object. script_ is valid only while the module stays loaded.
    module_ = LoadLibraryW(PluginPath("fiotest.dll").c_str());
    ASSERT_TRUE(module_);
    auto pages = reinterpret_cast<FIOTESTPAGESPROC>(GetProcAddress(module_, "FioTest_Pages"));
    ASSERT_TRUE(pages);
    script_ = pages();
    script_->pageCount = 1;
    // 14 bytes are the six UTF-16 units of the title and its terminator.
    std::memcpy(script_->titles[0], u"Format", 14);
    for (SIZE& s : script_->sizes) s = {240, 90};
    folder_ = TemplateFolder(CLSID_FioTestRenderer);

    ASSERT_TRUE(KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test"));
    // The hook gets this fixture as its context, so TearDown has to remove it before the object
    // goes away.
    ASSERT_TRUE(KvMsgBoxSetHook(AnswerBox, this));
    // The static initialiser registers the class once for the process. A second registration under
    // the same name would fail, and every later test needs the class too.
    static ATOM atom = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = OwnerProc;
      wc.lpszClassName = u"KvTempEditTestOwner";
      return RegisterClassW(&wc);
    }();
    ASSERT_NE(atom, 0);
    owner_ = CreateWindowExW(0, u"KvTempEditTestOwner", u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 600, 400,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner_);
    // Set last, so messages sent while the owner window is being created go to DefWindowProcW.
    current_ = this;
  }
  // Also runs when an assertion ended SetUp early, hence the null checks. current_ is cleared
  // before the window is destroyed so that OwnerProc no longer reaches the fixture, and the
  // interfaces are released before the module is unloaded.
  void TearDown() override {
    current_ = nullptr;
    if (owner_) DestroyWindow(owner_);
    KvMsgBoxSetHook(nullptr, nullptr);
    if (r_) r_->Release();
    if (m_) m_->Release();
    if (module_) FreeLibrary(module_);
    FileIOTest::TearDown();
  }

  // Saves a template with the given rate and leaves the naming of the file to the manager. With
  // the two built-in templates at 0 and 1, the first one saved gets index 2 and the next one 3.
  void SaveAs(const char16_t* name, DWORD rate, DWORD word = 0) { fileio_test::SaveTemplateAs(m_, r_, name, rate, word); }
  DWORD Rate() { return fileio_test::RendererRate(r_); }
  // The name includes its extension, as in "Mine.kvt".
  std::string File(const char* name) { return folder_ + "/" + name; }

  // Opens the editor on template `start`, runs the steps, and gives the
  // result; `index` receives the template the renderer was left on.
  HRESULT Edit(DWORD start, std::vector<std::function<void(HWND)>> steps, DWORD w5 = 0,
               IKvTemplatePageProvider* provider = nullptr) {
    // Steps and counters are reset on each call, so one test can open the editor several times, as
    // the deletion test does in its loop.
    steps_ = std::move(steps);
    step_ = 0;
    idle_ = 0;
    index = start;
    // The caller has the renderer on the template it opens the editor with.
    EXPECT_EQ(m_->SelectTemplateByIndex(0, start), S_OK);
    // index goes in as the starting template and comes back as the final one. The values 11 to 14
    // and w5 are distinct so that a test can recognise them, in this order, in the script's
    // editContext.
    return m_->EditTemplate(0, owner_, &index, 11, 12, 13, 14, w5, 0, 0, provider);
  }

  // Dialog parts.
  static HWND List(HWND d) { return GetDlgItem(d, KVTEMPEDIT_IDC_TEMPLATES); }
  static HWND Description(HWND d) { return GetDlgItem(d, KVTEMPEDIT_IDC_DESCRIPTION); }
  static HWND Site(HWND d) { return GetDlgItem(d, KVTEMPEDIT_IDC_SITE); }
  static HWND Tabs(HWND d) { return GetDlgItem(d, KVTEMPEDIT_IDC_TABS); }
  // The edit is a child of the site window, not of the dialog, and its id is the base id plus the
  // page number. A page that is not shown gives null, which the tests use to tell which page is
  // up.
  static HWND PageEdit(HWND d, int page) { return GetDlgItem(Site(d), FioTestPage::kEditId + page); }
  // SendMessageW returns only after the dialog has handled the command, so a step can check the
  // effect on its next line. The window passed along is null when no child has this id.
  static void Command(HWND d, int id, int code = 0) {
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(d, id)));
  }
  // Changes only the text of the combo box. No CBN_SELCHANGE is sent from here, so a typed name
  // can differ from the selected template, which the save and delete tests rely on.
  static void Type(HWND d, const char16_t* text) { SetWindowTextW(List(d), text); }
  // CB_SETCURSEL does not notify the parent, so the selection change is sent by hand, as a user's
  // pick would cause it.
  static void Choose(HWND d, int entry) {
    SendMessageW(List(d), CB_SETCURSEL, entry, 0);
    Command(d, KVTEMPEDIT_IDC_TEMPLATES, CBN_SELCHANGE);
  }

  // A modal dialog sends WM_ENTERIDLE to its owner when its message queue is empty, with the
  // dialog's handle in lParam. That is the only way in for test code while Edit is blocked.
  static LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX && current_) {
      HWND dialog = reinterpret_cast<HWND>(lParam);
      TemplateEditorTest* t = current_;
      if (t->step_ < t->steps_.size()) {
        // The counter moves on before the step runs, so an idle message arriving during a step
        // cannot start the same step again.
        t->steps_[t->step_++](dialog);
      } else if (++t->idle_ > 50) {
        // A test whose steps did not close the dialog fails rather than hangs.
        ADD_FAILURE() << "the editor stayed open";
        // 99 differs from every result the tests expect from Edit.
        EndDialog(dialog, 99);
      }
      // The loop idles again only after a message: the next step needs one.
      PostMessageW(dialog, WM_NULL, 0, 0);
      // The idle message is used up here. Everything else, and idle messages outside a running
      // test, takes the default path.
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  // Answers are taken from the front, one for each box. When none are left the reply is IDOK, so a
  // test that expects only plain notices need not queue anything.
  static int CALLBACK AnswerBox(LPVOID context, HWND, LPCWSTR text, LPCWSTR, UINT flags) {
    auto* t = static_cast<TemplateEditorTest*>(context);
    t->boxes.push_back({text, flags});
    if (t->answers.empty()) return IDOK;
    int answer = t->answers.front();
    t->answers.erase(t->answers.begin());
    return answer;
  }

  // Static because a window procedure has no argument for the fixture. It is set only between the
  // end of SetUp and the start of TearDown.
  static inline TemplateEditorTest* current_ = nullptr;
  IKvFileIOManager* m_ = nullptr;
  IKvRenderFileClass* r_ = nullptr;
  HMODULE module_ = nullptr;
  // Belongs to the module in module_ and is not freed here.
  FioTestPageScript* script_ = nullptr;
  std::string folder_;
  HWND owner_ = nullptr;
  std::vector<std::function<void(HWND)>> steps_;
  size_t step_ = 0;
  // Counts idle messages after the last step. The first 50 are tolerated so that the dialog has
  // time to finish closing, and the 51st ends the test as a failure.
  int idle_ = 0;
  // Passed by address to EditTemplate, so it holds the editor's answer once Edit returns.
  DWORD index = 0;
  std::vector<Box> boxes;
  // Replies for the coming message boxes, in the order the boxes will appear.
  std::vector<int> answers;
};

// With no pages to show, EditTemplate calls the renderer's settings dialog and returns its result
// unchanged.
TEST_F(TemplateEditorTest, RendererWithoutPagesGetsItsOwnSettingsDialog) {
  script_->pageCount = 0;
  // Neither S_OK nor S_FALSE, so the value can only have come from the settings call.
  script_->settingsResult = 0x1234;
  EXPECT_EQ(Edit(1, {}), 0x1234);
  EXPECT_EQ(script_->settingsCalls, 1);
  // The settings dialog receives the address of the caller's index, not a copy of its value.
  EXPECT_EQ(script_->settingsArgument, reinterpret_cast<LPARAM>(&index));
  EXPECT_EQ(step_, 0u) << "no editor was shown";
  EXPECT_EQ(index, 1u);
}

TEST_F(TemplateEditorTest, OnePageLaysOutBelowTheDescriptionAndCancelRestoresTheStart) {
  // Filled by the first step, because the windows no longer exist when the geometry is compared
  // after Edit.
  HWND dialog = nullptr;
  RECT ok{}, description{}, site{};
  SIZE size{};
  EXPECT_EQ(Edit(1, {[&](HWND d) {
             dialog = d;
             EXPECT_EQ(TextOf(d), u"Custom Template");
             EXPECT_EQ(ListEntries(List(d)), (std::vector<S>{u"CD Quality", u"Voice"}));
             // The editor was opened on template 1, and the list has the same order, so entry 1 is
             // selected.
             EXPECT_EQ(SendMessageW(List(d), CB_GETCURSEL, 0, 0), 1);
             EXPECT_EQ(TextOf(Description(d)), u"22 kHz mono");
             EXPECT_EQ(TextOf(PageEdit(d, 0)), u"22050");
             EXPECT_FALSE(IsWindowVisible(Tabs(d))) << "one page needs no tabs";
             EXPECT_TRUE(IsWindowVisible(Site(d)));
             EXPECT_EQ(SendMessageW(GetDlgItem(d, KVTEMPEDIT_IDC_TOOLBAR), TB_BUTTONCOUNT, 0, 0), 2);
             ok = WindowRectIn(d, GetDlgItem(d, IDOK));
             description = WindowRectIn(d, Description(d));
             site = WindowRectIn(d, Site(d));
             RECT w;
             GetWindowRect(d, &w);
             size = {w.right - w.left, w.bottom - w.top};
           },
           [&](HWND d) {
             Choose(d, 0);
             EXPECT_EQ(TextOf(Description(d)), u"44.1 kHz stereo");
             EXPECT_EQ(TextOf(PageEdit(d, 0)), u"44100") << "the page hears of the change";
           },
           [&](HWND d) { Command(d, IDCANCEL); }}),
         S_FALSE);
  // Choosing entry 0 moved the renderer to 44100. Cancel has to undo both halves of that: the
  // index goes back to 1 and the rate to 22050.
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(Rate(), 22050u) << "cancel goes back to the template the editor opened with";
  EXPECT_EQ(site.top, description.bottom + 12);
  // The page asks for a height of 90 and the site adds 4 around it, giving 94.
  EXPECT_EQ(site.bottom - site.top, 90 + 4);
  EXPECT_GE(ok.top, site.bottom) << "OK and Cancel move below the page area";
  EXPECT_GE(size.cx, 240 + 28);
  EXPECT_FALSE(IsWindow(dialog));
  std::string log = script_->log;
  // Position 0 means the log starts with this sequence, so the page hears its context and site
  // first, then its objects, and is activated last.
  EXPECT_EQ(log.find("context 0;site 0;objects 0;info 0;activate 0;"), 0u) << log;
  // On closing, the page is deactivated before its objects are taken away.
  EXPECT_NE(log.find("deactivate 0;noobjects 0;"), std::string::npos) << log;
  // Counts page objects still alive, so anything but 0 means the editor kept a reference.
  EXPECT_EQ(script_->livePages, 0);
  // The last entry is w5, which Edit leaves at 0 unless a test sets it.
  const DWORD expected[5] = {11, 12, 13, 14, 0};
  EXPECT_EQ(std::memcmp(script_->editContext, expected, sizeof expected), 0);
}

// One page more than the tab strip takes. The extra page is created and released like the others
// but can never be activated.
TEST_F(TemplateEditorTest, NinePagesGetEightTabsAndLongTitlesAreCut) {
  script_->pageCount = 9;
  for (int i = 0; i < 9; ++i) {
    std::u16string title = i == 2 ? u"A very long page title of forty letters" : u"Page " + S(1, u'0' + i);
    // The size counts UTF-16 units, so one is added for the terminator and the sum doubled to get
    // bytes.
    std::memcpy(script_->titles[i], title.c_str(), (title.size() + 1) * 2);
  }
  // Only page 4 differs from the 240 by 90 default, so a site height of 144 shows that the maximum
  // over the pages is used and not the first page's size.
  script_->sizes[4] = {300, 140};
  Edit(0, {[&](HWND d) {
             HWND tabs = Tabs(d);
             EXPECT_TRUE(IsWindowVisible(tabs));
             EXPECT_EQ(SendMessageW(tabs, KVTCM_GETCOUNT, 0, 0), 8);
             WCHAR text[32];
             SendMessageW(tabs, KVTCM_GETITEMTEXT, 2, reinterpret_cast<LPARAM>(text));
             // 28 characters of the title and three dots make 31, which with the terminator fills
             // the 32-character buffer exactly.
             EXPECT_EQ(S(text), u"A very long page title of fo...");
             RECT site = WindowRectIn(d, Site(d));
             EXPECT_EQ(site.bottom - site.top, 140 + 4) << "the tallest page sets the height";
             RECT tab = WindowRectIn(d, tabs);
             // The tabs sit below the site and overlap its lower edge by 2.
             EXPECT_EQ(tab.top, site.bottom - 2);
           },
           [&](HWND d) {
             // The tab control reports a pick with the page index as the code.
             SendMessageW(d, WM_COMMAND, MAKEWPARAM(KVTEMPEDIT_IDC_TABS, 3), 0);
             // Only one page has its window in the site at a time, so page 3 appearing goes
             // together with page 0 disappearing.
             EXPECT_TRUE(PageEdit(d, 3));
             EXPECT_FALSE(PageEdit(d, 0));
             EXPECT_EQ(SendMessageW(Tabs(d), KVTCM_GETCURSEL, 0, 0), 3);
           },
           [&](HWND d) {
             // A dirty page whose Apply fails keeps its place.
             SetWindowTextW(PageEdit(d, 3), u"12345");
             // Leaving a changed page applies it first. The failure must stop the switch, so both
             // the page and the selected tab stay at 3.
             script_->applyResult = E_FAIL;
             SendMessageW(d, WM_COMMAND, MAKEWPARAM(KVTEMPEDIT_IDC_TABS, 5), 0);
             EXPECT_TRUE(PageEdit(d, 3));
             EXPECT_FALSE(PageEdit(d, 5));
             EXPECT_EQ(SendMessageW(Tabs(d), KVTCM_GETCURSEL, 0, 0), 3);
             // Restored so that the failure is limited to this one switch.
             script_->applyResult = S_OK;
           },
           [&](HWND d) { Command(d, IDCANCEL); }});
  EXPECT_EQ(script_->livePages, 0) << "the ninth page is released too";
  EXPECT_EQ(std::string(script_->log).find("activate 8;"), std::string::npos);
}

// Save under a new name adds the template to the list and makes it current, so the following OK
// has nothing left to write and returns index 2.
TEST_F(TemplateEditorTest, SaveWritesATemplateFileAndSelectsIt) {
  script_->queryAnswer = 1;
  HRESULT hr = Edit(0, {[&](HWND d) {
                          Type(d, u"Loud One");
                          SetWindowTextW(Description(d), u"big and loud");
                          SetWindowTextW(PageEdit(d, 0), u"48000");
                          Command(d, KVTEMPEDIT_CMD_SAVE);
                          EXPECT_EQ(ListEntries(List(d)), (std::vector<S>{u"CD Quality", u"Voice", u"Loud One"}));
                          EXPECT_EQ(SendMessageW(List(d), CB_GETCURSEL, 0, 0), 2);
                          EXPECT_EQ(TextOf(Description(d)), u"big and loud");
                        },
                        // Nothing changed since the save: OK closes without writing.
                        [&](HWND d) { Command(d, IDOK); }});
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(index, 2u);
  EXPECT_TRUE(std::filesystem::exists(File("Loud One.kvt")));
  // OK with unsaved changes would have left this file, as the test of OK under an existing name
  // shows.
  EXPECT_FALSE(std::filesystem::exists(File("(Untitled).kvt")));
  EXPECT_EQ(Rate(), 48000u);
  // Moves the renderer to 22050 first, so the 48000 read afterwards must come from the file and
  // not from what the editor left behind.
  r_->SelectBuiltIn(1);
  EXPECT_EQ(m_->LoadTemplate(r_, u"Loud One", nullptr), S_OK);
  EXPECT_EQ(Rate(), 48000u);
  WCHAR text[260];
  m_->GetTemplateDescription(0, 2, text, 260);
  EXPECT_EQ(S(text), u"big and loud");
}

// The tab strip and the toolbar reach the editor through their own
// notifications when clicked.
TEST_F(TemplateEditorTest, ClicksOnATabAndOnTheSaveButtonDriveTheEditor) {
  script_->pageCount = 2;
  std::memcpy(script_->titles[1], u"Second", 14);
  // Takes a rectangle in the client coordinates of the window and clicks its centre on the screen.
  // The effect is checked one step later, after the dialog's message loop has run again.
  auto clickAt = [](HWND window, RECT r) {
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(window, &p);
    Plat_InjectClick(p.x, p.y, 0);
  };
  HRESULT hr = Edit(0, {[&](HWND d) {
                          RECT tab{};
                          // A failed assertion leaves only this step. The later steps still run,
                          // so the dialog is still cancelled.
                          ASSERT_TRUE(SendMessageW(Tabs(d), KVTCM_GETITEMRECT, MAKEWPARAM(1, 0),
                                                   reinterpret_cast<LPARAM>(&tab)));
                          clickAt(Tabs(d), tab);
                        },
                        [&](HWND d) {
                          EXPECT_TRUE(PageEdit(d, 1)) << "the second page is shown";
                          EXPECT_FALSE(PageEdit(d, 0));
                          Type(d, u"Clicked");
                          SetWindowTextW(PageEdit(d, 1), u"12000");
                          HWND toolbar = GetDlgItem(d, KVTEMPEDIT_IDC_TOOLBAR);
                          RECT save{};
                          // Item 0 is the Save button.
                          ASSERT_TRUE(SendMessageW(toolbar, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&save)));
                          clickAt(toolbar, save);
                        },
                        [&](HWND d) { Command(d, IDCANCEL); }});
  // Cancel gives S_FALSE even though a template was saved. It does not take back the file.
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_TRUE(boxes.empty());
  ASSERT_TRUE(std::filesystem::exists(File("Clicked.kvt")));
  r_->SelectBuiltIn(1);
  ASSERT_EQ(m_->LoadTemplate(r_, u"Clicked", nullptr), S_OK);
  EXPECT_EQ(Rate(), 12000u);
}

// The typed name is checked before the page is applied and before anything is written. Each
// refusal shows one box and leaves the editor open for the next try.
TEST_F(TemplateEditorTest, SaveRefusesReservedAndEmptyNames) {
  struct Case {
    // Leading backslashes and blanks do not count as part of a name: two backslashes before a
    // reserved name are still that name, and a single backslash is an empty one.
    const char16_t* typed;
    // Compared character for character, so double spaces and the presence of a final full stop
    // matter.
    const char16_t* message;
  } cases[] = {
      {u"Project Default",
       u"Can't modify the built-in 'Project Default' template. Please rename it before saving."},
      {u"\\\\Project Default",
       u"Can't modify the built-in 'Project Default' template. Please rename it before saving."},
      {u"(Untitled)", u"Can't modify the built-in '(Untitled)' template.  Please rename it before saving."},
      {u"Voice", u"Can't modify the built-in 'Voice' template. Please rename it before saving"},
      {u"  \t", u"Can't save the template without a valid name.  Please rename it before saving."},
      {u"\\", u"Can't save the template without a valid name.  Please rename it before saving."},
  };
  std::vector<std::function<void(HWND)>> steps;
  for (const Case& c : cases)
    steps.push_back([&c](HWND d) {
      Type(d, c.typed);
      // Makes the page differ from the template, so the refusal cannot be mistaken for a save with
      // nothing to do.
      SetWindowTextW(PageEdit(d, 0), u"8000");
      Command(d, KVTEMPEDIT_CMD_SAVE);
    });
  steps.push_back([](HWND d) { Command(d, IDCANCEL); });
  EXPECT_EQ(Edit(0, steps), S_FALSE);
  // One box for each case, in order, which lets the loop below pair them by position.
  ASSERT_EQ(boxes.size(), std::size(cases));
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].text, cases[i].message) << i;
    EXPECT_EQ(boxes[i].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
  }
  // Either state passes: the folder was never made, or it is there and empty.
  EXPECT_FALSE(std::filesystem::exists(folder_) && !std::filesystem::is_empty(folder_)) << "nothing was saved";
  EXPECT_EQ(std::string(script_->log).find("apply"), std::string::npos);
}

TEST_F(TemplateEditorTest, SaveWithNothingChangedWritesNothing) {
  SaveAs(u"Mine", 32000);
  // The time is kept along with the bytes, since rewriting the same content would leave the bytes
  // equal.
  auto before = std::filesystem::last_write_time(File("Mine.kvt"));
  std::string bytes = tarn_test::ReadFile(File("Mine.kvt"));
  script_->queryAnswer = 1;
  // Index 2 is the first template after the two built-in ones, here the one just saved.
  EXPECT_EQ(Edit(2, {[&](HWND d) {
                       EXPECT_EQ(TextOf(List(d)), u"Mine");
                       Command(d, KVTEMPEDIT_CMD_SAVE);
                     },
                     [&](HWND d) { Command(d, IDCANCEL); }}),
            S_FALSE);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(std::filesystem::last_write_time(File("Mine.kvt")), before);
  EXPECT_EQ(tarn_test::ReadFile(File("Mine.kvt")), bytes);
}

TEST_F(TemplateEditorTest, SaveOverAnExistingTemplateAsksFirst) {
  SaveAs(u"Mine", 32000);
  std::string bytes = tarn_test::ReadFile(File("Mine.kvt"));
  // The first save is declined and the second confirmed, so the file must go from 32000 straight
  // to 24000 and never hold 16000.
  answers = {IDCANCEL, IDOK};
  // The editor stands on template 0, so typing the name is what turns the save into an overwrite
  // of another template.
  auto change = [](HWND d, const char16_t* rate) {
    Type(d, u"Mine");
    SetWindowTextW(PageEdit(d, 0), rate);
    Command(d, KVTEMPEDIT_CMD_SAVE);
  };
  EXPECT_EQ(Edit(0, {[&](HWND d) {
                       change(d, u"16000");
                       EXPECT_EQ(tarn_test::ReadFile(File("Mine.kvt")), bytes) << "Cancel keeps the file";
                     },
                     [&](HWND d) { change(d, u"24000"); }, [&](HWND d) { Command(d, IDCANCEL); }}),
            S_FALSE);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"Overwrite existing template 'Mine'?");
  EXPECT_EQ(boxes[0].flags & (MB_TYPEMASK | MB_ICONMASK), static_cast<UINT>(MB_OKCANCEL | MB_ICONQUESTION));
  r_->SelectBuiltIn(1);
  ASSERT_EQ(m_->LoadTemplate(r_, u"Mine", nullptr), S_OK);
  EXPECT_EQ(Rate(), 24000u);
}

// OK accepts the edited settings without asking about the name. They go to a separate untitled
// template, and that one is returned as the caller's index.
TEST_F(TemplateEditorTest, OkUnderAnExistingNameKeepsTheChangesAsUntitled) {
  SaveAs(u"Mine", 32000);
  std::string bytes = tarn_test::ReadFile(File("Mine.kvt"));
  EXPECT_EQ(Edit(2, {[&](HWND d) {
                       SetWindowTextW(PageEdit(d, 0), u"96000");
                       Command(d, IDOK);
                     }}),
            S_OK);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(tarn_test::ReadFile(File("Mine.kvt")), bytes) << "OK never overwrites a template file";
  ASSERT_TRUE(std::filesystem::exists(File("(Untitled).kvt")));
  // Looked up by name, so the test does not depend on where the untitled template is placed in the
  // order.
  DWORD found = 0;
  IKvFioTemplates* templates = nullptr;
  ASSERT_EQ(m_->QueryInterface(IID_IKvFioTemplates, reinterpret_cast<void**>(&templates)), S_OK);
  EXPECT_EQ(templates->FindTemplateIndex(r_, u"(Untitled)", &found), S_OK);
  templates->Release();
  EXPECT_EQ(index, found);
  WCHAR text[260];
  m_->GetTemplateDescription(0, found, text, 260);
  EXPECT_EQ(S(text), u"Last used template that you didn't save...");
  EXPECT_EQ(Rate(), 96000u) << "the renderer stays on the untitled template";
}

TEST_F(TemplateEditorTest, DeleteKeepsTheStartingTemplateInPlace) {
  // Templates: 0 and 1 built in, 2 "A", 3 "B". The deleted template is
  // chosen in the list first, as a user would.
  struct Case {
    // Template the editor is opened with, the one Cancel should return to if it still exists.
    DWORD start;
    // List entry to delete, which differs from the start in the first and third case.
    int chosen;
    const char16_t* deleted;
    DWORD left;  // template index after Cancel
    DWORD rate;
  } cases[] = {
      {3, 2, u"A", 2, 22000},  // a template before it: the same template, one index lower
      {2, 2, u"A", 0, 44100},  // the template itself: the first one
      {2, 3, u"B", 2, 11000},  // a template after it: unchanged
  };
  for (const Case& c : cases) {
    SaveAs(u"A", 11000);
    SaveAs(u"B", 22000);
    boxes.clear();
    EXPECT_EQ(Edit(c.start, {[&](HWND d) {
                               Choose(d, c.chosen);
                               EXPECT_EQ(TextOf(List(d)), c.deleted);
                               Command(d, KVTEMPEDIT_CMD_DELETE);
                               // Whatever was deleted, the editor moves to the first template, so
                               // it is Cancel that brings back the starting one.
                               EXPECT_EQ(SendMessageW(List(d), CB_GETCURSEL, 0, 0), 0);
                               // Two built-in and two saved templates, less the deleted one.
                               EXPECT_EQ(ListEntries(List(d)).size(), 3u);
                             },
                             [&](HWND d) { Command(d, IDCANCEL); }}),
              S_FALSE);
    // In the first case B starts at 3 and slides to 2 when A goes. Returning the old 3 would point
    // past the end of the list.
    EXPECT_EQ(index, c.left) << c.start;
    EXPECT_EQ(Rate(), c.rate) << c.start;
    // Deleting a saved template asks for no confirmation.
    EXPECT_TRUE(boxes.empty());
    // Clears what is left of A and B so that the next case starts from the same four templates.
    std::filesystem::remove_all(folder_);
  }
}

TEST_F(TemplateEditorTest, DeleteRefusesBuiltInTemplates) {
  SaveAs(u"A", 11000);
  std::vector<std::function<void(HWND)>> steps;
  // Two reserved names and one template the renderer itself provides. Each is refused with a box
  // of its own.
  for (const char16_t* name : {u"Project Default", u"(Untitled)", u"Voice"})
    steps.push_back([name](HWND d) {
      Type(d, name);
      Command(d, KVTEMPEDIT_CMD_DELETE);
    });
  // A name that no template has: nothing is deleted, and the editor still
  // moves to the first template.
  steps.push_back([](HWND d) {
    Choose(d, 2);
    Type(d, u"Nothing");
    Command(d, KVTEMPEDIT_CMD_DELETE);
  });
  steps.push_back([](HWND d) { Command(d, IDCANCEL); });
  EXPECT_EQ(Edit(2, steps), S_FALSE);
  // Three boxes for four attempts: the unknown name is passed over silently.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, u"Can't delete the built-in 'Project Default' template.");
  EXPECT_EQ(boxes[1].text, u"Can't delete the built-in '(Untitled)' template.");
  EXPECT_EQ(boxes[2].text, u"Can't delete the built-in 'Voice' template.");
  // A was selected in the list when the unknown name was typed, so its survival shows that Delete
  // goes by the text and not by the selection.
  EXPECT_TRUE(std::filesystem::exists(File("A.kvt")));
  EXPECT_EQ(index, 2u) << "a failed delete leaves the starting template alone";
}

TEST_F(TemplateEditorTest, ATemplateThatCannotBeLoadedIsOfferedForDeletion) {
  SaveAs(u"Broken", 8000);
  SaveAs(u"Fine", 16000);
  // Cut the renderer's own settings short: the name still reads, loading fails.
  std::string bytes = tarn_test::ReadFile(File("Broken.kvt"));
  tarn_test::WriteFile(File("Broken.kvt"), bytes.substr(0, bytes.size() - 4));
  // The first offer is declined, which must keep the file, and the second is accepted.
  answers = {IDCANCEL, IDOK};
  script_->queryAnswer = 1;
  // Opens on Fine at index 3, so the broken template at 2 lies before the current one and its
  // deletion shifts the index.
  EXPECT_EQ(Edit(3, {[&](HWND d) {
                       Choose(d, 2);
                       EXPECT_EQ(SendMessageW(List(d), CB_GETCURSEL, 0, 0), 3) << "back on the current template";
                       EXPECT_TRUE(std::filesystem::exists(File("Broken.kvt")));
                     },
                     [&](HWND d) {
                       Choose(d, 2);
                       EXPECT_EQ(ListEntries(List(d)), (std::vector<S>{u"CD Quality", u"Voice", u"Fine"}));
                     },
                     [&](HWND d) { Command(d, IDOK); }}),
            S_OK);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"The template 'Broken' cannot be loaded.  Delete it?");
  EXPECT_EQ(boxes[0].flags & (MB_TYPEMASK | MB_ICONMASK), static_cast<UINT>(MB_OKCANCEL | MB_ICONEXCLAMATION));
  EXPECT_FALSE(std::filesystem::exists(File("Broken.kvt")));
  EXPECT_EQ(index, 2u) << "the current template, now one index lower";
  EXPECT_EQ(Rate(), 16000u);
}

// The limit is the w5 argument, here 1. The template saved with word 1 passes and the one with 2
// is left out, while the built-in ones remain.
TEST_F(TemplateEditorTest, ContextFiveHidesTemplatesWithALargeAudioWord) {
  SaveAs(u"Plain", 8000, 1);
  SaveAs(u"Special", 8000, 2);
  std::vector<S> shown;
  Edit(0, {[&](HWND d) {
             shown = ListEntries(List(d));
             Command(d, IDCANCEL);
           }},
       1);
  EXPECT_EQ(shown, (std::vector<S>{u"CD Quality", u"Voice", u"Plain"}));
  EXPECT_EQ(script_->editContext[4], 1u);
}

TEST_F(TemplateEditorTest, CommandsDuringInitialisationAreIgnoredAndTooltipsAreAnswered) {
  // Makes the page send Cancel from inside its activation, which happens while the dialog is still
  // being set up.
  script_->commandOnActivate = IDCANCEL;
  S save, remove;
  EXPECT_EQ(Edit(0, {[&](HWND d) {
                       // Switched off so that the Cancel at the end of this step is the only one
                       // that counts.
                       script_->commandOnActivate = 0;
                       EXPECT_TRUE(IsWindowVisible(d)) << "the Cancel sent while initialising was ignored";
                       const std::pair<int, S*> tips[] = {{KVTEMPEDIT_CMD_SAVE, &save}, {KVTEMPEDIT_CMD_DELETE, &remove}};
                       for (auto [id, text] : tips) {
                         // The dialog answers in the structure's own text buffer, which is read
                         // right after the synchronous send.
                         NMTTDISPINFOW info{};
                         info.hdr.code = TTN_GETDISPINFOW;
                         info.hdr.idFrom = id;
                         SendMessageW(d, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&info));
                         *text = info.szText;
                       }
                       Command(d, IDCANCEL);
                     }}),
            S_FALSE);
  EXPECT_EQ(save, u"Save Template");
  EXPECT_EQ(remove, u"Delete Template");
}

// A page provider of the caller: one page of its own editing a number kept
// per template name.
class Provider final : public PlatComObject<IKvTemplatePageProvider> {
 public:
  // Edits the provider's data_ instead of the object it is given. Page number 9 gives it a title
  // slot and an edit id that do not clash with the renderer's own page 0.
  class Page final : public FioTestPage {
   public:
    Page(FioTestPageScript* script, Provider* owner) : FioTestPage(script, 9), owner_(owner) {}

   private:
    DWORD Load(IUnknown*) override { return owner_->data_; }
    void Store(IUnknown* object, DWORD value) override {
      // Only remembered so that the test can check which object the editor passes to a provider's
      // page.
      owner_->objectSeen_ = object;
      owner_->data_ = value;
    }
    // A plain pointer without a reference, so the provider has to outlive its pages. The test
    // holds its own reference until the editor has closed.
    Provider* owner_;
  };

  explicit Provider(FioTestPageScript* script) : script_(script) {}
  HRESULT STDMETHODCALLTYPE LoadTemplateData(IKvRenderFileClass*, LPCWSTR name, void* buffer, DWORD* size) override {
    // Logged before the lookup, so failed loads appear in the order of calls too.
    calls.push_back(u"load " + S(name));
    auto found = kept.find(name);
    // Fails for a name with nothing kept and for a buffer under 4 bytes, and leaves the buffer and
    // size untouched in both cases.
    if (found == kept.end() || *size < 4) return E_FAIL;
    std::memcpy(buffer, &found->second, 4);
    *size = 4;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StoreTemplateData(IKvRenderFileClass*, LPCWSTR name, const void* buffer,
                                              DWORD size) override {
    // The name may be null here, unlike in load and drop. Such data is kept under "(none)", where
    // the test looks for it.
    calls.push_back(u"store " + S(name ? name : u"(none)"));
    DWORD value = 0;
    // Fewer than 4 bytes are recorded as 0 instead of being read past their end.
    if (size >= 4) std::memcpy(&value, buffer, 4);
    kept[name ? name : u"(none)"] = value;
    return S_OK;
  }
  // Dropping a name with nothing kept succeeds as well, so the editor can call it for every
  // built-in template.
  HRESULT STDMETHODCALLTYPE DropTemplateData(IKvRenderFileClass*, LPCWSTR name) override {
    calls.push_back(u"drop " + S(name));
    kept.erase(name);
    return S_OK;
  }
  LONG STDMETHODCALLTYPE GetPageCount(IKvRenderFileClass*) override { return 1; }
  // The new page is handed over with its first reference, which the editor must release. The
  // livePages check at the end of the test depends on that.
  HRESULT STDMETHODCALLTYPE GetPage(IKvRenderFileClass*, DWORD, IKvTemplatePage** page) override {
    *page = new Page(script_, this);
    return S_OK;
  }
  // A null buffer asks only for the size. The size becomes 4 in every case, and a buffer that is
  // too small is left unfilled.
  HRESULT STDMETHODCALLTYPE GetData(void* buffer, DWORD* size) override {
    if (buffer && *size >= 4) std::memcpy(buffer, &data_, 4);
    *size = 4;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetData(const void* buffer, DWORD size) override {
    if (size >= 4) std::memcpy(&data_, buffer, 4);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved() override { return E_NOTIMPL; }
  // The default is 7, a number the test can tell from the kept 5 and 99. The caller must bring a
  // buffer of at least 4 bytes.
  HRESULT STDMETHODCALLTYPE GetDefaultData(void* buffer, DWORD* size) override {
    DWORD seven = 7;
    std::memcpy(buffer, &seven, 4);
    *size = 4;
    return S_OK;
  }

  // Every load, store and drop in order, each as its verb and the template name.
  std::vector<S> calls;
  std::map<S, DWORD> kept;
  // The value being edited. The page reads and writes it directly, and the editor moves it in and
  // out through GetData and SetData.
  DWORD data_ = 0;
  // Compared only and never called through, so no reference is taken.
  IUnknown* objectSeen_ = nullptr;

 private:
  FioTestPageScript* script_;
};

TEST_F(TemplateEditorTest, ProviderPagesComeFirstAndItsDataFollowsTheTemplates) {
  SaveAs(u"Mine", 32000);
  // 12 bytes are the five UTF-16 units of the title and its terminator.
  std::memcpy(script_->titles[9], u"Extra", 12);
  auto* provider = new Provider(script_);
  // Seeded for a built-in template so that its removal can be seen.
  provider->kept[u"Voice"] = 99;
  provider->kept[u"Mine"] = 5;
  EXPECT_EQ(Edit(0, {[&](HWND d) {
                       // One page from the provider and one from the renderer. The provider's
                       // title on tab 0 shows that its page comes first.
                       EXPECT_EQ(SendMessageW(Tabs(d), KVTCM_GETCOUNT, 0, 0), 2);
                       WCHAR first[32];
                       SendMessageW(Tabs(d), KVTCM_GETITEMTEXT, 0, reinterpret_cast<LPARAM>(first));
                       EXPECT_EQ(S(first), script_->titles[9]);
                       EXPECT_EQ(TextOf(PageEdit(d, 9)), u"7") << "a built-in template gets the defaults";
                       Choose(d, 2);
                       // Choosing Mine loads the 5 kept for it in place of the default 7.
                       EXPECT_EQ(provider->data_, 5u);
                     },
                     [&](HWND d) {
                       Type(d, u"Yours");
                       SetWindowTextW(PageEdit(d, 9), u"42");
                       Command(d, KVTEMPEDIT_CMD_SAVE);
                     },
                     [&](HWND d) { Command(d, IDCANCEL); }},
                 0, provider),
            S_FALSE);
  // The first two calls are the drops, in template order, so old data is cleared before the editor
  // loads anything.
  EXPECT_EQ(provider->calls[0], u"drop CD Quality") << "built-in templates never keep provider data";
  EXPECT_EQ(provider->calls[1], u"drop Voice");
  EXPECT_EQ(provider->kept.count(u"Voice"), 0u);
  EXPECT_EQ(provider->kept.count(u"CD Quality"), 0u) << "defaults are not stored for a built-in template";
  EXPECT_EQ(provider->kept[u"(none)"], 42u) << "Save stores the page's data";
  IUnknown* unknown = nullptr;
  // COM guarantees that asking one object for IUnknown gives the same pointer each time, so
  // identity is compared through it and not through the provider's own interface pointer.
  provider->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  EXPECT_EQ(provider->objectSeen_, unknown) << "the provider's page edits the provider";
  unknown->Release();
  EXPECT_TRUE(std::filesystem::exists(File("Yours.kvt")));
  // Gives up the test's reference, which had to last until the checks on calls, kept and
  // objectSeen_ were done.
  provider->Release();
  EXPECT_EQ(script_->livePages, 0);
}

}  // namespace
