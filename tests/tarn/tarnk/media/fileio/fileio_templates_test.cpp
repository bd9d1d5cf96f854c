// Render templates through the manager: saving, listing, finding, loading
// and reading single values, hostile template files, and the stream
// information record's bytes.
#include <cstring>
#include <filesystem>

#include "platform/com/stream.h"
#include "tarnk/core/errors/kvresult.h"
#include "tests/tarn/tarnk/media/fileio/fileio_test_util.h"

namespace {

using fileio_test::FileIOTest;

// Every test gets a manager, its stream-information and template interfaces, and one renderer
// class with two built-in templates, so saved templates start at index 2. The pointers start as
// null because a fatal failure in SetUp skips the test body but still runs TearDown.
class TemplateTest : public FileIOTest {
 protected:
  void SetUp() override {
    FileIOTest::SetUp();
    Register(CLSID_FioTestRenderer, u"Test Render", KVFIO_ACCESS_RENDERER);
    m_ = Start();
    ASSERT_TRUE(m_);
    ASSERT_EQ(m_->QueryInterface(IID_IKvFioStreamInfo, reinterpret_cast<void**>(&info_)), S_OK);
    ASSERT_EQ(m_->QueryInterface(IID_IKvFioTemplates, reinterpret_cast<void**>(&templates_)), S_OK);
    ASSERT_EQ(m_->GetRendererClass(&r_, 0), S_OK);
    folder_ = TemplateFolder(CLSID_FioTestRenderer);
  }
  void TearDown() override {
    // The interfaces go before the base TearDown, which resets the registry folder and the
    // environment variables they were created under.
    if (r_) r_->Release();
    if (templates_) templates_->Release();
    if (info_) info_->Release();
    if (m_) m_->Release();
    FileIOTest::TearDown();
  }
  // Saving also leaves the renderer set to the given rate, so a test must select something else
  // before a later load can prove anything. An ASSERT failing inside the helper returns from the
  // helper only; the test carries on.
  void SaveAs(const char16_t* name, DWORD rate) { fileio_test::SaveTemplateAs(m_, r_, name, rate); }
  DWORD Rate() { return fileio_test::RendererRate(r_); }
  IKvFileIOManager* m_ = nullptr;
  IKvFioStreamInfo* info_ = nullptr;
  IKvFioTemplates* templates_ = nullptr;
  IKvRenderFileClass* r_ = nullptr;
  std::string folder_;
};

TEST_F(TemplateTest, TemplateRoundTripsUnderItsOwnName) {
  DWORD count = 0;
  // S_FALSE still delivers a usable count: the two built-in templates.
  EXPECT_EQ(m_->GetTemplateCount(0, &count), S_FALSE) << "no folder yet";
  EXPECT_EQ(count, 2u);
  SaveAs(u"Loud/Wide", 48000);
  // The slash cannot stand in a file name and becomes an underscore, while the real name is kept
  // inside the record and is what the listing returns.
  ASSERT_TRUE(std::filesystem::exists(folder_ + "/Loud_Wide.kvt"));
  EXPECT_EQ(m_->GetTemplateCount(0, &count), S_OK);
  EXPECT_EQ(count, 3u);
  WCHAR name[260];
  ASSERT_EQ(m_->GetTemplateName(0, 2, name, 260), S_OK);
  EXPECT_EQ(std::u16string(name), u"Loud/Wide");
  ASSERT_EQ(m_->GetTemplateDescription(0, 2, name, 260), S_OK);
  EXPECT_EQ(std::u16string(name), u"mine");
  DWORD index = 0;
  EXPECT_EQ(templates_->FindTemplateIndex(r_, u"Loud/Wide", &index), S_OK);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(templates_->FindTemplateIndex(r_, u"Voice", &index), S_OK);
  EXPECT_EQ(index, 1u);

  // Moves the rate to 22050 first, so that 48000 afterwards can only come from the load.
  ASSERT_EQ(r_->SelectBuiltIn(1), S_OK);
  EXPECT_EQ(Rate(), 22050u);
  EXPECT_EQ(m_->LoadTemplate(r_, u"Loud/Wide", nullptr), S_OK);
  EXPECT_EQ(Rate(), 48000u);
  r_->SelectBuiltIn(1);
  EXPECT_EQ(m_->LoadTemplate(r_, u"Loud_Wide", nullptr), S_OK) << "no character of that name needs replacing";
  EXPECT_EQ(Rate(), 48000u);

  // A single value without disturbing the renderer's current settings.
  r_->SelectBuiltIn(0);
  DWORD value = 0;
  // The return value is the property itself, not an HRESULT, and the same value is written to the
  // buffer. Here template 2 gives 48000 while the renderer stays on built-in 0 at 44100.
  EXPECT_EQ(m_->GetTemplateProperty(0, 2, 3, &value, 4), 48000u);
  EXPECT_EQ(value, 48000u);
  EXPECT_EQ(m_->GetTemplateProperty(0, 1, 2, &value, 4), 1u);
  EXPECT_EQ(Rate(), 44100u);

  KVFIOSTREAMINFO* rec = nullptr;
  ASSERT_EQ(info_->Create(&rec), S_OK);
  EXPECT_EQ(templates_->GetTemplate(r_, 2, rec), S_OK);
  EXPECT_EQ(std::u16string(rec->name), u"Loud/Wide");
  info_->Free(rec);

  EXPECT_EQ(m_->DeleteTemplate(r_, u"Loud/Wide"), S_OK);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/Loud_Wide.kvt"));
}

TEST_F(TemplateTest, HostileTemplatesAreRefused) {
  SaveAs(u"Good", 48000);
  std::string good = tarn_test::ReadFile(folder_ + "/Good.kvt");
  ASSERT_GT(good.size(), 1060u);
  r_->SelectBuiltIn(1);

  // A file that claims another name than the one asked for.
  tarn_test::WriteFile(folder_ + "/A_B.kvt", good);
  // "A/B" maps to A_B.kvt, but the record inside says "Good". Since the mapping can make two names
  // share one file, the stored name decides, and a mismatch must stop deletion as well as loading.
  EXPECT_EQ(m_->LoadTemplate(r_, u"A/B", nullptr), KVERR_BADTEMPLATE);
  EXPECT_EQ(m_->DeleteTemplate(r_, u"A/B"), KVERR_BADTEMPLATE);
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/A_B.kvt"));

  // Sizes inside the record that run past the file or ask for huge blocks.
  std::string huge = good;
  DWORD big = 0xFFFFFFF0u;
  // Offset 1074 holds the size of the full audio format: 1048 bytes of sizes and names, the 4-byte
  // audio flag, the 18-byte base format and one 4-byte word come before it.
  std::memcpy(&huge[1048 + 4 + 18 + 4], &big, 4);
  tarn_test::WriteFile(folder_ + "/Huge.kvt", huge);
  EXPECT_TRUE(FAILED(m_->LoadTemplate(r_, u"Huge", nullptr)));
  // 600 bytes end inside the name and description block, which runs from 8 to 1048.
  tarn_test::WriteFile(folder_ + "/Cut.kvt", good.substr(0, 600));
  EXPECT_TRUE(FAILED(m_->LoadTemplate(r_, u"Cut", nullptr)));
  std::string newer = good;
  // Byte 7 is the high byte of the little-endian version at offset 4.
  newer[7] = 2;  // record version 2
  tarn_test::WriteFile(folder_ + "/Newer.kvt", newer);
  EXPECT_EQ(m_->LoadTemplate(r_, u"Newer", nullptr), KVERR_FILECORRUPT);
  EXPECT_EQ(Rate(), 22050u) << "nothing was loaded";

  // A name cannot lead out of the template folder.
  SaveAs(u"..\\..\\escape", 32000);
  // Only the backslashes are replaced; the dots stay, harmless without a separator.
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/.._.._escape.kvt"));
  EXPECT_EQ(m_->LoadTemplate(r_, nullptr, nullptr), E_INVALIDARG);
}

// A video header whose colour count would wrap its block size in 32 bits
// is refused; the same record with an honest count loads.
TEST_F(TemplateTest, VideoHeaderSizesAreCheckedWithoutWrapping) {
  // Builds a record by hand, with no audio and a video part made of two identical format blocks,
  // so only the colour count differs between the cases.
  auto record = [](DWORD colours) {
    std::string b;
    auto dword = [&](DWORD v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    dword(1068);
    dword(0);
    b.append(1040, '\0');  // name and description
    dword(0);                // no audio part
    dword(1);                // a video part
    for (int i = 0; i < 2; ++i) {
      dword(40);
      std::string header(40, '\0');
      const DWORD size = 40;
      std::memcpy(&header[0], &size, 4);
      std::memcpy(&header[32], &colours, 4);  // biClrUsed
      b += header;
      dword(0);
      b.append(64, '\0');
    }
    dword(0);  // no extra bytes
    return b;
  };
  // At 4 bytes a colour, 0x40000000 colours need 0x100000000 bytes, which is 0 in 32 bits; a
  // wrapped sum would look like a plain 40-byte header.
  for (auto [colours, expected] : {std::pair{0u, S_OK}, std::pair{0x40000000u, KVERR_FILECORRUPT}}) {
    SCOPED_TRACE(colours);
    const std::string bytes = record(colours);
    IStream* s = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    LARGE_INTEGER zero{};
    // Writing leaves the position at the end, so the stream is rewound before Load reads it.
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    KVFIOSTREAMINFO* rec = nullptr;
    ASSERT_EQ(info_->Create(&rec), S_OK);
    EXPECT_EQ(info_->Load(rec, s, 0x01000000), expected);
    info_->Free(rec);
    s->Release();
  }
}

TEST_F(TemplateTest, StreamInformationBytes) {
  KVFIOSTREAMINFO* rec = nullptr;
  ASSERT_EQ(info_->Create(&rec), S_OK);
  auto saved = [&]() {
    IStream* s = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
    EXPECT_EQ(info_->Save(rec, s), S_OK);
    ULARGE_INTEGER end{};
    LARGE_INTEGER zero{};
    // A zero move from the current position reports how many bytes Save wrote, as the stream began
    // empty.
    s->Seek(zero, STREAM_SEEK_CUR, &end);
    std::string bytes(end.QuadPart, '\0');
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    s->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    s->Release();
    return bytes;
  };
  // No parts: size, version, two names and two zero flags.
  KVFIOAUDIOPART* audio = rec->audio;
  KVFIOVIDEOPART* video = rec->video;
  rec->audio = nullptr;
  rec->video = nullptr;
  EXPECT_EQ(saved().size(), 1056u);
  rec->audio = audio;
  rec->video = video;
  // A PCM full format is saved as 18 bytes with extra size 0.
  rec->video = nullptr;
  // The block holds 18 bytes although its extra size claims 22, so Save must not follow that field
  // for PCM.
  WAVEFORMATEX* full = static_cast<WAVEFORMATEX*>(info_->Alloc(0x42, 18));
  *full = WAVEFORMATEX{1, 2, 44100, 176400, 4, 16, 22};
  audio->fullFormat = full;
  std::string bytes = saved();
  DWORD f = 0;
  std::memcpy(&f, &bytes[1048 + 4 + 18 + 4], 4);
  EXPECT_EQ(f, 18u);
  EXPECT_EQ(bytes[1048 + 4 + 18 + 8 + 16], 0);
  rec->video = video;
  // Save refuses a newer major version just as Load does. The version goes back to 0 before the
  // copy below.
  rec->version = 0x2000000;
  IStream* s = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &s);
  EXPECT_EQ(info_->Save(rec, s), KVERR_FILECORRUPT);
  s->Release();
  // Copying a 4-byte extra block onto a 16-byte one.
  KVFIOSTREAMINFO* other = nullptr;
  ASSERT_EQ(info_->Create(&other), S_OK);
  rec->version = 0;
  rec->video = nullptr;
  audio->extra = static_cast<BYTE*>(info_->Alloc(0x42, 4));
  audio->extraSize = 4;
  other->audio->extra = static_cast<BYTE*>(info_->Alloc(0x42, 16));
  other->audio->extraSize = 16;
  EXPECT_EQ(info_->Copy(other, rec), S_OK);
  EXPECT_EQ(other->audio->extraSize, 4u);
  // A part missing in the source must be missing in the copy too.
  EXPECT_EQ(other->video, nullptr);
  rec->video = video;
  info_->Free(other);
  info_->Free(rec);
}

}  // namespace
