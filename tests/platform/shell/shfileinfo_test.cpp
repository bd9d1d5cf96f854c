// SHGetFileInfoW names, kinds, icons and attributes; the network calls
// answering that there is no network.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/files/file.h"
#include "platform/files/pathmap.h"
#include "platform/gdi.h"
#include "platform/lasterror.h"
#include "platform/shell/mimetype.h"
#include "platform/shell/shfileinfo.h"
#include "platform/shell/wnet.h"
#include "support/test_env.h"

namespace {

// The colour at (x, y) of an icon drawn over white.
COLORREF IconPixel(HICON icon, int size, int x, int y) {
  // Asks SHGetFileInfoW about real items and about names that exist nowhere, and compares the
  // names, kinds, attributes and icon colours it returns. IconPixel draws an icon onto a white
  // 32-bit bitmap and reads one pixel, so a transparent spot comes back white; it selects the old
  // bitmap again before deleting its own. The last test expects the network enumeration to fail
  // cleanly.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(size, size, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, size, size};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  const COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return c;
}

TEST(ShellFileInfo, NamesKindsAndAttributesOfRealItems) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("-n Take 1.WAV"), "RIFF"));
  ASSERT_EQ(mkdir(dir.file("loops").c_str(), 0755), 0);
  SHFILEINFOW info{};
  const UINT all = SHGFI_DISPLAYNAME | SHGFI_TYPENAME | SHGFI_ATTRIBUTES;
  ASSERT_NE(SHGetFileInfoW(dir.winPath("-n Take 1.WAV").c_str(), 0, &info, sizeof info, all), 0u);
  EXPECT_EQ(std::u16string(info.szDisplayName), u"-n Take 1.WAV");
  EXPECT_NE(std::u16string(info.szTypeName), u"");
  // rfind from position 0 tests for a prefix. The capital WAV shows that the case of the extension
  // does not matter.
  EXPECT_EQ(Plat_MimeTypeOfName("-n Take 1.WAV").rfind("audio/", 0), 0u);
  // The mask keeps just three bits, so other attributes may vary; a plain file must have the
  // stream bit and lack the folder bit.
  EXPECT_EQ(info.dwAttributes & (SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_STREAM), DWORD(SFGAO_FILESYSTEM | SFGAO_STREAM));

  ASSERT_NE(SHGetFileInfoW(dir.winPath("loops").c_str(), 0, &info, sizeof info, all), 0u);
  EXPECT_EQ(std::u16string(info.szDisplayName), u"loops");
  EXPECT_EQ(std::u16string(info.szTypeName), u"File Folder");
  EXPECT_TRUE(info.dwAttributes & SFGAO_FOLDER);

  EXPECT_EQ(SHGetFileInfoW(dir.winPath("missing.wav").c_str(), 0, &info, sizeof info, all), 0u);
  // The folder exists, so only the structure size, one byte short, can cause this refusal.
  EXPECT_EQ(SHGetFileInfoW(dir.winPath("loops").c_str(), 0, &info, sizeof info - 1, all), 0u);
}

TEST(ShellFileInfo, FileAttributesNameItemsThatNeedNotExist) {
  SHFILEINFOW info{};
  // With SHGFI_USEFILEATTRIBUTES the kind comes from the attributes and the name, so the file need
  // not exist. An unknown extension gives its capitals followed by "File".
  ASSERT_NE(SHGetFileInfoW(u"song.qqzz", FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                           SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME | SHGFI_DISPLAYNAME),
            0u);
  EXPECT_EQ(std::u16string(info.szTypeName), u"QQZZ File");
  EXPECT_EQ(std::u16string(info.szDisplayName), u"song.qqzz");
  // The directory attribute alone makes this a folder, even under a path that does not exist.
  ASSERT_NE(SHGetFileInfoW(u"Z:\\nowhere\\x", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                           SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME),
            0u);
  EXPECT_EQ(std::u16string(info.szTypeName), u"File Folder");
}

TEST(ShellFileInfo, IconsShowTheKindAtBothSizes) {
  struct Case {
    const char16_t* name;
    DWORD attributes;
    UINT size;
    COLORREF inside;  // at the middle of the band or the folder
  };
  const Case cases[] = {
      {u"a.wav", FILE_ATTRIBUTE_NORMAL, 32, RGB(0, 128, 0)},
      {u"a.wav", FILE_ATTRIBUTE_NORMAL, 16, RGB(0, 128, 0)},
      {u"a.png", FILE_ATTRIBUTE_NORMAL, 32, RGB(0, 96, 192)},
      {u"folder", FILE_ATTRIBUTE_DIRECTORY, 32, RGB(240, 200, 80)},
  };
  for (const Case& c : cases) {
    // Six characters are in range for every name: "folder" has six letters, and the five-letter
    // names add their NUL.
    SCOPED_TRACE(std::string(c.name, c.name + 6) + " " + std::to_string(c.size));
    SHFILEINFOW info{};
    const UINT flags = SHGFI_USEFILEATTRIBUTES | SHGFI_ICON | (c.size == 16 ? SHGFI_SMALLICON : SHGFI_LARGEICON);
    ASSERT_NE(SHGetFileInfoW(c.name, c.attributes, &info, sizeof info, flags), 0u);
    ASSERT_NE(info.hIcon, nullptr);
    const int s = static_cast<int>(c.size);
    // The sample lies just below the centre: (16, 18) in the 32-pixel icon and (8, 9) in the
    // 16-pixel one.
    EXPECT_EQ(IconPixel(info.hIcon, s, s / 2, s / 2 + s / 16), c.inside);
    EXPECT_EQ(IconPixel(info.hIcon, s, 0, 0), RGB(255, 255, 255));  // outside the shape
    // The icon belongs to the caller, so each round frees its own.
    DestroyIcon(info.hIcon);
  }
}

TEST(NetworkBrowsing, ThereIsNoNetwork) {
  // Starts out non-null, so the null check below proves that the call cleared it.
  HANDLE handle = reinterpret_cast<HANDLE>(1);
  EXPECT_EQ(WNetOpenEnumW(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, RESOURCEUSAGE_CONTAINER, nullptr, &handle),
            DWORD(ERROR_NO_NETWORK));
  EXPECT_EQ(handle, nullptr);
  // The error is both returned and left as the last error, and callers may read either.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_NETWORK));
}

}  // namespace
