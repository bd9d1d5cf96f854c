// Metadata streams over item lists and over the unclaimed chunks of a RIFF
// file; project links; companion files.
#include <gtest/gtest.h>

#include "platform/files/file.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/meta/companions.h"
#include "tarnk/media/meta/metafiles.h"
#include "tarnk/media/meta/projectlink.h"
#include "tests/tarn/tarnk/media/meta/meta_test_util.h"

using namespace mediatest;
using kvmedia::Fcc;

namespace {

// Bytes are appended before the result is checked, because the read that ends the stream can
// deliver a last partial block together with its non-S_OK code. Starting got at 0 keeps the append
// harmless when a failing read leaves it alone. The final code goes back through last, since the
// two stream kinds end differently: E_FAIL for item lists, S_FALSE for unknown chunks.
std::string ReadAllOf(IStream* s, HRESULT* last = nullptr) {
  std::string out;
  char buf[7];  // odd-sized reads cross item boundaries
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = s->Read(buf, sizeof buf, &got);
    out.append(buf, got);
    if (hr != S_OK) {
      if (last) *last = hr;
      return out;
    }
  }
}

TEST(MetaStream, ListStreams) {
  ItemList items(KVGUID_META_TLST);
  IStream* s = items.Stream();
  HRESULT last = 0;
  std::string all = ReadAllOf(s, &last);
  EXPECT_EQ(last, E_FAIL);
  // An empty list still yields its 28-byte stream header, with a count of 0 at offset 8. That
  // makes four full 7-byte reads, and the fifth reports the end.
  ASSERT_EQ(all.size(), 28u);
  EXPECT_EQ(GetLe32(all, 8), 0u);
  s->Release();

  items.Add("abc");
  items.Add("");
  items.Add("0123456789");
  s = items.Stream();
  all = ReadAllOf(s, &last);
  // Each item costs a 28-byte header plus its content, even the empty one: 28 + 3 * 28 + (3 + 0 +
  // 10) = 125 bytes. The first item's content therefore starts at 28 + 28 = 56.
  EXPECT_EQ(all.size(), 28u + 3 * 28 + 13);
  EXPECT_EQ(GetLe32(all, 8), 3u);
  EXPECT_EQ(all.substr(28 + 28, 3), "abc");
  // One read larger than the content: E_FAIL with every byte reported.
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::string big(1000, '\0');
  ULONG got = 0;
  EXPECT_EQ(s->Read(big.data(), 1000, &got), E_FAIL);
  EXPECT_EQ(got, all.size());
  // Positions are item indexes, not byte offsets.
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  // These 91 bytes cover the stream header, item 0 (28 + 3), the empty item 1 (28) and 4 bytes of
  // item 2's header. The read stops inside item 2, so the position reported below is 2.
  char head[28 + 28 + 3 + 28 + 4];
  s->Read(head, sizeof head, &got);
  ULARGE_INTEGER pos;
  ASSERT_EQ(s->Seek(zero, STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 2u);
  LARGE_INTEGER far;
  // With three items in the list, a move of 1000 items goes past the end and is refused.
  far.QuadPart = 1000;
  EXPECT_EQ(s->Seek(far, STREAM_SEEK_CUR, nullptr), KVERR_META_NOSOURCE);
  EXPECT_EQ(s->Read(head, 0, &got), E_INVALIDARG);
  EXPECT_EQ(s->Write(head, 1, nullptr), E_NOTIMPL);
  s->Release();
  EXPECT_EQ(KvMetaStream_CreateGeneric(nullptr, KVGUID_META_TLST, &s), E_INVALIDARG);
}

// A nonzero result means the caller handles that chunk itself. The stream carries just the chunks
// for which this returns zero.
BOOL CALLBACK ClaimFmtAndData(HANDLE, DWORD id) { return id == Fcc("fmt ") || id == Fcc("data"); }

TEST(MetaStream, UnknownChunksAreCarriedUnread) {
  Scratch sc;
  // Two chunks are claimed and three are not. Of those three, "odd " has an odd length and so a
  // pad byte in the file, and "zero" has no data at all.
  sc.put(Riff("WAVE", Chunk("fmt ", "ffff") + Chunk("odd ", "abc") + Chunk("data", "dd") + Chunk("zero", "") +
                          Chunk("more", "xy")));
  HANDLE h = CreateFileW(sc.win().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  IStream* s = nullptr;
  ASSERT_EQ(KvMetaStream_CreateUnknownChunk(h, ClaimFmtAndData, &s), S_OK);
  HRESULT last = 0;
  std::string all = ReadAllOf(s, &last);
  EXPECT_EQ(last, S_FALSE);
  EXPECT_EQ(GetLe32(all, 8), 2u);  // the zero-size chunk counts as damaged
  ASSERT_EQ(all.size(), 28u + (28 + 8 + 3) + (28 + 8 + 2));
  // The last field of the 28-byte item header holds the item's length. It counts the chunk's own
  // 8-byte header too, so "odd " gives 8 + 3 = 11.
  EXPECT_EQ(GetLe32(all, 28 + 24), 11u);
  // The item is the raw chunk: id, little-endian size, data. The explicit length 11 is needed
  // because the size bytes contain zeros that would otherwise end the string.
  EXPECT_EQ(all.substr(28 + 28, 11), std::string("odd \3\0\0\0abc", 11));  // no pad byte
  EXPECT_EQ(all.substr(28 + 39 + 28, 4), "more");
  // Seeking to the end starts the stream again.
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ASSERT_EQ(s->Seek(zero, STREAM_SEEK_END, nullptr), S_OK);
  EXPECT_EQ(ReadAllOf(s), all);
  EXPECT_EQ(s->Seek(zero, STREAM_SEEK_CUR, nullptr), E_NOTIMPL);
  s->Release();  // closes the handle

  // Many zero-size chunks end the scan at the 51st.
  std::string zeros;
  for (int i = 0; i < 51; ++i) zeros += Chunk("zero", "");
  // "a   " comes before the run of empty chunks and is counted. "b   " comes after the point where
  // the scan gives up, so the count stays at 1 although the chunk is intact.
  sc.put(Riff("WAVE", Chunk("a   ", "1") + zeros + Chunk("b   ", "2")));
  h = CreateFileW(sc.win().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_EQ(KvMetaStream_CreateUnknownChunk(h, ClaimFmtAndData, &s), S_OK);
  all = ReadAllOf(s);
  EXPECT_EQ(GetLe32(all, 8), 1u);
  s->Release();
  EXPECT_EQ(KvMetaStream_CreateUnknownChunk(nullptr, ClaimFmtAndData, &s), E_INVALIDARG);
}

TEST(MetaStream, UnknownChunksTravelIntoAnotherFile) {
  Scratch src, dst;
  src.put(Riff("WAVE", Chunk("fmt ", "ffff") + Chunk("odd ", "abcde") + Chunk("data", "dd")));
  dst.name = "d.wav";
  dst.put(Riff("WAVE", Chunk("fmt ", "gggg")));
  HANDLE h = CreateFileW(src.win().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  IStream* s = nullptr;
  ASSERT_EQ(KvMetaStream_CreateUnknownChunk(h, ClaimFmtAndData, &s), S_OK);
  // A metadata source that hands out one prepared stream per pass. Next adds a reference for the
  // receiver and answers S_FALSE from then on until Reset. The struct itself holds no reference,
  // so the test's own one must last until the source is released.
  struct OneStream : FakeMeta {
    IStream* s = nullptr;
    bool given = false;
    HRESULT STDMETHODCALLTYPE Reset() override {
      given = false;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Next(IStream** out) override {
      *out = nullptr;
      if (given) return S_FALSE;
      given = true;
      *out = s;
      s->AddRef();
      return S_OK;
    }
  };
  OneStream* meta = new OneStream;
  meta->s = s;
  ASSERT_EQ(KvFMMeta_openAndWriteMetaStreamEx(dst.win().c_str(), 1, 44100, meta, KVFIO_META_UNKNOWN_CHUNKS, 0), 0);
  // The stream left the pad byte out and the writer puts it back: 8 header bytes + 5 data + 1 pad
  // = 14. The chunk already in the target stays in front, unchanged.
  EXPECT_EQ(dst.bytes(), Riff("WAVE", Chunk("fmt ", "gggg") + Chunk("odd ", "abcde")));  // RIFF size grew by 14
  meta->Release();
  s->Release();
}

// A RIFF file holding the chunks of a project link.
std::string LinkFile(uint32_t version, const std::string& extra, const std::string& path = std::string("C\0:\0\0\0", 6)) {
  // The default path is "C:" in UTF-16 with its terminator, 6 bytes. It is built with an explicit
  // length because a plain literal would stop at the first zero byte.
  std::string v;
  Le32(v, version);
  // The two zero bytes in "spcl" are an empty, terminated UTF-16 string, so the command line
  // counts as present though it has no text. The chunks in extra come last, after the required
  // ones.
  return Riff("WAVE", Chunk("fmt ", "x") + Chunk("splv", v) + Chunk("splp", path) +
                          Chunk("spcl", std::string("\0\0", 2)) + extra);
}

TEST(ProjectLink, LoadingFromChunks) {
  // Each case gives the load result, the flags left in the info and what validation then says.
  // Flags 0x3 stand for the two required parts, path and command line; optional chunks add further
  // bits. A failed load must leave flags at 0, which validation then rejects.
  struct Case {
    const char* name;
    std::string file;
    HRESULT result;
    DWORD flags;
    HRESULT valid;
  };
  // Sixteen bytes is the length "sprg" must reach. The 15-byte case is passed over without failing
  // the load and keeps 0x3, while the full one gives 0x7.
  const std::string guid16(16, 'g');
  const Case cases[] = {
      {"required only", LinkFile(0x01000100, ""), 0, 0x3, 0},
      {"older version", LinkFile(0x01000000, ""), 0, 0x3, 0},
      {"other version", LinkFile(0x01000200, ""), KVERR_UNSUPPORTEDVERSION, 0, KVERR_PROJECTLINKINVALID},
      {"short guid", LinkFile(0x01000100, Chunk("sprg", std::string(15, 'g'))), 0, 0x3, 0},
      {"guid", LinkFile(0x01000100, Chunk("sprg", guid16)), 0, 0x7, 0},
      {"srat alone", LinkFile(0x01000100, Chunk("srat", "zz")), 0, 0x3, 0},
      {"template", LinkFile(0x01000100, Chunk("srtd", "a") + Chunk("srat", "zz") + Chunk("srtn", "")), 0, 0x33, 0},
      {"embedded", LinkFile(0x01000100, Chunk("spem", "project")), 0, 0x83, 0},
      {"path of 2 bytes", LinkFile(0x01000100, "", std::string("C\0", 2)), KVERR_FILECORRUPT, 0,
       KVERR_PROJECTLINKINVALID},
      {"no version", Riff("WAVE", Chunk("splp", "abcd")), KVERR_FILECORRUPT, 0, KVERR_PROJECTLINKINVALID},
  };
  for (const Case& c : cases) {
    Scratch sc;
    sc.put(c.file);
    File f(sc.win(), false);
    _tagKVFIO_linkprojinfo info;
    // The start value 7 is neither of the expected answers, so the check below proves that the
    // loader writes found on failure as well as on success.
    int found = 7;
    EXPECT_EQ(ProjectLinkRiff_LoadInfo(f.get(), &info, &found), c.result) << c.name;
    EXPECT_EQ(found, c.result == 0 ? 1 : 0) << c.name;
    EXPECT_EQ(info.flags, c.flags) << c.name;
    EXPECT_EQ(ProjectLinkInfo_Validate(&info), c.valid) << c.name;
    ProjectLinkInfo_Free(&info);
    // Freeing clears the flags of the parts held in buffers. The render format lies inside the
    // struct itself, so its bit is masked out and may survive.
    EXPECT_EQ(info.flags & ~KVLINK_RENDERFORMAT, 0u) << c.name;
  }
  // A chunk claiming more than the file is refused without a huge block.
  std::string big = LinkFile(0x01000100, "");
  const size_t at = big.find("splp");
  // The size field follows the 4-byte id. These bytes read as 0x7FFFFFF0 in little-endian order,
  // just under 2 GiB, against a file of well under a kilobyte.
  big.replace(at + 4, 4, std::string("\xF0\xFF\xFF\x7F", 4));
  Scratch sc;
  sc.put(big);
  File f(sc.win(), false);
  _tagKVFIO_linkprojinfo info;
  int found = 0;
  EXPECT_EQ(ProjectLinkRiff_LoadInfo(f.get(), &info, &found), KVERR_FILEREAD);
  EXPECT_EQ(ProjectLinkRiff_LoadInfo(f.get(), nullptr, &found), E_INVALIDARG);
}

TEST(ProjectLink, ValidationOfStrayBuffers) {
  _tagKVFIO_linkprojinfo info;
  ProjectLinkInfo_Clear(&info);
  EXPECT_EQ(ProjectLinkInfo_Validate(&info), KVERR_PROJECTLINKINVALID);
  // These buffers are stack arrays, so this info is never passed to ProjectLinkInfo_Free. The
  // sizes are in bytes and include the UTF-16 terminator: "ab" fills 2 of the path's 4 bytes and
  // zeros fill the rest.
  char path[4] = "ab", cl[2] = "", name[2] = "n";
  info.flags = 0x3;
  info.projectPath = {path, 4};
  info.commandLine = {cl, 2};
  EXPECT_EQ(ProjectLinkInfo_Validate(&info), 0);
  info.templateName = {name, 2};
  // A buffer whose flag is not set gives the soft result 1, and setting the flag turns it into 0.
  // The reverse, a flag without its buffer, is an error, as the created-by flag shows at the end.
  EXPECT_EQ(ProjectLinkInfo_Validate(&info), 1);
  info.flags |= KVLINK_TEMPLATENAME;
  EXPECT_EQ(ProjectLinkInfo_Validate(&info), 0);
  info.flags |= KVLINK_CREATEDBY;
  EXPECT_EQ(ProjectLinkInfo_Validate(&info), KVERR_PROJECTLINKINVALID);
}

// A reader that offers a project link besides the plain metadata interface. It supplies path,
// command line, render format and creator, and answers KVERR_NOTFOUND for the other link parts,
// which the loader must take as absent and not as a failure.
class FakeLink : public PlatComObject<IKvReadMeta, IKvReadProjLink> {
 public:
  std::string render = std::string(20, 'r');
  HRESULT STDMETHODCALLTYPE GetMarkersStream(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetKind2Stream(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemText(DWORD, LPWSTR, int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSummaryStream(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProjectPath(IStream** out) override { return At(std::string("p\0\0\0", 4), out); }
  HRESULT STDMETHODCALLTYPE GetCommandLine(IStream** out) override { return At(std::string("c\0\0\0", 4), out); }
  HRESULT STDMETHODCALLTYPE GetRenderFormat(IStream** out) override { return At(render, out); }
  HRESULT STDMETHODCALLTYPE GetTemplateName(IStream**) override { return KVERR_NOTFOUND; }
  HRESULT STDMETHODCALLTYPE GetTemplateData(IStream**) override { return KVERR_NOTFOUND; }
  HRESULT STDMETHODCALLTYPE GetTemplateData2(IStream**) override { return KVERR_NOTFOUND; }
  HRESULT STDMETHODCALLTYPE GetEmbeddedProject(IStream**) override { return KVERR_NOTFOUND; }
  HRESULT STDMETHODCALLTYPE GetCreatedBy(IStream** out) override { return At(std::string("me\0\0", 4), out); }
  HRESULT STDMETHODCALLTYPE GetWindowClass(IStream**) override { return KVERR_NOTFOUND; }

 private:
  // Handed over positioned at its end.
  static HRESULT At(const std::string& bytes, IStream** out) {
    *out = BytesStream(bytes);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    (*out)->Seek(zero, STREAM_SEEK_END, nullptr);
    return S_OK;
  }
};

TEST(ProjectLink, LoadingFromAReader) {
  FakeLink* link = new FakeLink;
  _tagKVFIO_linkprojinfo info;
  ProjectLinkInfo_Clear(&info);
  int found = 0;
  EXPECT_EQ(ProjectLinkReadMeta_LoadInfo(link, &info, &found), 0);
  EXPECT_EQ(found, 1);
  // 0x43 is path and command line (0x3) plus the creator (0x40). The first 16 render bytes still
  // land in renderFormat, so callers must go by the flag and not by the field's content.
  EXPECT_EQ(info.flags, 0x43u);  // a 20-byte render format is not taken
  EXPECT_EQ(std::memcmp(&info.renderFormat, std::string(16, 'r').data(), 16), 0);
  EXPECT_EQ(info.createdBy.size, 4u);
  ProjectLinkInfo_Free(&info);
  // This source lacks the project link interface. The loader reports that and also resets found,
  // which still held 1 from the load above.
  FakeMeta* none = new FakeMeta;
  EXPECT_EQ(ProjectLinkReadMeta_LoadInfo(none, &info, &found), E_NOINTERFACE);
  EXPECT_EQ(found, 0);
  none->Release();
  link->Release();
}

// Owns a list of pointers to UTF-16 strings; KVLIST_OWNSITEMS makes the list responsible for the
// item memory. Rename lists keep two paths in one item, each in a slot of KVRELATED_PATH_CHARS
// characters: half 0 is the old path, half 1 the new one.
struct HeapList {
  tKVLIST* list = nullptr;
  explicit HeapList() { KvList_CreateExZ(&list, sizeof(void*), -1, -1, KVLIST_OWNSITEMS, 0, 0, 0); }
  ~HeapList() { KvList_Destroy(list); }
  std::u16string at(LONG i, int half = 0) const {
    return std::u16string(static_cast<const char16_t* const*>(list->items)[i] + half * KVRELATED_PATH_CHARS);
  }
};

TEST(Companions, ExtensionsStaySortedWithoutDuplicates) {
  HeapList l;
  // The size is in bytes: four characters and a terminator, 5 * 2 = 10. The upper-case entry
  // stands for an extension the caller has already added.
  KvList_AllocAndInsertItem(l.list, u".KVK", 10, -1, nullptr);
  ASSERT_EQ(KvFillRelatedExtsList(l.list), S_OK);
  // Five extensions join the one present. No ".kvk" is added beside ".KVK", and the entry sorts
  // between ".kvap2" and ".kvl", so comparison ignores case; by character code it would come
  // first.
  ASSERT_EQ(l.list->count, 6);
  const char16_t* expect[] = {u".kvap0", u".kvap1", u".kvap2", u".KVK", u".kvl", u".kvvx"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(l.at(i), expect[i]);
  EXPECT_EQ(KvFillRelatedExtsList(nullptr), E_INVALIDARG);
}

TEST(Companions, RelatedFilesAndRenames) {
  tarn_test::TempDir dir;
  for (const char* name : {"x.wav", "x.kvk", "x.wav.kvk", "x.wav.kvap1", "y.aif", "y.aif.kvl", "y.kvl", "z.mp3",
                           "z.mp3.kvap0", "z.mp3.kvap0.kvk", "z.mp3.kvl"})
    tarn_test::WriteFile(dir.file(name), "x");
  HeapList l;
  ASSERT_EQ(KvFillRelatedFilenamesList(l.list, dir.winPath("x.wav").c_str(), TRUE), S_OK);
  // For a ".wav" the ".kvk" file is the one that replaces the extension. x.wav.kvk exists too but
  // is not listed, while ".kvap1" is appended to the full name.
  ASSERT_EQ(l.list->count, 2);
  EXPECT_EQ(l.at(0), dir.winPath("x.wav.kvap1"));
  EXPECT_EQ(l.at(1), dir.winPath("x.kvk"));
  // Each fill starts the list afresh, so the two entries for x.wav are gone. For ".aif" the
  // appended form y.aif.kvl counts and y.kvl does not.
  ASSERT_EQ(KvFillRelatedFilenamesList(l.list, dir.winPath("y.aif").c_str(), TRUE), S_OK);
  ASSERT_EQ(l.list->count, 1);
  EXPECT_EQ(l.at(0), dir.winPath("y.aif.kvl"));
  ASSERT_EQ(KvFillRelatedFilenamesList(l.list, dir.winPath("z.mp3").c_str(), TRUE), S_OK);
  // A ".kvap0" file can have a ".kvk" companion of its own, which is listed directly after it.
  // z.mp3.kvl comes third.
  ASSERT_EQ(l.list->count, 3);
  EXPECT_EQ(l.at(0), dir.winPath("z.mp3.kvap0"));
  EXPECT_EQ(l.at(1), dir.winPath("z.mp3.kvap0.kvk"));
  EXPECT_EQ(KvFillRelatedFilenamesList(l.list, dir.winPath("none.wav").c_str(), TRUE), KVERR_NOTFOUND);
  EXPECT_EQ(KvFillRelatedFilenamesList(l.list, dir.winPath("").c_str(), TRUE), S_FALSE);

  ASSERT_EQ(KvFillRenameFilenamesList(l.list, dir.winPath("z.mp3").c_str(), dir.winPath("w.ogg").c_str()), S_OK);
  ASSERT_EQ(l.list->count, 3);
  EXPECT_EQ(l.at(2, 0), dir.winPath("z.mp3.kvl"));
  // Only the base name changes. The companion keeps the old media extension, so renaming z.mp3 to
  // w.ogg gives w.mp3.kvl and not w.ogg.kvl.
  EXPECT_EQ(l.at(2, 1), dir.winPath("w.mp3.kvl"));
  // Cutting the 5 characters of "z.mp3" leaves the directory, to which a name with a forbidden "?"
  // is added. A refused rename also empties the list, so no pairs from the earlier call remain.
  EXPECT_EQ(KvFillRenameFilenamesList(l.list, dir.winPath("z.mp3").c_str(), (dir.winPath("z.mp3").substr(0, dir.winPath("z.mp3").size() - 5) + u"a?.mp3").c_str()),
            KVERR_BADFILENAME);
  EXPECT_EQ(l.list->count, 0);
  EXPECT_EQ(KvFillRenameFilenamesList(l.list, dir.winPath("z.mp3").c_str(), dir.winPath("x.wav").c_str()),
            KVERR_FILEEXISTS);

  // After the rename the side file names its new media file.
  Scratch media;
  media.name = "take.mp3";
  media.put("mp3");
  ItemList markers(KVGUID_META_MARKERS);
  markers.Add(MarkerItem(1, 1, -1, u""));
  FakeMeta* meta = new FakeMeta;
  // The source points at the list on the stack, so markers has to outlive the write.
  meta->lists = {&markers};
  ASSERT_EQ(KvFMMeta_WriteMetaStream(media.win().c_str(), 1, 44100, meta), 0);
  meta->Release();
  ASSERT_EQ(KvFillRenameFilenamesList(l.list, media.win().c_str(), media.dir.winPath("final.mp3").c_str()), S_OK);
  ASSERT_EQ(l.list->count, 1);
  EXPECT_EQ(l.at(0, 1), media.dir.winPath("final.mp3.kvl"));
  // The order matters: the list is filled while the old names still exist, then both files are
  // moved, and only then is the name stored in the side file changed. That last step has to find
  // the file under its new path, since the old one is gone.
  std::rename(media.dir.file("take.mp3").c_str(), media.dir.file("final.mp3").c_str());
  std::rename(media.dir.file("take.mp3.kvl").c_str(), media.dir.file("final.mp3.kvl").c_str());
  ASSERT_EQ(KvRenameChangeAttachedFilenameMeta(l.list, media.dir.winPath("final.mp3").c_str()), S_OK);
  EXPECT_TRUE(KvFMMeta_IsMetaFile(media.dir.winPath("final.mp3").c_str(), media.dir.winPath("final.mp3.kvl").c_str()));
}

TEST(Companions, AWavesOwnSideFileFollowsItsRename) {
  // The side-file writer names a ".wav"'s side file take.wav.kvl; the older
  // take.kvl is still listed first when both exist.
  Scratch media;
  media.name = "take.wav";
  media.put("wav");
  ItemList markers(KVGUID_META_MARKERS);
  markers.Add(MarkerItem(1, 1, -1, u""));
  FakeMeta* meta = new FakeMeta;
  meta->lists = {&markers};
  ASSERT_EQ(KvFMMeta_WriteMetaStream(media.win().c_str(), 1, 44100, meta), 0);
  meta->Release();
  // Any content will do here, because listing related files goes by name.
  tarn_test::WriteFile(media.dir.file("take.kvl"), "x");
  HeapList l;
  ASSERT_EQ(KvFillRelatedFilenamesList(l.list, media.win().c_str(), TRUE), S_OK);
  ASSERT_EQ(l.list->count, 2);
  EXPECT_EQ(l.at(0), media.dir.winPath("take.kvl"));
  EXPECT_EQ(l.at(1), media.dir.winPath("take.wav.kvl"));
  // With take.kvl gone, the rename list holds one pair, the side file the writer made.
  std::remove(media.dir.file("take.kvl").c_str());

  ASSERT_EQ(KvFillRenameFilenamesList(l.list, media.win().c_str(), media.dir.winPath("final.wav").c_str()), S_OK);
  ASSERT_EQ(l.list->count, 1);
  EXPECT_EQ(l.at(0, 0), media.dir.winPath("take.wav.kvl"));
  // The ".wav" inside the side file's name is kept and only "take" is replaced, as for the ".mp3"
  // above.
  EXPECT_EQ(l.at(0, 1), media.dir.winPath("final.wav.kvl"));
  std::rename(media.dir.file("take.wav").c_str(), media.dir.file("final.wav").c_str());
  std::rename(media.dir.file("take.wav.kvl").c_str(), media.dir.file("final.wav.kvl").c_str());
  ASSERT_EQ(KvRenameChangeAttachedFilenameMeta(l.list, media.dir.winPath("final.wav").c_str()), S_OK);
  EXPECT_TRUE(KvFMMeta_IsMetaFile(media.dir.winPath("final.wav").c_str(), media.dir.winPath("final.wav.kvl").c_str()));
}

}  // namespace
