// CKvString: the program's wide text value. One pointer per string, the
// characters in a reference-counted block that copies share until one of
// them changes (copy on write).
//
// Block layout: three i32 {count, length, capacity}, then capacity + 1
// characters. Count -1 marks a pinned block (its owner holds a writable
// pointer): it is never shared, copies copy the characters. Every empty
// string points at one static block {-1, 0, 0} that is never written or
// freed; text of length 0 never allocates.
//
// kvstring.cpp holds the blocks, construction, assignment and appending;
// kvstring_edit.cpp searching, extracting and changing; kvstring_format.cpp
// formatting, resources, conversion, fitting, key names and tokens.
#pragma once

#include <cstdarg>

#include "platform/gdi.h"
#include "platform/types.h"
#include "platform/window/accel.h"
#include "tarnk/core/language/lang.h"

struct tKVSTRINGHEADER {
  LONG refs;
  int length;
  int capacity;
};

class CKvString {
 public:
  CKvString();
  CKvString(const CKvString& other);
  // Null, or a value below 0x10000 (a resource id), gives the empty string.
  CKvString(LPCWSTR text);  // NOLINT: text converts implicitly, as a value type
  CKvString(LPCWSTR text, int count);
  CKvString(WCHAR c, int repeat);
  explicit CKvString(LPCSTR ansi);
  CKvString(LPCSTR ansi, int count);
  ~CKvString();

  CKvString& operator=(const CKvString& other);
  CKvString& operator=(LPCWSTR text);
  CKvString& operator=(WCHAR c);
  CKvString& operator=(LPCSTR ansi);

  CKvString& Append(LPCWSTR text);
  CKvString& Append(WCHAR c);
  CKvString& Append(const CKvString& other);

  friend CKvString operator+(const CKvString& a, const CKvString& b);
  friend CKvString operator+(const CKvString& a, LPCWSTR b);
  friend CKvString operator+(LPCWSTR a, const CKvString& b);
  friend CKvString operator+(const CKvString& a, WCHAR b);
  friend CKvString operator+(WCHAR a, const CKvString& b);

  int Length() const { return Header()->length; }
  int Capacity() const { return Header()->capacity; }
  WCHAR CharAt(int index) const;
  void SetCharAt(int index, WCHAR c);
  operator LPCWSTR() const { return m_chars; }  // NOLINT: reads as text
  LPCWSTR Text() const { return m_chars; }

  LPWSTR GetWritableBuffer(int minCapacity);
  // -1 measures up to the first zero character.
  void ReleaseWritableBuffer(int length);
  LPWSTR SetBufferLength(int length);
  void ShrinkToFit();
  LPWSTR Pin();
  void Unpin();

  int Find(WCHAR c, int start = 0) const;
  int Find(LPCWSTR text, int start = 0) const;
  int FindLast(WCHAR c) const;
  int FindAnyOf(LPCWSTR set) const;
  int CountOf(WCHAR c) const;

  CKvString Left(int count) const;
  CKvString Right(int count) const;
  CKvString Mid(int first, int count) const;
  CKvString Mid(int first) const;
  CKvString SpanOf(LPCWSTR set) const;
  CKvString SpanNotOf(LPCWSTR set) const;

  void ToUpper();
  void ToLower();
  void Reverse();
  void ReplaceChar(WCHAR from, WCHAR to);
  // Every non-overlapping occurrence, left to right; the number replaced.
  int Replace(LPCWSTR search, LPCWSTR replacement);
  void TrimLeft();
  void TrimRight();
  void Clear();
  void InsertMnemonic(int index);

  // The length hint is where formatting starts; the text always fits,
  // whatever the hint (the buffer grows until it does). -1: no hint.
  void Format(int lengthHint, LPCWSTR format, ...);
  void FormatV(int lengthHint, LPCWSTR format, va_list args);
  void FormatResource(int lengthHint, HKVLANG lang, UINT id, ...);
  BOOL LoadText(HKVLANG lang, UINT id);

  // 1 and the value when the text starts with blanks or digits; else 0 and
  // the output left alone.
  BOOL ToFloat(float* out) const;
  BOOL ToLong(LONG* out) const;
  static int WideToAnsi(LPSTR dst, LPCWSTR src, int size);
  static int AnsiToWide(LPWSTR dst, LPCSTR src, int size);
  static LPSTR WideToAnsiPtr(LPSTR dst, LPCWSTR src, int size);
  static LPWSTR AnsiToWidePtr(LPWSTR dst, LPCSTR src, int size);

  // 0 when the text fits; else the longest prefix that fits with the
  // ellipsis after it (empty when not even the ellipsis fits), and 1.
  int FitToWidth(int width, HFONT font, LPCWSTR ellipsis);
  int FitToWidthDots(int width, HFONT font);

  void AcceleratorName(const ACCEL& entry);
  static UINT ScanCodeOf(UINT virtualKey);
  static LPARAM KeyNameParam(UINT virtualKey, BOOL extended);

  // The next blank-separated token from *start (quotes and parentheses
  // group); [*start, *end) on return; nonzero when it is not empty.
  BOOL NextToken(int* start, int* end) const;

  static const CKvString& EmptyString();

  // The block's count (-1 pinned or the shared empty string), for callers
  // that check sharing.
  LONG RefCount() const { return Header()->refs; }
  bool IsSharedEmpty() const;

 private:
  tKVSTRINGHEADER* Header() const;
  static LPWSTR AllocChars(int capacity);
  void Release();
  void Unshare();
  void AssignChars(LPCWSTR text, int length);
  void TakeConcat(LPCWSTR a, int aLength, LPCWSTR b, int bLength);

  LPWSTR m_chars;
};

// Copies at most n - 1 characters of `source` and always terminates; the
// length copied. Nothing is copied (0) for n of 0 or less.
int App_StrCopyN(LPWSTR out, LPCWSTR source, int n);
