#include "playback/videorange.h"

namespace {

tKVVIDEORANGESINK g_videoRangeSink{};

}  // namespace

void VideoPreview_SetRangeSink(const tKVVIDEORANGESINK* sink) { g_videoRangeSink = sink ? *sink : tKVVIDEORANGESINK{}; }

void VideoPreview_SendRange(BOOL loop, LONGLONG position, LONGLONG start, LONGLONG length) {
  // A play that starts at or past the loop's end never loops, as the
  // transport decides for the audio: the picture must not loop alone.
  if (position >= 0 && start >= 0 && position >= start + length) loop = FALSE;
  if (!g_videoRangeSink.setLoopRange) return;
  for (void* renderer : g_videoRangeSink.renderers)
    if (renderer) g_videoRangeSink.setLoopRange(renderer, loop, start, length);
}
