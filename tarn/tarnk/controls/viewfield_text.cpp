// A record field's value as text and back, by the field's kind.
#include <cstring>

#include "tarnk/controls/viewfield.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/numbers.h"

namespace {

// Turns one field of a raw record into text and parses text back into it, with the field's
// descriptor giving offset, size and kind. Both exported functions find the field's address, then
// switch on the low byte of the type, so the two switches must agree on how each kind is stored.
// Integers pass through a 64-bit value and the shared read and store helpers. Setters compare
// before writing, so a TRUE result means the record changed; custom fields leave both directions,
// and that result, to their callback.
constexpr int kViewFieldNumberRoom = 72;

BYTE* ViewFieldAddress(void* record, const _kvviewfield* f) { return static_cast<BYTE*>(record) + f->offset; }
const BYTE* ViewFieldAddress(const void* record, const _kvviewfield* f) {
  return static_cast<const BYTE*>(record) + f->offset;
}

// Copies through memcpy because a field may sit at an unaligned offset in the record. A width
// other than 1, 2, 4 or 8 reads as 0.
ULONGLONG ViewFieldReadUnsigned(const BYTE* p, DWORD size) {
  switch (size) {
    case 1: return *p;
    case 2: { WORD v; std::memcpy(&v, p, 2); return v; }
    case 4: { DWORD v; std::memcpy(&v, p, 4); return v; }
    case 8: { ULONGLONG v; std::memcpy(&v, p, 8); return v; }
    default: return 0;
  }
}

LONGLONG ViewFieldReadSigned(const BYTE* p, DWORD size) {
  switch (size) {
    // The signed cast makes the widening extend the sign: a byte 0xFF becomes -1, where the
    // unsigned reader gives 255.
    case 1: return static_cast<signed char>(*p);
    case 2: { SHORT v; std::memcpy(&v, p, 2); return v; }
    case 4: { LONG v; std::memcpy(&v, p, 4); return v; }
    case 8: { LONGLONG v; std::memcpy(&v, p, 8); return v; }
    default: return 0;
  }
}

// Stores the low `size` bytes of `value`; true when they differed.
bool ViewFieldStore(BYTE* p, DWORD size, ULONGLONG value) {
  // Keeps the copy within the 8-byte buffer and limits stores to the widths the readers
  // understand. Callers see an unsupported width as "nothing changed".
  if (size != 1 && size != 2 && size != 4 && size != 8) return false;
  BYTE bytes[8];
  // Lays the value out low byte first, the order the memcpy readers expect: 0x1234 with size 2 is
  // stored as 34 12.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<BYTE>(value >> (8 * i));
  if (std::memcmp(p, bytes, size) == 0) return false;
  std::memcpy(p, bytes, size);
  return true;
}

// -1 not a truth word, else 0 or 1.
int ViewFieldTruth(LPCWSTR text) {
  while (*text && KvIsSpace(*text)) ++text;
  // Only the first character after the blanks decides, so "Yes", "y" and "10" are all true, while
  // "on" and "off" are not truth words.
  switch (*text) {
    case u'T': case u't': case u'Y': case u'y': case u'1': return 1;
    case u'F': case u'f': case u'N': case u'n': case u'0': return 0;
    default: return -1;
  }
}

// Cuts the text to fit and returns the length kept, without the terminator. The capacity must be
// at least 1, since the terminator is written even when no character fits.
int ViewFieldPut(LPWSTR buffer, int capacity, LPCWSTR text, int length) {
  if (length > capacity - 1) length = capacity - 1;
  if (length < 0) length = 0;
  std::memcpy(buffer, text, static_cast<size_t>(length) * sizeof(WCHAR));
  buffer[length] = 0;
  return length;
}

int ViewFieldPutText(LPWSTR buffer, int capacity, LPCWSTR text) {
  int n = 0;
  while (text[n]) ++n;
  return ViewFieldPut(buffer, capacity, text, n);
}

// Bits are numbered through the bytes from the field's address: bit 10 is byte 1, mask 4.
bool ViewFieldBitSet(const BYTE* p, DWORD bit) { return (p[bit / 8] >> (bit % 8)) & 1; }

// True when the parse read a number at all.
bool ViewFieldRead(LPCWSTR text, LPCWSTR end) {
  while (*text && KvIsSpace(*text)) ++text;
  // The blanks are skipped first so that an end pointer that moved over blanks alone doesn't count
  // as a number.
  return end && end > text;
}

bool ViewFieldSetText(BYTE* p, const _kvviewfield* f, LPCWSTR text) {
  if (f->size > KVVF_MAXTEXTBYTES) return false;
  // The size is in bytes and includes the terminator: 8 bytes give 4 characters, so at most 3 of
  // text. Longer text is cut, not refused.
  const DWORD chars = f->size / 2;
  if (chars == 0) return false;
  WCHAR* field = reinterpret_cast<WCHAR*>(p);
  // Compared and written over the field's own room, always terminated.
  DWORD n = 0;
  while (text[n] && n < chars - 1) ++n;
  bool same = true;
  // Running up to and including n compares the terminator too, so changing "abc" to "ab" counts as
  // a change. Whatever lies after the terminator is neither compared nor cleared.
  for (DWORD i = 0; i <= n && same; ++i) {
    WCHAR have;
    std::memcpy(&have, field + i, sizeof have);
    same = have == (i < n ? text[i] : WCHAR{0});
  }
  if (same) return false;
  std::memcpy(field, text, n * sizeof(WCHAR));
  const WCHAR zero = 0;
  std::memcpy(field + n, &zero, sizeof zero);
  return true;
}

}  // namespace

// Returns the number of characters written, without the terminator. An empty field, an unknown
// kind and missing arguments all give 0 and an empty buffer.
extern "C" int KvViewGetFieldText(LPWSTR buffer, int capacity, const void* record, const _kvviewfield* f) {
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = 0;
  if (!record || !f) return 0;
  const BYTE* p = ViewFieldAddress(record, f);
  WCHAR number[kViewFieldNumberRoom] = {};
  switch (f->type & 0xFF) {
    case KVVF_TEXT: {
      // A size above the text limit is treated as no room at all, so the field reads as empty.
      const DWORD chars = f->size > KVVF_MAXTEXTBYTES ? 0 : f->size / 2;
      int n = 0;
      const WCHAR* text = reinterpret_cast<const WCHAR*>(p);
      // The loop stops at the terminator or at the end of the field, whichever comes first. An
      // 8-byte field filled with "ABCD" and no terminator still reads as 4 characters.
      WCHAR c;
      while (static_cast<DWORD>(n) < chars && (std::memcpy(&c, text + n, sizeof c), c)) ++n;
      if (n > capacity - 1) n = capacity - 1;
      std::memcpy(buffer, text, static_cast<size_t>(n) * sizeof(WCHAR));
      buffer[n] = 0;
      return n;
    }
    case KVVF_INT:
    case KVVF_INT64: {
      // The 64-bit kinds always use 8 bytes and ignore the descriptor's size; the plain kinds take
      // their width from it.
      const LONGLONG v = ViewFieldReadSigned(p, (f->type & 0xFF) == KVVF_INT64 ? 8 : f->size);
      // The converter takes the value as two halves. For -1 they are 0xFFFFFFFF and -1, the high
      // half carrying the sign.
      KvLongLongToText(static_cast<DWORD>(v), static_cast<LONG>(v >> 32), number, FALSE);
      return ViewFieldPutText(buffer, capacity, number);
    }
    case KVVF_UINT:
    case KVVF_UINT64: {
      const ULONGLONG v = ViewFieldReadUnsigned(p, (f->type & 0xFF) == KVVF_UINT64 ? 8 : f->size);
      KvDWordLongToText(static_cast<DWORD>(v), static_cast<DWORD>(v >> 32), number, FALSE);
      return ViewFieldPutText(buffer, capacity, number);
    }
    case KVVF_HEX:
      KvPrintF(number, kViewFieldNumberRoom, u"%X", static_cast<unsigned>(ViewFieldReadUnsigned(p, f->size)));
      return ViewFieldPutText(buffer, capacity, number);
    case KVVF_BOOL:
    case KVVF_NOTBOOL: {
      // The inequality works as an exclusive or, inverting the result for the NOT kind: a stored 5
      // shows TRUE as BOOL and FALSE as NOTBOOL.
      const bool on = (ViewFieldReadUnsigned(p, f->size) != 0) != ((f->type & 0xFF) == KVVF_NOTBOOL);
      return ViewFieldPutText(buffer, capacity, on ? u"TRUE" : u"FALSE");
    }
    case KVVF_BIT:
    case KVVF_NOTBIT: {
      // For bit kinds the size member is the bit's index from the field's address, not a width.
      const bool on = ViewFieldBitSet(p, f->size) != ((f->type & 0xFF) == KVVF_NOTBIT);
      return ViewFieldPutText(buffer, capacity, on ? u"TRUE" : u"FALSE");
    }
    case KVVF_FLOAT:
    case KVVF_DOUBLE: {
      double v;
      if ((f->type & 0xFF) == KVVF_FLOAT) {
        float x;
        std::memcpy(&x, p, sizeof x);
        v = x;
      } else {
        std::memcpy(&v, p, sizeof v);
      }
      KvDoubleToText(number, v, 8, TRUE);
      return ViewFieldPutText(buffer, capacity, number);
    }
    case KVVF_CUSTOM: {
      if (!f->proc) return 0;
      const int n = f->proc(f->context, buffer, capacity, const_cast<BYTE*>(p), 0, KVVF_CUSTOM_GETTEXT);
      // Terminates the buffer whatever the callback wrote, and the next line holds its result
      // within 0 to capacity - 1, so callers can use it as a length.
      buffer[capacity - 1] = 0;
      return n < 0 ? 0 : (n > capacity - 1 ? capacity - 1 : n);
    }
    default: return 0;
  }
}

// FALSE covers both text that can't be parsed and a value equal to the stored one, so it can't be
// used alone to report bad input.
extern "C" BOOL KvViewSetFieldText(void* record, const _kvviewfield* f, LPCWSTR text) {
  if (!record || !f || !text || f->size > KVVF_MAXTEXTBYTES) return FALSE;
  BYTE* p = ViewFieldAddress(record, f);
  LPCWSTR end = nullptr;
  switch (f->type & 0xFF) {
    case KVVF_TEXT: return ViewFieldSetText(p, f, text);
    case KVVF_INT:
    case KVVF_INT64: {
      const LONGLONG v = KvTextToLongLongToken(text, &end);
      if (!ViewFieldRead(text, end)) return FALSE;
      // The store keeps the low bytes only, with no range check: 300 put into a 1-byte field
      // becomes 44.
      return ViewFieldStore(p, (f->type & 0xFF) == KVVF_INT64 ? 8 : f->size, static_cast<ULONGLONG>(v));
    }
    case KVVF_UINT:
    case KVVF_UINT64: {
      const ULONGLONG v = KvTextToDWordLongToken(text, &end);
      if (!ViewFieldRead(text, end)) return FALSE;
      return ViewFieldStore(p, (f->type & 0xFF) == KVVF_UINT64 ? 8 : f->size, v);
    }
    case KVVF_HEX: {
      const ULONGLONG v = KvHexToDWordLongToken(text, &end);
      if (!ViewFieldRead(text, end)) return FALSE;
      return ViewFieldStore(p, f->size, v);
    }
    case KVVF_BOOL:
    case KVVF_NOTBOOL: {
      const int t = ViewFieldTruth(text);
      if (t < 0) return FALSE;
      const bool on = (t == 1) != ((f->type & 0xFF) == KVVF_NOTBOOL);
      // Stores exactly 1 or 0, so a field holding 5 that is set to "TRUE" as BOOL becomes 1 and
      // reports a change.
      return ViewFieldStore(p, f->size, on ? 1 : 0);
    }
    case KVVF_BIT:
    case KVVF_NOTBIT: {
      const int t = ViewFieldTruth(text);
      if (t < 0) return FALSE;
      const bool on = (t == 1) != ((f->type & 0xFF) == KVVF_NOTBIT);
      if (ViewFieldBitSet(p, f->size) == on) return FALSE;
      // Flipping is enough because the line above returned if the bit already had the wanted
      // state. The other bits of the byte keep their values.
      p[f->size / 8] = static_cast<BYTE>(p[f->size / 8] ^ (1u << (f->size % 8)));
      return TRUE;
    }
    case KVVF_FLOAT:
    case KVVF_DOUBLE: {
      const double v = KvTextToDoubleToken(text, &end, TRUE);
      if (!ViewFieldRead(text, end)) return FALSE;
      if ((f->type & 0xFF) == KVVF_FLOAT) {
        // Narrows before comparing, so the test is made in the precision the field stores and
        // re-entering the same number reports no change.
        const float x = static_cast<float>(v);
        // Compares bytes, not values: replacing 0.0 with -0.0 is a change, and an identical NaN is
        // not.
        if (std::memcmp(p, &x, sizeof x) == 0) return FALSE;
        std::memcpy(p, &x, sizeof x);
      } else {
        if (std::memcmp(p, &v, sizeof v) == 0) return FALSE;
        std::memcpy(p, &v, sizeof v);
      }
      return TRUE;
    }
    case KVVF_CUSTOM: {
      if (!f->proc) return FALSE;
      int n = 0;
      while (text[n]) ++n;
      // The callback gets the length without the terminator. The cast only fits the signature
      // shared with the get direction, where the buffer is written.
      return f->proc(f->context, const_cast<LPWSTR>(text), n, p, 0, KVVF_CUSTOM_SETTEXT) != 0;
    }
    default: return FALSE;
  }
}
