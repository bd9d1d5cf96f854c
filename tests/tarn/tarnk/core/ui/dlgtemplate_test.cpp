/*
 * Tests the way from dialog templates to mapped records and back. Resources of a fixture module
 * are mapped into a header with an array of items, compared field by field, built back into
 * extended templates and mapped again. Other templates are built from plain descriptions. Where a
 * result should be usable, a real dialog is created from it and its controls are read. The fixture
 * keeps every mapped dialog, template and window it hands out and frees them after the test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/modules/module.h"
#include "platform/files/pathmap.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "support/test_env.h"
#include "tarnk/core/ui/dlgtemplate.h"
#include "tests/fixtures/dlghelpmodule/dlghelpmodule_ids.h"

namespace {

using S = std::u16string;

// Menu, class, title and text fields hold either a number or a pointer to a string. A number gives
// an empty string here, so that it is not followed as a pointer.
S Text(UINT_PTR v) { return KVDLG_IS_NUMBER(v) ? S() : S(reinterpret_cast<LPCWSTR>(v)); }

// Frees a mapped dialog through its handle.
void FreeMapped(tKVMAPDLG* m) {
  // The caller has a pointer into a locked global block. The handle must be looked up from it and
  // unlocked before the block can be freed.
  if (!m) return;
  HGLOBAL h = GlobalHandle(m);
  GlobalUnlock(h);
  GlobalFree(h);
}

// Owns what the tests create. Map, Keep and Create enter their results in the lists below, so a
// test can stop at a failed ASSERT without leaking.
class DlgTemplate : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/dlghelpmodule.so").c_str());
    ASSERT_NE(module_, nullptr);
    ASSERT_EQ(KvLang_Open(&lang_, module_, 0, 0), S_OK);
  }
  void TearDown() override {
    for (tKVMAPDLG* m : mapped_) FreeMapped(m);
    for (void* t : built_) GlobalFree(t);
    // Windows go before the module they were created with, and the language handle is closed
    // before its module is unloaded.
    for (HWND h : dialogs_)
      if (IsWindow(h)) DestroyWindow(h);
    KvLang_Close(lang_);
    FreeLibrary(module_);
  }
  // Copies the resource, so that tests can shorten or change the bytes without touching the
  // module.
  std::vector<uint8_t> Resource(int id) {
    LPCDLGTEMPLATEW t = nullptr;
    DWORD size = KvDialogTemplateFromRCID(lang_, MAKEINTRESOURCEW(id), &t);
    EXPECT_GT(size, 0u);
    const auto* p = reinterpret_cast<const uint8_t*>(t);
    return std::vector<uint8_t>(p, p + size);
  }
  // Callers may pass a temporary vector and read the records later, so a mapped dialog must not
  // depend on these bytes after the call. The return value of the mapping, the size of its
  // records, goes to the optional second argument.
  tKVMAPDLG* Map(const std::vector<uint8_t>& bytes, DWORD* records = nullptr) {
    tKVMAPDLG* m = nullptr;
    DWORD r = KvMapDialogTemplate(reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), static_cast<DWORD>(bytes.size()), &m);
    if (records) *records = r;
    if (m) mapped_.push_back(m);
    return m;
  }
  // Built templates are freed by their pointer, which works because they are fixed global blocks,
  // where handle and pointer are the same. Null is passed through and not listed.
  LPDLGTEMPLATEW Keep(LPDLGTEMPLATEW t) {
    if (t) built_.push_back(t);
    return t;
  }
  // The extended template built back from a mapped dialog, with its size.
  LPDLGTEMPLATEW Rebuild(const tKVMAPDLG* m, DWORD* size) {
    return Keep(KvCreateDialogTemplateEx(lang_, m, KvMapDlgItems(m), size));
  }
  static std::vector<uint8_t> Bytes(LPCDLGTEMPLATEW t, DWORD size) {
    const auto* p = reinterpret_cast<const uint8_t*>(t);
    return std::vector<uint8_t>(p, p + size);
  }
  HWND Create(LPCDLGTEMPLATEW t) {
    HWND h = CreateDialogIndirectParamW(module_, t, nullptr, Proc, 0);
    if (h) dialogs_.push_back(h);
    return h;
  }
  static INT_PTR CALLBACK Proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }
  static S WindowText(HWND h) {
    WCHAR buf[256] = {};
    GetWindowTextW(h, buf, 256);
    return buf;
  }
  static S ClassOf(HWND h) {
    WCHAR buf[64] = {};
    GetClassNameW(h, buf, 64);
    return buf;
  }

  HMODULE module_ = nullptr;
  HKVLANG lang_ = nullptr;
  std::vector<tKVMAPDLG*> mapped_;
  std::vector<void*> built_;
  std::vector<HWND> dialogs_;
};

TEST_F(DlgTemplate, ResourcesByNameOrNothing) {
  // A value other than null, so the failing lookup below can be seen to clear it.
  LPCDLGTEMPLATEW t = reinterpret_cast<LPCDLGTEMPLATEW>(1);
  EXPECT_GT(KvDialogTemplateFromRCID(lang_, MAKEINTRESOURCEW(IDD_EXTENDED), &t), 20u);
  EXPECT_NE(t, nullptr);
  EXPECT_EQ(KvDialogTemplateFromRCID(lang_, MAKEINTRESOURCEW(999), &t), 0u);
  EXPECT_EQ(t, nullptr);
}

TEST_F(DlgTemplate, PlainTemplateMapsWithTheDefaultFontAsNoFace) {
  std::vector<uint8_t> bytes = Resource(IDD_PLAIN_DEFAULT);
  DWORD records = 0;
  tKVMAPDLG* m = Map(bytes, &records);
  ASSERT_NE(m, nullptr);
  // The return value covers the header and one record for each of the four controls, not the
  // strings.
  EXPECT_EQ(records, sizeof(tKVMAPDLG) + 4 * sizeof(tKVMAPDLGITEM));
  EXPECT_GE(GlobalSize(GlobalHandle(m)), 2 * bytes.size());
  EXPECT_EQ(m->helpId, 0u);
  EXPECT_EQ(m->style, static_cast<DWORD>(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION));
  EXPECT_EQ(m->exStyle, static_cast<DWORD>(WS_EX_TOOLWINDOW));
  EXPECT_EQ(m->count, 4);
  EXPECT_EQ(m->x, 5);
  EXPECT_EQ(m->y, 6);
  EXPECT_EQ(m->cx, 200);
  EXPECT_EQ(m->cy, 100);
  EXPECT_EQ(m->menu, static_cast<UINT_PTR>(IDM_PLAIN));
  EXPECT_EQ(m->windowClass, 0u);
  EXPECT_EQ(Text(m->title), u"Plain");
  // A plain template stores a point size and a face but no weight, slant or character set. The
  // mapping fills these in as 400, 0 and 1.
  EXPECT_EQ(m->pointSize, 8);
  EXPECT_EQ(m->weight, 400);
  EXPECT_EQ(m->italic, 0);
  EXPECT_EQ(m->charset, 1);
  // "MS Sans Serif" at 8 points is the default font and maps to no face at all. At 9 points the
  // name is kept, as the next test shows.
  EXPECT_EQ(m->face, nullptr);

  const tKVMAPDLGITEM* it = KvMapDlgItems(m);
  EXPECT_EQ(it[0].id, IDC_TEXT);
  EXPECT_EQ(it[0].windowClass, static_cast<UINT_PTR>(KVDLG_STATIC));
  EXPECT_EQ(Text(it[0].text), u"Name:");
  EXPECT_EQ(it[0].x, 7);
  EXPECT_EQ(it[0].cy, 8);
  EXPECT_EQ(it[1].windowClass, static_cast<UINT_PTR>(KVDLG_EDIT));
  EXPECT_EQ(Text(it[1].text), u"");
  EXPECT_EQ(it[2].windowClass, static_cast<UINT_PTR>(KVDLG_LISTBOX));
  EXPECT_TRUE(it[2].style & WS_VSCROLL);
  EXPECT_EQ(it[3].id, IDOK);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(it[i].helpId, 0u);
    EXPECT_EQ(it[i].dataSize, 0);
  }
}

TEST_F(DlgTemplate, OtherSizesAndNamedClassesKeepTheirText) {
  tKVMAPDLG* m = Map(Resource(IDD_PLAIN_NINE));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->pointSize, 9);
  ASSERT_NE(m->face, nullptr);
  EXPECT_EQ(S(m->face), u"MS Sans Serif");
  EXPECT_EQ(Text(m->windowClass), u"KvTestDialogClass");
  EXPECT_EQ(m->menu, 0u);
  EXPECT_EQ(m->title, 0u);  // an empty title is none
  EXPECT_EQ(Text(KvMapDlgItems(m)[1].windowClass), u"KvTestTrack");
}

TEST_F(DlgTemplate, ExtendedTemplateMapsHelpIdsFontAndCreationData) {
  tKVMAPDLG* m = Map(Resource(IDD_EXTENDED));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->helpId, 4321u);
  EXPECT_EQ(m->exStyle, 0x400u);  // WS_EX_CONTEXTHELP
  EXPECT_EQ(m->count, 5);
  EXPECT_EQ(m->pointSize, 10);
  EXPECT_EQ(m->weight, 700);
  EXPECT_EQ(m->italic, 1);
  EXPECT_EQ(m->charset, 0);
  EXPECT_EQ(S(m->face), u"Arial");
  EXPECT_EQ(Text(m->title), u"Extended");

  const tKVMAPDLGITEM* it = KvMapDlgItems(m);
  EXPECT_EQ(it[0].helpId, 55u);
  EXPECT_EQ(it[0].exStyle, static_cast<DWORD>(WS_EX_STATICEDGE));
  EXPECT_EQ(it[0].windowClass, static_cast<UINT_PTR>(KVDLG_BUTTON));
  EXPECT_EQ(it[1].windowClass, static_cast<UINT_PTR>(KVDLG_COMBOBOX));
  EXPECT_EQ(it[2].text, 7u);  // the icon's resource ordinal
  // The record has a 16-bit id, so the low half of the resource's larger id is what remains.
  EXPECT_EQ(it[3].id, static_cast<WORD>(IDC_BIGID & 0xFFFF));
  ASSERT_EQ(it[3].dataSize, 4);
  ASSERT_NE(it[3].data, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(it[3].data, it[3].data + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(it[4].dataSize, 0);
}

TEST_F(DlgTemplate, DamagedTemplatesAreRefused) {
  tKVMAPDLG* m = reinterpret_cast<tKVMAPDLG*>(1);
  EXPECT_EQ(KvMapDialogTemplate(nullptr, 100, &m), 0u);
  EXPECT_EQ(m, nullptr);
  for (int id : {IDD_PLAIN_DEFAULT, IDD_PLAIN_NINE, IDD_EXTENDED, IDD_NOFONT}) {
    const std::vector<uint8_t> whole = Resource(id);
    ASSERT_NE(Map(whole), nullptr) << id;
    // Every cut short of the end: copied into a block of exactly that size,
    // so a read past it would leave the block.
    for (size_t n = 0; n < whole.size(); ++n) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
      EXPECT_EQ(Map(cut), nullptr) << id << " cut to " << n;
    }
  }
  std::vector<uint8_t> bytes = Resource(IDD_PLAIN_DEFAULT);
  std::vector<uint8_t> many = bytes;
  // Bytes 8 and 9 are the control count, behind the two 4-byte styles. The template still holds
  // just four controls, so the mapping runs out of data.
  many[8] = many[9] = 0xFF;  // 65535 controls
  EXPECT_EQ(Map(many), nullptr);
  // A title that never ends.
  std::vector<uint8_t> endless = Resource(IDD_NOFONT);
  // The extended header takes 26 bytes, and one word each for menu and class follows, so the title
  // starts at 30. Filled like this it has no zero character up to the end of the block.
  for (size_t i = 30; i < endless.size(); ++i) endless[i] = 'A';
  EXPECT_EQ(Map(endless), nullptr);
}

TEST_F(DlgTemplate, ExtendedRebuildIsByteForByteAndCreatesTheDialog) {
  const std::vector<uint8_t> original = Resource(IDD_NOFONT);
  tKVMAPDLG* m = Map(original);
  ASSERT_NE(m, nullptr);
  DWORD size = 0;
  LPDLGTEMPLATEW t = Rebuild(m, &size);
  ASSERT_NE(t, nullptr);
  // The returned size is that of the template itself. The block around it is rounded up to a
  // multiple of four, which the next check covers.
  EXPECT_EQ(Bytes(t, size), original);
  EXPECT_EQ(GlobalSize(t) % 4, 0u);

  HWND dlg = Create(t);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(WindowText(GetDlgItem(dlg, IDC_TEXT)), u"x");
}

TEST_F(DlgTemplate, ExtendedRebuildOfAPlainTemplateWritesTheDefaultFont) {
  tKVMAPDLG* m = Map(Resource(IDD_PLAIN_DEFAULT));
  ASSERT_NE(m, nullptr);
  DWORD size = 0;
  LPDLGTEMPLATEW t = Rebuild(m, &size);
  ASSERT_NE(t, nullptr);
  std::vector<uint8_t> bytes = Bytes(t, size);
  // The first word is the version 1 and the second is 0xFFFF. Together they mark an extended
  // template.
  EXPECT_EQ(bytes[0] | bytes[1] << 8, 1);
  EXPECT_EQ(bytes[2] | bytes[3] << 8, 0xFFFF);
  // Header (26 bytes), menu ordinal, no class, "Plain", then the font.
  const size_t font = 26 + 4 + 2 + 12;
  EXPECT_EQ(bytes[font] | bytes[font + 1] << 8, 8);
  EXPECT_EQ(bytes[font + 2] | bytes[font + 3] << 8, 400);
  EXPECT_EQ(bytes[font + 4], 0);
  EXPECT_EQ(bytes[font + 5], 1);
  EXPECT_EQ(S(reinterpret_cast<const char16_t*>(bytes.data() + font + 6)), u"MS Sans Serif");

  tKVMAPDLG* again = Map(bytes);
  ASSERT_NE(again, nullptr);
  // The font was written out by name, but mapping the result recognises it as the default again,
  // so nothing changes over a round trip.
  EXPECT_EQ(again->face, nullptr);
  EXPECT_EQ(again->count, 4);
  EXPECT_EQ(again->menu, static_cast<UINT_PTR>(IDM_PLAIN));

  HWND dlg = Create(t);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(WindowText(dlg), u"Plain");
  EXPECT_EQ(WindowText(GetDlgItem(dlg, IDC_TEXT)), u"Name:");
  EXPECT_EQ(ClassOf(GetDlgItem(dlg, IDC_EDIT)), u"Edit");
  EXPECT_EQ(ClassOf(GetDlgItem(dlg, IDC_LIST)), u"ListBox");
  EXPECT_EQ(WindowText(GetDlgItem(dlg, IDOK)), u"OK");
}

TEST_F(DlgTemplate, ExtendedRebuildKeepsHelpIdsAndDataAndResolvesOrdinalTexts) {
  tKVMAPDLG* m = Map(Resource(IDD_EXTENDED));
  ASSERT_NE(m, nullptr);
  DWORD size = 0;
  LPDLGTEMPLATEW t = Rebuild(m, &size);
  ASSERT_NE(t, nullptr);
  // Mapping the rebuilt template again lets the same record fields be compared, which is simpler
  // than decoding the bytes.
  tKVMAPDLG* again = Map(Bytes(t, size));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->helpId, 4321u);
  EXPECT_EQ(S(again->face), u"Arial");
  EXPECT_EQ(again->weight, 700);
  EXPECT_EQ(again->italic, 1);
  const tKVMAPDLGITEM* it = KvMapDlgItems(again);
  EXPECT_EQ(it[0].helpId, 55u);
  EXPECT_EQ(Text(it[2].text), u"Seven");  // the ordinal came back as string 7
  ASSERT_EQ(it[3].dataSize, 4);
  EXPECT_EQ(std::memcmp(it[3].data, "\x01\x02\x03\x04", 4), 0);
  EXPECT_EQ(it[3].id, static_cast<WORD>(IDC_BIGID & 0xFFFF));
}

TEST_F(DlgTemplate, PlainTemplatesFromDescriptionsMakeRealDialogs) {
  tKVDLGDESC desc{};
  // The style asks for a font, but the description names neither size nor face. The default font
  // must be filled in, as the checks below show.
  desc.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
  desc.count = 3;
  desc.cx = 160;
  desc.cy = 80;
  desc.title = IDS_TITLE;
  // The rows cover the ways to name a class and a text: a class by number or by name, a text from
  // the string table, a text given directly, and none.
  const tKVDLGCTLDESC controls[3] = {
      {WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 100, 60, 50, 14, IDOK, KVDLG_BUTTON, IDS_OK},
      {WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 5, 5, 100, 12, 1001, reinterpret_cast<UINT_PTR>(u"Edit"),
       reinterpret_cast<UINT_PTR>(u"120 BPM")},
      {WS_CHILD | WS_VISIBLE, 0, 5, 25, 100, 8, 1002, KVDLG_STATIC, 0},
  };
  LPDLGTEMPLATEW t = Keep(KvCreateDialogTemplate(lang_, &desc, controls));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(GlobalSize(t) % 4, 0u);
  EXPECT_EQ(GlobalFlags(t) & GMEM_MOVEABLE, 0u);

  // This builder returns no size, so the size of the block is used. It may include padding at the
  // end, which the mapping must accept.
  tKVMAPDLG* m = Map(Bytes(t, static_cast<DWORD>(GlobalSize(t))));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Text(m->title), u"Render Template");
  EXPECT_EQ(m->pointSize, 8);
  EXPECT_EQ(m->face, nullptr);  // written as "MS Sans Serif" at 8 points
  EXPECT_EQ(Text(KvMapDlgItems(m)[1].windowClass), u"Edit");

  HWND dlg = Create(t);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(WindowText(dlg), u"Render Template");
  EXPECT_EQ(WindowText(GetDlgItem(dlg, IDOK)), u"&Save");
  EXPECT_EQ(ClassOf(GetDlgItem(dlg, IDOK)), u"Button");
  EXPECT_EQ(WindowText(GetDlgItem(dlg, 1001)), u"120 BPM");
  EXPECT_EQ(ClassOf(GetDlgItem(dlg, 1002)), u"Static");
  EXPECT_EQ(WindowText(GetDlgItem(dlg, 1002)), u"");

  // The modal form takes it too.
  static int seen;
  seen = 0;
  auto modal = [](HWND d, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    if (msg != WM_INITDIALOG) return FALSE;
    seen = GetDlgItem(d, IDOK) && GetDlgItem(d, 1001) && GetDlgItem(d, 1002);
    EndDialog(d, 42);
    return TRUE;
  };
  // The same template serves a second dialog, so creating the first one has not used it up. The 42
  // is what the procedure passes to EndDialog.
  EXPECT_EQ(DialogBoxIndirectParamW(module_, t, nullptr, modal, 0), 42);
  EXPECT_EQ(seen, 1);
}

TEST_F(DlgTemplate, DescriptionsWithAFaceAndTooManyControls) {
  tKVDLGDESC desc{};
  desc.style = WS_POPUP | DS_SETFONT;
  // More controls than a built template takes. The surplus is cut off at 256 and the call still
  // succeeds.
  desc.count = 300;
  desc.cx = 400;
  desc.cy = 300;
  desc.title = reinterpret_cast<UINT_PTR>(u"Many");
  desc.pointSize = 11;
  desc.face = reinterpret_cast<UINT_PTR>(u"Tahoma");
  std::vector<tKVDLGCTLDESC> controls(300);
  // The controls stand in rows of 20, and their ids run from 2000 to 2299 in order, so an id tells
  // which ones were kept.
  for (int i = 0; i < 300; ++i)
    controls[i] = {WS_CHILD | WS_VISIBLE, 0, static_cast<short>(i % 20 * 10), static_cast<short>(i / 20 * 10), 9, 9,
                   static_cast<WORD>(2000 + i), KVDLG_STATIC, IDS_SEVEN};
  LPDLGTEMPLATEW t = Keep(KvCreateDialogTemplate(lang_, &desc, controls.data()));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(reinterpret_cast<const DLGTEMPLATE*>(t)->cdit, 256);
  tKVMAPDLG* m = Map(Bytes(t, static_cast<DWORD>(GlobalSize(t))));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->count, 256);
  EXPECT_EQ(m->pointSize, 11);
  EXPECT_EQ(S(m->face), u"Tahoma");
  EXPECT_EQ(Text(KvMapDlgItems(m)[255].text), u"Seven");

  HWND dlg = Create(t);
  ASSERT_NE(dlg, nullptr);
  // The last control kept has index 255 and so the id 2255. The next one, 2256, must be missing.
  EXPECT_NE(GetDlgItem(dlg, 2255), nullptr);
  EXPECT_EQ(GetDlgItem(dlg, 2256), nullptr);

  EXPECT_EQ(KvCreateDialogTemplate(lang_, nullptr, controls.data()), nullptr);
  EXPECT_EQ(KvCreateDialogTemplateEx(lang_, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
