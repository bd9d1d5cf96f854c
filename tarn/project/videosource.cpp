// Setting the project's video source and giving the current video slot the
// stream's picture format.
#include <cstring>

#include "platform/msgbox.h"
#include "host/services.h"
#include "project/videoslots.h"
#include "tarnk/engine/transport_flat.h"

namespace {

constexpr WCHAR kReplaceVideo[] = u"Would you like to replace the existing video?";
constexpr LONGLONG kLengthWithoutRate = 600000000;  // 60 s
constexpr double kSlowestRate = 0.005;
constexpr double kRateWhenTooSlow = 15.0;
constexpr DWORD kVideoChanged = 0x20000u;
// The stream's 64-byte rate record keeps frames per second at byte 16.
constexpr size_t kRateOffset = 16;

// Copies the bytes out, so the record need not be aligned for a double.
double VideoSource_Rate(const tKVMEDIASTREAM* s) {
  double rate = 0;
  std::memcpy(&rate, s->video.info + kRateOffset, sizeof(rate));
  return rate;
}

// The picture header that follows a video stream's record: width at 4,
// height at 8 (a negative height is a top-down picture).
SIZE VideoSource_Size(const tKVMEDIASTREAM* s) {
  SIZE size{0, 0};
  // The two reads below end at byte 12. A shorter header gives 0 x 0, which makes the caller keep
  // the slot's present size.
  if (s->formatBytes < 12) return size;
  LONG w = 0, h = 0;
  std::memcpy(&w, s->format + 4, 4);
  std::memcpy(&h, s->format + 8, 4);
  size.cx = w;
  size.cy = h < 0 ? -h : h;
  return size;
}

void VideoSource_Tell(tKVPROJECT* p, BOOL attach, const tKVVIDEOLAYEROPS* layer) {
  if (layer && layer->attachProject) layer->attachProject(p, attach);
}

}  // namespace

BOOL Project_GetVideo(tKVPROJECT* p, tKVPROJECTVIDEOSOURCE* out) {
  if (!p || !p->videoMedia) return FALSE;
  if (out) *out = p->videoSource;
  return TRUE;
}

// A null media removes the present video and still returns 0; a null project returns 1. An
// unusable stream is recorded as the source but leaves the slot's format alone.
int Project_SetVideoSource(tKVPROJECT* p, tKVMEDIA* media, DWORD streamIndex, tKVMEDIASTREAM* stream, BOOL* ask,
                           BOOL* answer, BOOL keepTimes) {
  if (!p) return 1;
  if (p->videoMedia) {
    if (ask && *ask) {
      *ask = FALSE;
      const bool yes = Host_MessageBox(nullptr, kReplaceVideo, u"TARN", MB_YESNO | MB_ICONQUESTION) == IDYES;
      if (answer) *answer = yes ? TRUE : FALSE;
      if (!yes) return 1;
    } else if (answer && !*answer) {
      return 1;
    }
  }
  // Read once, so that the detach and attach notices go to the same layer even if another is
  // installed in between.
  const tKVVIDEOLAYEROPS* layer = VideoSlot_GetLayer();
  tKVMEDIAMAP* map = Project_GetMediaMap(p);
  ProjectLock projectLock(p, ProjectLock::kWrite);
  // A negative result leads to an insertion and a second try. The new use is taken before the old
  // media is released below, so setting the same media again does not give up its last use.
  if (media && MediaPool_AddUse(map, media) < 0 && SUCCEEDED(MediaPool_Insert(map, media)))
    MediaPool_AddUse(map, media);
  VideoSource_Tell(p, FALSE, layer);
  if (p->videoInterface) {
    static_cast<IUnknown*>(p->videoInterface)->Release();
    p->videoInterface = nullptr;
  }
  if (p->videoMedia) MediaPool_ReleaseMedia(map, p->videoMedia);
  // Saved before the record is cleared, because keepTimes restores it whole at the end, including
  // the length computed below.
  const tKVPROJECTVIDEOSOURCE remembered = p->videoSource;
  p->videoSource = tKVPROJECTVIDEOSOURCE{};
  p->videoWords[0] = p->videoWords[1] = 0;
  p->videoMedia = media;
  p->videoStreamIndex = streamIndex;
  p->videoStream = stream;
  const bool usable = stream && media && !(media->flags & KVMEDIA_OFFLINE) &&
                      !(stream->flags & KVMEDIASTREAMF_UNAVAILABLE);
  double rate = 0;
  if (usable) {
    rate = VideoSource_Rate(stream);
    // A stream with a rate of exactly 0 gets the fixed 60 seconds in place of its own length.
    p->videoSource.lengthTime = rate != 0 ? stream->length : kLengthWithoutRate;
  }
  // This write lock ends before the transport is suspended and the slot locked, so the slot's
  // rebuild does not run under it.
  projectLock.Unlock();
  if (usable) {
    // The slot's surfaces must not be rebuilt under a playing transport.
    const bool suspended = Host_IsTransportBusy() && SUCCEEDED(Transport_SuspendEx());
    // With no current slot the index is -1, the lock call returns null and only the source is
    // changed.
    if (tKVVIDEOSLOT* slot = Project_LockVideoSlot(p, p->currentSlot, 1)) {
      tKVVIDEOFORMAT& f = slot->format;
      f.rateNumerator = rate < kSlowestRate ? kRateWhenTooSlow : rate;
      // The rebuild divides the numerator by this value again. A divisor of 1001 left from an
      // earlier format would turn 25 into about 0.025.
      f.rateDivisor = 1;
      f.frameRate = f.rateNumerator;
      const SIZE size = VideoSource_Size(stream);
      if (size.cx > 0 && size.cy > 0) {
        f.width = static_cast<DWORD>(size.cx);
        f.height = static_cast<DWORD>(size.cy);
      }
      std::memcpy(f.formatData, stream->video.info, sizeof(f.formatData));
      // As the last user leaves, the rebuild happens inside this call and is over before the
      // transport resumes.
      Project_UnlockVideoSlot(p, slot, 1, TRUE);
    }
    // Resumes only what this call suspended; a transport that was idle stays as it was.
    if (suspended) Transport_ResumeEx(0);
  }
  if (keepTimes) p->videoSource = remembered;
  VideoSource_Tell(p, TRUE, layer);
  Project_SetDirty(p, kVideoChanged);
  return 0;
}
