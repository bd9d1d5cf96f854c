// The MIDI plug-in chain dialog over a real MIDI track and its plug-in host:
// the kit's plug-ins registered with the machine, the dialog driven through
// its own modal loop, and what OK leaves on the track.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "midi4/midihostlink.h"
#include "midi4/miditrack.h"
#include "midi4/miditrack_factory.h"
#include "mixer/midichain.h"
#include "mixer/midichain_internal.h"
#include "platform/com/com.h"
#include "platform/com/guid.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/files/pathmap.h"
#include "platform/gdi/font.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "platform/window/commctrl.h"
#include "platform/window/listview.h"
#include "platform/window/modal.h"
#include "project/project.h"
#include "project/payloads.h"
#include "project/projprefs.h"
#include "project/tracklist.h"
#include "project/undo/undojournal.h"
#include "project/project.h"
#include "shell/appstate.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tests/fixtures/midikit/midikit_api.h"
#include "tests/platform/gdi/gdi_support.h"
#include "tracks/track.h"

namespace {

// Each fixture test registers three plug-ins in the registry, builds a project with one MIDI
// track, and hands Run a list of steps. The dialog call blocks in its modal loop, so the steps are
// fed in from the owner window's procedure, one for each idle notice, and reach the dialog through
// the static current_. Rows, Buttons and Caption read the dialog while it is open, while Plugins
// and Steps read the track and its host after it has closed. The last test needs no window: it
// works directly on a dialog record and its list.
constexpr DWORD kEditorType = 0x12;  // listed among editors: (type & 19) == 18
// The two types do not overlap under either mask. 0x12 & 19 is 18, so it counts as an editor,
// while 0x12 & 323 is only 2. 0x101 & 323 is 257, so it counts as an effect, while 0x101 & 19 is
// only 1. A changed value must still pass one mask and fail the other, or the lists the tests
// expect will change.
constexpr DWORD kEffectType = 0x101; // listed among effects: (type & 323) == 257

// One row per plug-in: kind yields the class id, name is the text the dialog shows, file completes
// the DLL's file name and type decides which chooser offers it.
struct MidiChainKit {
  int kind;
  LPCWSTR name;
  const char* file;
  DWORD type;
};
// SetUp and TearDown both walk this table, so a row added here is registered and removed without
// further code. It would also appear in the available lists, whose exact contents the tests
// compare.
const MidiChainKit kMidiChainKits[] = {
    {MIDIKIT_TRANSPOSE, u"Kit Transpose", "transpose", kEditorType},
    {MIDIKIT_VELOCITY, u"Kit Velocity", "velocity", kEditorType},
    {MIDIKIT_ECHO, u"Kit Echo", "echo", kEffectType},
};

// Writes the default value of a key, creating the key if needed. A failed ASSERT_EQ leaves only
// this helper, so the caller goes on with its next line.
void MidiChain_SetText(HKEY root, const std::u16string& key, const std::u16string& text) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
  // The byte count includes the terminating null, as REG_SZ data requires: "Kit Echo" has 8
  // characters and is stored as 9 * 2 = 18 bytes.
  EXPECT_EQ(RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

// The text form with braces serves as the key name both under the plug-ins key and under CLSID, so
// the two registrations refer to the same class.
std::u16string MidiChain_ClsidText(int kind) {
  WCHAR text[CHARS_IN_GUID];
  StringFromGUID2(MidiKit_Clsid(kind), text, CHARS_IN_GUID);
  return text;
}

// Each step runs when the dialog's loop runs dry; the last must end it.
class MidiChainTest : public ::testing::Test {
 protected:
  // Registration comes before any dialog is opened, and the factory is installed before
  // Track_InitMidi makes the MIDI side of the track.
  void SetUp() override {
    CoInitializeEx(nullptr, 0);
    ProjPrefs_Reset();
    MidiTrack_InstallFactory();
    for (const MidiChainKit& k : kMidiChainKits) {
      const std::u16string id = MidiChain_ClsidText(k.kind);
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(KVZUVA_PLUGINS_KEY) + u"\\" + id).c_str(), 0,
                                nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      // The type goes in as a raw DWORD; this is the value the masks noted at the constants apply
      // to.
      RegSetValueExW(key, u"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&k.type), sizeof k.type);
      RegCloseKey(key);
      MidiChain_SetText(HKEY_CLASSES_ROOT, u"CLSID\\" + id, k.name);
      char resolved[PATH_MAX];
      const std::string dll = tarn_test::BuildDir() + "/tests/fixtures/midikit/midikit_" + k.file + ".dll";
      // realpath makes the path absolute and fails if the DLL is not there, so a fixture that was
      // not built stops the test here with its path printed, not later as a plug-in that cannot be
      // created.
      ASSERT_NE(realpath(dll.c_str(), resolved), nullptr) << dll;
      MidiChain_SetText(HKEY_CLASSES_ROOT, u"CLSID\\" + id + u"\\InProcServer32", Plat_LinuxToWinPath(resolved));
    }
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    // The journal is taken down and created again so that its files go into this test's own
    // temporary directory.
    UndoJournal_Destroy(project_);
    ASSERT_EQ(UndoJournal_Create(project_, dir_.winPath().c_str()), S_OK);
    ASSERT_EQ(Project_CreateTrackAt(&track_, project_, KVSTREAM_MIDI, -1, u"Keys"), S_OK);
    ASSERT_EQ(Track_InitMidi(project_, track_, 0), S_OK);
    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = u"MidiChainTestOwner";
    // The result is not checked because the class outlives the test: a later test in the same
    // process finds the name already registered, with the same window procedure.
    RegisterClassW(&wc);
    owner_ = CreateWindowExW(0, wc.lpszClassName, u"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                             nullptr);
    // Set last, so messages sent while the owner window is being created go to DefWindowProcW.
    current_ = this;
  }
  // Google Test calls this even when an ASSERT in SetUp failed, hence the null checks. The window
  // and project go first, while the factory, the registry entries and COM are still in place.
  void TearDown() override {
    // From here on OwnerProc no longer reaches into the fixture, even for messages sent by
    // DestroyWindow.
    current_ = nullptr;
    if (owner_) DestroyWindow(owner_);
    if (project_) Project_Destroy(project_, 0);
    MidiTrack_RemoveFactory();
    ProjPrefs_Reset();
    for (const MidiChainKit& k : kMidiChainKits) {
      const std::u16string id = MidiChain_ClsidText(k.kind);
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(KVZUVA_PLUGINS_KEY) + u"\\" + id).c_str());
      RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + id).c_str());
    }
    CoUninitialize();
  }

  // Static because Windows calls it without an object. A modal dialog sends its owner WM_ENTERIDLE
  // when its message queue is empty, with the dialog's handle in lParam, so every earlier message
  // has been handled by the time a step runs.
  static LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX && current_) {
      HWND dialog = reinterpret_cast<HWND>(lParam);
      MidiChainTest* t = current_;
      // The index moves on before the step is called, so a step that causes another idle notice
      // cannot run itself again. Once the steps are used up, 50 further idle notices are
      // tolerated; the 51st fails the test and closes the dialog, so a missing OK or Cancel does
      // not hang the run.
      if (t->step_ < t->steps_.size()) {
        t->steps_[t->step_++](dialog);
      } else if (++t->idle_ > 50) {
        ADD_FAILURE() << "the dialog stayed open";
        EndDialog(dialog, 0);
      }
      // The empty message gives the loop something to fetch, after which it runs dry again and
      // sends the next WM_ENTERIDLE. Without it the loop would wait for input and the next step
      // might not run.
      PostMessageW(dialog, WM_NULL, 0, 0);
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  // Blocks until the dialog ends and returns its result: the tests expect S_OK when the track was
  // changed and S_FALSE when it was not. Counters are reset, so one test may call it several
  // times.
  HRESULT Run(DWORD kind, std::vector<std::function<void(HWND)>> steps) {
    steps_ = std::move(steps);
    step_ = 0;
    idle_ = 0;
    const HRESULT hr = Track_EditMidiPlugInChain(owner_, track_, kind);
    // Catches a dialog that closed early or never opened, in which case the expectations inside
    // the remaining steps would have been silently skipped.
    EXPECT_EQ(step_, steps_.size()) << "steps left when the dialog ended";
    return hr;
  }

  // The track's plug-ins as "name/kind/order " in their list order.
  std::u16string Plugins() const {
    std::u16string out;
    _zuvareginfo* r = nullptr;
    // The walk ends at the first index without a plug-in. Kind and order are written as single
    // characters, so the text is readable only for values 0 to 9; "Kit Echo/2/0" is an effect in
    // first place.
    for (LONG i = 0; track_->midi->GetPlugin(i, &r) == S_OK && r; ++i)
      out += std::u16string(r->name) + u"/" + static_cast<char16_t>(u'0' + r->kind) + u"/" +
             static_cast<char16_t>(u'0' + r->order) + u" ";
    return out;
  }

  // The transposer's steps, its stream state, on the host's instance of the
  // track's first plug-in; -1 without one.
  PlatComPtr<IPersistStream> FirstInstance() const {
    PlatComPtr<IPersistStream> persist;
    _zuvareginfo* r = nullptr;
    void* host = nullptr;
    // If there is no first plug-in the host is not asked for at all, so this early return has no
    // reference to give back.
    if (track_->midi->GetPlugin(0, &r) != S_OK || !r ||
        FAILED(track_->midi->QueryInterface(IID_IKvMidiPluginHostSide, &host)))
      return persist;
    PlatComPtr<IUnknown> instance;
    if (MidiHost_FindPlugIn(static_cast<IZUVAHost*>(host), r, instance.put()) == S_OK)
      instance->QueryInterface(IID_IPersistStream, persist.putVoid());
    // The host came through a plain pointer and its reference must be released by hand. The
    // instance and its stream interface hold references of their own and stay valid afterwards.
    MidiHost_Release(static_cast<IZUVAHost*>(host));
    return persist;
  }
  // Asks the live instance to save itself into a memory stream and reads the first four bytes
  // back. TRUE lets the stream free its memory on the last release.
  long Steps() const {
    PlatComPtr<IPersistStream> persist = FirstInstance();
    PlatComPtr<IStream> memory;
    if (!persist || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, memory.put())) ||
        FAILED(persist->Save(memory.get(), FALSE)))
      return -1;
    // Save leaves the position at the end, where the read would get nothing.
    memory->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    BYTE b[4] = {};
    ULONG read = 0;
    memory->Read(b, 4, &read);
    // The bytes are little-endian, so 5, 0, 0, 0 gives 5. The top byte is widened to DWORD before
    // the shift because shifting a value of 0x80 or more by 24 would not fit an int.
    return read == 4 ? static_cast<long>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24) : -1;
  }
  // The reverse of Steps: it loads a four-byte state straight into the running instance without
  // going through the dialog. One byte is enough for 0 to 255; the other three stay zero.
  void SetSteps(BYTE steps) const {
    PlatComPtr<IPersistStream> persist = FirstInstance();
    PlatComPtr<IStream> memory;
    ASSERT_TRUE(persist);
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, memory.put()), S_OK);
    const BYTE b[4] = {steps, 0, 0, 0};
    memory->Write(b, 4, nullptr);
    memory->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(persist->Load(memory.get()), S_OK);
  }

  // Joins the first column in display order, each row closed by a semicolon, so one comparison
  // checks content, order and count. An empty list gives an empty string.
  static std::u16string Rows(HWND dialog, int id) {
    HWND list = GetDlgItem(dialog, id);
    std::u16string out;
    const int n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      // Cleared for each row, so text from the row before cannot show up again.
      WCHAR text[KVZUVA_NAME_CHARS] = {};
      LVITEMW it{};
      it.iSubItem = 0;
      it.pszText = text;
      it.cchTextMax = KVZUVA_NAME_CHARS;
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
      out += std::u16string(text) + u";";
    }
    return out;
  }
  // The mask limits the change to selection and focus. The list view notifies its parent of the
  // change during the call, so the buttons can be checked right afterwards.
  static void Select(HWND dialog, int id, int row) {
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(GetDlgItem(dialog, id), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
  }
  // Sends the command a click would cause, and returns once the dialog has handled it. It bypasses
  // the button itself, so it works on a disabled one too; whether a button is available is checked
  // with Buttons.
  static void Press(HWND dialog, int id) { SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  // One step: an available row added, then OK.
  static std::vector<std::function<void(HWND)>> AddAndOk(int row) {
    // The row is captured by value because the step runs later, inside Run. It counts in the
    // available list as it stands when the dialog opens, which is shorter once an editor is
    // connected.
    return {[row](HWND d) {
      Select(d, KVMIDICHAIN_ID_AVAILABLE, row);
      Press(d, KVMIDICHAIN_ID_ADD);
      Press(d, IDOK);
    }};
  }
  static bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
  // Remove, Up, Down, Add as four letters: R U D A, '-' where disabled.
  static std::string Buttons(HWND dialog) {
    std::string s;
    s += Enabled(dialog, KVMIDICHAIN_ID_REMOVE) ? 'R' : '-';
    s += Enabled(dialog, KVMIDICHAIN_ID_UP) ? 'U' : '-';
    s += Enabled(dialog, KVMIDICHAIN_ID_DOWN) ? 'D' : '-';
    s += Enabled(dialog, KVMIDICHAIN_ID_ADD) ? 'A' : '-';
    return s;
  }
  static std::u16string Caption(HWND dialog) {
    WCHAR text[300] = {};
    GetWindowTextW(dialog, text, 300);
    return text;
  }

  // A member, so it lasts until after TearDown has destroyed the project whose journal lies in it.
  tarn_test::TempDir dir_;
  tKVPROJECT* project_ = nullptr;
  tKVTRACK* track_ = nullptr;
  HWND owner_ = nullptr;
  std::vector<std::function<void(HWND)>> steps_;
  size_t step_ = 0;
  int idle_ = 0;
  // Static because the window procedure has no other way to the running test; it is null outside
  // SetUp and TearDown.
  static MidiChainTest* current_;
};
MidiChainTest* MidiChainTest::current_ = nullptr;

// A track with no plug-in yet: the editors are offered, an editor leaves the
// available list once connected and comes back when removed, the moves
// follow the ends, and OK connects the chosen order.
TEST_F(MidiChainTest, EditorsAreChosenOrderedAndConnectedOnOk) {
  const HRESULT hr = Run(KVMIDICHAIN_EDITOR, {
      [](HWND d) {
        EXPECT_EQ(Caption(d), u"VIZ MIDI Editor Plug-In Chooser - Keys");
        // Echo is missing here because its type fails the editor mask.
        EXPECT_EQ(Rows(d, KVMIDICHAIN_ID_AVAILABLE), u"Kit Transpose;Kit Velocity;");
        EXPECT_EQ(Rows(d, KVMIDICHAIN_ID_CURRENT), u"");
        EXPECT_EQ(Buttons(d), "----");
        Select(d, KVMIDICHAIN_ID_AVAILABLE, 0);
        EXPECT_EQ(Buttons(d), "---A");
        Press(d, KVMIDICHAIN_ID_ADD);
        EXPECT_EQ(Rows(d, KVMIDICHAIN_ID_AVAILABLE), u"Kit Velocity;");
        EXPECT_EQ(Rows(d, KVMIDICHAIN_ID_CURRENT), u"Kit Transpose;");
      },
      [](HWND d) {
        Select(d, KVMIDICHAIN_ID_AVAILABLE, 0);
        Press(d, KVMIDICHAIN_ID_ADD);
        EXPECT_EQ(Rows(d, KVMIDICHAIN_ID_AVAILABLE), u"");
        EXPECT_EQ(Rows(d, KVMIDICHAIN_ID_CURRENT), u"Kit Transpose;Kit Velocity;");
        Select(d, KVMIDICHAIN_ID_CURRENT, 1);
        EXPECT_EQ(Buttons(d), "RU--");  // the last one moves only up
        Press(d, KVMIDICHAIN_ID_UP);
        EXPECT_EQ(Rows(d, KVMIDICHAIN_ID_CURRENT), u"Kit Velocity;Kit Transpose;");
        EXPECT_EQ(Buttons(d), "R-D-");  // still selected, now first
      },
      [](HWND d) {
        // Row 1 is Transpose after the move. Removing it and adding it again puts it at the end,
        // so the final order is still Velocity, Transpose.
        Select(d, KVMIDICHAIN_ID_CURRENT, 1);
        Press(d, KVMIDICHAIN_ID_REMOVE);
        EXPECT_EQ(Rows(d, KVMIDICHAIN_ID_AVAILABLE), u"Kit Transpose;");
        Select(d, KVMIDICHAIN_ID_AVAILABLE, 0);
        Press(d, KVMIDICHAIN_ID_ADD);
        Press(d, IDOK);
      },
  });
  EXPECT_EQ(hr, S_OK);
  // Order counts from 0 in the order chosen, not in the order the plug-ins were first added.
  EXPECT_EQ(Plugins(), u"Kit Velocity/3/0 Kit Transpose/3/1 ");
}

// The track's name goes into the caption as it stands, never as a format.
TEST_F(MidiChainTest, TheTrackNameIsShownAsItStands) {
  ASSERT_EQ(Track_SetName(project_, track_, u"50% %s $(Name)"), S_OK);
  EXPECT_EQ(Run(KVMIDICHAIN_EDITOR,
                {[](HWND d) {
                  EXPECT_EQ(Caption(d), u"VIZ MIDI Editor Plug-In Chooser - 50% %s $(Name)");
                  Press(d, IDCANCEL);
                }}),
            S_FALSE);
}

// The dialog as drawn (test font): the editor's labels, one plug-in on
// each side, Remove enabled for the selected connected one.
TEST_F(MidiChainTest, TheDialogLooksLikeItsGolden) {
  // Switched on before the dialog exists and off again at the end. The checks between are EXPECTs,
  // which do not leave the test, so a failed one cannot skip the switch back.
  Plat_GdiUseTestFont(TRUE);
  EXPECT_EQ(Run(KVMIDICHAIN_EDITOR,
                {[](HWND d) {
                   Select(d, KVMIDICHAIN_ID_AVAILABLE, 0);
                   Press(d, KVMIDICHAIN_ID_ADD);
                 },
                 [](HWND d) {
                   // The dialog and its children are painted before the call returns, so the copy
                   // below does not pick up a stale or half-drawn window.
                   RedrawWindow(d, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
                   RECT r{};
                   GetClientRect(d, &r);
                   gdi_test::MemCanvas c(r.right, r.bottom);
                   HDC dc = GetDC(d);
                   BitBlt(c.dc, 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
                   ReleaseDC(d, dc);
                   gdi_test::ExpectGoldenFuzzy("midichain_editors", c, 10, 40);
                   Press(d, IDCANCEL);
                 }}),
            S_FALSE);
  Plat_GdiUseTestFont(FALSE);
}

// OK without a change, Cancel after changes, and a second run that shows
// what the first connected: nothing is applied twice.
TEST_F(MidiChainTest, NoChangeAndCancelLeaveTheTrackAlone) {
  EXPECT_EQ(Run(KVMIDICHAIN_EDITOR, {[](HWND d) { Press(d, IDOK); }}), S_FALSE);
  EXPECT_EQ(Plugins(), u"");
  EXPECT_EQ(Run(KVMIDICHAIN_EDITOR,
                {[](HWND d) {
                  Select(d, KVMIDICHAIN_ID_AVAILABLE, 0);
                  Press(d, KVMIDICHAIN_ID_ADD);
                  Press(d, IDCANCEL);
                }}),
            S_FALSE);
  EXPECT_EQ(Plugins(), u"");
  // Row 1 is Velocity only because the cancelled run connected nothing; had Transpose been kept,
  // the list would hold a single row.
  EXPECT_EQ(Run(KVMIDICHAIN_EDITOR, AddAndOk(1)), S_OK);
  EXPECT_EQ(Plugins(), u"Kit Velocity/3/0 ");
  EXPECT_EQ(Run(KVMIDICHAIN_EDITOR,
                {[](HWND d) {
                  EXPECT_EQ(Rows(d, KVMIDICHAIN_ID_CURRENT), u"Kit Velocity;");
                  EXPECT_EQ(Rows(d, KVMIDICHAIN_ID_AVAILABLE), u"Kit Transpose;");
                  Press(d, IDOK);
                }}),
            S_FALSE);
  EXPECT_EQ(Plugins(), u"Kit Velocity/3/0 ");
}

// Effects stay listed once connected; a second copy is not connected again,
// and removing effects leaves the track's editors in place.
TEST_F(MidiChainTest, EffectsStayListedAndRemovalsKeepOtherKinds) {
  // An editor is connected first, so the effect runs below have a plug-in of another kind to leave
  // alone.
  ASSERT_EQ(Run(KVMIDICHAIN_EDITOR, AddAndOk(0)), S_OK);
  EXPECT_EQ(Run(KVMIDICHAIN_EFFECT,
                {[](HWND d) {
                  EXPECT_EQ(Caption(d), u"VIZ MIDI FX Plug-In Chooser - Keys");
                  EXPECT_EQ(Rows(d, KVMIDICHAIN_ID_AVAILABLE), u"Kit Echo;");
                  Select(d, KVMIDICHAIN_ID_AVAILABLE, 0);
                  Press(d, KVMIDICHAIN_ID_ADD);
                  EXPECT_EQ(Rows(d, KVMIDICHAIN_ID_AVAILABLE), u"Kit Echo;");
                  Select(d, KVMIDICHAIN_ID_AVAILABLE, 0);
                  Press(d, KVMIDICHAIN_ID_ADD);
                  EXPECT_EQ(Rows(d, KVMIDICHAIN_ID_CURRENT), u"Kit Echo;Kit Echo;");
                  Press(d, IDOK);
                }}),
            S_OK);
  // Two rows were chosen but one Echo is connected. Its order is 0 although the track already has
  // an editor, since each kind counts its own places.
  EXPECT_EQ(Plugins(), u"Kit Transpose/3/0 Kit Echo/2/0 ");
  EXPECT_EQ(Run(KVMIDICHAIN_EFFECT,
                {[](HWND d) {
                  Select(d, KVMIDICHAIN_ID_CURRENT, 0);
                  Press(d, KVMIDICHAIN_ID_REMOVE);
                  Press(d, IDOK);
                }}),
            S_OK);
  EXPECT_EQ(Plugins(), u"Kit Transpose/3/0 ");
}

// Each OK that changed the chain is one step: Undo puts back the plug-ins
// as they were, with their states, and Redo the chosen ones.
TEST_F(MidiChainTest, EachChangeIsOneStepThatUndoAndRedoReverse) {
  ASSERT_EQ(Run(KVMIDICHAIN_EDITOR, AddAndOk(0)), S_OK);
  // Set between the two changes, so the state with 5 belongs to what the second change replaces,
  // and undoing that change has to bring it back.
  SetSteps(5);
  ASSERT_EQ(Run(KVMIDICHAIN_EDITOR, AddAndOk(0)), S_OK);  // Velocity: Transpose is no longer offered
  const std::u16string both = Plugins();
  EXPECT_EQ(both, u"Kit Transpose/3/0 Kit Velocity/3/1 ");
  tKVUNDOJOURNAL* j = Project_GetUndoManager(project_);
  // Undo and redo are the same call with the two lists exchanged: a step is taken from the first
  // and ends up in the second.
  auto move = [&](bool undo) {
    DWORD updates = 0;
    return undo ? UndoJournal_MoveStep(j, &j->undo, &j->redo, &updates)
                : UndoJournal_MoveStep(j, &j->redo, &j->undo, &updates);
  };
  ASSERT_EQ(move(true), S_OK);
  EXPECT_EQ(Plugins(), u"Kit Transpose/3/0 ");
  EXPECT_EQ(Steps(), 5) << "the transposer came back with its steps";
  ASSERT_EQ(move(true), S_OK);
  EXPECT_EQ(Plugins(), u"");
  ASSERT_EQ(move(false), S_OK);
  ASSERT_EQ(move(false), S_OK);
  EXPECT_EQ(Plugins(), both);
  // A dialog left without a change adds no step.
  ASSERT_EQ(Run(KVMIDICHAIN_EDITOR, {[](HWND d) { Press(d, IDOK); }}), S_FALSE);
  // After two redos the newest step is the one that added Velocity. Had the unchanged dialog
  // recorded a step, this undo would have used that one and left both plug-ins connected.
  ASSERT_EQ(move(true), S_OK);
  EXPECT_EQ(Plugins(), u"Kit Transpose/3/0 ");
}

// The journal's bytes of a track's plug-ins read back whole; cut short or
// claiming more than they hold, they leave the track's plug-ins alone.
TEST_F(MidiChainTest, DamagedPlugInListsLeaveTheTrackAlone) {
  ASSERT_EQ(Run(KVMIDICHAIN_EDITOR, AddAndOk(0)), S_OK);
  PlatComPtr<IStream> saved;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, saved.put()), S_OK);
  ASSERT_EQ(Track_PersistMidiPlugins(track_, saved.get()), S_OK);
  STATSTG stat{};
  // STATFLAG_NONAME asks for no name, so there is no string to free; only the size is needed.
  ASSERT_EQ(saved->Stat(&stat, STATFLAG_NONAME), S_OK);
  std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  saved->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  ULONG got = 0;
  ASSERT_EQ(saved->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got), S_OK);
  ASSERT_EQ(got, bytes.size());
  ASSERT_EQ(bytes[0], 1);  // one record
  const std::u16string before = Plugins();
  // Puts the given bytes in a fresh stream and loads the track from its start, so no attempt
  // depends on where an earlier one stopped reading.
  auto load = [&](std::vector<BYTE> b) {
    PlatComPtr<IStream> s;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
    if (!b.empty()) s->Write(b.data(), static_cast<ULONG>(b.size()), nullptr);
    s->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    return Track_LoadMidiPlugins(s.get(), track_);
  };
  // Four kinds of damage: the last byte missing, two records claimed where one is stored, a far
  // larger count, and a state longer than the stream.
  std::vector<BYTE> cut(bytes.begin(), bytes.end() - 1);
  std::vector<BYTE> two = bytes;
  two[0] = 2;
  std::vector<BYTE> huge = bytes;
  // The count is little-endian, so setting its second byte turns 1 into 0x1001, which is 4,097.
  huge[1] = 0x10;  // 4,097 records
  std::vector<BYTE> bigState = bytes;
  // The record ends with a four-byte length and the transposer's four-byte state. The length
  // starts at size - 8 and its highest byte is at size - 5, so 4 becomes 0x7F000004. The index
  // depends on that state size and must follow if the kit's state changes.
  bigState[bytes.size() - 4 - 4 + 3] = 0x7F;  // the state's length, far past the bytes
  // The list is compared after each attempt, so a load that fails only after removing or adding
  // plug-ins is caught too.
  for (const std::vector<BYTE>* bad : {&cut, &two, &huge, &bigState}) {
    EXPECT_TRUE(FAILED(load(*bad)));
    EXPECT_EQ(Plugins(), before);
  }
  // Whole, they put back the same list (and an empty list none).
  EXPECT_EQ(load(bytes), S_OK);
  // One entry, not two: loading replaces the track's plug-ins and does not append to them.
  EXPECT_EQ(Plugins(), before);
  EXPECT_EQ(load({0, 0, 0, 0}), S_OK);
  EXPECT_EQ(Plugins(), u"");
}

// A fixed record cannot be removed; a hidden one is not listed but keeps
// its place while the others move around it.
TEST(MidiChainRecord, FixedAndHiddenRecords) {
  // A zeroed record on the stack stands in for an open dialog; the functions tested here get only
  // its kind, its list and its change flags.
  tKVMIDICHAINDLG record{};
  record.kind = KVMIDICHAIN_EFFECT;
  ASSERT_EQ(KvList_CreateExZ(&record.current, sizeof(_zuvareginfo), 0, 8, KVLIST_INPLACE, 0, 0, 0), S_OK);
  const struct {
    LPCWSTR name;
    DWORD flags;
  } rows[] = {{u"A", KVMIDICHAIN_FIXED}, {u"H", KVMIDICHAIN_HIDDEN}, {u"B", 0}};
  for (LONG i = 0; i < 3; ++i) {
    _zuvareginfo r{};
    // Gives each record its own class id, 1 to 3, so the three can be told apart.
    r.clsid.Data1 = static_cast<DWORD>(i + 1);
    lstrcpynW(r.name, rows[i].name, KVZUVA_NAME_CHARS);
    r.flags = rows[i].flags;
    r.order = i;
    ASSERT_EQ(KvList_InsertList(record.current, i, &r, 1), S_OK);
  }
  // Writes each listed record as name and order, so a hidden record shows up as a gap in the
  // numbers: A0B2 has no 1.
  auto listed = [&] {
    _zuvareginfo* shown[8];
    const int n = MidiChain_Listed(&record, shown, 8);
    std::u16string out;
    for (int i = 0; i < n; ++i) out += std::u16string(shown[i]->name) + static_cast<char16_t>(u'0' + shown[i]->order);
    return out;
  };
  EXPECT_EQ(listed(), u"A0B2");
  // A copy, since moving records changes what lies at each place in the list's array.
  const _zuvareginfo a = static_cast<_zuvareginfo*>(record.current->items)[0];
  EXPECT_EQ(MidiChain_Remove(&record, a), S_FALSE);
  EXPECT_EQ(record.changed, 0u);
  // B moves up past the hidden record to A's place; H keeps order 1.
  const _zuvareginfo b = static_cast<_zuvareginfo*>(record.current->items)[2];
  // The list goes from A0 H1 B2 to B0 H1 A2: one move passes the hidden record in a single step.
  // A, though fixed, still gives up its place; the flag only bars removal.
  EXPECT_EQ(MidiChain_Move(&record, b, -1), S_OK);
  EXPECT_EQ(listed(), u"B0A2");
  // The copy still carries order 2, while the list's record is now at 0, so the expected refusal
  // depends on the list and not on what the caller passes in.
  EXPECT_EQ(MidiChain_Move(&record, b, -1), S_FALSE);  // already first
  // Only the order flag is set: neither the refused removal nor the refused second move adds one.
  EXPECT_EQ(record.changed, static_cast<DWORD>(KVMIDICHAIN_CHANGED_ORDER));
  KvList_Destroy(record.current);
}

}  // namespace
