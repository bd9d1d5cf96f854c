// The video of a render: the current video slot takes the output's frame
// size, rate and scaling for the render (its settings kept in the scratch
// slot and given back afterwards), and each output reads the project's
// composed video through its own stream.
#include <cmath>
#include <cstring>

#include "project/render_request.h"
#include "project/videoslots.h"
#include "tarnk/imaging/dib.h"
#include "video/projectvideostream.h"

namespace {

// Render_CreateVideoStream rewrites the current video slot to match the output, then builds a
// stream on it, and Render_RestoreVideoSlot puts the old format back. The request's videoProject
// field marks a slot already taken over, so a later stream of the same request skips that step and
// reads the slot as it stands. The saved format and its slot number sit in globals, so there is
// room for one borrowed slot at a time. The restore belongs after the render's streams are done
// with the slot.
constexpr LONG kRenderScratchSlot = 2;
constexpr DWORD kRenderScaleFast = 3;
constexpr DWORD kRenderScaleSmooth = 4;

// Kept here as well as in the scratch slot: a layer may offer fewer slots.
tKVVIDEOFORMAT g_renderSavedFormat;
// Minus one means nothing is saved; otherwise it is the index that Render_RestoreVideoSlot writes
// back to.
LONG g_renderSavedSlot = -1;

}  // namespace

// Fills a 64-byte record: its size at byte 0, value at 12, the frame rate at 16 and second at 24.
// Render_CreateVideoStream reads its rate and aspect from the same two last offsets.
void VideoRate_Init(BYTE* record, double frameRate, DWORD value, double second) {
  if (!record) return;
  std::memset(record, 0, 64);
  const DWORD head[4] = {64, 0xFFFFFFFFu, 0, value};
  std::memcpy(record, head, sizeof head);
  std::memcpy(record + 16, &frameRate, 8);
  // The negated test turns NaN, as well as zero and negatives, into 1.0.
  if (!(second > 0)) second = 1.0;
  std::memcpy(record + 24, &second, 8);
}

HRESULT Render_CreateVideoStream(tKVPROJECT* project, tKVRENDERREQUEST* r, IKvReadVideoStream** out) {
  if (!project || !r || !out) return E_INVALIDARG;
  *out = nullptr;
  const LONG index = static_cast<LONG>(Project_GetVideoStreamIndex(project, 0));
  double fps = 0, aspect = 0;
  std::memcpy(&fps, r->videoFormat + 16, 8);
  std::memcpy(&aspect, r->videoFormat + 24, 8);
  if (!(fps > 0)) return E_UNEXPECTED;
  const LONG width = r->videoHeader.biWidth, height = std::abs(r->videoHeader.biHeight);
  if (!r->videoProject) {
    tKVVIDEOSLOT* current = Project_LockVideoSlot(project, index, 1);
    if (!current) return E_UNEXPECTED;
    tKVVIDEOSLOT* scratch = Project_LockVideoSlot(project, kRenderScratchSlot, 1);
    // The copy must be taken before f is written, because f refers to the slot itself and the
    // stretch below still needs the old size and aspect.
    g_renderSavedFormat = current->format;
    g_renderSavedSlot = index;
    if (scratch && scratch != current) scratch->format = current->format;
    tKVVIDEOFORMAT& f = current->format;
    std::memcpy(f.formatData, r->videoFormat, 64);
    f.rateNumerator = fps;
    f.rateDivisor = 1;
    f.frameRate = fps;
    f.width = static_cast<DWORD>(width);
    f.height = static_cast<DWORD>(height);
    f.formatType = static_cast<DWORD>(KvGetPixelType(&r->videoHeader));
    f.conversionParameter = r->fastResizing ? kRenderScaleFast : kRenderScaleSmooth;
    if (r->stretchVideo && width > 0 && height > 0 && g_renderSavedFormat.height && aspect > 0) {
      double savedAspect = 0;
      std::memcpy(&savedAspect, g_renderSavedFormat.formatData + 24, 8);
      if (!(savedAspect > 0)) savedAspect = 1.0;
      const double was = g_renderSavedFormat.width * savedAspect / g_renderSavedFormat.height;
      const double now = width * aspect / height;
      // Chooses the aspect that keeps the old picture shape in the new frame. With both aspects 1,
      // 720x480 gives was = 1.5 and 1920x1080 gives now = 1.778, so stretched is 0.84375, and 1920
      // * 0.84375 / 1080 is 1.5 again.
      const double stretched = aspect * was / now;
      std::memcpy(f.formatData + 24, &stretched, 8);
    }
    if (scratch && scratch != current) Project_UnlockVideoSlot(project, scratch, 1, FALSE);
    Project_UnlockVideoSlot(project, current, 1, TRUE);
    r->videoProject = project;
  }
  // Times are in units of 100 ns: a start of 10,000,000 at 25 fps is frame 25. The small addition
  // stops a product that rounds to just under a whole frame from being cut to the frame before.
  const int64_t first = static_cast<int64_t>(r->start * 1e-7 * fps + 0.00001);
  const int64_t count = static_cast<int64_t>(r->length * 1e-7 * fps + 0.00001);
  return ProjectVideoStream_Create(project, index, &r->videoHeader, r->videoFormat, first, count, 0,
                                   r->start - project->timeSettings.rulerOffset, out);
}

void Render_RestoreVideoSlot(tKVPROJECT* project) {
  if (!project || g_renderSavedSlot < 0) return;
  if (tKVVIDEOSLOT* current = Project_LockVideoSlot(project, g_renderSavedSlot, 1)) {
    current->format = g_renderSavedFormat;
    Project_UnlockVideoSlot(project, current, 1, TRUE);
  }
  // Marks the format as given back, so a second call changes nothing.
  g_renderSavedSlot = -1;
}
