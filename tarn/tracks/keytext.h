// Key, note and measure texts shared by the tempo, key and time-signature
// bars, their menus, the loop export and the record dialog. Keys are MIDI
// note numbers: a key is the root note 48..59 (C..B), KVTEMPO_NOKEY none.
// Under a German user interface ("deu") B is written H and the B-flat B.
// Every writer takes its buffer's size in characters and always terminates.
#pragma once

#include "platform/types.h"

#define KVKEYTEXT_NONE 1977u   // "None"
#define KVKEYTEXT_ERROR 1978u  // "Error"
// The time-signature menu: ids 50855.. for 2/4 3/4 4/4 5/4 7/4 9/4 5/8 6/8 7/8 9/8.
#define KVTIMESIG_FIRSTMENUID 50855u
#define KVTIMESIG_MENUCOUNT 10u
#define KVTIMESIG_OTHERMENUID 50875u

// Whether note names follow the German naming (the language identifier "deu").
BOOL KeyText_IsGerman();

// Length of the key's text; "???" and E_FAIL for a key neither 48..59 nor 127.
int KeyToText(LPWSTR buffer, int size, DWORD key);
// 0, or E_FAIL ("Error") for note 128 and more; note 0 is "None". With
// appendOctave non-null the octave follows (note 60 is "C4").
HRESULT NoteToText(LPWSTR buffer, int size, DWORD note, const void* appendOctave, BOOL flats);
// The name of (key mod 12 + shift) mod 12.
LPCWSTR NoteNameAt(LONG key, LONG shift, BOOL flats);
// A typed key back to its value: 48..59, 127 for "None", 0 without a note.
DWORD KeyTextToKey(LPCWSTR text);
// A note name with octave ("C#4", "Eb2") to 0..127; the default otherwise.
// *end (when given) receives where the parse stopped.
LONG TextToNote(LPCWSTR text, LONG defaultNote, LPCWSTR* end);

// Measure:beat.fraction of a tick position, four quarters to the measure;
// the result is the formatter's.
int TicksToMeasureText(LONGLONG ticks, LPWSTR buffer, int size);
int TicksToMeasureText32(LPWSTR buffer, int size, DWORD ticks);
int TicksToMeasureTextAt(LPWSTR buffer, int size, DWORD ticks, DWORD ticksPerBeat);
int TicksToMeasureTextZero(LPWSTR buffer, int size, DWORD ticks);

// "n/d" of a packed time signature; 0 for a null buffer.
int TimeSigToText(LPWSTR buffer, int size, DWORD timeSignature);
// 4/4 for an id outside the menu.
DWORD TimeSigFromMenuId(UINT menuId);
// KVTIMESIG_OTHERMENUID for a signature the menu does not hold.
UINT TimeSigToMenuId(DWORD timeSignature);

// value x 2^(semitones / 12) in 16.16 steps.
LONG ScaleBySemitones(LONG semitones, LONG value);
// Fills the folder with the first free name the format gives for a counter
// that runs for the program's life, and creates that file (empty) so that no
// other writer can take the name between the test and the use. The buffer
// receives the file name part. S_OK, or the error that stopped creation.
HRESULT MakeUniqueFileName(LPWSTR buffer, int size, void* ignored, LPCWSTR folder, LPCWSTR format);
// The power of two by which value / record[3] / 2 exceeds 7/4 of record[1].
DWORD PowerOfTwoStep(DWORD value, const DWORD* record);
