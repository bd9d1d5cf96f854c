/*
 * Looks up message text by id, asking the host first and falling back to a built-in English table
 * when the host has nothing for that id. The texts come back as raw patterns: placeholders such as
 * %d and %s are still in them, and this code does not fill them in.
 */
#include "tracks/media_strings.h"

#include "host/services.h"

namespace {

struct MediaBuiltInString {
  UINT id;
  LPCWSTR text;
};

// Rows are found by id, not by position, so their order matters only if an id appears twice, when
// the first row wins. The label groups take consecutive ids from their base: KVENVMSG_PANLABELS +
// 1 is "&Left".
constexpr MediaBuiltInString kMediaStrings[] = {
    {KVMEDIAMSG_NOVIDEOCODEC, u"Stream %d cannot be opened because of a missing video codec."},
    {KVMEDIAMSG_NOAUDIOCODEC, u"Stream %d cannot be opened because of a missing audio codec."},
    {KVMEDIAMSG_UNKNOWNSTREAM, u"Unknown or corrupt stream (stream %d in file)."},
    {KVMEDIAMSG_VIDEOLINE, u"%s: %s$, $.3f fps$, %s"},
    {KVMEDIAMSG_CONFLICT,
     u"The format of the media file conflicts with the way it was previously used in the current project. This "
     u"could be due to the number and type of streams changing."},
    {KVMEDIAMSG_OPENERROR, u"An error occurred opening the media file."},
    {KVMEDIAMSG_NOTLOCATED, u"The media file could not be located."},
    {KVMEDIAMSG_STREAMERROR, u"Stream %d cannot be opened because of an unknown error."},
    {KVMEDIAMSG_UNKNOWNFORMAT, u"Stream %d cannot be opened because the format was either unknown or corrupt."},
    {KVMEDIAMSG_NOATTRIBUTES, u"Stream attributes could not be determined"},
    {KVMEDIAMSG_AUDIO, u"Audio"},
    {KVMEDIAMSG_VIDEO, u"Video"},
    {KVMEDIAMSG_MIDI, u"MIDI"},
    {KVMEDIAMSG_STILL, u"Still"},
    {KVMEDIAMSG_NONE, u"None"},
    {KVMEDIAMSG_MAPPEDLINE, u"%s: Meterloomed$, %s at $.1f BPM$, Root note: %s$, %s"},
    {KVMEDIAMSG_LOOPLINE, u"%s: Loop$, %d beats at $.1f BPM$, Root note: %s$, %s"},
    {KVMEDIAMSG_ONESHOTLINE, u"%s: One-Shot$, %s$, %s"},
    {KVMEDIAMSG_PLAINLINE, u"%s: %s$, %s"},
    {KVMEDIAMSG_UNKNOWNLENGTH, u"unknown length"},
    {KVMEDIAMSG_UNKNOWNTEMPO, u"at unknown BPM"},
    {KVMEDIAMSG_MIDILINE, u"%s: %s at %s$, %s"},
    {1977, u"None"},
    {1978, u"Error"},
    {KVENVMSG_PANLABELS, u"&Right"},
    {KVENVMSG_PANLABELS + 1, u"&Left"},
    {KVENVMSG_PANLABELS + 2, u"&Center"},
    {KVENVMSG_FRONTREARLABELS, u"&Rear"},
    {KVENVMSG_FRONTREARLABELS + 1, u"&Front"},
    {KVENVMSG_FRONTREARLABELS + 2, u"Center"},
    {KVENVMSG_GAINLABELS, u"-&Inf dB"},
    {KVENVMSG_GAINLABELS + 1, u"&6.0 dB"},
    {KVENVMSG_GAINLABELS + 2, u"&0.0 dB"},
};

}  // namespace

// Does not return null: an id unknown to both sources yields an empty string.
LPCWSTR Media_String(UINT id) {
  LPCWSTR text = Host_String(id);
  // An empty host string counts as absent, so it does not hide the built-in text.
  if (text && *text) return text;
  for (const MediaBuiltInString& s : kMediaStrings)
    if (s.id == id) return s.text;
  return u"";
}
