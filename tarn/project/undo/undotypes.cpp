// Step names: the number or bus letter of a type family, or the caller's
// name, filled into the type's string.
#include "project/undo/undotypes.h"

#include <string>

#include "platform/shell/pathcompact.h"
#include "project/undo/undojournal.h"

namespace {

// One run of consecutive types whose strings differ only in the number or letter shown. The bounds
// first and last are both inclusive. The ranges in the table below do not overlap, so a type
// matches at most one row.
struct UndoTypeFamily {
  DWORD first, last, base;
  // Selects how type - base is shown: as a letter, where 0 gives A and 25 gives Z, or as a decimal
  // number. Each letter row therefore spans exactly 26 types.
  bool letter;
};

// Number families count from 1 at `base + 1`; letter families give 'A' at `base`.
const UndoTypeFamily kUndoFamilies[] = {
    {105, 136, 104, false}, {137, 162, 137, true},  {163, 194, 162, false}, {221, 252, 162, false},
    {283, 308, 283, true},  {310, 335, 310, true},  {340, 365, 340, true},  {367, 392, 367, true},
    {394, 419, 394, true},  {421, 446, 421, true},  {449, 480, 448, false}, {481, 512, 480, false},
    {513, 544, 512, false}, {545, 576, 544, false}, {577, 608, 576, false}, {609, 640, 608, false},
    {641, 672, 640, false}, {675, 706, 674, false}, {707, 738, 706, false}, {739, 770, 738, false},
    {771, 802, 770, false}, {803, 834, 802, false}, {835, 866, 834, false},
};

// Replaces at most one placeholder and returns the finished string. The format must not be null,
// because it is used to construct a string. A format without a placeholder, such as those of types
// 163 to 194, comes back unchanged and the value is dropped.
std::u16string UndoType_Fill(LPCWSTR format, const std::u16string& value) {
  std::u16string s(format);
  // The search tries the tokens in this order over the whole string, so the kind of token decides
  // which is filled, not its position.
  for (const char16_t* token : {u"$d", u"%c", u"%s"}) {
    const size_t at = s.find(token);
    // Each token is two characters long, hence the fixed 2. Returning at once keeps the inserted
    // value from being searched, so a caller's name that itself contains %s stays as typed.
    if (at != std::u16string::npos) return s.replace(at, 2, value);
  }
  return s;
}

}  // namespace

// Tries three sources in turn: a numbered or lettered family, then the caller's name for types 897
// to 901, then the type's string with the name filled in. A family type ignores the caller's name.
// Type 0 and types past the table have no string and give an empty name.
void UndoType_ComposeName(DWORD type, LPCWSTR name, LPWSTR out, int size) {
  if (!out || size <= 0) return;
  // The output is cleared before the name is read, so name must not point at the same buffer as
  // out, or it would be seen as empty.
  out[0] = 0;
  LPCWSTR format = UndoType_String(type);
  std::u16string result;
  bool done = false;
  for (const UndoTypeFamily& f : kUndoFamilies) {
    if (type < f.first || type > f.last) continue;
    // Type 110 lies in the row 105 to 136 with base 104, so the number is 6 and the result is
    // "Track Send (FX 6) Level Change". Type 312 lies in the letter row based at 310, so the
    // offset 2 gives "Bus C Name Change".
    const std::string number = std::to_string(type - f.base);
    result = f.letter ? UndoType_Fill(format, std::u16string(1, static_cast<char16_t>(u'A' + (type - f.base))))
                      : UndoType_Fill(format, std::u16string(number.begin(), number.end()));
    done = true;
  }
  if (!done) {
    // For these types the caller's name replaces the type's string entirely. Without a name they
    // fall through to the last branch and show their own string, such as "MIDI Edit" for 897.
    if (type >= 897 && type <= 901 && name && name[0]) {
      result = name;
    } else if (format && name && name[0]) {
      std::u16string argument = name;
      // The path is shortened before it is filled in, since the cut at the end of this method
      // would drop the tail of the path, where the file name is.
      if (type == 882 || type == 884) {
        // The path gives way so the whole name fits the step header.
        const int room = static_cast<int>(KVUNDO_NAMECHARS - 1) - static_cast<int>(std::u16string(format).size());
        WCHAR compact[KVUNDO_NAMECHARS];
        // The room counts the placeholder's two characters as used, and PathCompactPathExW counts
        // the terminating null in its limit, so the filled name stays within the maximum. The room
        // is always smaller than the local buffer. If there is no room or the call fails, the full
        // path is used and the cut below applies.
        if (room > 0 && PathCompactPathExW(compact, name, static_cast<UINT>(room), 0)) argument = compact;
      }
      // A name passed for a type whose string has no placeholder has no effect: type 48 still
      // gives "Add Track".
      result = UndoType_Fill(format, argument);
    } else if (format) {
      result = format;
    }
  }
  // Takes the smaller of the caller's buffer and the step name maximum, each less one for the
  // terminating null. Since size is at least 1 here, the subtraction cannot go negative, and a
  // size of 1 leaves just the null.
  const size_t limit = static_cast<size_t>(size - 1) < KVUNDO_NAMECHARS - 1 ? size - 1 : KVUNDO_NAMECHARS - 1;
  if (result.size() > limit) result.resize(limit);
  for (size_t i = 0; i < result.size(); ++i) out[i] = result[i];
  out[result.size()] = 0;
}

// Turns a bus index and the type of a master FX operation into the type for that particular bus.
// For kinds other than 4 and 5 the result is n + base, where n = 0 is the master and n = 1 is bus
// A: base 339 gives 339 and 340. The index is not checked, so the caller must keep it within the
// family.
DWORD Undo_TypeForBusKind(DWORD busType, DWORD n, DWORD base) {
  const DWORD bases[] = {339, 366, 393, 420};
  // This and the next array run parallel to bases: the same position holds the same operation
  // (chain change, FX change, preset change, bypass), so the three must be kept in the same order.
  const DWORD fx[] = {545, 577, 609, 641};
  const DWORD synth[] = {739, 771, 803, 835};
  for (int i = 0; i < 4; ++i) {
    if (base != bases[i]) continue;
    // For kinds 4 and 5 the index counts from 0, with no master slot. Kind 5, n = 2 and base 393
    // match position 2, so the result is 803 + 2 = 805, which is named "Soft Synth 3 FX Preset
    // Change".
    if (busType == 4) return n + fx[i];
    if (busType == 5) return n + synth[i];
  }
  // A base that is not one of the four also ends here, whatever the bus kind.
  return n + base;
}

// Maps a track control id to the type of its change. Ids from 256 to 639 fall into six blocks of
// 64, and each block subtracts a constant that moves its first id to the first type of a family.
DWORD Undo_TypeForTrackControl(DWORD id) {
  if (id == 0) return 98;
  if (id == 1) return 99;
  // Id 256 becomes 137, the send to bus A, and id 258 becomes 139, the send to bus C. The block at
  // 448 lands on the same types, so the two blocks share their step names.
  if (id >= 256 && id <= 319) return id - 119;
  // Id 320 becomes 105, the send to FX 1. The block at 384 also starts at 105.
  if (id >= 320 && id <= 383) return id - 215;
  if (id >= 384 && id <= 447) return id - 279;
  if (id >= 448 && id <= 511) return id - 311;
  // Id 512 becomes 195, the first "Bus Pan Change", and in the next block id 576 becomes 163, the
  // first "Assignable FX Pan Change". Neither string shows which bus or FX it was.
  if (id >= 512 && id <= 575) return id - 317;
  if (id >= 576 && id <= 639) return id - 413;
  // Ids 2 to 255 and those from 640 up have no type. Type 0 has a null string, so it composes to
  // an empty name when no family matches.
  return 0;
}
