// Key, note and measure texts. The tables are the program's own naming; the
// German tables differ only in writing B as H.
#include "tracks/keytext.h"

#include <atomic>

#include "platform/files/file.h"
#include "platform/lasterror.h"
#include "platform/threads/handle.h"
#include "prefs/prefs.h"
#include "tarnk/core/text/format.h"
#include "tracks/media_strings.h"
#include "tracks/tempomap.h"

namespace {

// Indexed by pitch class, C = 0 to B = 11, so note % 12 or key - 48 picks the name.
constexpr LPCWSTR kKeyTextSharps[12] = {u"C", u"C#", u"D", u"D#", u"E", u"F", u"F#", u"G", u"G#", u"A", u"A#", u"B"};
constexpr LPCWSTR kKeyTextSharpsGerman[12] = {u"C", u"C#", u"D", u"D#", u"E", u"F",
                                              u"F#", u"G", u"G#", u"A", u"A#", u"H"};
constexpr LPCWSTR kKeyTextFlats[12] = {u"C", u"Db", u"D", u"Eb", u"E", u"F", u"Gb", u"G", u"Ab", u"A", u"Bb", u"B"};
constexpr LPCWSTR kKeyTextFlatsGerman[12] = {u"C", u"Db", u"D", u"Eb", u"E", u"F",
                                             u"Gb", u"G", u"Ab", u"A", u"Bb", u"H"};

// 2^(k/12) x 65536, truncated.
constexpr LONG kKeyTextSemitoneRatios[12] = {65536, 69432, 73562, 77935, 82570, 87480,
                                             92682, 98193, 104032, 110218, 116772, 123715};

// Kept in menu order: an entry's index plus KVTIMESIG_FIRSTMENUID is its menu id, and both lookups
// below depend on that.
constexpr DWORD kKeyTextTimeSigs[KVTIMESIG_MENUCOUNT] = {
    KVTEMPO_TIMESIG(2, 4), KVTEMPO_TIMESIG(3, 4), KVTEMPO_TIMESIG(4, 4), KVTEMPO_TIMESIG(5, 4),
    KVTEMPO_TIMESIG(7, 4), KVTEMPO_TIMESIG(9, 4), KVTEMPO_TIMESIG(5, 8), KVTEMPO_TIMESIG(6, 8),
    KVTEMPO_TIMESIG(7, 8), KVTEMPO_TIMESIG(9, 8)};

constexpr LONGLONG kKeyTextTicksPerBeat = KVTEMPO_TICKSPERQUARTER;
constexpr DWORD kKeyTextFirstKey = 48;  // C
constexpr DWORD kKeyTextLastKey = 59;   // B
// Attempts of MakeUniqueFileName before it gives up on a folder.
constexpr DWORD kKeyTextUniqueTries = 100000;

// Shared by all calls and folders; the atomic increment gives concurrent callers different
// numbers.
std::atomic<DWORD> g_keyTextUniqueCounter{1};

const LPCWSTR* KeyText_Table(BOOL flats) {
  const bool german = KeyText_IsGerman() != FALSE;
  if (flats) return german ? kKeyTextFlatsGerman : kKeyTextFlats;
  return german ? kKeyTextSharpsGerman : kKeyTextSharps;
}

// Cuts the text to size - 1 characters and returns how many were written: "None" into a buffer of
// 3 gives "No" and 2.
int KeyText_Copy(LPWSTR buffer, int size, LPCWSTR text) {
  if (!buffer || size <= 0) return 0;
  int n = 0;
  for (; text[n] && n < size - 1; ++n) buffer[n] = text[n];
  buffer[n] = 0;
  return n;
}

WCHAR KeyText_Lower(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c - u'A' + u'a') : c; }

// Pitch class of a note letter (either case), -1 for any other character.
LONG KeyText_PitchClass(WCHAR c) {
  switch (KeyText_Lower(c)) {
    case u'c': return 0;
    case u'd': return 2;
    case u'e': return 4;
    case u'f': return 5;
    case u'g': return 7;
    case u'a': return 9;
    case u'b': return 11;
    // The letter h ends up here too, so KeyTextToKey has to treat the German H itself.
    default: return -1;
  }
}

// MulDiv's rounding: a * b / c to the nearest, halves away from zero.
LONG KeyText_MulDiv(LONG a, LONG b, LONG c) {
  if (c == 0) return -1;
  const LONGLONG p = static_cast<LONGLONG>(a) * b;
  // Integer division truncates toward zero, so for a positive c half of it is first added in the
  // direction of the product's sign: -5 * 1 / 2 becomes (-5 - 1) / 2 = -3. The 64-bit product
  // cannot overflow.
  const LONGLONG half = (c < 0 ? -static_cast<LONGLONG>(c) : c) / 2;
  const LONGLONG q = ((p < 0) != (c < 0)) ? (p - half) / c : (p + half) / c;
  return static_cast<LONG>(q);
}

}  // namespace

BOOL KeyText_IsGerman() {
  const WCHAR* id = g_kvPrefs.languageIdentifier;
  constexpr WCHAR kGerman[] = u"deu";
  // The fourth comparison covers the terminator, so a longer identifier that merely begins with
  // these letters does not match. Stopping at the first difference keeps the loop from reading
  // past a shorter one.
  for (int i = 0; i < 4; ++i)
    if (KeyText_Lower(id[i]) != kGerman[i]) return FALSE;
  return TRUE;
}

int KeyToText(LPWSTR buffer, int size, DWORD key) {
  if (key == KVTEMPO_NOKEY) return KeyText_Copy(buffer, size, Media_String(KVKEYTEXT_NONE));
  if (key < kKeyTextFirstKey || key > kKeyTextLastKey) {
    KeyText_Copy(buffer, size, u"???");
    // The result is a text length on success, so callers recognise failure by the negative value;
    // the buffer holds the question marks even then.
    return E_FAIL;
  }
  return KeyText_Copy(buffer, size, KeyText_Table(FALSE)[key - kKeyTextFirstKey]);
}

HRESULT NoteToText(LPWSTR buffer, int size, DWORD note, const void* appendOctave, BOOL flats) {
  if (note >= 128) {
    KeyText_Copy(buffer, size, Media_String(KVKEYTEXT_ERROR));
    return E_FAIL;
  }
  if (note == 0) {
    KeyText_Copy(buffer, size, Media_String(KVKEYTEXT_NONE));
    return S_OK;
  }
  const int n = KeyText_Copy(buffer, size, KeyText_Table(flats)[note % 12]);
  // appendOctave is only tested for null and never read. The octave is note / 12 - 1: note 60
  // gives 4, and for notes 1 to 11 the unsigned wrap turns into -1 in the cast.
  if (appendOctave && buffer && size > n) KvPrintF(buffer + n, size - n, u"%d", static_cast<int>(note / 12 + 4 - 5));
  return S_OK;
}

LPCWSTR NoteNameAt(LONG key, LONG shift, BOOL flats) {
  LONG i = (key % 12 + shift) % 12;
  // The remainder keeps the sign of its operand: key 48 with shift -1 gives -1, which becomes 11,
  // the name of B.
  if (i < 0) i += 12;
  return KeyText_Table(flats)[i];
}

DWORD KeyTextToKey(LPCWSTR text) {
  if (!text || !*text) return 0;
  const bool german = KeyText_IsGerman() != FALSE;
  const DWORD b = german ? 58u : 59u;
  DWORD k = 0;
  LONG a = 0;
  for (const WCHAR* p = text; *p; ++p) {
    const WCHAR c = *p;
    if (c == u'N' || c == u'n') return KVTEMPO_NOKEY;
    // k == 0 doubles as "no letter yet", which decides whether a small b is the note or a flat.
    // "Bb" sets k to 59, then a to -1, and yields 58 outside German.
    if (c == u'B' || (c == u'b' && k == 0)) {
      k = b;
    } else if (c == u'b') {
      --a;
    } else if (c == u'#') {
      if (k) ++a;
    } else if (c == u'H') {
      if (german) k = 59;
    } else if (c != u'h' && KeyText_PitchClass(c) >= 0) {
      k = kKeyTextFirstKey + static_cast<DWORD>(KeyText_PitchClass(c));
    }
    // One accidental ends the parse, so a is -1, 0 or 1 and the key can leave its range by one
    // step at most.
    if (a != 0) break;
  }
  if (!k) return 0;
  LONG key = static_cast<LONG>(k) + a;
  // Wraps within the octave: "B#" reaches 60 and becomes 48, "Cb" reaches 47 and becomes 59.
  if (key == 60) key = 48;
  if (key == 47) key = 59;
  return static_cast<DWORD>(key);
}

LONG TextToNote(LPCWSTR text, LONG defaultNote, LPCWSTR* end) {
  const WCHAR* p = text ? text : u"";
  auto noteChar = [](WCHAR c) { return KeyText_PitchClass(c) >= 0 || (c >= u'0' && c <= u'9') || c == u'#'; };
  while (*p && !noteChar(*p)) ++p;
  LONG pitch = -1;
  LONG accidentals = 0;
  LONG octave = 0;
  bool octaveRead = false;
  int pendingFlats = 0;
  for (; *p && noteChar(*p); ++p) {
    const WCHAR c = *p;
    if (c >= u'0' && c <= u'9') {
      if (octaveRead) continue;
      octave = c - u'0';
      // Takes one or two digits; p[1] is at worst the terminator. Digits after the first number
      // are skipped but still move the end of the parse.
      if (p[1] >= u'0' && p[1] <= u'9') octave = octave * 10 + (*++p - u'0');
      octaveRead = true;
    } else if (c == u'#') {
      ++accidentals;
    } else if (c == u'b' && pitch < 0) {
      // "b" before any letter: a flat of the letter to come, or B itself.
      if (++pendingFlats == 2) {
        pitch = 11;
        pendingFlats = 0;
      }
    } else if (c == u'b') {
      --accidentals;
    } else if (pitch < 0) {
      pitch = KeyText_PitchClass(c);
      // A flat written before its letter is applied now: "bE2" gives 4 - 1 + 2 * 12 = 27, the same
      // as "Eb2".
      if (pendingFlats) {
        --accidentals;
        pendingFlats = 0;
      }
    }
  }
  if (end) *end = p;
  // A single b that no letter followed was the note itself: "b2" gives 11 + 24 = 35.
  if (pitch < 0 && pendingFlats) pitch = 11;
  if (pitch < 0) return defaultNote;
  LONG note = pitch + accidentals + octave * 12;
  // Without an octave "Cb" would be -1; it is lifted to 11. Results above 127 fall back to the
  // default.
  if (note < 0) note += 12;
  return note >= 0 && note <= 127 ? note : defaultNote;
}

// Measures and beats count from 1, so five quarters give measure 2, beat 2. The fraction counts
// whole units of 32 ticks within the beat.
int TicksToMeasureText(LONGLONG ticks, LPWSTR buffer, int size) {
  const LONGLONG measure = ticks / 4 / kKeyTextTicksPerBeat + 1;
  const DWORD beat = static_cast<DWORD>(ticks / kKeyTextTicksPerBeat) % 4 + 1;
  const DWORD fraction = static_cast<DWORD>(ticks % kKeyTextTicksPerBeat) / 32;
  return KvPrintF(buffer, size, u"%I64d$&:%u$&.%03u", measure, beat, fraction);
}

int TicksToMeasureText32(LPWSTR buffer, int size, DWORD ticks) {
  const DWORD tpb = static_cast<DWORD>(kKeyTextTicksPerBeat);
  return KvPrintF(buffer, size, u"%u$&:%1u$&.%03u", ticks / 4 / tpb + 1, ticks / tpb % 4 + 1, ticks % tpb / 32);
}

// Takes the caller's resolution, 0 meaning the program's own, and shows the remaining ticks
// undivided: 2500 ticks at 480 per beat are measure 2, beat 2, fraction 100.
int TicksToMeasureTextAt(LPWSTR buffer, int size, DWORD ticks, DWORD ticksPerBeat) {
  if (!ticksPerBeat) ticksPerBeat = static_cast<DWORD>(kKeyTextTicksPerBeat);
  return KvPrintF(buffer, size, u"%u$&:%1u$&.%03u", ticks / 4 / ticksPerBeat + 1, ticks / ticksPerBeat % 4 + 1,
                  ticks % ticksPerBeat);
}

// Counts measures and beats from 0, so five quarters give measure 1, beat 1.
int TicksToMeasureTextZero(LPWSTR buffer, int size, DWORD ticks) {
  const DWORD tpb = static_cast<DWORD>(kKeyTextTicksPerBeat);
  return KvPrintF(buffer, size, u"%u$&:%1u$&.%03u", ticks / 4 / tpb, ticks / tpb % 4, ticks % tpb / 32);
}

// The numerator is in the low 16 bits and the denominator in the high 16.
int TimeSigToText(LPWSTR buffer, int size, DWORD timeSignature) {
  if (!buffer) return 0;
  return KvPrintF(buffer, size, u"$d/$d", static_cast<int>(timeSignature & 0xFFFF),
                  static_cast<int>(timeSignature >> 16));
}

DWORD TimeSigFromMenuId(UINT menuId) {
  if (menuId >= KVTIMESIG_FIRSTMENUID && menuId < KVTIMESIG_FIRSTMENUID + KVTIMESIG_MENUCOUNT)
    return kKeyTextTimeSigs[menuId - KVTIMESIG_FIRSTMENUID];
  return KVTEMPO_TIMESIG(4, 4);
}

UINT TimeSigToMenuId(DWORD timeSignature) {
  for (UINT i = 0; i < KVTIMESIG_MENUCOUNT; ++i)
    if (kKeyTextTimeSigs[i] == timeSignature) return KVTIMESIG_FIRSTMENUID + i;
  return KVTIMESIG_OTHERMENUID;
}

LONG ScaleBySemitones(LONG semitones, LONG value) {
  LONG octaves = semitones / 12;
  const LONG step = semitones % 12;
  // Doubling stops where the next step would overflow 32 bits, and the octaves left over are
  // dropped.
  for (; octaves > 0 && value <= 0x3FFFFFFF && value >= -0x40000000; --octaves) value *= 2;
  for (; octaves < 0; ++octaves) value /= 2;
  if (step > 0) return KeyText_MulDiv(kKeyTextSemitoneRatios[step], value, 65536);
  // A downward step uses the ratio an octave up, halved. For -13 semitones and value 1000 the
  // octave gives 500, then 61857 * 500 / 65536 rounds to 472.
  if (step < 0) return KeyText_MulDiv(kKeyTextSemitoneRatios[12 + step] / 2, value, 65536);
  return value;
}

HRESULT MakeUniqueFileName(LPWSTR buffer, int size, void*, LPCWSTR folder, LPCWSTR format) {
  if (!buffer || size <= 0 || !folder || !format) return E_INVALIDARG;
  WCHAR path[MAX_PATH];
  int base = KeyText_Copy(path, MAX_PATH, folder);
  if (base > 0 && path[base - 1] != u'\\' && base < MAX_PATH - 1) {
    path[base++] = u'\\';
    path[base] = 0;
  }
  for (DWORD tries = 0; tries < kKeyTextUniqueTries; ++tries) {
    const DWORD counter = g_keyTextUniqueCounter.fetch_add(1);
    WCHAR name[MAX_PATH];
    KvPrintF(name, MAX_PATH, format, counter);
    KeyText_Copy(path + base, MAX_PATH - base, name);
    // Creating the file is the test: no other writer can take the name
    // between our look and the caller's use of it.
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      // The empty file stays in the folder, so the caller has to open or replace an existing file
      // under this name.
      KeyText_Copy(buffer, size, name);
      return S_OK;
    }
    const DWORD error = GetLastError();
    // Only a taken name is worth another number; an error such as a missing folder would repeat on
    // each try, so it is returned at once.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return HRESULT_FROM_WIN32(error);
  }
  return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
}

DWORD PowerOfTwoStep(DWORD value, const DWORD* record) {
  DWORD p = 1;
  if (!record || !record[3]) return p;
  DWORD c = value / record[3] / 2;
  const DWORD limit = static_cast<DWORD>(static_cast<unsigned long long>(record[1]) * 7 / 4);
  // With value 1600, record[3] = 2 and record[1] = 100, c starts at 400 against a limit of 175 and
  // is halved to 200 and then 100, giving 4. The test of c ends the loop when the limit is 0.
  while (c && c >= limit) {
    c /= 2;
    p *= 2;
  }
  return p;
}
