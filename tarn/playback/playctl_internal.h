// What the transport controller's files share: the last play request (kept
// to restart after a suspension or a tempo change) and the play context
// (what a start played, which the preview code and the follower read).
#pragma once

#include <cstdint>

#include "playback/playctl.h"
#include "prefs/prefids.h"

struct tKVPROJECT;
struct tKVTRACK;
struct tKVMEDIASTREAM;

// Saved state bits of a suspension.
inline constexpr DWORD kSuspendWasPlaying = 0x01;
inline constexpr DWORD kSuspendWasPreviewing = 0x02;
inline constexpr DWORD kSuspendWasRecording = 0x04;
inline constexpr DWORD kSuspendWasMonitoring = 0x08;
inline constexpr DWORD kSuspendSyncArmed = 0x10;
inline constexpr DWORD kSuspendChasedSync = 0x20;
inline constexpr DWORD kSuspendReactivate = 0x40;

struct PlayCtlLastRequest {
  LONG suspensions = 0;
  tKVPROJECT* project = nullptr;
  int64_t start = 0, end = 0, loopStart = -1, loopLength = -1;
  int loopRequested = 0;
  double rate = 1.0;
  tKVMEDIASTREAM* previewSource = nullptr;
  tKVTRACK* previewContext = nullptr;
  void* previewOwner = nullptr;
  int64_t previewLoopStart = -1, previewLoopLength = -1;
  int previewLoopFlag = 0;
  double previewRate = 1.0;
  int previewKind = 0;
  DWORD saved = 0;
  // Tick copies taken before a tempo-map change.
  int64_t startTicks = 0, previewLoopStartTicks = 0, previewLoopEndTicks = 0;
  int64_t loopStartTicks = 0, loopEndTicks = 0, timelineEndTicks = 0;
  // A tempo handle dragged while the transport runs.
  bool liveEdit = false;
  int64_t liveEditTick = 0;
  DWORD liveEditTempo = 0;  // microseconds per quarter note
};

// The request words the controller's files send the transport: the KVTR_
// bits, and the top bit every start and every full stop carries.
inline constexpr DWORD kPlayCtlRequestTop = 0x80000000u;
// A start of playback (audio and MIDI), and the stop of one.
inline constexpr DWORD kPlayCtlPlayRequest = kPlayCtlRequestTop | KVTR_PLAY | KVTR_MIDI;
// A start of recording, and the stop that also ends the monitoring.
inline constexpr DWORD kPlayCtlRecordRequest = kPlayCtlRequestTop | KVTR_PLAY | KVTR_RECORD;
// The preference that keeps a monitored start's play request, and lets an
// aborted recording stop the monitoring too.

// Preview kinds.
inline constexpr int kPreviewKindMedia = 0;
inline constexpr int kPreviewKindMidiTrack = 5;

struct PlayCtlContext {
  tKVPROJECT* project = nullptr;
  void* previewOwner = nullptr;
  tKVTRACK* midiPreview = nullptr;
  tKVTRACK* audioPreviewTrack = nullptr;
  tKVMEDIASTREAM* previewSource = nullptr;
  tKVTRACK* previewContext = nullptr;
  int previewKind = 0;
  int previewLoop = 0;
  int64_t runStart = 0;
};

struct KvTarn_TempoMap;
// The tempo map positions convert through (the current project's without one).
const KvTarn_TempoMap* PlayCtl_TempoMap(tKVPROJECT* project);
int64_t PlayCtl_ClampIntoLoop(int64_t start, int64_t loopStart, int64_t loopLength, int loopRequested);

inline constexpr char16_t kPlayCtlPlaySentence[] = u"An error occurred while starting playback.";
inline constexpr char16_t kPlayCtlPlayingSentence[] = u"An error occurred during playback.";
// The recording sentence takes the failed step as its text.
inline constexpr char16_t kPlayCtlRecordSentence[] = u"An error occurred while recording.%s";

PlayCtlLastRequest& PlayCtl_LastRequest();
PlayCtlContext& PlayCtl_Context();
bool PlayCtl_OnGuiThread();
void PlayCtl_Post(UINT message, WPARAM w, LPARAM l);
// Clears the preview globals (every preview stop).
void PlayCtl_ClearPreviewGlobals();
// The preview-stop notification (client message 0x8007) and the GUI side of
// message 1560.
void PlayCtl_PreviewStopped(DWORD flags, HRESULT hr);
void PlayCtl_HandlePreviewStoppedMessage(WPARAM flags, LPARAM hr);
