/*
 * Maps a notice kind to a named sound event and starts it without waiting for the end; unlisted
 * kinds get the default sound.
 */
#include "tarnk/core/text/beep.h"

#include "platform/sound/system_sounds.h"

extern "C" BOOL KvBeep(int kind) {
  LPCWSTR sound;
  switch (kind) {
    case KVBEEP_EXCLAMATION: sound = u"SystemExclamation"; break;
    case KVBEEP_ASTERISK: sound = u"SystemAsterisk"; break;
    case KVBEEP_QUESTION: sound = u"SystemQuestion"; break;
    case KVBEEP_DONEPROCESSING: sound = u"Corvane_DoneProcessing"; break;
    default: sound = u"SystemDefault"; break;
  }
  return sndPlaySoundW(sound, SND_ASYNC);
}
