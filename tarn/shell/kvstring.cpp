// CKvString blocks, construction, assignment, appending and concatenation.
#include "shell/kvstring.h"

#include <cstring>

#include "platform/threads/interlocked.h"
#include "platform/memory.h"
#include "platform/unicode.h"

namespace {

// The shared empty string: never counted, never written, never freed.
struct KvStringEmptyBlock {
  // The header and the zero must lie together just as in an allocated block, so that stepping back
  // from the characters finds a header here too. Length() and Capacity() then read 0 without a
  // special case.
  tKVSTRINGHEADER header;
  WCHAR zero;
};
KvStringEmptyBlock g_kvStringEmpty = {{-1, 0, 0}, 0};

LPWSTR KvStringEmptyChars() { return &g_kvStringEmpty.zero; }

tKVSTRINGHEADER* KvStringHeaderOf(LPCWSTR chars) {
  return reinterpret_cast<tKVSTRINGHEADER*>(const_cast<BYTE*>(reinterpret_cast<const BYTE*>(chars)) -
                                            sizeof(tKVSTRINGHEADER));
}

int KvStringMeasure(LPCWSTR text) { return text ? lstrlenW(text) : 0; }

bool KvStringIsText(LPCWSTR text) { return reinterpret_cast<ULONG_PTR>(text) >= 0x10000; }

// The ANSI code page's conversion of a whole zero-terminated text: its
// length in characters, 0 when it is empty or does not convert.
int KvStringAnsiLength(LPCSTR ansi) {
  if (!ansi || !*ansi) return 0;
  int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
  // The count includes the terminator: "abc" gives 4, so 3 is returned.
  return n > 0 ? n - 1 : 0;
}

}  // namespace

tKVSTRINGHEADER* CKvString::Header() const { return KvStringHeaderOf(m_chars); }

bool CKvString::IsSharedEmpty() const { return m_chars == KvStringEmptyChars(); }

// A zeroed block of exactly `capacity` characters and one count; the
// shared empty string for 0 and when memory runs out.
LPWSTR CKvString::AllocChars(int capacity) {
  if (capacity <= 0) return KvStringEmptyChars();
  // For 5 characters this is 12 + 2 * 6 = 24 bytes. The zeroed block already ends in a terminator,
  // but its length stays 0 until the caller sets it. The cast comes before the + 1 so that the sum
  // cannot overflow an int.
  const SIZE_T bytes = sizeof(tKVSTRINGHEADER) + sizeof(WCHAR) * (static_cast<SIZE_T>(capacity) + 1);
  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, bytes);
  if (!block) return KvStringEmptyChars();
  auto* header = static_cast<tKVSTRINGHEADER*>(GlobalLock(block));
  if (!header) {
    GlobalFree(block);
    return KvStringEmptyChars();
  }
  header->refs = 1;
  header->length = 0;
  header->capacity = capacity;
  return reinterpret_cast<LPWSTR>(header + 1);
}

void CKvString::Release() {
  if (IsSharedEmpty()) return;
  tKVSTRINGHEADER* header = Header();
  // A count of 1 drops to 0 and a pinned -1 to -2, and both free the block; 3 drops to 2 and the
  // other owners keep it. Afterwards the string is empty, so another Release does nothing.
  if (InterlockedDecrement(&header->refs) <= 0) {
    HGLOBAL block = GlobalHandle(header);
    GlobalUnlock(block);
    GlobalFree(block);
  }
  m_chars = KvStringEmptyChars();
}

void CKvString::Unshare() {
  // A pinned block (-1) passes as unshared here. The copy has room for just the current length, so
  // spare capacity is lost.
  if (IsSharedEmpty() || Header()->refs <= 1) return;
  const int length = Length();
  LPWSTR copy = AllocChars(length);
  if (copy == KvStringEmptyChars()) return;  // out of memory: stays shared
  std::memcpy(copy, m_chars, sizeof(WCHAR) * static_cast<size_t>(length));
  KvStringHeaderOf(copy)->length = length;
  Release();
  m_chars = copy;
}

// Assigns `length` characters, reusing an unshared block that is big enough.
void CKvString::AssignChars(LPCWSTR text, int length) {
  if (length <= 0) {
    Clear();
    return;
  }
  tKVSTRINGHEADER* header = Header();
  // Only a count above 1 rules out reuse, so a pinned block that is large enough is written in
  // place and its owner's pointer stays good. A block of capacity 10 takes "abc" and keeps its
  // capacity. If memory runs out, the old text stays.
  if (IsSharedEmpty() || header->refs > 1 || header->capacity < length) {
    LPWSTR fresh = AllocChars(length);
    if (fresh == KvStringEmptyChars()) return;
    // The text may lie in the old block: copy before releasing it.
    std::memcpy(fresh, text, sizeof(WCHAR) * static_cast<size_t>(length));
    KvStringHeaderOf(fresh)->length = length;
    Release();
    m_chars = fresh;
    return;
  }
  std::memmove(m_chars, text, sizeof(WCHAR) * static_cast<size_t>(length));
  m_chars[length] = 0;
  header->length = length;
}

// This string becomes a new block of exactly a + b.
void CKvString::TakeConcat(LPCWSTR a, int aLength, LPCWSTR b, int bLength) {
  const int length = aLength + bLength;
  LPWSTR fresh = AllocChars(length);
  if (length > 0 && fresh == KvStringEmptyChars()) return;
  if (aLength > 0) std::memcpy(fresh, a, sizeof(WCHAR) * static_cast<size_t>(aLength));
  if (bLength > 0) std::memcpy(fresh + aLength, b, sizeof(WCHAR) * static_cast<size_t>(bLength));
  if (length > 0) KvStringHeaderOf(fresh)->length = length;
  // Either input may point into the old block, so that block is released only after both copies.
  Release();
  m_chars = fresh;
}

CKvString::CKvString() : m_chars(KvStringEmptyChars()) {}

CKvString::CKvString(const CKvString& other) : m_chars(KvStringEmptyChars()) {
  if (other.IsSharedEmpty()) return;
  // The shared empty string has already returned, so a negative count here means pinned. The owner
  // may still write to that block, so the characters are copied instead.
  if (other.Header()->refs < 0) {
    AssignChars(other.m_chars, other.Length());
    return;
  }
  InterlockedIncrement(&other.Header()->refs);
  m_chars = other.m_chars;
}

CKvString::CKvString(LPCWSTR text) : m_chars(KvStringEmptyChars()) {
  if (KvStringIsText(text)) AssignChars(text, KvStringMeasure(text));
}

CKvString::CKvString(LPCWSTR text, int count) : m_chars(KvStringEmptyChars()) {
  // Exactly `count` characters are copied, zeros included, so the text must be at least that long.
  if (KvStringIsText(text) && count > 0) AssignChars(text, count);
}

CKvString::CKvString(WCHAR c, int repeat) : m_chars(KvStringEmptyChars()) {
  if (repeat <= 0) return;
  LPWSTR fresh = AllocChars(repeat);
  if (fresh == KvStringEmptyChars()) return;
  for (int i = 0; i < repeat; ++i) fresh[i] = c;
  KvStringHeaderOf(fresh)->length = repeat;
  m_chars = fresh;
}

CKvString::CKvString(LPCSTR ansi) : m_chars(KvStringEmptyChars()) { *this = ansi; }

CKvString::CKvString(LPCSTR ansi, int count) : m_chars(KvStringEmptyChars()) {
  if (count <= 0) return;
  LPWSTR fresh = AllocChars(count);
  if (fresh == KvStringEmptyChars()) return;
  m_chars = fresh;
  if (ansi && *ansi) {
    // The conversion is cut at the block's end; what it leaves stays zero.
    const int needed = KvStringAnsiLength(ansi);
    if (needed <= count) {
      MultiByteToWideChar(CP_ACP, 0, ansi, -1, fresh, count + 1);
    } else {
      // MultiByteToWideChar fails when the buffer is too small, so the whole text is converted
      // elsewhere and its first `count` characters are copied.
      CKvString whole(ansi);
      std::memcpy(fresh, whole.m_chars, sizeof(WCHAR) * static_cast<size_t>(count));
    }
  }
  fresh[count] = 0;
  // The length is `count` even when the text is shorter or null: "abc" with 5 gives three letters
  // and two zeros.
  Header()->length = count;
}

CKvString::~CKvString() { Release(); }

CKvString& CKvString::operator=(const CKvString& other) {
  if (m_chars == other.m_chars) return *this;
  // A block is shared only when neither side is pinned. A pinned source is copied because its
  // owner can write to it; a pinned target keeps its block when the text fits, so its pointer
  // stays good.
  const bool targetMayShare = IsSharedEmpty() || Header()->refs >= 0;
  if (!other.IsSharedEmpty() && other.Header()->refs >= 0 && targetMayShare) {
    InterlockedIncrement(&other.Header()->refs);
    Release();
    m_chars = other.m_chars;
    return *this;
  }
  AssignChars(other.m_chars, other.Length());
  return *this;
}

CKvString& CKvString::operator=(LPCWSTR text) {
  if (!KvStringIsText(text)) text = nullptr;
  AssignChars(text, KvStringMeasure(text));
  return *this;
}

CKvString& CKvString::operator=(WCHAR c) {
  AssignChars(&c, 1);
  return *this;
}

CKvString& CKvString::operator=(LPCSTR ansi) {
  const int length = KvStringAnsiLength(ansi);
  if (length == 0) {
    Clear();
    return *this;
  }
  CKvString converted;
  LPWSTR fresh = AllocChars(length);
  if (fresh == KvStringEmptyChars()) return *this;
  converted.m_chars = fresh;
  MultiByteToWideChar(CP_ACP, 0, ansi, -1, fresh, length + 1);
  fresh[length] = 0;
  converted.Header()->length = KvStringMeasure(fresh);
  return *this = converted;
}

CKvString& CKvString::Append(LPCWSTR text) {
  if (!KvStringIsText(text)) return *this;
  const int added = KvStringMeasure(text);
  if (added == 0) return *this;
  const int length = Length();
  tKVSTRINGHEADER* header = Header();
  if (!IsSharedEmpty() && header->refs <= 1 && header->capacity >= length + added) {
    // A string's own text can be appended here: "ab" in a block of 4 becomes "abab", since the
    // characters are moved before the old terminator's place matters again.
    std::memmove(m_chars + length, text, sizeof(WCHAR) * static_cast<size_t>(added));
    m_chars[length + added] = 0;
    header->length = length + added;
    return *this;
  }
  // Keep the old block alive while copying: `text` may lie in it.
  CKvString old(*this);
  TakeConcat(old.m_chars, length, text, added);
  return *this;
}

CKvString& CKvString::Append(WCHAR c) {
  const WCHAR one[2] = {c, 0};
  if (c == 0) return *this;
  return Append(one);
}

CKvString& CKvString::Append(const CKvString& other) {
  if (other.Length() == 0) return *this;
  CKvString keep(other);  // appending a string to itself
  // If `other` is this string and not pinned, `keep` raises the count to 2, so Append builds a new
  // block instead of writing in place.
  return Append(keep.m_chars);
}

CKvString operator+(const CKvString& a, const CKvString& b) {
  CKvString out;
  out.TakeConcat(a.m_chars, a.Length(), b.m_chars, b.Length());
  return out;
}

CKvString operator+(const CKvString& a, LPCWSTR b) {
  CKvString out;
  LPCWSTR text = KvStringIsText(b) ? b : nullptr;
  out.TakeConcat(a.m_chars, a.Length(), text, KvStringMeasure(text));
  return out;
}

CKvString operator+(LPCWSTR a, const CKvString& b) {
  CKvString out;
  LPCWSTR text = KvStringIsText(a) ? a : nullptr;
  out.TakeConcat(text, KvStringMeasure(text), b.m_chars, b.Length());
  return out;
}

CKvString operator+(const CKvString& a, WCHAR b) {
  CKvString out;
  out.TakeConcat(a.m_chars, a.Length(), &b, 1);
  return out;
}

CKvString operator+(WCHAR a, const CKvString& b) {
  CKvString out;
  out.TakeConcat(&a, 1, b.m_chars, b.Length());
  return out;
}

WCHAR CKvString::CharAt(int index) const { return index >= 0 && index < Length() ? m_chars[index] : 0; }

void CKvString::SetCharAt(int index, WCHAR c) {
  if (index < 0 || index >= Length()) return;
  Unshare();
  m_chars[index] = c;
}

// After writing, call ReleaseWritableBuffer, as the stored length is still the old one. An empty
// string with minCapacity 0, or a failed allocation, can return the shared empty block, which must
// not be written; IsSharedEmpty tells. Growing moves the text, so pointers fetched earlier are
// dead, even pinned ones.
LPWSTR CKvString::GetWritableBuffer(int minCapacity) {
  const int length = Length();
  const int wanted = minCapacity > length ? minCapacity : length;
  Unshare();
  if (wanted > Capacity() || (IsSharedEmpty() && wanted > 0)) {
    LPWSTR fresh = AllocChars(wanted);
    if (fresh == KvStringEmptyChars()) return m_chars;
    std::memcpy(fresh, m_chars, sizeof(WCHAR) * (static_cast<size_t>(length) + 1));
    KvStringHeaderOf(fresh)->length = length;
    // A pinned block stays pinned when it grows.
    const bool pinned = !IsSharedEmpty() && Header()->refs < 0;
    if (pinned) Header()->refs = 1;
    Release();
    m_chars = fresh;
    if (pinned) Header()->refs = -1;
  }
  return m_chars;
}

void CKvString::ReleaseWritableBuffer(int length) {
  Unshare();
  if (IsSharedEmpty()) return;
  if (length < 0) length = KvStringMeasure(m_chars);
  // The cap keeps the terminator inside the block: with capacity 10, a length of 25 becomes 10 and
  // the zero goes to index 10, the extra character.
  if (length > Capacity()) length = Capacity();
  Header()->length = length;
  m_chars[length] = 0;
}

LPWSTR CKvString::SetBufferLength(int length) {
  GetWritableBuffer(length);
  if (!IsSharedEmpty()) {
    if (length < 0) length = 0;
    if (length > Capacity()) length = Capacity();
    // Characters gained within the old capacity hold whatever the block had there; in a newly
    // allocated block they are zero.
    Header()->length = length;
    m_chars[length] = 0;
  }
  return m_chars;
}

void CKvString::ShrinkToFit() {
  if (IsSharedEmpty() || Capacity() == Length()) return;
  const bool pinned = Header()->refs < 0;
  const int length = Length();
  if (length == 0) {
    if (pinned) Header()->refs = 1;
    Release();
    return;
  }
  // A shared block is left to its other owners and this string gets its own. A pin is carried
  // over, but the pointer changes and must be fetched again.
  LPWSTR fresh = AllocChars(length);
  if (fresh == KvStringEmptyChars()) return;
  std::memcpy(fresh, m_chars, sizeof(WCHAR) * static_cast<size_t>(length));
  KvStringHeaderOf(fresh)->length = length;
  if (pinned) Header()->refs = 1;
  Release();
  m_chars = fresh;
  if (pinned) Header()->refs = -1;
}

LPWSTR CKvString::Pin() {
  GetWritableBuffer(0);
  // The string now has a block of its own, unless it is the shared empty one, whose static header
  // must not change; that one stays unpinned.
  if (!IsSharedEmpty()) Header()->refs = -1;
  return m_chars;
}

void CKvString::Unpin() {
  // A pinned block has one owner, so its count becomes 1. Call this only after Pin.
  if (!IsSharedEmpty()) Header()->refs = 1;
}

void CKvString::Clear() {
  if (IsSharedEmpty()) return;
  // A pinned block is emptied in place, so the pointer held outside stays good and the capacity
  // remains.
  if (Header()->refs < 0) {
    Header()->length = 0;
    m_chars[0] = 0;
    return;
  }
  Release();
}

const CKvString& CKvString::EmptyString() {
  static const CKvString empty;
  return empty;
}
