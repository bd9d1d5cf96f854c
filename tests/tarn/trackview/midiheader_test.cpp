// The MIDI track header's slider over a real project, real MIDI objects and
// the undo history, without a window: each mode's value and text, the mode
// menu and its commands, a drag as one undo step that Undo and Redo
// reverse, a group drag over the selected MIDI tracks only, and send
// levels, which record the MIDI object as the audio sends record theirs;
// the mode menu as a press on the mode box opens it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "midi4/miditrack.h"
#include "midi4/miditrack_factory.h"
#include "platform/window/menu.h"
#include "platform/window/modal.h"
#include "platform/window/wnd.h"
#include "project/buses.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "project/projcurrent.h"
#include "res/commandids.h"
#include "shell/appstate.h"
#include "support/test_env.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/engine/synthport.h"
#include "tests/tarn/host/scripted_engine.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/track.h"
#include "trackview/midiheader.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"

namespace {

std::string MhText(const WCHAR* s) {
  std::string out;
  for (; *s; ++s) out += static_cast<char>(*s);
  return out;
}

// A MIDI object that keeps its send levels, as one with sends of its own
// would, and saves them with its record so that undo puts them back.
class SendingMidiTrack : public CKvMidiTrack {
 public:
  float STDMETHODCALLTYPE GetSendLevel(LONG i) override { return i >= 0 && i < 26 ? sends_[i] : 0.0f; }
  HRESULT STDMETHODCALLTYPE SetSendLevel(float value, LONG i) override {
    if (i < 0 || i >= 26) return S_FALSE;
    sends_[i] = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL withPlugins, BOOL withoutEvents) override {
    KV_RETURN_IF_FAILED(CKvMidiTrack::Save(stream, withPlugins, withoutEvents));
    return stream->Write(sends_, sizeof sends_, nullptr);
  }
  HRESULT LoadRecord(IStream* stream) override {
    KV_RETURN_IF_FAILED(CKvMidiTrack::LoadRecord(stream));
    ULONG got = 0;
    return stream->Read(sends_, sizeof sends_, &got) == S_OK && got == sizeof sends_ ? S_OK : E_FAIL;
  }

 private:
  float sends_[26] = {};
};

// An engine MIDI output of an external device, named as its driver names it:
// a name may fill the whole buffer with no end.
class MhTestOut final : public PlatComObject<IKvSynthPort> {
 public:
  explicit MhTestOut(std::u16string name) : name_(std::move(name)) {}
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override {
    for (DWORD i = 0; i < n; ++i) b[i] = i < name_.size() ? name_[i] : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLabel(LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetLabel(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(DWORD* out) override {
    *out = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetActive(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsInactive() override { return S_FALSE; }
  LONG STDMETHODCALLTYPE GetPortId() override { return 0; }
  HRESULT STDMETHODCALLTYPE SetPortIndex(LONG) override { return S_OK; }
  LONG STDMETHODCALLTYPE GetPortIndex() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetDeviceId(GUID* out) override {
    *out = GUID{};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetUserPair(void*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserPair(void**, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeviceName(LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOwner(IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendShortMessage(int64_t, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendLongMessage(int64_t, const BYTE*, DWORD) override { return S_OK; }

 private:
  std::u16string name_;
};

// The engine's outputs while a test scripts them, and the tracks' ports.
std::vector<PlatComPtr<MhTestOut>> g_mhOuts;
std::map<IKVMidiTrack*, LONG> g_mhPorts;

// Three MIDI tracks and an audio track, one row each, in a stereo project.
class MidiHeaderTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    MidiTrack_InstallFactory();
    Plat_ClearModalAnswers();
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    journal = Project_GetUndoManager(project);
    project->audioConfig.props.channelCount = 2;
    view = std::make_unique<tKVTRACKVIEW>();
    TrackView_InitData(view.get(), nullptr);
    view->panes[KVTV_PANE_TRACKLIST]->ops = &g_kvTvTrackListPane;
    ASSERT_EQ(g_kvTvTrackListPane.create(view.get(), view->panes[KVTV_PANE_TRACKLIST], 0), 1);
    const WCHAR* names[4] = {u"Keys", u"Bass", u"Pads", u"Vox"};
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(Project_AddTrackAt(&tracks[i], project, i < 3 ? KVSTREAM_MIDI : KVSTREAM_AUDIO, -1, names[i]), S_OK);
      if (i < 3) {
      ASSERT_EQ(Track_InitMidi(project, tracks[i], 0), S_OK);
    }
      Track_SetFlags(tracks[i], 0, KVTRACKF_MINIMIZED | KVTRACKF_SELECTED);
      tracks[i]->height = 100;
    }
    ASSERT_NE(tracks[0]->midi, nullptr);
    view->project = project;
    view->paneRecords[0].rect = RECT{200, 50, 800, 450};
    view->vExtent = view->mapHeight = 400;
    view->visibleLength = 1000;
    TrackView_LayoutRows(view.get());
    for (int r = 0; r < 4; ++r) TrackHeader_EnsureControls(view.get(), r);
  }
  void TearDown() override {
    Plat_ClearModalAnswers();
    g_kvTvTrackListPane.create(view.get(), view->panes[KVTV_PANE_TRACKLIST], 1);
    ProjectTest::TearDown();
    MidiTrack_RemoveFactory();
  }
  tKVTRACKLISTSTATE* State() const { return TrackList_State(view.get()); }
  tKVTRACKBAR* Slider(int row) const { return &State()->headers[row]->trackbar; }
  // The project's track at a list position (undo makes tracks anew).
  tKVTRACK* Track(int i) const { return static_cast<tKVTRACK**>(Project_GetTrackList(project)->items)[i]; }
  DWORD Steps() const { return UndoFile_GetStepCount(&journal->undo); }
  DWORD NewestKind() const { return UndoStep_Type(journal->undo.image); }
  void Undo(bool undo) {
    ASSERT_EQ(UndoJournal_MoveStep(journal, undo ? &journal->undo : &journal->redo,
                                   undo ? &journal->redo : &journal->undo, nullptr),
              S_OK);
  }
  // A thumb drag on a row's slider to a value through the slider's own
  // procedure: press, track, release.
  void Drag(int row, int to) {
    tKVTRACKBAR* tb = Slider(row);
    const LPARAM context = reinterpret_cast<LPARAM>(view.get());
    tb->scrollProc(tb, row, context, KVSB_BEGIN, 0);
    TrackbarInst_Message(tb, KVVM_SETPOS, FALSE, to);
    tb->scrollProc(tb, row, context, SB_THUMBTRACK, to);
    tb->scrollProc(tb, row, context, SB_THUMBPOSITION, to);
    tb->scrollProc(tb, row, context, SB_ENDSCROLL, 0);
  }
  void SetMode(int mode) {
    EXPECT_EQ(MidiTrack_OnCommand(project, view.get(), 0, KVMIDIMODE_CMD_FIRST + mode, tracks[0]), 1)
        << "the general stage acts on a mode command too";
  }
  std::string ValueText(tKVTRACK* track, int mode) {
    WCHAR text[32];
    TrackHeader_ValueText(track, mode, text, 32);
    return MhText(text);
  }

  tarn_test::TempDir dir;
  tKVUNDOJOURNAL* journal = nullptr;
  std::unique_ptr<tKVTRACKVIEW> view;
  tKVTRACK* tracks[4] = {};
};

// Values in 127ths, rounded to the nearest and clamped, or tenths of dB;
// the texts the mode box shows; an unchanged value stores nothing.
TEST_F(MidiHeaderTest, EachModeStoresAndReadsItsValueInItsUnitsWithItsTexts) {
  tKVTRACK* t = tracks[0];
  IKVMidiTrack* midi = t->midi;
  const struct Case {
    int mode;
    int set, read;
    const char* name;
    const char* text;
  } cases[] = {
      {KVMIDIMODE_VOLUME, 100, 100, "Vol:", "100"},
      {KVMIDIMODE_VOLUME, -300, -127, "Vol:", "-127"},
      {KVMIDIMODE_PAN, -64, -64, "Pan:", "50 % L"},
      {KVMIDIMODE_CHANVOL + 2, 127, 127, "Chan 3 Vol", "127"},
      {KVMIDIMODE_CHANPAN + 15, 200, 127, "Chan 16 Pan", "100 % R"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrackHeader_SetSliderValue(t, c.mode, c.set), 1) << c.mode;
    EXPECT_EQ(TrackHeader_GetSliderValue(t, c.mode), c.read) << c.mode;
    EXPECT_EQ(TrackHeader_SetSliderValue(t, c.mode, c.read), 0) << "unchanged, mode " << c.mode;
    WCHAR name[32];
    TrackHeader_ModeName(t, c.mode, name, 32);
    EXPECT_EQ(MhText(name), c.name);
    EXPECT_EQ(ValueText(t, c.mode), c.text) << c.mode;
  }
  // Through the MIDI object: the track's trims and a channel's, each its own.
  EXPECT_FLOAT_EQ(midi->GetVolumeTrim(-1), -1.0f);
  EXPECT_FLOAT_EQ(midi->GetPanTrim(-1), -64.0f / 127);
  EXPECT_FLOAT_EQ(midi->GetVolumeTrim(2), 1.0f);
  EXPECT_FLOAT_EQ(midi->GetVolumeTrim(3), 0.0f);
  EXPECT_FLOAT_EQ(midi->GetPanTrim(15), 1.0f);
  // A stored value is read back to the nearest 127th.
  midi->SetVolumeTrim(0.5f, -1);
  EXPECT_EQ(TrackHeader_GetSliderValue(t, KVMIDIMODE_VOLUME), 64);
  // This MIDI object keeps no send levels: they read silent and take nothing.
  EXPECT_EQ(TrackHeader_SetSliderValue(t, KVMIDIMODE_SEND, -100), 0);
  EXPECT_EQ(TrackHeader_GetSliderValue(t, KVMIDIMODE_SEND), KVTL_DBMIN);
  EXPECT_EQ(ValueText(t, KVMIDIMODE_FXSEND + 1), "-Inf.");
  WCHAR name[32];
  TrackHeader_ModeName(t, KVMIDIMODE_SEND + 1, name, 32);
  EXPECT_EQ(MhText(name), "Bus B:");
  // Modes the MIDI headers lack, and channels past 16.
  for (int mode : {2, KVMIDIMODE_CHANVOL + 16, 512, 1000}) {
    EXPECT_EQ(TrackHeader_SetSliderValue(t, mode, 5), 0) << mode;
    EXPECT_EQ(TrackHeader_GetSliderValue(t, mode), 0) << mode;
  }
}

// The menu offers volume and, in a stereo project only, pan, each with the
// track's value; its choice sets every MIDI header's mode and leaves the
// audio headers' alone; the sliders take the mode's range and look.
TEST_F(MidiHeaderTest, TheModeMenuSetsTheModeOfEveryMidiHeaderAndOnlyStereoOffersPan) {
  ASSERT_EQ(TrackHeader_SetSliderValue(tracks[0], KVMIDIMODE_VOLUME, 90), 1);
  HMENU menu = MidiHeader_BuildModeMenu(view.get(), tracks[0]);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 2);
  WCHAR text[64] = {};
  GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
  EXPECT_EQ(MhText(text), "Vol: 90");
  GetMenuStringW(menu, 1, text, 64, MF_BYPOSITION);
  EXPECT_EQ(MhText(text), "Pan: Center");
  EXPECT_EQ(GetMenuItemID(menu, 1), KVMIDIMODE_CMD_FIRST + 1);
  EXPECT_TRUE(GetMenuState(menu, KVMIDIMODE_CMD_FIRST, MF_BYCOMMAND) & MF_CHECKED);
  DestroyMenu(menu);

  // The user presses the mode box of a two-line header and picks Pan (the
  // menu's owner is the view's window).
  view->window = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
  const RECT rowRect{2, 100, 318, 146};
  TrackHeader_Layout(view.get(), 1, &rowRect);
  const RECT box = State()->headers[1]->modeBox;
  ASSERT_FALSE(IsRectEmpty(&box));
  const int x = (box.left + box.right) / 2, y = (box.top + box.bottom) / 2;
  ASSERT_EQ(TrackHeader_HitTest(view.get(), 1, x, y, nullptr, nullptr), KVTLH_MODE);
  view->hotCode = KVTLH_MODE;
  view->hotRow = 1;
  Plat_PushModalAnswer(PlatModalKind::Menu, KVMIDIMODE_CMD_FIRST + KVMIDIMODE_PAN);
  TrackHeader_OnInput(view.get(), view->panes[KVTV_PANE_TRACKLIST], WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  EXPECT_EQ(State()->dragState, 0) << "the menu ended the press";
  DestroyWindow(view->window);
  view->window = nullptr;
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::Menu), 1);
  EXPECT_EQ(State()->midiSliderMode, KVMIDIMODE_PAN);
  EXPECT_EQ(State()->sliderMode, KVTLM_VOLUME) << "the audio headers keep theirs";
  EXPECT_EQ(State()->headers[1]->flags & KVTLHF_MODEMENU, 0u) << "closed again";
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(TrackHeader_RowMode(view.get(), row), KVMIDIMODE_PAN) << row;
    EXPECT_EQ(Slider(row)->minimum, -127);
    EXPECT_EQ(Slider(row)->maximum, 127);
    EXPECT_TRUE(Slider(row)->flags & KVTBF_BARATDEFAULT) << "pan is drawn from the centre";
  }
  EXPECT_EQ(TrackHeader_RowMode(view.get(), 3), KVTLM_VOLUME);
  EXPECT_EQ(Slider(3)->minimum, KVTL_DBMIN);
  // A send level mode: the dB range, drawn from the left.
  SetMode(KVMIDIMODE_FXSEND + 2);
  EXPECT_EQ(State()->midiSliderMode, KVMIDIMODE_FXSEND + 2);
  EXPECT_EQ(Slider(0)->minimum, KVTL_DBMIN);
  EXPECT_EQ(Slider(0)->maximum, KVTL_DBMAX);
  EXPECT_FALSE(Slider(0)->flags & KVTBF_BARATDEFAULT);
  // A mode the MIDI headers lack changes nothing.
  SetMode(KVMIDIMODE_CHANPAN + 16);
  EXPECT_EQ(State()->midiSliderMode, KVMIDIMODE_FXSEND + 2);

  // A mono project offers the volume alone.
  project->audioConfig.props.channelCount = 1;
  menu = MidiHeader_BuildModeMenu(view.get(), tracks[0]);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 1);
  DestroyMenu(menu);
}

// A drag in each mode is one undo step of the mode's kind that records the
// MIDI object; Undo puts the value back and Redo brings it again. Key steps
// go to the same procedure.
TEST_F(MidiHeaderTest, EveryModesDragIsOneUndoStepThatUndoAndRedoReverse) {
  const struct Case {
    int mode;
    int to;
    DWORD kind;
    const char* step;
  } cases[] = {
      {KVMIDIMODE_VOLUME, 90, 98, "Track Volume Level Change"},
      {KVMIDIMODE_PAN, -40, 99, "Track Pan Level Change"},
      {KVMIDIMODE_CHANVOL + 0, 100, 105, "Track Send (FX 1) Level Change"},
      {KVMIDIMODE_CHANPAN + 5, 33, 142, "Track Send (Bus F) Level Change"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SetMode(c.mode);
    const int before = TrackHeader_GetSliderValue(Track(1), c.mode);
    const DWORD steps = Steps();
    Drag(1, c.to);
    EXPECT_EQ(Steps(), steps + 1);
    EXPECT_EQ(NewestKind(), c.kind);
    WCHAR name[64];
    ASSERT_EQ(UndoFile_GetStepName(&journal->undo, 0, name, 64), S_OK);
    EXPECT_EQ(MhText(name), c.step);
    EXPECT_EQ(TrackHeader_GetSliderValue(Track(1), c.mode), c.to);
    EXPECT_EQ(TrackHeader_GetSliderValue(Track(0), c.mode), before) << "another track";
    Undo(true);
    EXPECT_EQ(TrackHeader_GetSliderValue(Track(1), c.mode), before);
    Undo(false);
    EXPECT_EQ(TrackHeader_GetSliderValue(Track(1), c.mode), c.to);
  }
  // Right on the focus row steps its slider up: one step, and the next
  // key step on the same track folds into it.
  SetMode(KVMIDIMODE_VOLUME);
  TrackList_SetFocusTrack(view.get(), 2, 0, TRUE);
  const DWORD steps = Steps();
  EXPECT_EQ(TrackList_OnKey(view.get(), VK_RIGHT, FALSE), 1);
  EXPECT_EQ(TrackList_OnKey(view.get(), VK_RIGHT, FALSE), 1);
  EXPECT_EQ(TrackHeader_GetSliderValue(Track(2), KVMIDIMODE_VOLUME), 2);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(NewestKind(), 98u);
}

// Dragging one of three selected MIDI tracks moves each by the same amount
// from its own start value, clamped per track, in one undo step; the
// selected audio track is not a MIDI slider's to move.
TEST_F(MidiHeaderTest, ADragOnOneOfThreeSelectedMidiTracksMovesEachFromItsOwnStartInOneStep) {
  const int starts[3] = {-10, 20, 120};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(TrackHeader_SetSliderValue(tracks[i], KVMIDIMODE_VOLUME, starts[i]), 1);
  const float audioVolume = tracks[3]->mixer.volume;
  TrackList_SetFocusTrack(view.get(), 0, 0, TRUE);
  TrackList_SetFocusTrack(view.get(), 3, 1, TRUE);  // all four rows selected
  for (int r = 0; r < 4; ++r) TrackHeader_LoadSlider(view.get(), r);
  const DWORD before = Steps();
  Drag(1, 50);  // +30
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(TrackHeader_GetSliderValue(Track(0), KVMIDIMODE_VOLUME), 20);
  EXPECT_EQ(TrackHeader_GetSliderValue(Track(1), KVMIDIMODE_VOLUME), 50);
  EXPECT_EQ(TrackHeader_GetSliderValue(Track(2), KVMIDIMODE_VOLUME), 127);
  EXPECT_EQ(Slider(2)->position, 127) << "the other sliders show their values";
  EXPECT_EQ(Track(3)->mixer.volume, audioVolume);
  Undo(true);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TrackHeader_GetSliderValue(Track(i), KVMIDIMODE_VOLUME), starts[i]) << i;
}

// Send levels are steps of the audio sends' kinds that keep the MIDI
// object; a MIDI object that takes no send level leaves no step, and the
// history before stays whole.
TEST_F(MidiHeaderTest, SendLevelsRecordTheMidiObjectAndKeepTheHistory) {
  // An earlier step: the audio track's volume.
  tKVTRACKBAR* audio = Slider(3);
  audio->scrollProc(audio, 3, reinterpret_cast<LPARAM>(view.get()), SB_LINEDOWN, 0);
  ASSERT_EQ(Steps(), 1u);
  SetMode(KVMIDIMODE_SEND);
  Drag(0, -120);
  EXPECT_EQ(Steps(), 1u) << "nothing stored, nothing recorded";
  EXPECT_EQ(NewestKind(), 98u);
  EXPECT_EQ(TrackHeader_GetSliderValue(Track(3), KVTLM_VOLUME), 1);

  // A MIDI object with send levels of its own.
  PlatComPtr<SendingMidiTrack> sending(new SendingMidiTrack());
  ASSERT_EQ(sending->Init(false), S_OK);
  tracks[0]->midi->SetTrack(nullptr);
  tracks[0]->midi->Release();
  tracks[0]->midi = sending.Detach();
  tracks[0]->midi->SetTrack(tracks[0]);
  const struct Case {
    int mode, to;
    DWORD kind;
  } cases[] = {{KVMIDIMODE_SEND + 1, -60, 138}, {KVMIDIMODE_FXSEND + 3, -120, 108}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SetMode(c.mode);
    const int before = TrackHeader_GetSliderValue(Track(0), c.mode);
    const DWORD steps = Steps();
    Drag(0, c.to);
    if (c.mode >= KVMIDIMODE_FXSEND) {
      // This object keeps bus sends only: an effect send is refused.
      EXPECT_EQ(Steps(), steps);
      continue;
    }
    EXPECT_EQ(Steps(), steps + 1);
    EXPECT_EQ(NewestKind(), c.kind);
    EXPECT_EQ(TrackHeader_GetSliderValue(Track(0), c.mode), c.to);
    Undo(true);
    EXPECT_EQ(TrackHeader_GetSliderValue(Track(0), c.mode), before);
    Undo(false);
    EXPECT_EQ(TrackHeader_GetSliderValue(Track(0), c.mode), c.to);
  }
  // The audio step is still there beneath.
  Undo(true);
  Undo(true);
  EXPECT_EQ(TrackHeader_GetSliderValue(Track(3), KVTLM_VOLUME), 0);
}

// A driver's over-long device name is cut to the name buffer in its item;
// the current port carries the mark; the menu ends with the soft synth's
// insertion and the MIDI device preferences. Its commands: the port the
// track has changes nothing, another port is one step.
TEST_F(MidiHeaderTest, ThePortMenuCutsADriversOverLongNameToItsBufferAndAChosenPortIsOneStep) {
  g_mhOuts = {PlatComPtr<MhTestOut>::Adopt(new MhTestOut(u"Keys Out")),
              PlatComPtr<MhTestOut>::Adopt(new MhTestOut(std::u16string(400, u'y')))};
  host_test::ScriptedEngine engine;
  engine.Record().midiOutCount = [] { return static_cast<LONG>(g_mhOuts.size()); };
  engine.Record().midiOut = [](LONG i) -> IKvSynthPort* {
    return i >= 0 && i < static_cast<LONG>(g_mhOuts.size()) ? g_mhOuts[static_cast<size_t>(i)].get() : nullptr;
  };
  engine.Record().midiOutKind = [](LONG) -> LONG { return 0; };
  // The engine keeps each MIDI object's port.
  g_mhPorts.clear();
  engine.Record().midiTrackPortIndex = [](IKVMidiTrack* midi) -> LONG {
    const auto it = g_mhPorts.find(midi);
    return it == g_mhPorts.end() ? -1 : it->second;
  };
  engine.Record().midiTrackSelectPort = [](IKVMidiTrack* midi, LONG index) -> HRESULT {
    g_mhPorts[midi] = index;
    return S_OK;
  };
  engine.Install();
  HKVLANG lang = nullptr;
  ASSERT_EQ(KvLang_Open(&lang, nullptr, 0x409, 0), S_OK);
  App_State().lang = lang;
  Project_SetCurrent(project);

  HMENU menu = MidiPortMenu_Fill(CreatePopupMenu(), 1);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 6);
  WCHAR text[600] = {};
  GetMenuStringW(menu, 0, text, 600, MF_BYPOSITION);
  EXPECT_EQ(std::u16string(text), u"Device &1  (Keys Out)");
  const int length = GetMenuStringW(menu, 1, text, 600, MF_BYPOSITION);
  EXPECT_EQ(std::u16string(text), u"Device &2  (" + std::u16string(259, u'y') + u")");
  EXPECT_EQ(length, 12 + 259 + 1);
  EXPECT_EQ(GetMenuItemID(menu, 1), KVMIDIPORT_CMD_FIRST + 1);
  EXPECT_TRUE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_CHECKED);
  EXPECT_FALSE(GetMenuState(menu, 0, MF_BYPOSITION) & MF_CHECKED);
  EXPECT_EQ(GetMenuItemID(menu, 3), static_cast<UINT>(KVCMD_INSERT_SOFT_SYNTH));
  EXPECT_EQ(GetMenuItemID(menu, 5), KVCMD_MIDI_PORT_PREFERENCES);
  DestroyMenu(menu);

  // Choosing the port the track already plays on is no step; another port
  // is one (its Undo and Redo over the engine's own ports are the
  // playback tests').
  const auto choose = [&](LONG port) {
    EXPECT_EQ(MidiTrack_OnCommand(project, view.get(), 0, KVMIDIPORT_CMD_FIRST + static_cast<UINT>(port), tracks[0]), 0);
  };
  choose(0);
  ASSERT_EQ(MidiTrack_CurrentPort(tracks[0]), 0);
  const DWORD steps = Steps();
  choose(0);
  EXPECT_EQ(MidiTrack_CurrentPort(tracks[0]), 0);
  EXPECT_EQ(Steps(), steps) << "unchanged: no step";
  choose(1);
  EXPECT_EQ(MidiTrack_CurrentPort(tracks[0]), 1);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(MidiTrack_CurrentPort(tracks[1]), -1) << "only the chosen track moves";

  Project_SetCurrent(nullptr);
  App_State().lang = nullptr;
  KvLang_Close(lang);
  g_mhOuts.clear();
  g_mhPorts.clear();
}

}  // namespace
