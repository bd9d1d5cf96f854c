// The track defaults dialog and what its OK writes.
#include "project/trackdefaults.h"

#include <mutex>

#include "platform/com/guid.h"
#include "project/projprefs.h"

namespace {

constexpr const char16_t* kTrackDefaultsEmptyId = u"{00000000-0000-0000-0000-000000000000}";
constexpr const char16_t* kTrackDefaultsFactoryFx[4] = {u"{8cb69a0a-10e8-11d2-9b89-00104b8d13c2}", u"", u"", u""};
constexpr const char16_t* kTrackDefaultsFactoryMidi[4] = {u"{1E63636E-D32C-494a-B655-3A756856BAF4}",
                                                          u"{A85BEC19-EC21-4db8-B92B-4E868B725226}",
                                                          u"{983AA8E1-A1BB-4e79-84EE-A6AB034A1174}", u""};
// Used for both the initial state and the reset, which keeps the two the same.
constexpr DWORD kTrackDefaultsFirstChoice = KVTRACKDEFAULTS_CHOSE_VOLUME | KVTRACKDEFAULTS_CHOSE_PANTYPE |
                                            KVTRACKDEFAULTS_CHOSE_HEIGHT;

std::mutex g_trackDefaultsLock;
tKVTRACKDEFAULTS g_trackDefaults{kTrackDefaultsFirstChoice, {}};

// Null or empty text is replaced by kTrackDefaultsEmptyId. Longer text is cut to fit, and the
// result is always terminated.
void TrackDefaults_CopyId(WCHAR (&out)[KVTRACKDEFAULTS_GUIDCHARS], const char16_t* text) {
  if (!text || !text[0]) text = kTrackDefaultsEmptyId;
  int i = 0;
  for (; i < KVTRACKDEFAULTS_GUIDCHARS - 1 && text[i]; ++i) out[i] = text[i];
  out[i] = 0;
}

}  // namespace

const tKVTRACKDEFAULTS& Project_GetTrackDefaults() { return g_trackDefaults; }

void Project_ResetTrackDefaults() {
  std::lock_guard<std::mutex> hold(g_trackDefaultsLock);
  // Resets only this record; the values in the project preferences stay.
  g_trackDefaults = tKVTRACKDEFAULTS{kTrackDefaultsFirstChoice, {}};
}

// The restore bit overrides the others: factory values are written and the track supplies only its
// stream kind. Otherwise each bit copies one property of the track. Volume, pan type, height and
// effects go to the preferences, MIDI plug-in ids to g_trackDefaults.
void TrackDefaults_Apply(tKVTRACK* track, DWORD choice) {
  if (!track) return;
  const bool audio = track->streamKind == KVSTREAM_AUDIO;
  std::lock_guard<std::mutex> hold(g_trackDefaultsLock);
  if (choice & KVTRACKDEFAULTS_CHOSE_RESTORE) {
    for (int id : {int{kPrefDefaultTrackVolume}, int{kPrefDefaultTrackPanType}, int{kPrefDefaultTrackHeight}})
      ProjPrefs_RestoreDefault(id);
    for (int i = 0; i < 4; ++i) {
      if (audio) {
        WCHAR id[KVTRACKDEFAULTS_GUIDCHARS];
        TrackDefaults_CopyId(id, kTrackDefaultsFactoryFx[i]);
        // Relies on the four insert effect preferences having consecutive ids.
        ProjPrefs_SetString(kPrefInsertEffect1 + i, id);
      } else {
        TrackDefaults_CopyId(g_trackDefaults.midiPlugIns[i], kTrackDefaultsFactoryMidi[i]);
      }
    }
  } else {
    if (choice & KVTRACKDEFAULTS_CHOSE_VOLUME) ProjPrefs_SetDouble(kPrefDefaultTrackVolume, track->mixer.volume);
    if (choice & KVTRACKDEFAULTS_CHOSE_PANTYPE) ProjPrefs_SetDword(kPrefDefaultTrackPanType, track->mixer.panType);
    if (choice & KVTRACKDEFAULTS_CHOSE_HEIGHT) ProjPrefs_SetDword(kPrefDefaultTrackHeight, track->height);
    if (choice & KVTRACKDEFAULTS_CHOSE_FX) {
      for (int i = 0; i < 4; ++i) {
        WCHAR id[KVTRACKDEFAULTS_GUIDCHARS];
        // Slots past the end of the chain count as empty: with two effects, slots 2 and 3 get the
        // empty id and overwrite older defaults.
        const tKVFXENTRY* fx = i < Track_GetFxCount(track) ? Track_GetFxEntry(track, i) : nullptr;
        // StringFromGUID2 returns the characters written including the terminator, and 0 when the
        // buffer is too small, so only the exact count means a complete id.
        if (!fx || StringFromGUID2(fx->clsid, id, KVTRACKDEFAULTS_GUIDCHARS) != KVTRACKDEFAULTS_GUIDCHARS)
          TrackDefaults_CopyId(id, nullptr);
        ProjPrefs_SetString(kPrefInsertEffect1 + i, id);
      }
    }
    // MIDI tracks hold no plug-in slots of their own here: the ids stay empty.
    if (choice & KVTRACKDEFAULTS_CHOSE_MIDIEDITORS)
      for (auto& id : g_trackDefaults.midiPlugIns) TrackDefaults_CopyId(id, nullptr);
  }
  // Restoring is a one-time order and is not remembered; restore together with volume stores only
  // volume.
  g_trackDefaults.choice = choice & ~KVTRACKDEFAULTS_CHOSE_RESTORE;
}
