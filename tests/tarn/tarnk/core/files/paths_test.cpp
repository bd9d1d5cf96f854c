/*
 * Checks the text helpers that split, repair, join and match Windows paths, mostly through tables
 * of input and expected output. The helpers work in buffers the caller provides, so many cases
 * pass a size that is just enough or one too small, to pin down what is returned and what is left
 * in the buffer. The last test shortens paths with an ellipsis and measures them in a memory
 * device context.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/dc.h"
#include "platform/gdi/text.h"
#include "platform/unicode.h"
#include "tarnk/core/files/paths.h"

namespace {

using S = std::u16string;
std::string Plat(const WCHAR* s) { return Plat_ToUtf8(s); }

TEST(PathsTest, NamesAndExtensions) {
  // Backslash and colon end the folder part but a forward slash does not, so C:/a/b.wav keeps
  // /a/b.wav as its name. A dot alone does not make an extension: "song.final mix" has none.
  struct Case {
    const WCHAR* path;
    const WCHAR* name;
    const WCHAR* ext;  // of the name part
  } cases[] = {
      {u"C:\\a\\b.wav", u"b.wav", u".wav"}, {u"C:/a/b.wav", u"/a/b.wav", u".wav"}, {u"C:b.wav", u"b.wav", u".wav"},
      {u"song.final mix", u"song.final mix", u""}, {u"readme.", u"readme.", u"."}, {u".wav", u".wav", u".wav"},
      {u"", u"", u""}, {u"C:\\dir\\", u"", u""}, {u"a.b.c", u"a.b.c", u".c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(KvGetFileNamePtrW(c.path)), c.name) << Plat(c.path);
    EXPECT_EQ(S(KvGetFileNameExtensionPtrW(KvGetFileNamePtrW(c.path))), c.ext);
  }
  EXPECT_STREQ(KvGetFileNamePtrA("C:\\x\\y.txt"), "y.txt");
  EXPECT_STREQ(KvGetFileNameExtensionPtrA("y.txt"), ".txt");
  // Eight places hold seven characters and the terminator, so "take one" loses its last letter.
  WCHAR out[8];
  KvGetFileNameWithoutPathOrExtension(u"C:\\a\\take one.wav", out, 8);
  EXPECT_EQ(S(out), u"take on");
  KvGetFileNameWithoutPathOrExtension(u"C:\\a\\take.wav", out, 8);
  EXPECT_EQ(S(out), u"take");
}

TEST(PathsTest, ValidateAndSlashes) {
  WCHAR name[] = u"a:b*c?.wav";
  // Zero means that bad characters were found, even when TRUE has them replaced by underscores.
  // Only a second call on the repaired name returns 1.
  EXPECT_EQ(KvValidateFileName(name, FALSE), 0);
  EXPECT_EQ(S(name), u"a:b*c?.wav");
  EXPECT_EQ(KvValidateFileName(name, TRUE), 0);
  EXPECT_EQ(S(name), u"a_b_c_.wav");
  EXPECT_EQ(KvValidateFileName(name, FALSE), 1);

  WCHAR p[8] = u"C:\\ab";
  // The five characters, a slash and the terminator need seven places.
  EXPECT_EQ(KvAddSlashToPathName(p, 6), 0);  // no room for the slash
  EXPECT_EQ(S(p), u"C:\\ab");
  EXPECT_EQ(KvAddSlashToPathName(p, 7), 6);
  EXPECT_EQ(S(p), u"C:\\ab\\");
  // A path that already ends in a slash is left alone and its length returned.
  EXPECT_EQ(KvAddSlashToPathName(p, 8), 6);
  WCHAR two[8] = u"C:\\a\\\\";
  // One call takes off one slash, so the second of the two stays.
  EXPECT_EQ(KvRemoveSlashFromPathNameEnd(two, 8), 5);
  EXPECT_EQ(S(two), u"C:\\a\\");
  WCHAR root[5] = u"C:\\";
  EXPECT_EQ(KvRemoveSlashFromPathNameEnd(root, 4), 0);  // the terminator must lie before the last slot
  EXPECT_EQ(KvRemoveSlashFromPathNameEnd(root, 5), 2);
  EXPECT_EQ(S(root), u"C:");
  // With no terminator inside the given size both calls must give up and return 0, not scan on
  // past the array.
  WCHAR unterminated[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(KvRemoveSlashFromPathNameEnd(unterminated, 3), 0);
  EXPECT_EQ(KvAddSlashToPathName(unterminated, 3), 0);

  WCHAR take[16] = u"take.WAV";
  // The extension may come with or without its dot, and one that differs only in case is kept as
  // it is.
  EXPECT_EQ(KvAddExtensionToPathName(take, 16, u"wav"), 8);
  EXPECT_EQ(S(take), u"take.WAV");
  EXPECT_EQ(KvAddExtensionToPathName(take, 16, u".mp3"), 8);
  EXPECT_EQ(S(take), u"take.mp3");
  WCHAR bare[10] = u"take";
  EXPECT_EQ(KvAddExtensionToPathName(bare, 9, u"aiff"), 8);
  EXPECT_EQ(S(bare), u"take.aif");  // cut to the room the buffer has
}

TEST(PathsTest, FoldersAndRoots) {
  WCHAR out[16];
  // A share root needs the slash behind the share name: \\server\share without it has no root, and
  // its folder is \\server\.
  struct Case {
    const WCHAR* path;
    const WCHAR* folder;
    const WCHAR* root;
  } cases[] = {
      {u"C:\\a\\b.wav", u"C:\\a\\", u"C:\\"},
      {u"C:b.wav", u"C:", u""},
      {u"\\\\server\\share\\dir", u"\\\\server\\share\\", u"\\\\server\\share\\"},
      {u"\\\\server\\share", u"\\\\server\\", u""},
      {u"\\dir", u"\\", u"\\"},
      {u"dir\\x", u"dir\\", u"dir\\"},
      {u"plain", u"", u""},
  };
  for (const Case& c : cases) {
    // The marker shows that an empty answer was really written to the buffer.
    out[0] = u'#';
    out[1] = 0;
    int n = KvGetPathNameFromFilePath(c.path, out, 16);
    EXPECT_EQ(S(out), c.folder);
    EXPECT_EQ(n, static_cast<int>(S(c.folder).size()));
    n = KvGetRootPathFromFilePath(c.path, out, 16);
    EXPECT_EQ(S(out), c.root);
    EXPECT_EQ(n, static_cast<int>(S(c.root).size()));
  }
  // The return value is the full length of C:\folder\, ten characters, even though the buffer of
  // five is too small and ends up empty.
  EXPECT_EQ(KvGetPathNameFromFilePath(u"C:\\folder\\x", out, 5), 10);
  EXPECT_EQ(S(out), u"");
}

TEST(PathsTest, RelativeBases) {
  // The paths are compared from their ends, and the result is the shared tail as spelled in the
  // second path. Case is ignored, but only whole components count: XProj and YProj share letters,
  // yet only a.wav is returned.
  EXPECT_EQ(S(KvGetFileNamePtrRelative(u"D:\\Backup\\Proj\\Media\\a.wav", u"C:\\Proj\\Media\\a.wav")),
            u"Proj\\Media\\a.wav");
  EXPECT_EQ(S(KvGetFileNamePtrRelative(u"X:\\XProj\\a.wav", u"C:\\YProj\\a.wav")), u"a.wav");
  EXPECT_EQ(S(KvGetFileNamePtrRelative(u"D:\\x\\media\\A.WAV", u"Media\\a.wav")), u"Media\\a.wav");
  EXPECT_EQ(S(KvGetFileNamePtrRelative(u"Proj\\a.wav", u"C:\\Proj\\a.wav")), u"a.wav");
  WCHAR out[64];
  EXPECT_EQ(KvGetBasePathRelative(u"D:\\Backup\\Proj\\Media\\a.wav", u"C:\\Proj\\Media\\a.wav", out, 64), S_OK);
  // The base is what stands in the second path before the shared tail.
  EXPECT_EQ(S(out), u"C:\\");
  EXPECT_EQ(KvGetBasePathRelative(u"C:\\Proj\\Media\\a.wav", u"D:\\Backup\\Proj\\Media\\a.wav", out, 64), S_OK);
  EXPECT_EQ(S(out), u"D:\\Backup\\");
  EXPECT_EQ(KvGetBasePathRelative(u"C:\\Proj\\Media\\a.wav", u"D:\\Backup\\Proj\\Media\\a.wav", out, 5), E_FAIL);
  // Here the cut text stays in the buffer: four characters and the terminator fill the five
  // places.
  EXPECT_EQ(S(out), u"D:\\B");

  // The old base is matched without regard to case, then swapped for the new one.
  EXPECT_EQ(KvReplaceBasePathRelative(u"d:\\backup\\Proj\\a.wav", u"D:\\Backup\\", u"E:\\", out, 64), S_OK);
  EXPECT_EQ(S(out), u"E:\\Proj\\a.wav");
  EXPECT_EQ(KvReplaceBasePathRelative(u"C:\\x\\a.wav", u"D:\\", u"E:\\", out, 64), E_FAIL);
  EXPECT_EQ(S(out), u"");
  // 258 characters and a.wav make 263, more than the buffer of 64 holds; this call empties the
  // buffer where KvGetBasePathRelative leaves a cut text.
  S longBase(258, u'x');
  EXPECT_EQ(KvReplaceBasePathRelative(u"D:\\a.wav", u"D:\\", longBase.c_str(), out, 64), E_FAIL);
  EXPECT_EQ(S(out), u"");
}

TEST(PathsTest, WildCards) {
  // The star does not run across the dot, so a* misses ab.c and *.* needs a dot in the name. A
  // single trailing dot on either side makes no difference, and letters are compared with their
  // case.
  struct Case {
    const WCHAR* pattern;
    const WCHAR* name;
    BOOL match;
  } cases[] = {
      {u"*.*", u"a.b", TRUE}, {u"*.*", u"abc", FALSE}, {u"a*", u"ab.c", FALSE}, {u"abc.", u"abc", TRUE},
      {u"abc", u"abc.", TRUE}, {u"*", u"", TRUE}, {u"*.txt", u"", TRUE}, {u"*.wav", u"Take.wav", TRUE},
      {u"*.wav", u"Take.WAV", FALSE}, {u"t?ke.*", u"take.wav", TRUE}, {u"a", u"b", FALSE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KvIsMatchWildCard(c.pattern, c.name), c.match) << Plat(c.pattern) << " " << Plat(c.name);
}

}  // namespace

namespace {

// Limits are measured from sample strings and not written as pixel numbers, so the test does not
// depend on the font.
int Width(HDC dc, const std::u16string& s) {
  SIZE size{};
  GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
  return size.cx;
}

TEST(PathsTest, EllipsisShortensAtSeparators) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  std::u16string path = u"C:\\Projects\\Loops\\Drums\\kick.wav";
  WCHAR buf[64];
  lstrcpynW(buf, path.c_str(), 64);
  // A limit equal to the path's own width still fits, so the text is unchanged.
  EXPECT_TRUE(KvCalcPathEllipsis(dc, buf, Width(dc, path)));
  EXPECT_EQ(S(buf), path);
  // The limit is the width of one plausible short form; the checks accept any form that fits and
  // keeps the file name.
  int limit = Width(dc, u"C:\\...\\Drums\\kick.wav");
  lstrcpynW(buf, path.c_str(), 64);
  EXPECT_TRUE(KvCalcPathEllipsis(dc, buf, limit));
  EXPECT_LE(Width(dc, buf), limit);
  EXPECT_NE(S(buf).find(u"..."), S::npos);
  EXPECT_LE(S(buf).size(), path.size());
  EXPECT_EQ(S(buf).substr(S(buf).size() - 9), u"\\kick.wav");
  // Nothing fits: the last component stays behind the dots.
  lstrcpynW(buf, path.c_str(), 64);
  // TRUE does not mean that the result fits: one pixel is too little for any text.
  EXPECT_TRUE(KvCalcPathEllipsis(dc, buf, 1));
  EXPECT_EQ(S(buf), u"...\\kick.wav");
  // No separator after the drive: unchanged even when too wide.
  WCHAR plain[] = u"C:averyveryverylongname.wav";
  EXPECT_TRUE(KvCalcPathEllipsis(dc, plain, 1));
  EXPECT_EQ(S(plain), u"C:averyveryverylongname.wav");
  DeleteDC(dc);
}

}  // namespace
