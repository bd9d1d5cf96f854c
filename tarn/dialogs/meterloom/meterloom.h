// Meterloom: a long audio file mapped to the project's tempo by where its
// first downbeat lies and how long one 4/4 measure is. The record one run
// (or the Track Properties window showing a Meterloomed track) keeps, the
// bookkeeping that keeps its derived values in step with the views that
// show it, and the measure arithmetic of the measure marker bar.
//
// Files: measurebar.cpp (the measure marker bar), beatview.cpp (the view's
// mouse and keys), beatview_setup.cpp (the view's set-up, painting and
// preview), meterloom_measure.cpp (measure indexes, samples, the marker bar's
// visible measures, measure-length limits), meterloom_bookkeeping.cpp (the
// current and last measure, tempo, downbeat, the writes into the track),
// meterloom_wizard.cpp (a run of the wizard, pending tracks, updates),
// meterloom_pages.cpp and meterloom_steps.cpp (the wizard's pages).
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVTRACKVIEW;
struct tKVTVPANE;
struct tKVTVPANEOPS;
struct tKVTRACK;
struct tKVMEDIA;
struct tKVLIST;
struct tKVMETERCTX;

// Measure lengths (100 ns) are held to 0.8 s .. 6 s: 300 .. 40 BPM at four beats.
#define KVMETERLOOM_MIN_MEASURE 8000000LL
#define KVMETERLOOM_MAX_MEASURE 60000000LL
// Four beats of 60 s in 100-ns units: tempo = this / measure length.
#define KVMETERLOOM_TEMPO_UNITS 2400000000.0
// Steps: the downbeat, the measure, the inspection of every measure.
#define KVMETERLOOM_STEP_DOWNBEAT 0
#define KVMETERLOOM_STEP_MEASURE 1
#define KVMETERLOOM_STEP_INSPECT 2
// Controls of the pages that show the measure: the measure trackbar, the
// measure number box, the tempo text.
#define KVMETERLOOM_ID_TRACKBAR 1574
#define KVMETERLOOM_ID_MEASUREBOX 1610
#define KVMETERLOOM_ID_TEMPO 1627

struct tKVMETERLOOM {
  tKVMEDIA* media;
  // The onset analysis of a wizard run (null elsewhere): its beat list and
  // its pointers at the downbeat and measure length below.
  tKVMETERCTX* analysis;
  tKVLIST* onsets;
  tKVMEDIA* analysisMedia;
  LONGLONG* downbeatPtr[2];
  LONGLONG* measurePtr;
  int* tempoEstimatePtr;
  tKVTRACK* track;
  BOOL declined;
  BOOL cancelled;
  int tempoEstimate;
  LONG lastMeasure;
  LONG currentMeasure;
  LONGLONG downbeat;       // 100 ns from the media's start
  LONGLONG savedDownbeat;  // the downbeat view's Reset returns to it
  LONGLONG measureLength;  // 100 ns
  LONGLONG mediaLength;    // 100 ns
  DWORD sampleRate;        // the media's (0 unknown)
  // The views of the downbeat, measure and inspection steps (null: none).
  tKVTRACKVIEW* views[3];
  HWND viewWindows[3];
  // Where the marker bar last painted the "Downbeat" box (empty: not yet).
  RECT downbeatBox;
  int step;
  BOOL changeProjectTempo, saveInformation, preservePitch;
  BOOL metronome;
  BOOL startWithoutQuestion;
  // The measure marker under the mouse: its position in samples, and
  // whether one is picked.
  LONGLONG pickedSamples;
  BOOL picked;
};

// --- Measure arithmetic (meterloom_measure.cpp) ---
// A measure length held to the limits above.
LONGLONG Meterloom_ClampMeasure(LONGLONG length);
// 2.4e9 / length; 120 for a length of 0.
double Meterloom_TempoOf(LONGLONG length);
// The index of the last whole measure after the downbeat, at least 0
// (0 without a measure length).
LONG Meterloom_LastMeasureOf(const tKVMETERLOOM* rec);
// The measure under x, or -1 before the downbeat (or without a length).
LONG Meterloom_MeasureAtX(const tKVTRACKVIEW* view, int x);
// The measure a sample position belongs to; up to 0.4 s before a measure's
// start counts as that measure. -1 before the first.
LONG Meterloom_MeasureAtSample(const tKVTRACKVIEW* view, const LONGLONG* samples);
// The sample position of a measure's start; the index back.
LONG Meterloom_MeasureToSample(const tKVTRACKVIEW* view, LONGLONG* out, LONG index);
// Doubling (factor 2) is refused when the length would pass 59,999,999 or
// the measure would end past the media; halving (factor -2) below
// 8,000,000. TRUE when the length changed.
BOOL Meterloom_ScaleMeasure(tKVMETERLOOM* rec, int factor);

// The measure marker bar: the width of one marker, and the measures it
// draws: the first (returned), every step-th one below end; phase is the
// first modulo step. The picked marker's measure is always among them.
int MeasureBar_MarkerWidth();
LONG MeasureBar_VisibleMeasures(const tKVTRACKVIEW* view, const tKVTVPANE* pane, const tKVMETERLOOM* rec,
                                LONG* step, LONG* end, LONG* phase);

// The bar's pane (the marker bar of a view that shows every measure):
// pane flag 0x100 shows the "Downbeat" box, 0x8000000 the measure lines
// over the waveform; the view's showMarkers switch shows the markers.
extern const tKVTVPANEOPS g_kvMeasureBarPane;
void MeasureBar_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip);
// The bar's lines over the waveform pane (pane: the waveform's).
void MeasureBar_PaintOverlay(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip);
// 252 over the "Downbeat" box or a marker (the marker picked), else 0x40000.
DWORD MeasureBar_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
LRESULT MeasureBar_OnMouse(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM xy);

// --- The view's mouse and keys (beatview.cpp) ---
// 253 near the selection's start, 254 near its end, 255 inside (a zone of
// four pixels, at most a third of the selection).
DWORD BeatView_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
DWORD BeatView_Cursor(tKVTRACKVIEW* view, tKVTVPANE* pane, DWORD hit);
LRESULT BeatView_OnMouse(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM xy);
// Ctrl+Home / Ctrl+End, Ctrl+Left / Ctrl+Right (8 with Shift) and W step
// through the measures; TRUE when the key was one of them.
BOOL BeatView_MeasureKey(tKVTRACKVIEW* view, WPARAM key, BOOL ctrl, BOOL shift);

// --- Bookkeeping (meterloom_bookkeeping.cpp) ---
// The record a beat-mapping view shows.
tKVMETERLOOM* Meterloom_Record(const tKVTRACKVIEW* view);
// Whether the wizard's sheet is open.
BOOL Meterloom_IsActive();
void Meterloom_UpdateMeasure(tKVTRACKVIEW* view, BOOL commit);
int Meterloom_SetMeasure(tKVTRACKVIEW* view, LONG index, BOOL zoom);
double Meterloom_ShowTempo(tKVTRACKVIEW* view, BOOL commit);
void Meterloom_ShowCurrentMeasure(tKVMETERLOOM* rec);
void Meterloom_SetTempo(tKVTRACKVIEW* view, double bpm, BOOL update);
void Meterloom_SetDownbeat(tKVTRACKVIEW* view, LONGLONG downbeat, BOOL update);
tKVTRACKVIEW* Meterloom_GetStepView(const tKVMETERLOOM* rec);
// The play position while the view plays, follows playback and was not
// scrolled by the user; else its cursor.
LONGLONG TrackView_GetPlayOrCursorPos(const tKVTRACKVIEW* view);

// --- The view's set-up (beatview_setup.cpp) ---
// Kinds of view: the downbeat, one measure, every measure.
#define KVBEATVIEW_DOWNBEAT 0
#define KVBEATVIEW_MEASURE 1
#define KVBEATVIEW_MEASURES 2
// Sets a view up over the record's media in media time, before its window
// is made; 0, or -1 when a pane cannot be made.
int Chopper_Setup(tKVTRACKVIEW* view, tKVMEDIA* media, int type, tKVMETERLOOM* rec, BOOL secondRuler);
// Shows a media (its audio stream's format and length) in the view.
void BeatView_LoadMedia(tKVTRACKVIEW* view, tKVMEDIA* media);
// Never more than one sample a pixel: a shorter visible length grows to
// the view's width in sample periods.
void BeatView_MinZoom(tKVTRACKVIEW* view, LONGLONG* start, LONGLONG* length);
void BeatView_StartPreview(tKVTRACKVIEW* view, int fromStart);
// The preview's click at the view's tempo: silent in the downbeat's view
// and while the wizard's Metronome box is off.
void BeatView_SetPreviewClick(tKVTRACKVIEW* view);
// The Metronome choice changed: a running preview starts again with the click set anew.
void BeatView_ApplyMetronome(tKVTRACKVIEW* view);
int BeatView_StopPreview(tKVTRACKVIEW* view, int takePosition);
// The measure commands of a one-measure view: 42949 doubles the measure
// (refused past 59,999,999 or the media's end), 42950 halves it (refused
// below 8,000,000). TRUE when the length changed.
BOOL BeatView_OnCommand(tKVTRACKVIEW* view, UINT command, int code);

// --- The wizard (meterloom_wizard.cpp) ---
// Runs the wizard for a track: 0 when finished and the track changed, 1
// when declined, cancelled or only marked pending, E_FAIL without usable
// audio, or the failure of stopping playback.
HRESULT Meterloom_RunForTrack(HWND owner, tKVTRACK* track, BOOL askFirst);
// The tracks marked while files were still being opened, once none is.
void Meterloom_RunPending();
// While the sheet exists: posts the progress to its current page; else E_FAIL.
HRESULT Meterloom_ForwardJobProgress(BOOL finished, int percent);
// The modal loop's call for each message while the wizard runs.
void Meterloom_PumpUpdates(HWND window);
void Meterloom_OnUpdate(DWORD appWord, DWORD projectWord);
// What a finished run writes: the track becomes Meterloomed with the
// record's downbeat and measure, and the finish page's choices apply.
HRESULT Meterloom_ApplyResult(tKVTRACK* track, const tKVMETERLOOM* rec, LONGLONG tempoPosition);
// A declined or failed automatic run leaves a one-shot.
void Meterloom_MakeOneShot(tKVTRACK* track);
// The sheet's nine pages; the loop information flags of a Meterloomed
// file (Meterloomed, disk-based, downbeat offset valid).
#define KVMETERLOOM_PAGES 9
#define KVMETERLOOM_LOOPFLAGS 0x1Cu
// The wizard's private message to a page: progress (finished 0) or the end of a page's work.
#define KVMETERLOOM_MSG_PROGRESS 2023
// Shared by the pages: the sheet, the run's flags.
HWND Meterloom_Sheet();
void Meterloom_SetSheet(HWND sheet);
// Ends the sheet as cancelled with a message (string id) over it.
void Meterloom_GiveUp(UINT stringId);
