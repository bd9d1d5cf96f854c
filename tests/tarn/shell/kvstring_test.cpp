// The program's string value: sharing and copy on write, pinning, the
// extracting and replacing members, bounded formatting, number reading and
// the token scan.
#include <gtest/gtest.h>

#include <string>

#include "platform/unicode.h"
#include "shell/kvstring.h"

namespace {

// Checks the string value through its block pointer, reference count and capacity as well as its
// text. Equal Text() pointers mean that two strings share a block, while this helper copies the
// characters so that contents are compared instead of addresses. Each test builds its own strings
// and depends on no other. The last test leaves the class and checks the bounded copy on plain
// arrays.
std::u16string KvStringTest_Text(const CKvString& s) { return std::u16string(s.Text()); }

TEST(KvString, CopiesShareOneBlockUntilOneChanges) {
  CKvString a(u"abcdef");
  CKvString b(a);
  EXPECT_EQ(a.Text(), b.Text());
  EXPECT_EQ(a.RefCount(), 2);
  // The write first gives b a block of its own, which takes a's count from 2 back to 1.
  b.SetCharAt(0, u'X');
  EXPECT_NE(a.Text(), b.Text());
  EXPECT_EQ(KvStringTest_Text(a), u"abcdef");
  EXPECT_EQ(KvStringTest_Text(b), u"Xbcdef");
  EXPECT_EQ(a.RefCount(), 1);
  EXPECT_EQ(b.RefCount(), 1);
  const CKvString& itself = a;
  a = itself;  // to itself: nothing
  EXPECT_EQ(KvStringTest_Text(a), u"abcdef");
  EXPECT_EQ(a.RefCount(), 1);
}

TEST(KvString, APinnedStringIsCopiedAndSharesAgainOnceUnpinned) {
  CKvString a(u"pinned");
  LPWSTR writable = a.Pin();
  // A count of -1 marks a pinned block. The caller may write through the raw pointer at any time,
  // so a copy made now needs its own block.
  EXPECT_EQ(a.RefCount(), -1);
  CKvString copy(a);
  EXPECT_NE(copy.Text(), a.Text());
  writable[0] = u'P';
  EXPECT_EQ(KvStringTest_Text(a), u"Pinned");
  EXPECT_EQ(KvStringTest_Text(copy), u"pinned");
  // Unpinning makes the count an ordinary one again, so the next copy shares the block and the
  // count reads 2.
  a.Unpin();
  CKvString shared(a);
  EXPECT_EQ(shared.Text(), a.Text());
  EXPECT_EQ(a.RefCount(), 2);
}

TEST(KvString, EmptyResultsPointAtTheSharedEmptyString) {
  CKvString abc(u"abcdef");
  // The value 1234 has a zero high word, the form Win32 uses for resource ids, so it must not be
  // read as the address of a text.
  const CKvString empties[] = {abc.Left(0), abc.Mid(10, 2), abc.Right(-1), CKvString() + CKvString(),
                               CKvString(reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(1234))),
                               CKvString(u'x', 0)};
  for (const CKvString& e : empties) {
    EXPECT_TRUE(e.IsSharedEmpty());
    EXPECT_EQ(e.Text(), CKvString::EmptyString().Text());
    EXPECT_EQ(e.Length(), 0);
  }
  CKvString formatted;
  formatted.Format(-1, u"%s", u"");
  EXPECT_TRUE(formatted.IsSharedEmpty());
}

TEST(KvString, AppendingGrowsInPlaceOnlyWhenUnsharedWithRoom) {
  CKvString a(u"abc");
  a.GetWritableBuffer(10);
  // Read after GetWritableBuffer, which may itself move the text to a larger block.
  LPCWSTR before = a.Text();
  a.Append(u'd');
  EXPECT_EQ(a.Text(), before) << "room and a single owner: no new block";
  EXPECT_EQ(KvStringTest_Text(a), u"abcd");
  CKvString shared(a);
  shared.Append(u'e');
  EXPECT_NE(shared.Text(), a.Text());
  EXPECT_EQ(shared.Capacity(), 5) << "exactly length + 1";
  EXPECT_EQ(KvStringTest_Text(a), u"abcd");
  // Source and target are the same string, so the 4 characters to add must be the old ones: 4 + 4
  // gives 8.
  a.Append(a);
  EXPECT_EQ(KvStringTest_Text(a), u"abcdabcd");
}

TEST(KvString, ExtractsWithinBounds) {
  const CKvString abc(u"abcdef");
  // Out-of-range arguments are clamped, not refused. Mid(2, 100) stops at the end, and Mid(-3, 2)
  // moves the start to 0 but keeps the count of 2, giving "ab". The spans treat their argument as
  // a set, so "ba" matches "ab".
  struct Case {
    CKvString got;
    const char16_t* want;
  } cases[] = {
      {abc.Mid(2, 100), u"cdef"}, {abc.Mid(10, 2), u""},  {abc.Mid(-3, 2), u"ab"}, {abc.Mid(1, -1), u""},
      {abc.Mid(4), u"ef"},        {abc.Left(99), u"abcdef"}, {abc.Right(2), u"ef"}, {abc.Right(-1), u""},
      {abc.SpanOf(u"ba"), u"ab"}, {abc.SpanNotOf(u"d"), u"abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(KvStringTest_Text(c.got), c.want);
  EXPECT_EQ(abc.Find(u'a', 6), -1);
  // A negative start finds nothing, unlike in Mid, where it is clamped.
  EXPECT_EQ(abc.Find(u"cd", -1), -1);
  // The result counts from the start of the string, not from the search position.
  EXPECT_EQ(abc.Find(u"cd", 1), 2);
  EXPECT_EQ(abc.FindLast(u'f'), 5);
  EXPECT_EQ(abc.FindAnyOf(u"xyd"), 3);
}

TEST(KvString, ReplaceScansLeftToRightWithoutOverlap) {
  CKvString banana(u"banana");
  CKvString keep(banana);
  // Three one-character matches each grow by one, so 6 characters become 9.
  EXPECT_EQ(banana.Replace(u"a", u"bb"), 3);
  EXPECT_EQ(KvStringTest_Text(banana), u"bbbnbbnbb");
  EXPECT_EQ(KvStringTest_Text(keep), u"banana");
  CKvString aaa(u"aaaa");
  // Matches at 0 and 2 are counted, but not the overlapping one at 1. A null replacement deletes.
  EXPECT_EQ(aaa.Replace(u"aa", nullptr), 2);
  EXPECT_TRUE(aaa.IsSharedEmpty());
  EXPECT_EQ(keep.Replace(u"", u"x"), 0);
}

TEST(KvString, ChangesInPlace) {
  CKvString s(u"  Mixed Case \t");
  s.TrimLeft();
  s.TrimRight();
  EXPECT_EQ(KvStringTest_Text(s), u"Mixed Case");
  s.ToUpper();
  EXPECT_EQ(KvStringTest_Text(s), u"MIXED CASE");
  s.Reverse();
  EXPECT_EQ(KvStringTest_Text(s), u"ESAC DEXIM");
  s.ReplaceChar(u' ', u'_');
  EXPECT_EQ(KvStringTest_Text(s), u"ESAC_DEXIM");
  CKvString menu(u"File");
  menu.InsertMnemonic(0);
  EXPECT_EQ(KvStringTest_Text(menu), u"&File");
}

// A hint far too short for the text never lets the formatter write past the
// block: the text comes out whole.
TEST(KvString, FormatIsBoundedWhateverTheHint) {
  CKvString s;
  const std::u16string long300(300, u'z');
  s.Format(2, u"<%s>%d", long300.c_str(), 42);
  EXPECT_EQ(KvStringTest_Text(s), u"<" + long300 + u">42");
  // The text needs 1 + 300 + 1 + 2 = 304 characters against a hint of 2. Format leaves the
  // capacity equal to the length, where Append above left one more.
  EXPECT_EQ(s.Capacity(), s.Length());
  s.Format(-1, u"%d%%", 7);
  EXPECT_EQ(KvStringTest_Text(s), u"7%");
  s.Format(0x7FFFFFFF, u"%d", 5);  // a hint is not a size to allocate
  EXPECT_EQ(KvStringTest_Text(s), u"5");
  EXPECT_EQ(s.Capacity(), 1);
}

TEST(KvString, ReadsNumbersOnlyAfterBlanksOrDigits) {
  LONG value = -1;
  EXPECT_TRUE(CKvString(u"  42abc").ToLong(&value));
  EXPECT_EQ(value, 42);
  value = -1;
  EXPECT_FALSE(CKvString(u"abc").ToLong(&value));
  // A failed read leaves the caller's value alone.
  EXPECT_EQ(value, -1);
  float f = 0;
  EXPECT_TRUE(CKvString(u"2.5").ToFloat(&f));
  EXPECT_FLOAT_EQ(f, 2.5f);
}

TEST(KvString, ConvertsFromAnsi) {
  EXPECT_EQ(KvStringTest_Text(CKvString("plain")), u"plain");
  CKvString cut("abcdef", 3);
  EXPECT_EQ(KvStringTest_Text(cut), u"abc");
  EXPECT_EQ(cut.Length(), 3);
  // The cast picks the ANSI constructor; a bare nullptr would fit more than one.
  EXPECT_TRUE(CKvString(static_cast<LPCSTR>(nullptr)).IsSharedEmpty());
}

TEST(KvString, NextTokenKeepsQuotesAndParenthesesTogether) {
  const CKvString line(u"  one \"two three\" f(a b) last");
  const char16_t* want[] = {u"one", u"\"two three\"", u"f(a b)", u"last"};
  int start = 0, end = 0;
  for (const char16_t* w : want) {
    ASSERT_TRUE(line.NextToken(&start, &end));
    EXPECT_EQ(KvStringTest_Text(line.Mid(start, end - start)), w);
    // The scan resumes from start, so it moves past the token just read. The first token spans 2
    // to 5, end excluded.
    start = end;
  }
  EXPECT_FALSE(line.NextToken(&start, &end));
}

}  // namespace

namespace {

// The bounded copy: at most n - 1 characters, always terminated, nothing
// for n of 0 or less (the output untouched).
TEST(KvString, BoundedCopyTerminatesWithinItsRoom) {
  const struct {
    int n;
    const char16_t* expected;
    int length;
  } cases[] = {{6, u"tempo", 5}, {4, u"tem", 3}, {1, u"", 0}, {0, u"xxxxxxx", 0}, {-3, u"xxxxxxx", 0}};
  for (const auto& c : cases) {
    // Refilled on each pass, so an untouched buffer shows as seven x's.
    char16_t out[8] = u"xxxxxxx";
    EXPECT_EQ(App_StrCopyN(out, u"tempo", c.n), c.length) << c.n;
    EXPECT_EQ(std::u16string(out), c.expected) << c.n;
  }
  char16_t out[4] = u"xyz";
  // A null source counts as empty text: nothing is copied but the terminator is written.
  EXPECT_EQ(App_StrCopyN(out, nullptr, 4), 0);
  EXPECT_EQ(out[0], 0);
}

}  // namespace
