// The rights notice of a media file, read from the summary items its
// reader's metadata hands out; damaged item lists stay inside their bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/stream.h"
#include "platform/memory.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/meta/metainterfaces.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "tracks/media_summary.h"

namespace {

// Builds summary streams byte by byte and checks how a text item is found in them. The first test
// hands such bytes straight to the search, whole and then damaged. The second goes the long way: a
// stub reader gives out stub metadata, which copies the bytes into a stream, and Media_GetIcopText
// has to follow that chain to the text. Numbers are written low byte first, the order in which the
// search must read them.
void SummaryPut32(std::vector<BYTE>& b, DWORD v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// A summary stream of (id, text) items, each text with its terminator.
std::vector<BYTE> SummaryBytes(const std::vector<std::pair<DWORD, std::u16string>>& items) {
  // The header is 12 bytes with the item count at offset 8. Each item follows with 12 bytes of its
  // own, the id at 4 and the text length at 8, and then the text.
  std::vector<BYTE> b;
  SummaryPut32(b, 0);
  SummaryPut32(b, 0);
  SummaryPut32(b, static_cast<DWORD>(items.size()));
  for (const auto& [id, text] : items) {
    SummaryPut32(b, 0);
    SummaryPut32(b, id);
    // The length is in bytes and includes the terminator: "Title" gives (5 + 1) * 2 = 12.
    SummaryPut32(b, static_cast<DWORD>((text.size() + 1) * 2));
    for (char16_t c : text) {
      b.push_back(static_cast<BYTE>(c));
      b.push_back(static_cast<BYTE>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
  }
  return b;
}

constexpr DWORD kSummaryINAM = 0x4D414E49u;

TEST(MediaSummary, FindsTheItemAndStaysInsideTheBytes) {
  const std::vector<BYTE> good = SummaryBytes({{kSummaryINAM, u"Title"}, {KVSUMMARY_ICOP, u"(c) Us"}});
  WCHAR text[8];
  EXPECT_EQ(MediaSummary_FindText(good.data(), good.size(), KVSUMMARY_ICOP, text, 8), S_OK);
  EXPECT_EQ(std::u16string(text), u"(c) Us");
  // Room for 4 characters leaves 3 for text and one for the terminator. Cutting still counts as
  // success.
  EXPECT_EQ(MediaSummary_FindText(good.data(), good.size(), KVSUMMARY_ICOP, text, 4), S_OK);
  EXPECT_EQ(std::u16string(text), u"(c)");  // cut to the buffer
  const std::vector<BYTE> none = SummaryBytes({{kSummaryINAM, u"Title"}});
  // A missing item is no error. The buffer still holds "(c)" from the call before, so the check
  // below shows that it is emptied.
  EXPECT_EQ(MediaSummary_FindText(none.data(), none.size(), KVSUMMARY_ICOP, text, 8), S_OK);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(MediaSummary_FindText(nullptr, 0, KVSUMMARY_ICOP, text, 8), S_OK);

  // The good stream is 62 bytes: a header of 12, a first item of 24 and a second of 26. Offset 8
  // is the item count, and offset 20 is the low byte of the first text length, which goes from 12
  // to 255.
  struct Damage {
    const char* what;
    size_t cut;       // bytes kept
    size_t at;        // byte to overwrite (npos: none)
    BYTE value;
  } damages[] = {
      {"header cut short", 8, std::string::npos, 0},
      {"count beyond the items", good.size(), 8, 9},
      {"first text length past the end", good.size(), 20, 0xFF},
      {"second item cut", good.size() - 3, std::string::npos, 0},
  };
  for (const Damage& d : damages) {
    // The cut comes first, so an offset to overwrite must lie within the bytes kept; both offsets
    // used here go with the full length.
    std::vector<BYTE> bad(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(d.cut));
    if (d.at != std::string::npos) bad[d.at] = d.value;
    // An id that is absent walks the whole list.
    EXPECT_EQ(MediaSummary_FindText(bad.data(), bad.size(), 0x4E4D4349u, text, 8), KVERR_FILEREAD) << d.what;
  }
}

// Metadata handing out one summary stream.
class SummaryMeta final : public PlatComObject<IKvReadMeta> {
 public:
  explicit SummaryMeta(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}
  HRESULT STDMETHODCALLTYPE GetMarkersStream(IStream** out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE GetKind2Stream(IStream** out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE Reserved5(IStream** out) override { return None(out); }
  // Offers no text, so the notice can come only from the summary stream.
  HRESULT STDMETHODCALLTYPE GetItemText(DWORD, LPWSTR buffer, int capacity) override {
    if (buffer && capacity > 0) buffer[0] = 0;
    return KVERR_NOTFOUND;
  }
  // Each call copies the bytes into a new block. TRUE hands that block to the stream, which frees
  // it on its last release, so nothing is freed here.
  HRESULT STDMETHODCALLTYPE GetSummaryStream(IStream** out) override {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes_.size());
    std::memcpy(GlobalLock(block), bytes_.data(), bytes_.size());
    GlobalUnlock(block);
    return CreateStreamOnHGlobal(block, TRUE, out);
  }

 private:
  // Success with a null stream means there is nothing of this kind, so a caller must check the
  // pointer as well as the result.
  static HRESULT None(IStream** out) {
    *out = nullptr;
    return S_OK;
  }
  std::vector<BYTE> bytes_;
};

class SummaryReader final : public PlatComObject<IKvMediaFile> {
 public:
  explicit SummaryReader(IUnknown* meta) : meta_(meta) {}
  HRESULT STDMETHODCALLTYPE GetFileInfo(IKvFileInfo** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetItemText(LPWSTR, int, LONG, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  DWORD STDMETHODCALLTYPE NeedsReopen() override { return 0; }
  HRESULT STDMETHODCALLTYPE Reopen(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPath(LPWSTR, int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamCount(LONG* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamDescription(KVMEDIASTREAMDESC*, LONG, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamType(LONG, DWORD*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindStream(LONG, DWORD, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenStream(IUnknown**, LONG, LONG, DWORD, DWORD, const KVMEDIAOPENPARAMS*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE PrepareStream(LONG, DWORD, DWORD, const KVMEDIAOPENPARAMS*) override { return E_NOTIMPL; }
  // The caller gets its own reference, as COM requires, and must release it. Without metadata the
  // pointer is null and the call fails.
  HRESULT STDMETHODCALLTYPE GetMeta(IUnknown** out) override {
    *out = meta_;
    if (meta_) meta_->AddRef();
    return meta_ ? S_OK : E_NOTIMPL;
  }

 private:
  // Borrowed: the reader neither adds nor releases a reference of its own, so the metadata must
  // outlive it.
  IUnknown* meta_;
};

TEST(MediaSummary, IcopTextComesFromTheReadersMetadata) {
  auto* meta = new SummaryMeta(SummaryBytes({{KVSUMMARY_ICOP, u"Copyright 2026"}}));
  struct {
    IUnknown* meta;
    const char16_t* text;
  } cases[] = {{meta, u"Copyright 2026"}, {nullptr, u""}};
  for (const auto& c : cases) {
    tKVMEDIA* media = nullptr;
    ASSERT_EQ(Media_Create(nullptr, &media), S_OK);
    media->reader = new SummaryReader(c.meta);  // the record takes the reference
    // Filled beforehand so that the case without metadata proves the buffer is emptied, not just
    // left alone.
    WCHAR text[64] = u"stale";
    EXPECT_EQ(Media_GetIcopText(media, text, 64), S_OK);
    EXPECT_EQ(std::u16string(text), c.text);
    Media_Destroy(media);
  }
  // Released only after the loop, when the reader that borrowed it has gone with its media.
  meta->Release();
}

}  // namespace
