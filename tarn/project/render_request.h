// Render requests: what a render description asks for, turned into one or
// more outputs (the whole mix, a file per bus, a file per channel), each
// with its audio stream, video stream and metadata source; and the render
// job that writes the outputs one by one on the job thread.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "host/job.h"
#include "project/render.h"
#include "tarnk/media/meta/projectlink.h"

struct tKVTRACK;
struct IKvReadVideoStream;
struct CKvMetaSource;

#define KVRENDER_PATHCHARS 260
#define KVRENDER_PARTCHARS 256
#define KVRENDER_SURROUNDOUTPUTS 6

// Channel selections of an output.
#define KVRENDER_CHANNELS_STEREO 0x3u
#define KVRENDER_CHANNELS_MULTI 0x100000u     // a single output of more than two channels
#define KVRENDER_CHANNELS_MONOMIX 0x200000u   // a single mono output of a stereo project
#define KVRENDER_CHANNELS_MONOFOLD 0x800000u  // a single mono output of a surround project

struct tKVRENDEROUTPUT {
  DWORD index;
  BYTE waveFormat[40];  // copied when the file is written
  LONG busMask;         // -1 the whole mix, else 1 << bus (bit 0 the main bus)
  LONG skip;            // the bus takes no part in the mix
  WCHAR path[KVRENDER_PATHCHARS];
  DWORD audioCount;
  IKvReadAudioStream** audio;
  CKvMetaSource* meta;
  DWORD channels;  // channel selection
  DWORD videoCount;
  IKvReadVideoStream** video;
  tKVRENDEROUTPUT* next;
};

struct tKVRENDERREQUEST {
  DWORD streams;  // KVRENDER_STREAM_*
  IKvRenderFileClass* renderer;
  WCHAR outputPath[KVRENDER_PATHCHARS];
  WCHAR folder[KVRENDER_PARTCHARS];
  WCHAR fileName[KVRENDER_PARTCHARS];
  WCHAR extension[KVRENDER_PARTCHARS];
  DWORD outputCount;
  BYTE waveFormat[40];  // WAVEFORMATEXTENSIBLE; 18 bytes meaningful unless the tag is 0xFFFE
  BYTE rendererData[32];
  DWORD audioStreamCount;
  void* renderContext;
  BITMAPINFOHEADER videoHeader;
  DWORD videoMasks[3];
  BYTE videoFormat[64];  // frame rate at byte 16, second picture value at byte 24
  DWORD videoStreamCount;
  tKVRENDEROUTPUT* pending;
  tKVRENDEROUTPUT* finished;
  LONGLONG start;
  LONGLONG end;
  LONGLONG length;
  LONGLONG frames;
  LONG rangeFlag;
  LONG includeMarkers;
  LONG addToProject;
  DWORD linkMode;
  _tagKVFIO_linkprojinfo link;
  DWORD stretchVideo;
  DWORD fastResizing;
  DWORD loopInfoPresent;
  BYTE loopInfo[24];
  // Ours: the project the video slot was changed on (restored after).
  tKVPROJECT* videoProject;
  // Ours: the bus count the outputs were laid out for (main bus included).
  DWORD busCount;
  DWORD surround;
  DWORD splitPerBus;  // the renderer asked for a file per bus
};

// The render context the engine's render callbacks read.
struct tKVRENDERCONTEXT {
  tKVPROJECT* project;
  LONGLONG start;
  LONG audioOutputs;
};
tKVRENDERCONTEXT* Render_Context();

HRESULT RenderRequest_Init(tKVRENDERDESC* desc, tKVRENDERREQUEST* request, tKVTRACK* track, tKVPROJECT* project);
HRESULT RenderRequest_InitFromTemplate(LONG templateClass, tKVRENDERREQUEST* request, tKVPROJECT* project,
                                       LPCWSTR path, LPCWSTR templateName, LONGLONG start, LONGLONG length);
HRESULT RenderRequest_Prepare(tKVPROJECT* project, tKVRENDERREQUEST* request);
HRESULT RenderRequest_CreateStreams(tKVPROJECT* project, tKVRENDERREQUEST* request);
void RenderRequest_Release(tKVRENDERREQUEST* request);
// The range and loop information a mix render carries: the loop region when
// asked for, else the whole project.
HRESULT RenderRequest_SettleRange(tKVPROJECT* project, tKVRENDERREQUEST* request);
// The bus an output of several draws from (0 the main bus) and its label.
LONG RenderRequest_OutputBus(const tKVRENDERREQUEST* request, const tKVRENDEROUTPUT* output);
void RenderRequest_OutputLabel(tKVPROJECT* project, const tKVRENDERREQUEST* request, const tKVRENDEROUTPUT* output,
                               LPWSTR label, int capacity);
void RenderRequest_FreeOutput(tKVRENDEROUTPUT* output);
// An output's audio: the whole mix (bus -1) or one bus, the channels its
// selection names, over [start, start + length) in 100 ns.
HRESULT Render_CreateOutputStream(tKVPROJECT* project, LONG bus, DWORD channels, LONGLONG start, LONGLONG length,
                                  const WAVEFORMATEX* format, IKvReadAudioStream** out);
// Whether outputs read the engine (prepared around each write).
BOOL Render_StreamsFromEngine();
// The markers, regions and summary of a render window (both 0: everything).
HRESULT Render_MakeMetaSource(tKVPROJECT* project, LONGLONG start, LONGLONG length, CKvMetaSource** out);
// An output's video over the current slot, set up for the render the first
// time it is asked for.
HRESULT Render_CreateVideoStream(tKVPROJECT* project, tKVRENDERREQUEST* request, IKvReadVideoStream** out);
// The 64-byte video rate record: size 64, -1, 0, value, the rate, the second
// value (1.0 when not positive).
void VideoRate_Init(BYTE* record, double frameRate, DWORD value, double second);
// The current video slot's settings back from the scratch slot.
void Render_RestoreVideoSlot(tKVPROJECT* project);

DWORD Render_GetMaxSampleRate(DWORD value);
DWORD Render_GetMaxBitDepth(DWORD value);

// Render jobs.
HRESULT RenderJob_SubmitMix(tKVPROJECT* project, tKVRENDERREQUEST* request);
HRESULT RenderJob_SubmitTrack(tKVPROJECT* project, tKVRENDERREQUEST* request);

// What publishing hands over for a deferred render.
struct tKVRENDERTEMPLATEJOB {
  WCHAR outputPath[KVRENDER_PATHCHARS];
  LONGLONG start;
  LONGLONG length;
  LONG rendererClass;
  WCHAR templateName[KVRENDER_PATHCHARS];
  WCHAR typeText[20];
  const struct _summarylisttag* summary;
  // Ours: the progress text's string id; 0 is publishing's ("Please wait,
  // rendering your current project.").
  UINT stringId;
};
HRESULT RenderJob_SubmitTemplate(const tKVRENDERTEMPLATEJOB* record);
DWORD RenderJob_IsFinished(tKVJOB* job);
int RenderJob_GetText(tKVJOB* job, LPWSTR buffer, int capacity);

// What the progress dialog reads of a render job.
DWORD RenderJob_OutputCount(tKVJOB* job);
DWORD RenderJob_FinishOptions(tKVJOB* job);
void RenderJob_SetFinished(tKVJOB* job);
// The file being written: the first pending output's path, else the job's.
LPCWSTR RenderJob_CurrentPath(tKVJOB* job);

// What the program does around render jobs; the shell installs them at
// start-up. A null notify means no progress window (a window-less run).
struct tKVRENDERHOOKS {
  KVJOBNOTIFYPROC notify;
  // Switches the progress window to its finished state and runs it until
  // the user closes it; FALSE when its close-on-complete box is set.
  BOOL (*runFinished)(tKVJOB* job);
  // Opens a rendered file into the project as a new track.
  HRESULT (*openIntoProject)(LPCWSTR path);
  // Tells the explorer and the media database of a rendered file.
  void (*rendered)(tKVPROJECT* project, LPCWSTR path, BOOL addedToProject);
  // The track view's loop region in ticks; FALSE without a track view.
  BOOL (*loopRegion)(LONGLONG* start, LONGLONG* length);
};
const tKVRENDERHOOKS& RenderJob_Hooks();
void RenderJob_SetHooks(const tKVRENDERHOOKS* hooks);

HRESULT Render_RenderTrack(tKVPROJECT* project, tKVRENDERDESC* desc, tKVTRACK* track);
// The dialog of Render to New Track fills the description; S_OK to render.
typedef HRESULT (*KVRENDERTOTRACKDLG)(HWND owner, tKVRENDERDESC* desc, DWORD flag);
void Render_SetToTrackDialog(KVRENDERTOTRACKDLG dialog);
HRESULT Render_RenderToNewTrack(tKVPROJECT* project, DWORD value, DWORD flag);
