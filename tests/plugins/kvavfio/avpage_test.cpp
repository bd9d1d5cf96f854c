// The settings page of the FFmpeg plug-in's renderers, as the template
// editor drives it: each renderer class offers one page; it shows the
// renderer's settings, and Apply gives the renderer what was chosen, so that
// a template saved afterwards carries it. MP3 pages choose bit rate, sample
// rate and channels (a lower rate holds the bit rate to what it codes);
// video pages the picture size, in whole pairs of pixels, both sides or
// neither.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/com/taskmem.h"
#include "platform/registry/registry_store.h"
#include "platform/unicode.h"
#include "platform/win32.h"
#include "platform/window/combobox.h"
#include "platform/window/edit.h"
#include "support/test_env.h"
#include "tarnk/media/fileio/fiointerfaces.h"

namespace {

// Control ids of the page.
constexpr int kAvPageTestBitRate = 101, kAvPageTestSampleRate = 102, kAvPageTestChannels = 103;
constexpr int kAvPageTestWidth = 104, kAvPageTestHeight = 105;

class AvSettingsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat_RegistrySetFolder(reg_.path().c_str());
    setenv("XDG_DATA_HOME", dir_.file("appdata").c_str(), 1);
    std::filesystem::create_directories(dir_.file("appdata"));
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&manager_, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr,
                                                  u"TARN Test"),
              S_OK);
  }
  void TearDown() override {
    Close();
    if (renderer_) renderer_->Release();
    if (manager_) manager_->Release();
    unsetenv("XDG_DATA_HOME");
    Plat_RegistrySetFolder(nullptr);
  }

  // The renderer of `extension` and its page, shown in a window of its size.
  void Open(LPCWSTR extension) {
    ASSERT_EQ(manager_->GetRendererClassByExtension(&renderer_, extension), S_OK);
    ASSERT_EQ(renderer_->GetPropertyPageCount(), 1);
    ASSERT_EQ(renderer_->GetPropertyPage(0, &page_), S_OK);
    ASSERT_NE(page_, nullptr);
    IUnknown* object = renderer_;
    ASSERT_EQ(page_->SetObjects(1, &object), S_OK);
    PROPPAGEINFO info{};
    info.cb = sizeof info;
    ASSERT_EQ(page_->GetPageInfo(&info), S_OK);
    CoTaskMemFree(info.pszTitle);
    parent_ = CreateWindowExW(0, u"STATIC", u"Page", WS_POPUP, 0, 0, info.size.cx, info.size.cy, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    const RECT rect{0, 0, info.size.cx, info.size.cy};
    ASSERT_EQ(page_->Activate(parent_, &rect, FALSE), S_OK);
    pane_ = GetWindow(parent_, GW_CHILD);
    ASSERT_NE(pane_, nullptr);
  }
  void Close() {
    if (page_) {
      page_->Deactivate();
      page_->SetObjects(0, nullptr);
      page_->Release();
      page_ = nullptr;
    }
    if (parent_) DestroyWindow(parent_);
    parent_ = nullptr;
  }

  // What a list shows, or a box holds.
  std::u16string Shown(int id) {
    HWND control = GetDlgItem(pane_, id);
    WCHAR text[64] = {};
    if (id >= kAvPageTestWidth) {
      GetWindowTextW(control, text, 64);
    } else if (const LRESULT row = SendMessageW(control, CB_GETCURSEL, 0, 0); row >= 0) {
      SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
    }
    return text;
  }
  // The user picks the row of `text` in a list, or types it into a box.
  void Choose(int id, const char16_t* text) {
    HWND control = GetDlgItem(pane_, id);
    if (id >= kAvPageTestWidth) {
      SetWindowTextW(control, text);
      SendMessageW(pane_, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(control));
      return;
    }
    const LRESULT row = SendMessageW(control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
    ASSERT_GE(row, 0) << "no row for the choice";
    SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageW(pane_, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(control));
  }

  // The renderer's record now: rate, channels, first renderer word; picture size.
  struct Settings {
    DWORD rate = 0, channels = 0, word = 0;
    LONG width = -1, height = -1;
  };
  Settings Current() {
    Settings s;
    KVFIOSTREAMINFO* record = nullptr;
    EXPECT_EQ(renderer_->GetStreamInfo(&record), S_OK);
    if (!record) return s;
    if (record->audio) {
      WAVEFORMATEX w{};
      std::memcpy(&w, record->audio->baseFormat, 18);
      s.rate = w.nSamplesPerSec;
      s.channels = w.nChannels;
      std::memcpy(&s.word, record->audio->words, 4);
    }
    if (record->video && record->video->header1) {
      s.width = record->video->header1->biWidth;
      s.height = record->video->header1->biHeight;
    }
    renderer_->FreeStreamInfo(record);
    return s;
  }

  tarn_test::TempDir reg_;
  tarn_test::TempDir dir_;
  IKvFileIOManager* manager_ = nullptr;
  IKvRenderFileClass* renderer_ = nullptr;
  IKvTemplatePage* page_ = nullptr;
  HWND parent_ = nullptr, pane_ = nullptr;
};

TEST_F(AvSettingsPage, TheMp3PageShowsTheTemplateAndAppliesTheChoiceIntoASavedTemplate) {
  Open(u"MP3");
  const LONG position = static_cast<LONG>(renderer_->GetPosition());
  ASSERT_EQ(manager_->SelectTemplateByIndex(position, 0), S_OK);  // 64 kbps, 22,050 Hz, mono
  ASSERT_EQ(page_->TemplateChanged(), S_OK);
  EXPECT_EQ(Shown(kAvPageTestBitRate), u"64 kbps");
  EXPECT_EQ(Shown(kAvPageTestSampleRate), u"22050 Hz");
  EXPECT_EQ(Shown(kAvPageTestChannels), u"Mono");
  EXPECT_EQ(page_->IsPageDirty(), S_FALSE);

  Choose(kAvPageTestBitRate, u"320 kbps");
  Choose(kAvPageTestSampleRate, u"48000 Hz");
  Choose(kAvPageTestChannels, u"Stereo");
  EXPECT_EQ(page_->IsPageDirty(), S_OK);
  ASSERT_EQ(page_->Apply(), S_OK);
  EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
  const Settings now = Current();
  EXPECT_EQ(now.rate, 48000u);
  EXPECT_EQ(now.channels, 2u);
  EXPECT_EQ(now.word, 320000u);

  // Saved as a template of the user's, it follows the built-in ones and
  // answers its bit rate.
  DWORD before = 0, after = 0;
  ASSERT_TRUE(SUCCEEDED(manager_->GetTemplateCount(position, &before)));
  ASSERT_EQ(manager_->SaveTemplate(renderer_, nullptr, 0), S_OK);
  ASSERT_TRUE(SUCCEEDED(manager_->GetTemplateCount(position, &after)));
  ASSERT_EQ(after, before + 1);
  IKvFioTemplates* templates = nullptr;
  ASSERT_EQ(manager_->QueryInterface(IID_IKvFioTemplates, reinterpret_cast<void**>(&templates)), S_OK);
  ULONGLONG bitRate = 0;
  EXPECT_EQ(templates->TemplateQuery1(renderer_, before, reinterpret_cast<DWORD_PTR>(&bitRate), sizeof bitRate, 3), S_OK);
  EXPECT_EQ(bitRate, 320000u);
  templates->Release();

  // A rate that codes less takes its highest bit rate, and the page shows it.
  Choose(kAvPageTestSampleRate, u"22050 Hz");
  ASSERT_EQ(page_->Apply(), S_OK);
  EXPECT_EQ(Current().word, 160000u);
  EXPECT_EQ(Shown(kAvPageTestBitRate), u"160 kbps");
}

TEST_F(AvSettingsPage, VideoPagesTakeThePictureSizeInPairsBothSidesOrNeither) {
  struct Case {
    const char16_t* width;
    const char16_t* height;
    LONG wantWidth, wantHeight;
  };
  const Case cases[] = {
      {u"640", u"360", 640, 360},
      {u"641", u"361", 642, 362},      // odd sizes round up
      {u"99999", u"480", 8192, 480},   // at most 8192
      {u"720", u"", 0, 0},             // one side alone: the project's size
      {u"0", u"0", 0, 0},
  };
  for (LPCWSTR extension : {u"MP4", u"AVI"}) {
    Open(extension);
    EXPECT_EQ(Shown(kAvPageTestWidth), u"0") << "the project's size to start with";
    EXPECT_EQ(Shown(kAvPageTestHeight), u"0");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.width, c.width + std::char_traits<char16_t>::length(c.width)));
      Choose(kAvPageTestWidth, c.width);
      Choose(kAvPageTestHeight, c.height);
      EXPECT_EQ(page_->IsPageDirty(), S_OK);
      ASSERT_EQ(page_->Apply(), S_OK);
      const Settings now = Current();
      EXPECT_EQ(now.width, c.wantWidth);
      EXPECT_EQ(now.height, c.wantHeight);
      // A template changed under the page shows in it again.
      ASSERT_EQ(page_->TemplateChanged(), S_OK);
      EXPECT_EQ(Shown(kAvPageTestWidth), Plat_FromUtf8(std::to_string(c.wantWidth)));
      EXPECT_EQ(Shown(kAvPageTestHeight), Plat_FromUtf8(std::to_string(c.wantHeight)));
      EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
    }
    Close();
    renderer_->Release();
    renderer_ = nullptr;
  }
}

}  // namespace
