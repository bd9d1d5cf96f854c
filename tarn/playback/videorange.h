// The range the transport plays, handed to the video preview's renderers so
// that the picture loops with the audio. The preview window installs its
// renderers' range operation when it has made them; until then the range
// goes nowhere.
#pragma once

#include "platform/types.h"

struct tKVVIDEORANGESINK {
  // (renderer, loop enabled, start, length), times in 100 ns.
  HRESULT (*setLoopRange)(void* renderer, BOOL enabled, LONGLONG start, LONGLONG length);
  void* renderers[2];  // the preview pane's and the external monitor's; null when absent
};

// Null removes the sink. The sink is read and called on the GUI thread.
void VideoPreview_SetRangeSink(const tKVVIDEORANGESINK* sink);
// The loop flag is dropped when the play position lies at or past the
// range's end (both position and start known); then every renderer gets
// the range.
void VideoPreview_SendRange(BOOL loop, LONGLONG position, LONGLONG start, LONGLONG length);
