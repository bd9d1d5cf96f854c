// The media information text the explorer and the track properties show:
// one line per stream kind with its type, length, tempo, root and format.
#include <cstring>

#include "platform/unicode.h"
#include "tarnk/core/text/format.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/loopinfo.h"
#include "tracks/loopinfo_media.h"
#include "tracks/media.h"
#include "tracks/media_attributes.h"
#include "tracks/media_open.h"
#include "tracks/media_strings.h"
#include "tracks/media_summary.h"

namespace {

// Builds a short description of a media record from its file reader and its loop information.
// Media_GetInfoText takes the first video, audio and MIDI stream in that order, makes one line for
// each that exists and joins the lines with line breaks. The audio line depends on the track type,
// which comes from the stored loop information or, without it, from a guess by length. Texts that
// only the file knows go through InfoText_Item, which opens the record's reader when needed and
// leaves its buffer empty on failure, so callers test for empty text instead of an error code.
constexpr int kInfoLine = 512;

// A note name in sharp spelling with its octave (note 60 is "C4").
void InfoText_Note(LPWSTR out, int size, DWORD note) {
  static const char16_t* const kNames[12] = {u"C", u"C#", u"D", u"D#", u"E", u"F",
                                             u"F#", u"G", u"G#", u"A", u"A#", u"B"};
  // Note 0 counts as "no root" here, so it prints the "none" text and not a note name.
  if (note == 0 || note >= 128) {
    KvPrintF(out, size, u"%s", Media_String(KVMEDIAMSG_NONE));
    return;
  }
  KvPrintF(out, size, u"%s%d", kNames[note % 12], static_cast<int>(note / 12) - 1);
}

// A length in 100 ns as minutes, seconds and milliseconds.
void InfoText_Time(LPWSTR out, int size, LONGLONG hundredNs) {
  // Rounds to the nearest millisecond, and a negative length shows as zero. For 1,234,567,890
  // units the sum gives 123,457 ms, printed as 2:03.457.
  const LONGLONG ms = hundredNs < 0 ? 0 : (hundredNs + 5000) / 10000;
  KvPrintF(out, size, u"%d:%02d.%03d", static_cast<int>(ms / 60000), static_cast<int>(ms / 1000 % 60),
           static_cast<int>(ms % 1000));
}

void InfoText_Item(tKVMEDIA* media, const tKVMEDIASTREAM* s, DWORD kind, LPWSTR out, int size) {
  out[0] = 0;
  PlatComPtr<IKvMediaFile> reader;
  if (FAILED(Media_OpenReader(media, reader.put()))) return;
  // A failed read may leave something in the buffer, so it is emptied again to keep the rule that
  // failure means empty text.
  if (FAILED(reader->GetItemText(out, size, s->index, kind))) out[0] = 0;
}

void InfoText_Audio(tKVMEDIA* media, tKVMEDIASTREAM* s, LPCWSTR label, LPWSTR line) {
  WCHAR length[64], format[256], root[16];
  InfoText_Time(length, 64, s->length);
  InfoText_Item(media, s, 2, format, 256);
  Media_LoadLoopInfo(media);
  const bool hasInfo = s->audio.loopInfoPresent != 0;
  // A copy, because the defaults and LoopInfo_Normalize below change it and the stream's own loop
  // information must stay as it was loaded.
  tKVLOOPINFO info = s->audio.loopInfo;
  DWORD type = hasInfo ? LoopInfo_TrackType(&info) : Media_GuessTypeFromLength(media);
  // The stretch line prints info.tempo, which means nothing without loop information, so a guessed
  // stretch track is shown as a one-shot.
  if (!hasInfo && type == KVTRACKTYPE_STRETCH) type = KVTRACKTYPE_ONESHOT;
  if (hasInfo && (info.flags & KVLOOPINFO_ROOTSET))
    InfoText_Note(root, 16, info.rootNote & 0xFFu);
  else
    KvPrintF(root, 16, u"%s", Media_String(KVMEDIAMSG_NONE));
  if (type == KVTRACKTYPE_ONESHOT) {
    KvPrintF(line, kInfoLine, Media_String(hasInfo ? KVMEDIAMSG_ONESHOTLINE : KVMEDIAMSG_PLAINLINE), label, length,
             format);
    return;
  }
  if (type == KVTRACKTYPE_STRETCH) {
    KvPrintF(line, kInfoLine, Media_String(KVMEDIAMSG_MAPPEDLINE), label, length, static_cast<double>(info.tempo),
             root, format);
    return;
  }
  const LONGLONG frames = s->audio.frames;
  const LONG rate = s->audio.format ? static_cast<LONG>(s->audio.format->nSamplesPerSec) : 0;
  if (!hasInfo) {
    info = tKVLOOPINFO{};
    info.rootNote = KVLOOPINFO_DEFAULTROOT;
    info.meterNumerator = 4;
    info.meterDenominator = 4;
    info.beats = LoopInfo_DefaultBeats(&info, frames, rate);
  }
  LoopInfo_Normalize(&info, frames, rate, 0);
  const double seconds = rate > 0 ? static_cast<double>(frames) / rate : 0.0;
  // The tempo follows from the beats and the real length: 8 beats over 176,400 frames at 44,100 Hz
  // last 4 seconds, which gives 120. A missing format makes the rate 0 and the tempo 0 instead of
  // dividing by zero.
  const double tempo = seconds > 0 ? info.beats / seconds * 60.0 : 0.0;
  KvPrintF(line, kInfoLine, Media_String(KVMEDIAMSG_LOOPLINE), label, static_cast<int>(info.beats), tempo, root,
           format);
}

}  // namespace

HRESULT Media_GetInfoText(tKVMEDIA* media, LPWSTR buffer, int capacity) {
  if (!media || !buffer || capacity <= 0) return E_INVALIDARG;
  buffer[0] = 0;
  int used = 0;
  static const DWORD kKinds[3] = {KVMEDIASTREAM_VIDEO, KVMEDIASTREAM_AUDIO, KVMEDIASTREAM_MIDI};
  static const UINT kLabels[3] = {KVMEDIAMSG_VIDEO, KVMEDIAMSG_AUDIO, KVMEDIAMSG_MIDI};
  for (int k = 0; k < 3; ++k) {
    tKVMEDIASTREAM* s = Media_FindStreamN(media, kKinds[k], 0);
    if (!s) continue;
    const LPCWSTR label = Media_String(kLabels[k]);
    WCHAR line[kInfoLine];
    WCHAR format[256];
    if (s->flags & KVMEDIASTREAMF_ERROR) {
      KvPrintF(line, kInfoLine, u"%s: %s", label, Media_String(KVMEDIAMSG_NOATTRIBUTES));
    } else if (kKinds[k] == KVMEDIASTREAM_AUDIO) {
      InfoText_Audio(media, s, label, line);
    } else if (kKinds[k] == KVMEDIASTREAM_VIDEO) {
      // Frame rates come with the video reader; until then every picture
      // stream reads as a still.
      InfoText_Item(media, s, 2, format, 256);
      KvPrintF(line, kInfoLine, u"%s: %s$, %s", label, Media_String(KVMEDIAMSG_STILL), format);
    } else {
      WCHAR length[64], tempo[128];
      if (s->length > 0)
        InfoText_Time(length, 64, s->length);
      else
        KvPrintF(length, 64, u"%s", Media_String(KVMEDIAMSG_UNKNOWNLENGTH));
      InfoText_Item(media, s, 3, tempo, 128);
      if (!tempo[0]) KvPrintF(tempo, 128, u"%s", Media_String(KVMEDIAMSG_UNKNOWNTEMPO));
      InfoText_Item(media, s, 2, format, 256);
      KvPrintF(line, kInfoLine, Media_String(KVMEDIAMSG_MIDILINE), label, length, tempo, format);
    }
    // MIDI streams and streams in error get no name added. For the others an empty name leaves the
    // line as it is.
    if (kKinds[k] != KVMEDIASTREAM_MIDI && !(s->flags & KVMEDIASTREAMF_ERROR)) {
      WCHAR name[128];
      InfoText_Item(media, s, 1, name, 128);
      if (name[0]) {
        WCHAR named[kInfoLine];
        KvPrintF(named, kInfoLine, u"%s$, %s", line, name);
        lstrcpynW(line, named, kInfoLine);
      }
    }
    // Only whole lines are added, counting the line break and leaving room for the final null.
    // With 12 characters used and a capacity of 20, a line of 7 needs 8 more, reaches 20 and is
    // left out. The result is still S_OK.
    const int length = lstrlenW(line) + (used ? 1 : 0);
    if (used + length >= capacity) break;
    if (used) buffer[used++] = u'\n';
    lstrcpynW(buffer + used, line, capacity - used);
    used += lstrlenW(line);
  }
  return S_OK;
}

HRESULT MediaStream_GetAttributeText(tKVMEDIASTREAM* stream, LPWSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return E_INVALIDARG;
  // Emptied before the stream is checked, so the caller has a valid empty text even when
  // E_INVALIDARG comes back.
  buffer[0] = 0;
  if (!stream || !stream->media) return E_INVALIDARG;
  InfoText_Item(stream->media, stream, 2, buffer, capacity);
  return S_OK;
}

HRESULT Media_GetCopyright(tKVMEDIA* media, LPWSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return E_INVALIDARG;
  buffer[0] = 0;
  return media ? Media_GetIcopText(media, buffer, capacity) : E_INVALIDARG;
}
