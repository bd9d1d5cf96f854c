// Rendering the project to a file: the render description the render
// commands fill, the tracks' mute and solo states kept around a render, and
// the mix render job that writes the description's output.
#pragma once

#include "platform/com/unknown.h"
#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"

struct tKVPROJECT;
struct tKVTRACK;
struct tKVLIST;
struct tKVJOB;
struct IKvReadAudioStream;
struct IKvRenderFileClass;
struct IKvWriteFile;
struct IKvFileIOManager;

// Content flags.
#define KVRENDER_CONTENT_SET 0x10u
#define KVRENDER_CONTENT_AUDIO 0x1u
#define KVRENDER_CONTENT_VIDEO 0x2u
#define KVRENDER_CONTENT_MIDIONLY 0x4u

// Streams to render.
#define KVRENDER_STREAM_AUDIO 0x1u
#define KVRENDER_STREAM_VIDEO 0x2u

// The track flag a separate render sets on the tracks it mutes.
#define KVTRACK_RENDERMUTED 0x20000u

#define KVRENDER_MAXRATE 192000u
#define KVRENDER_MAXBITS 24u

struct tKVRENDERDESC {
  WCHAR outputPath[260];
  DWORD content;            // KVRENDER_CONTENT_*
  DWORD streams;            // KVRENDER_STREAM_*
  IKvRenderFileClass* renderer;  // counted; the request takes it over
  DWORD formatChosen;       // the word after the renderer, 1 once filled
  DWORD stereoPairs;
  WAVEFORMATEX mixFormat;
  DWORD mixerType;          // 1 stereo, 2 surround 5.1
  WAVEFORMATEX outputFormat;
  DWORD outputPairs;
  LONGLONG renderPositions[4];
  DWORD copyMedia;
  DWORD hasVideo;
  DWORD includeMarkers;     // default 1
  DWORD linkMode;           // 0 none, 1 link to the project, 2 embed (refused)
  DWORD renderRange;        // the loop region instead of the whole project
  DWORD stretchVideo;
  DWORD fastResizing;
  // The project's video frame (pixel type 27) twice, and its rate record.
  BITMAPINFOHEADER videoFormats[2];
  BYTE videoRate[64];
};

// One track's state around a render.
struct tKVRENDERTRACKSTATE {
  tKVTRACK* track;
  DWORD solo;
  DWORD mute;
  DWORD renderMuted;
};

HRESULT Render_GetAudioFormat(tKVPROJECT* project, tKVRENDERDESC* desc);
HRESULT Render_GetVideoFormat(tKVPROJECT* project, tKVRENDERDESC* desc);
HRESULT Render_GetProjectFormat(tKVPROJECT* project, tKVRENDERDESC* desc);
void Render_ReleaseSettings(tKVRENDERDESC* desc);
// The format a file is written in through the description's writer: the
// description's output format, else the writer's own (cbSize 0).
WAVEFORMATEX Render_WriterFormat(const tKVRENDERDESC* desc);
// The folder of `path`, "Track %02d " with the track's number, the track
// media's file name without extension, and the extension of `path`.
void Render_MakeTrackFileName(LONG index, tKVTRACK* track, LPWSTR path, int capacity);
// Records every track's solo, mute and render-muted flags into `*states`
// (created when null) and clears solo and mute of soloed tracks.
HRESULT Render_SaveTrackStates(tKVLIST** states, tKVLIST* tracks);
// Gives every recorded track its mute, solo and render-muted flags back and
// frees the records.
void Render_RestoreTrackStates(tKVLIST** states);

// Renders every track alone into "Track NN <media name>" beside the
// template's output; the tracks' states are restored afterwards.
HRESULT Render_TracksSeparately(tKVPROJECT* project, const tKVRENDERDESC* templ);
// How one track's description is rendered; null restores the mix render job.
typedef HRESULT (*KVRENDERTRACKPROC)(tKVPROJECT* project, tKVRENDERDESC* desc);
void Render_SetTrackRenderer(KVRENDERTRACKPROC renderer);

// The description of a whole-project mix render to `path`: the renderer of
// the path's extension, markers in, the project linked.
HRESULT Render_DescribeMix(tKVPROJECT* project, LPCWSTR path, tKVRENDERDESC* desc);
// Refuses an output that is the project file or one of the project's media.
HRESULT Render_CheckTarget(tKVPROJECT* project, LPCWSTR path);
// Renders the whole mix of the description into its output as a job.
HRESULT Render_RenderMix(tKVPROJECT* project, tKVRENDERDESC* desc);
HRESULT RenderJob_Run(tKVJOB* job, int phase);

// The loop information a render of [startTick, startTick + lengthTicks)
// lasting lengthTime (100 ns) carries: a one-shot, a loop of whole beats, or
// a file that follows the project's tempo.
struct tKVLOOPINFO;
HRESULT Render_LoopInfoForRange(tKVPROJECT* project, LONGLONG startTick, LONGLONG lengthTicks, LONGLONG lengthTime,
                                tKVLOOPINFO* info);

// What the project link needs of a render request: the renderer, and for a
// range render the loop region (ticks) when a track view knows one.
struct _tagKVFIO_linkprojinfo;
struct tKVRENDERLINKREQUEST {
  IKvRenderFileClass* renderer;
  DWORD renderRange;
  DWORD hasLoopRegion;
  LONGLONG loopStart;
  LONGLONG loopLength;
};
// Copies text into a new global block (its size in bytes with the zero).
HRESULT ProjectLink_SetString(LPCWSTR text, void** block, DWORD* size);
// Zeroes and fills the link of a render: mode 0 none, 1 a link to the
// project, 2 (embedding) E_NOTIMPL; KVERR_BADFILENAME for a project never saved.
// trackNumber > 0 names the one track a render solos.
HRESULT Render_BuildProjectLink(DWORD mode, tKVPROJECT* project, _tagKVFIO_linkprojinfo* link,
                                const tKVRENDERLINKREQUEST* request, LPCWSTR formatDescription, LONG trackNumber);
// Appends the link's chunks to a 32-bit RIFF file; other files are left
// alone (S_OK). On failure the file keeps only what it had.
HRESULT Render_WriteProjectLink(LPCWSTR path, const _tagKVFIO_linkprojinfo* link);

// The file-format manager the renderers come from.
void Render_SetFileIOManager(IKvFileIOManager* manager);
IKvFileIOManager* Render_GetFileIOManager();
// The renderer whose extensions hold the extension of `path`.
HRESULT Render_FindRendererForPath(LPCWSTR path, IKvRenderFileClass** out);
// A writer of `path` in `format` from the renderer (referenced).
HRESULT Render_CreateWriter(IKvRenderFileClass* renderer, LPCWSTR path, const WAVEFORMATEX* format,
                            IKvWriteFile** out);

// Where the mix's audio comes from: the engine's render stream of a bus
// (-1: the whole mix) over [start, start + length) in 100 ns.
// `channels` is the output's channel selection.
typedef HRESULT (*KVRENDERSTREAMPROC)(tKVPROJECT* project, LONG bus, DWORD channels, LONGLONG start,
                                      LONGLONG length, const WAVEFORMATEX* format, IKvReadAudioStream** out);
// Null restores the engine's own, around which the job prepares the engine
// for rendering; another source needs no engine.
void Render_SetStreamSource(KVRENDERSTREAMPROC source);
