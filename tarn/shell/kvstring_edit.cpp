// CKvString searching, extracting and changing in place.
#include <cwctype>

#include "platform/unicode.h"
#include "shell/kvstring.h"
#include "tarnk/core/text/numbers.h"

namespace {

// A null set matches nothing, so SpanOf(null) comes out empty and SpanNotOf(null) gives the whole
// text.
bool KvStringEditInSet(WCHAR c, LPCWSTR set) {
  for (; set && *set; ++set)
    if (*set == c) return true;
  return false;
}

int KvStringEditClamp(int value, int high) { return value < 0 ? 0 : value > high ? high : value; }

}  // namespace

int CKvString::Find(WCHAR c, int start) const {
  if (start < 0 || start >= Length()) return -1;
  for (int i = start; i < Length(); ++i)
    if (m_chars[i] == c) return i;
  return -1;
}

// Empty text matches at `start` itself, even at the very end: on three characters, Find(u"", 3)
// gives 3. The character overload refuses that start, because no character is there to compare.
int CKvString::Find(LPCWSTR text, int start) const {
  const int length = Length();
  if (start < 0 || start > length || !text) return -1;
  const int n = lstrlenW(text);
  for (int i = start; i + n <= length; ++i) {
    int k = 0;
    while (k < n && m_chars[i + k] == text[k]) ++k;
    if (k == n) return i;
  }
  return -1;
}

int CKvString::FindLast(WCHAR c) const {
  for (int i = Length() - 1; i >= 0; --i)
    if (m_chars[i] == c) return i;
  return -1;
}

int CKvString::FindAnyOf(LPCWSTR set) const {
  for (int i = 0; i < Length(); ++i)
    if (KvStringEditInSet(m_chars[i], set)) return i;
  return -1;
}

int CKvString::CountOf(WCHAR c) const {
  int n = 0;
  for (int i = 0; i < Length(); ++i)
    if (m_chars[i] == c) ++n;
  return n;
}

CKvString CKvString::Left(int count) const { return CKvString(m_chars, KvStringEditClamp(count, Length())); }

CKvString CKvString::Right(int count) const {
  const int n = KvStringEditClamp(count, Length());
  return CKvString(m_chars + Length() - n, n);
}

// A negative `first` moves to 0 without shortening `count`, so Mid(-2, 3) of "abcdef" is "abc".
CKvString CKvString::Mid(int first, int count) const {
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  if (first >= Length()) return CKvString();
  // Comparing with what remains, rather than adding `first` and `count`, keeps a huge count from
  // overflowing.
  if (count > Length() - first) count = Length() - first;
  return CKvString(m_chars + first, count);
}

CKvString CKvString::Mid(int first) const { return Mid(first, Length() - (first < 0 ? 0 : first)); }

CKvString CKvString::SpanOf(LPCWSTR set) const {
  int n = 0;
  while (n < Length() && KvStringEditInSet(m_chars[n], set)) ++n;
  return Left(n);
}

CKvString CKvString::SpanNotOf(LPCWSTR set) const {
  int n = 0;
  while (n < Length() && !KvStringEditInSet(m_chars[n], set)) ++n;
  return Left(n);
}

void CKvString::ToUpper() {
  if (Length() == 0) return;
  // Unshare comes before the write here and in the other methods that change characters in place;
  // m_chars is read again after it.
  Unshare();
  CharUpperW(m_chars);
}

void CKvString::ToLower() {
  if (Length() == 0) return;
  Unshare();
  CharLowerW(m_chars);
}

void CKvString::Reverse() {
  if (Length() < 2) return;
  Unshare();
  for (int i = 0, j = Length() - 1; i < j; ++i, --j) {
    const WCHAR c = m_chars[i];
    m_chars[i] = m_chars[j];
    m_chars[j] = c;
  }
}

void CKvString::ReplaceChar(WCHAR from, WCHAR to) {
  if (Length() == 0) return;
  Unshare();
  KvStringReplaceChars(m_chars, from, to);
}

// Builds the result in `out` and leaves m_chars alone until the end, so Find keeps scanning the
// original text and inserted text is never searched again. Replacing "aa" with "a" in "aaa"
// matches once at 0, then appends the tail from 2, giving "aa" and a count of 1.
int CKvString::Replace(LPCWSTR search, LPCWSTR replacement) {
  // An empty search text would match at the same place forever, since `from` would not advance.
  if (!search || !*search) return 0;
  const int searchLength = lstrlenW(search);
  if (!replacement) replacement = u"";
  CKvString out;
  int count = 0, from = 0;
  for (int at = Find(search, 0); at >= 0; at = Find(search, from)) {
    out.Append(CKvString(m_chars + from, at - from));
    out.Append(replacement);
    from = at + searchLength;
    ++count;
  }
  if (count == 0) return 0;
  out.Append(CKvString(m_chars + from, Length() - from));
  *this = out;
  return count;
}

void CKvString::TrimLeft() {
  int n = 0;
  while (n < Length() && std::iswspace(m_chars[n])) ++n;
  if (n == 0) return;
  *this = CKvString(m_chars + n, Length() - n);
}

void CKvString::TrimRight() {
  int n = Length();
  while (n > 0 && std::iswspace(m_chars[n - 1])) --n;
  if (n == Length()) return;
  if (n == 0) {
    Clear();
    return;
  }
  Unshare();
  // The terminator and the stored length must move together, or the text would end in two
  // different places.
  m_chars[n] = 0;
  Header()->length = n;
}

// Index 1 in "Open" gives "O&pen"; an index outside the text puts the mark at the nearer end.
void CKvString::InsertMnemonic(int index) {
  const int at = KvStringEditClamp(index, Length());
  *this = Left(at) + u'&' + Right(Length() - at);
}

// `n` is the room including the terminator: with n = 4, "abcdef" is cut to "abc" and the result is
// 3. A null source leaves an empty text.
int App_StrCopyN(LPWSTR out, LPCWSTR source, int n) {
  if (!out || n <= 0) return 0;
  int length = 0;
  while (source && length < n - 1 && source[length]) {
    out[length] = source[length];
    ++length;
  }
  out[length] = 0;
  return length;
}
