// The Track Properties window: docked view slot 6 showing the one track
// selected in the track list. An audio track gets two tabs ("General" and
// "Stretch") with a page dialog on the left and a waveform view of the
// track's media on the right; with no single track a centred message.
//
// Files: trackprops_wnd.cpp (the docked window, its modes, toolbar, layout,
// updates and media commands), trackprops_audio.cpp (the audio page record,
// tabs, page building and the waveform view's set-up), trackprops_general.cpp
// (the General page), trackprops_stretch.cpp and trackprops_mlstretch.cpp
// (the Stretch pages of loops and Meterloomed tracks), trackprops_wave.cpp (the waveform pane),
// trackprops_input.cpp (the waveform pane's mouse, menu and keys),
// trackprops_viewstate.cpp (each track's cursor, selection and zoom).
#pragma once

#include "dialogs/meterloom/meterloom.h"
#include "platform/types.h"
#include "platform/window.h"
#include "trackview/trackview.h"
#include "res/commandids.h"

struct tKVDOCKWND;
struct tKVTRACK;
struct tKVMEDIA;
struct tKVLIST;

#define KVTRACKPROPS_DOCKSLOT 6
#define KVTRACKPROPS_PLACEMENT_METRIC 4000
// The page offset's placeholder, the waveform view's id, the toolbar's id.
#define KVTRACKPROPS_ID_PLACEHOLDER 1576
#define KVTRACKPROPS_ID_VIEW 1007
#define KVTRACKPROPS_ID_TOOLBAR 1081
// Private messages of the window: the default size, a type change.
#define KVTRACKPROPS_MSG_DEFAULTSIZE 1565
#define KVTRACKPROPS_MSG_CHANGETYPE 1586

// Modes.
#define KVTRACKPROPS_MODE_NONE 0
#define KVTRACKPROPS_MODE_AUDIO 1
#define KVTRACKPROPS_MODE_MIDI 2

// Toolbar and view commands.

// General page.
#define KVTRACKPROPS_GENERAL_DLG 1382
#define KVTPG_TYPE 1583
#define KVTPG_PITCH 1587
#define KVTPG_PITCHSPIN 1588
#define KVTPG_KEEPPITCH 1135
#define KVTPG_MODELABEL 1721
#define KVTPG_MODE 1720
#define KVTPG_COPYRIGHT 1581
#define KVTPG_ATTRIBUTES 1578
#define KVTPG_TEMPO 1582
#define KVTPG_SIZE 1579
#define KVTPG_FILENAME 1580
#define KVTPG_LOCATION 1092
// Stretch page of a loop track.
#define KVTRACKPROPS_LOOPSTRETCH_DLG 1385
#define KVTPS_ROOT 1077
#define KVTPS_BEATS 1080
#define KVTPS_BEATSSPIN 1584
#define KVTPS_METHOD 1662
#define KVTPS_SENSITIVITY 1083
#define KVTPS_SENSSPIN 1585
#define KVTPS_TIGHTNESS 3821
#define KVTPS_SPACING 1078
#define KVTPS_REDETECT 5308
// Stretch page of a Meterloomed track.
#define KVTRACKPROPS_MLSTRETCH_DLG 1392
#define KVTPS_TEMPO 1722
#define KVTPS_TEMPOSPIN 1586
#define KVTPS_DOWNBEAT 1589
#define KVTPS_DOWNBEATSPIN 1590
#define KVTPS_WIZARD 1084
#define KVTRACKPROPS_UNDO_DOWNBEAT 29u
#define KVTRACKPROPS_UNDO_TEMPO 30u
// The stretch parameters, each its own undo type.
#define KVTPS_KIND_METHOD 31
#define KVTPS_KIND_SENSITIVITY 32
#define KVTPS_KIND_TIGHTNESS 33
#define KVTPS_KIND_SPACING 34
#define KVTRACKPROPS_UNDO_BEATS 27u
#define KVTRACKPROPS_UNDO_ROOT 28u
#define KVTRACKPROPS_UNDO_REDETECT 35u
// Undo types of the General page.
#define KVTRACKPROPS_UNDO_PITCH 25u
#define KVTRACKPROPS_UNDO_SETTING 43u
// Pitch limits in thousandths of a semitone.
#define KVTRACKPROPS_PITCH_LIMIT 24000

// The docked window's private area.
struct tKVTRACKPROPS {
  HWND tabs;
  HWND toolbarWrapper;
  HWND toolbar;
  HWND tooltip;  // the General page's
  LONG nodeIndex;
  DWORD nodeId;
  BOOL severalSelected;
  int pageOffset;
  int mode;
  BOOL repaintPending;
  tKVDOCKWND* dock;
};

// The audio mode's page record: the waveform view first.
struct tKVTRACKPROPSAUDIO {
  tKVTRACKVIEW view;
  HWND page;
  HWND viewWindow;
  int pageIndex;  // -1 none, 0 General, 1 Stretch
  int builtType;
  int variant;    // 1 General, 2 Stretch of a loop, 3 Stretch of a Meterloomed track
  // The waveform's colour (the track's).
  COLORREF waveColour;
  // The media length to show once the view has its size (0: none pending).
  LONGLONG zoomPending;
  // A Meterloomed track's downbeat and measure as its Stretch view shows them.
  tKVMETERLOOM meterloom;
};

// The window.
int TrackProps_Show(void* context, BOOL close);
tKVTRACK* TrackProps_GetTrack();
tKVMEDIA* TrackProps_GetMedia();
void TrackProps_RememberTrack(tKVTRACK* track);
void TrackProps_RefreshPage();
void TrackProps_Refresh();
void TrackProps_SyncToSelection();
void TrackProps_ClosePages();
void TrackProps_Layout();
void TrackProps_OnUpdate(DWORD viewWord, DWORD changeWord);
void TrackProps_OnSkinChange(void* unused);
// The open window's record and its mode; null / 0 when closed.
tKVTRACKPROPS* TrackProps_Record();
HWND TrackProps_Window();
// The audio page record of the open window in mode 1, else null.
tKVTRACKPROPSAUDIO* TrackProps_Audio();
// Tab and the arrow keys move among the pages' controls from here on.
void TrackProps_HookNavigation();
// Whether the window's MIDI page shows this media.
BOOL TrackProps_ShowsMidiMedia(const tKVMEDIA* media);

// Audio pages.
int TrackProps_CreateAudioPages(HWND window);
void TrackProps_DestroyAudioPages(HWND window);
int TrackProps_SelectGeneralTab(HWND window);
void TrackProps_ShowTrack(tKVTRACK* track);
void TrackProps_BuildPage(HWND window);
void TrackProps_RefreshPages(HWND window);
void TrackProps_LayoutPage(HWND window);
void TrackProps_ReparentPages(HWND window);
BOOL TrackProps_IsStretchPage();
// The shown track's loop stretch markers; null when its media is offline.
tKVLIST* TrackProps_StretchMarkerList();
void TrackProps_BuildView(HWND window, int variant);
int TrackProps_SetupView(tKVTRACKVIEW* view, int variant, DWORD trackType);
void TrackProps_ConfigureView(HWND window, tKVTRACK* track);
// Fills the Meterloom display record from a Meterloomed track and its media.
void TrackProps_FillMeterloom(tKVTRACKPROPSAUDIO* pages, tKVTRACK* track);
// The waveform view's pane of the media (the event area of the variants).
extern const tKVTVPANEOPS g_kvTrackPropsWavePane;
// A Meterloomed track's: the current measure is the selection, its mouse
// and keys work the measures.
extern const tKVTVPANEOPS g_kvTrackPropsBeatPane;

// Stretch page of a loop track.
INT_PTR CALLBACK TrackProps_StretchPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
void TrackProps_FillStretchPage(HWND page);
// The beats a loop of this length (100 ns) may have: its tempo stays within 40..300 BPM.
void TrackProps_BeatsRange(LONGLONG mediaLength, LONG* lower, LONG* upper);
// Root note index 0 ("Don't transpose") or 1..12 (notes 48..59).
HRESULT TrackProps_SetRootNote(tKVTRACKPROPSAUDIO* pages, tKVTRACK* track, int index);
HRESULT TrackProps_SetBeats(tKVTRACKPROPSAUDIO* pages, tKVTRACK* track, LONG beats);
HRESULT TrackProps_SetStretchParam(tKVTRACKPROPSAUDIO* pages, tKVTRACK* track, int kind, LONG value);
HRESULT TrackProps_RedetectBeats(tKVTRACKPROPSAUDIO* pages, tKVTRACK* track);
// The shown track's analysis again (rebuilt from its markers, or not), no
// undo step: the stretch-marker bar calls it after a marker edit.
void TrackProps_SetFadeCurves(BOOL rebuild);
void TrackProps_OnSpinner(HWND page, tKVTRACKPROPSAUDIO* pages, UINT msg, WPARAM wParam, HWND spinner);

// Stretch page of a Meterloomed track (the same page procedure). Its tempo
// (thousandths of BPM) keeps one 4/4 measure within the media after the
// downbeat and within 40..300 BPM; media ending at or before its downbeat
// allows 40 and up.
void TrackProps_MeterloomTempoRange(LONGLONG mediaLength, LONGLONG downbeat, LONG* lower, LONG* upper);
// The latest downbeat (samples) that leaves one measure of that tempo in the media; at least 0.
LONG TrackProps_MeterloomDownbeatMax(LONGLONG mediaLength, LONG tempoThousandths, DWORD sampleRate);
// Setters; the beat-mapping view beside the page follows (placing its
// measure with a preview update when viewFlag is set), also when the
// value is unchanged.
HRESULT TrackProps_SetOriginalTempo(tKVTRACKPROPSAUDIO* pages, tKVTRACK* track, LONG thousandths, BOOL viewFlag);
HRESULT TrackProps_SetDownbeat(tKVTRACKPROPSAUDIO* pages, tKVTRACK* track, LONG samples, BOOL viewFlag);
void TrackProps_FillMeterloomPage(HWND page, tKVTRACK* track);
void TrackProps_OnMeterloomCommand(HWND page, tKVTRACKPROPSAUDIO* pages, tKVTRACK* track, UINT id, UINT code);
// TRUE when the spinner was the tempo's or the downbeat's.
BOOL TrackProps_OnMeterloomSpinner(HWND page, tKVTRACKPROPSAUDIO* pages, tKVTRACK* track, UINT msg, WPARAM wParam,
                                   HWND spinner);

// Previews of the shown track from the waveform view: what is played (the
// selection, or the cursor to the media's end; the view's loop, a region
// under 100,000 units looping the whole media) with every time scaled by
// the ratio the track plays at.
struct tKVTPPREVIEW {
  LONGLONG start, length, loopStart, loopLength;
  BOOL loop;
  double ratio;
};
// 1 / the pitch ratio of an audio one-shot, else the track's native tempo
// over the project's.
double TrackProps_PreviewRatio(const tKVTRACK* track, double projectTempo);
// position: a new start, or -1.
void TrackProps_PlanPreview(const tKVTRACKVIEW* view, LONGLONG mediaLength, double ratio, LONGLONG position,
                            tKVTPPREVIEW* plan);
void TrackProps_StartPreview(tKVTRACKVIEW* view, int fromStart);
int TrackProps_StopPreview(tKVTRACKVIEW* view, int keepPosition);
void TrackProps_UpdatePreview(tKVTRACKVIEW* view, LONGLONG position);
// Whether this window previews the track (null: any track).
BOOL TrackProps_PreviewsTrack(const tKVTRACK* track);

// The waveform view's command table (kind: how a key sent it); 0 for a
// command it does not have. The quantized choice of the last Play.
LRESULT TrackProps_OnViewCommand(tKVTRACKVIEW* view, UINT command, int kind);
BOOL TrackProps_QuantizedPreview();
// The waveform pane's input: hit codes around the loop region (253 its
// left edge, 255 inside, 254 its right edge), the sizing cursor on the
// edges, the mouse, the context menu and the keys of the Track Properties
// key context (TRUE / non-zero when taken).
DWORD TrackProps_WaveformHitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
DWORD TrackProps_WaveformCursor(tKVTRACKVIEW* view, tKVTVPANE* pane, DWORD hit);
LRESULT TrackProps_WaveformMouse(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM xy);
LRESULT TrackProps_WaveformKey(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM wParam, LPARAM lParam);
BOOL TrackProps_WaveformCommand(tKVTRACKVIEW* view, UINT command, BOOL shift);
// The context menu's items for the view: the editing applications added,
// everything greyed without media, Zoom to Loop Region without a loop
// region, no Insert Region on the Stretch page, the key names added.
void TrackProps_PrepareWaveformMenu(HMENU popup, const tKVTRACKVIEW* view, BOOL hasMedia, BOOL stretchPage);
// Shows the menu at the screen point and runs the choice; the choice or 0.
UINT TrackProps_WaveformMenu(tKVTRACKVIEW* view, const POINT* screen);
// A pending two-key chord: its first key (and modifiers), the binding table,
// the window and the docked window; the status bar is told (update 0x20000).
void Frame_SetModifierState(DWORD firstKey, tKVLIST* table, HWND window, tKVDOCKWND* dock);

// Each track's cursor, selection and zoom in the waveform view.
void TrackProps_SaveViewState(tKVTRACK* track);
void TrackProps_RestoreViewState(tKVTRACK* track);
BOOL TrackProps_HasViewState(const tKVTRACK* track);
void TrackProps_ForgetViewStates();

// General page.
INT_PTR CALLBACK TrackProps_GeneralPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
void TrackProps_FillGeneralPage(HWND page);
// Typed pitch text as thousandths of a semitone, clamped to +-24000.
LONG TrackProps_PitchFromText(LPCWSTR text);
HRESULT TrackProps_SetPitchShift(tKVTRACK* track, LONG thousandths);
HRESULT TrackProps_SetPreservePitch(tKVTRACKPROPSAUDIO* pages, tKVTRACK* track, BOOL on);
HRESULT TrackProps_SetStretchMode(tKVTRACKPROPSAUDIO* pages, tKVTRACK* track, int index);
void TrackProps_ChangeType(HWND window, DWORD type);
void TrackProps_AddInfoTooltips(HWND window, HWND page);
BOOL Track_KeepsPitch(const tKVTRACK* track);
// Runs of edits of one kind to one track are one undo step: whether the
// newest step is the one an edit of this kind to this track began, and
// noting a step just begun.
BOOL TrackProps_JoinsStep(const tKVTRACK* track, DWORD undoType);
void TrackProps_NoteStep(const tKVTRACK* track, DWORD undoType);
LONGLONG Loop_GetFrameCount(const tKVTRACK* track);

