// Peak files and the peak object: names, building, validity against the
// media, truncation, temporary files, progress and cancel, updates, and the
// three query stores.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <fstream>
#include <thread>

#include "peak_test_util.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/loops/peaks/peak.h"

using namespace peaktest;
using tarn_test::TempDir;

namespace {

// Lets unique_ptr drop its reference through Release, as the object is reference counted and must
// not be deleted directly.
struct Released {
  void operator()(IKvAudioPeak* p) const {
    if (p) p->Release();
  }
};
using PeakPtr = std::unique_ptr<IKvAudioPeak, Released>;

// Creates a peak object and checks the result code. In these tests 1 means that the object exists
// but has no usable peak file until Build runs, and S_OK means that a valid file was opened. An
// empty temp is passed as null. A caller that ignores the returned pointer releases the object at
// the end of that statement.
PeakPtr Create(CKvAudioPeakStreamReader* source, const std::u16string& media, HRESULT expected, LONG spp = 256,
               LONG overview = -1, DWORD flags = 0, const std::u16string& temp = u"") {
  IKvAudioPeak* p = nullptr;
  EXPECT_EQ(KvAudioPeak_CreateInstance(&p, source, media.c_str(), temp.empty() ? nullptr : temp.c_str(), spp,
                                       overview, flags),
            expected);
  return PeakPtr(p);
}

std::u16string PeakName(IKvAudioPeak* p) {
  WCHAR name[MAX_PATH]{};
  EXPECT_EQ(p->GetPeakFileName(name, MAX_PATH), S_OK);
  return name;
}

// Turns a path such as Z:\m\a.kvk into /m/a.kvk. Characters are narrowed one by one, so this works
// for ASCII names alone, and the first two characters are dropped without a check.
std::string LinuxPath(const std::u16string& win) {
  std::string s;
  for (char16_t c : win) s.push_back(c == u'\\' ? '/' : static_cast<char>(c));
  return s.substr(2);  // drop "Z:"
}

// Sets both file times, so that whether a peak file is stale does not depend on how fast the test
// runs.
void SetMTime(const std::string& path, time_t t) {
  struct utimbuf b{t, t};
  ASSERT_EQ(utime(path.c_str(), &b), 0);
}

// Checks every entry of a peak file against an independent min/max. The
// entries are spread evenly over the stream (a 14-bit fixed-point step of
// length / entries), each one also holding the last frame of the one before.
void ExpectEntries(const std::string& file, const TypeInfo& t, const std::vector<uint8_t>& data, int channels,
                   int spp) {
  ASSERT_GE(file.size(), 64u);
  // The value width comes from the file's own header, so one check serves 8-bit and 16-bit files.
  const int bits = static_cast<int>(Le32At(file, 16));
  const KVSAMPLETYPE pt = bits == 16 ? KVSAMPLETYPE_PCM16 : KVSAMPLETYPE_PCM8S;
  const int64_t frames = static_cast<int64_t>(data.size() / (t.bytes * channels));
  // Rounds up, so a partial block at the end gets an entry: 1000 frames at 256 give 4.
  const int64_t n = (frames + spp - 1) / spp;
  const size_t entry = static_cast<size_t>(channels) * 2 * bits / 8;
  ASSERT_EQ(file.size(), 64 + n * entry);
  // The step follows from the rounded-up count, not from spp. For 1000 frames and 4 entries it is
  // 4096000, or 250 frames, where spp would suggest 256. An empty stream has no entries and must
  // not divide by zero.
  const int64_t step = n ? static_cast<int64_t>(std::floor(frames * 16384.0 / n + 0.5)) : 0;
  int64_t start = 0, phase = 0, e = 0;
  for (int64_t f = 0; f < frames && e < n; ++f) {
    phase += 16384;
    // The last frame closes the last entry even if the phase falls short, as it can when the step
    // was rounded up.
    if (phase < step && f != frames - 1) continue;
    phase -= step;
    auto ref = MinMax(t, data, channels, start, f, pt);
    for (int v = 0; v < 2 * channels; ++v) {
      const size_t at = 64 + e * entry + v * bits / 8;
      // 16-bit values are put together low byte first; 8-bit values are signed.
      double got = bits == 16 ? static_cast<int16_t>(static_cast<uint8_t>(file[at]) | (static_cast<uint8_t>(file[at + 1]) << 8))
                              : static_cast<int8_t>(file[at]);
      ASSERT_EQ(got, ref[v]) << "entry " << e << " value " << v;
    }
    // The closing frame also opens the next entry, which is why neighbouring entries share it.
    start = f;
    ++e;
  }
  // Catches a walk that ends with fewer entries than the file size implies.
  EXPECT_EQ(e, n);
}

// Halves 16-bit samples, leaving room for an extreme that only one frame holds.
void Halve(std::vector<uint8_t>& pcm16) {
  for (size_t i = 0; i + 1 < pcm16.size(); i += 2) {
    int16_t v;
    std::memcpy(&v, pcm16.data() + i, 2);
    // Division maps -32768 to -16384, so a -32768 written afterwards is sure to be the lowest
    // sample.
    v = static_cast<int16_t>(v / 2);
    std::memcpy(pcm16.data() + i, &v, 2);
  }
}

// Records the calls a build makes and can stop it: Begin and Step return 0 to cancel and 1 to go
// on.
class CountingProgress final : public CKvAudioPeakProgress {
 public:
  int Begin(LPCWSTR, ULONGLONG t) override {
    total = t;
    ++begins;
    return cancelAtBegin ? 0 : 1;
  }
  int Step(ULONGLONG d) override {
    last = d;
    ++steps;
    // A cancelAtStep of 0 never cancels. With 2, the first step goes on and the second stops the
    // build.
    return steps >= cancelAtStep && cancelAtStep > 0 ? 0 : 1;
  }
  void End(HRESULT r) override {
    result = r;
    ++ends;
  }
  bool cancelAtBegin = false;
  int cancelAtStep = 0;
  int begins = 0, steps = 0, ends = 0;
  ULONGLONG total = 0, last = 0;
  // S_OK is 0, so a nonzero start keeps a missing End call from passing for success.
  HRESULT result = 12345;
};

}  // namespace

TEST(PeakFiles, NamesBesideTheMedia) {
  TempDir dir;
  const TypeInfo& t = AllTypes()[2];
  std::vector<uint8_t> data(400);
  WAVEFORMATEX f = Format(t, 1);
  // A .wav ending is dropped in either letter case, but just once, so A.wav.wav keeps its first
  // one. Other endings stay in front of the suffix. A stream index of 0 or more is added after it,
  // while -1 adds nothing.
  struct Case {
    std::u16string media;
    LONG stream;
    std::u16string expected;
  } cases[] = {
      {u"Z:\\m\\A.WAV", -1, u"Z:\\m\\A.kvk"},
      {u"Z:\\m\\A.wav.wav", -1, u"Z:\\m\\A.wav.kvk"},
      {u"Z:\\m\\noext", -1, u"Z:\\m\\noext.kvk"},
      {u"Z:\\m\\song.mp3", -1, u"Z:\\m\\song.mp3.kvk"},
      {u"Z:\\m\\clip.avi", 1, u"Z:\\m\\clip.avi.kvk1"},
      {u"Z:\\m\\clip.avi", 0, u"Z:\\m\\clip.avi.kvk0"},
  };
  for (const Case& c : cases) {
    // The source supplies format and samples from memory, so none of these media files has to
    // exist.
    NamedSource s(f, &data, c.media, c.stream);
    auto p = Create(&s, c.media, 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(PeakName(p.get()), c.expected);
  }
  // A long media name is cut to 254 characters before the suffix.
  std::u16string longName = u"Z:\\" + std::u16string(250, u'x') + u".abcde";
  NamedSource s(f, &data, longName, 7);
  auto p = Create(&s, longName, 1);
  std::u16string name = PeakName(p.get());
  // The media name has 3 + 250 + 6 = 259 characters. Cut to 254 and followed by the five of .kvk7
  // it is 259 again, which with its terminator just fills MAX_PATH.
  EXPECT_EQ(name.size(), 254u + 5u);
  EXPECT_EQ(name.substr(name.size() - 5), u".kvk7");
}

TEST(PeakFiles, BuildWritesHeaderAndEntriesForEveryType) {
  TempDir dir;
  for (const TypeInfo& t : AllTypes()) {
    for (DWORD build : {0u, KVPEAKBUILD_16BIT}) {
      SCOPED_TRACE(testing::Message() << "type " << t.type << " build " << build);
      // One type runs with six channels, so that entries wider than stereo are covered too.
      const int channels = t.type == KVSAMPLETYPE_PCM16 ? 6 : 2;
      auto data = RandomSamples(t, 1000 * channels, 11 + t.type);
      WAVEFORMATEX f = Format(t, static_cast<WORD>(channels));
      const std::string media = dir.file("m" + std::to_string(t.type) + "_" + std::to_string(build) + ".wav");
      ASSERT_TRUE(tarn_test::WriteFile(media, Wav(f, data)));
      std::u16string win = dir.winPath("m" + std::to_string(t.type) + "_" + std::to_string(build) + ".wav");
      // A null reader makes the object open the media file by name; the signed 8-bit case replaces
      // it.
      CKvAudioPeakStreamReader* reader = nullptr;
      if (t.type == KVSAMPLETYPE_PCM8S) {
        // No wave file holds signed 8-bit: read it from memory under the name.
        reader = new NamedSource(f, &data, win);
      }
      auto p = Create(reader, win, 1);
      ASSERT_TRUE(p);
      ASSERT_EQ(p->Build(build, nullptr), S_OK);
      std::u16string peakName = PeakName(p.get());
      std::string bytes = tarn_test::ReadFile(LinuxPath(peakName));
      EXPECT_EQ(bytes.substr(0, 4), "KVPK");
      EXPECT_EQ(Le32At(bytes, 4), 1u);
      EXPECT_EQ(Le32At(bytes, 8), 64u);
      EXPECT_NE(Le32At(bytes, 12), 0u);
      // The width follows the build flag alone, whatever the sample type: 8 bits by default and 16
      // on request.
      EXPECT_EQ(Le32At(bytes, 16), build ? 16u : 8u);
      EXPECT_EQ(Le32At(bytes, 20), static_cast<uint32_t>(channels));
      EXPECT_EQ(Le32At(bytes, 24), 256u);
      EXPECT_EQ(Le32At(bytes, 28), 1000u);
      EXPECT_EQ(Le32At(bytes, 32), 0u);
      EXPECT_NE(Le32At(bytes, 36), 0u);
      ExpectEntries(bytes, t, data, channels, 256);
      // The object was made over this reader, so it must go before the reader is deleted. In the
      // cases without a reader the delete acts on null and does nothing.
      p.reset();
      delete static_cast<NamedSource*>(reader);
    }
  }
}

TEST(PeakFiles, ValidFileIsKeptStaleOrTruncatedFileIsRebuilt) {
  TempDir dir;
  const TypeInfo& t = AllTypes()[2];
  auto data = RandomSamples(t, 5000, 3);
  WAVEFORMATEX f = Format(t, 1);
  const std::string media = dir.file("song.wav");
  ASSERT_TRUE(tarn_test::WriteFile(media, Wav(f, data)));
  // A fixed time lets the later change to the media be a known 100 seconds apart.
  SetMTime(media, 1700000000);
  const std::u16string win = dir.winPath("song.wav");
  {
    auto p = Create(nullptr, win, 1);
    ASSERT_EQ(p->Build(0, nullptr), S_OK);
  }
  const std::string peak = dir.file("song.kvk");
  const std::string built = tarn_test::ReadFile(peak);
  {
    auto p = Create(nullptr, win, S_OK);  // valid: opened and kept
    EXPECT_EQ(p->IsValid(), 1);
    // A valid file makes a plain Build return early with its own success code, so callers have to
    // tell it from S_OK.
    EXPECT_EQ(p->Build(0, nullptr), KVS_PEAKSVALID);
  }
  {
    // A valid file built at another resolution is kept too.
    auto q = Create(nullptr, win, S_OK, 2048);
    // The file was built at 256 frames an entry and must stay byte for byte the same, although
    // 2048 was asked for.
    EXPECT_EQ(tarn_test::ReadFile(peak), built);
  }
  // The media changes (same length, new samples, new time): stale.
  auto changed = RandomSamples(t, 5000, 99);
  ASSERT_TRUE(tarn_test::WriteFile(media, Wav(f, changed)));
  // The new media file has the same size and format as the old one, so the time is what gives the
  // change away.
  SetMTime(media, 1700000100);
  {
    auto p = Create(nullptr, win, 1);
    ASSERT_EQ(p->Build(0, nullptr), S_OK);
    ExpectEntries(tarn_test::ReadFile(peak), t, changed, 1, 256);
  }
  // A peak file cut short is refused and rebuilt whole.
  std::string whole = tarn_test::ReadFile(peak);
  // Losing three bytes leaves the header intact, so the refusal has to come from comparing the
  // file size with the entries it promises.
  ASSERT_TRUE(tarn_test::WriteFile(peak, whole.substr(0, whole.size() - 3)));
  {
    auto p = Create(nullptr, win, 1);
    ASSERT_EQ(p->Build(0, nullptr), S_OK);
    // Equal bytes also show that the file depends on the media and the build options, not on when
    // it was built.
    EXPECT_EQ(tarn_test::ReadFile(peak), whole);
  }
  // A header alone shorter than 64 bytes counts as absent.
  ASSERT_TRUE(tarn_test::WriteFile(peak, whole.substr(0, 40)));
  Create(nullptr, win, 1);
  // An 8-bit file is upgraded only when asked.
  ASSERT_TRUE(tarn_test::WriteFile(peak, whole));
  {
    auto p = Create(nullptr, win, S_OK);
    // Asking for 16 bits does not by itself replace a valid 8-bit file; the upgrade flag is needed
    // as well.
    EXPECT_EQ(p->Build(KVPEAKBUILD_16BIT, nullptr), KVS_PEAKSVALID);
    EXPECT_EQ(p->Build(KVPEAKBUILD_16BIT | KVPEAKBUILD_UPGRADE, nullptr), S_OK);
    EXPECT_EQ(Le32At(tarn_test::ReadFile(peak), 16), 16u);
  }
}

TEST(PeakFiles, HeaderFieldsDecideValidity) {
  TempDir dir;
  const TypeInfo& t = AllTypes()[2];
  auto data = RandomSamples(t, 1000, 5);
  WAVEFORMATEX f = Format(t, 1);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("a.wav"), Wav(f, data)));
  const std::u16string win = dir.winPath("a.wav");
  {
    auto p = Create(nullptr, win, 1);
    ASSERT_EQ(p->Build(0, nullptr), S_OK);
  }
  const std::string good = tarn_test::ReadFile(dir.file("a.kvk"));
  EXPECT_EQ(good.size(), 64u + 4 * 2);  // 1000 frames at 256: four entries
  // Returns a copy of the good file with one 32-bit header field overwritten, low byte first, so
  // that a case differs from a valid file in that field alone.
  auto patched = [&](size_t at, uint32_t v) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  // An expected 1 means the file is refused, and S_OK that it is accepted. A value of 0 at offset
  // 4 is accepted where 2 is refused.
  struct Case {
    std::string bytes;
    HRESULT expected;
  } cases[] = {
      {patched(4, 2), 1},       {patched(4, 0), S_OK},   {patched(8, 60), 1},   {patched(16, 12), 1},
      {patched(20, 2), 1},      {patched(28, 999), 1},   {patched(36, 0), 1},  // local date alone still fits
      {patched(24, 0), 1},      {patched(0, 0x4B505658), 1},
  };
  // With the UTC date cleared the local date decides, and it fits.
  cases[6].expected = S_OK;
  for (const Case& c : cases) {
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("a.kvk"), c.bytes));
    Create(nullptr, win, c.expected);
  }
  // Entries are read in place and must start aligned: a header size that is
  // odd, or even but not a multiple of four, is refused even when the file
  // holds every entry after it.
  for (uint32_t size : {67u, 66u}) {
    std::string unaligned = patched(8, size);
    // The padding puts the entries where the changed header size says they are, so the file is
    // complete and alignment is the one thing left to refuse.
    unaligned.insert(64, std::string(size - 64, '\0'));
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("a.kvk"), unaligned));
    Create(nullptr, win, 1);
  }
  // A longer header: entries begin where it says.
  std::string wide = patched(8, 80);
  // Sixteen bytes move the entries from offset 64 to 80, which is still a multiple of four.
  wide.insert(64, std::string(16, '\0'));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("a.kvk"), wide));
  auto p = Create(nullptr, win, S_OK);
  int8_t peaks[2];
  LONG got = 0;
  ASSERT_EQ(p->GetPeaks(0, 256, KVSAMPLETYPE_PCM8S, peaks, 1, &got), S_OK);
  ASSERT_EQ(got, 1);
  // The peak must equal the first stored entry of the good file. A reader that assumed a 64-byte
  // header would return the zero padding instead.
  EXPECT_EQ(peaks[0], static_cast<int8_t>(good[64]));
  EXPECT_EQ(peaks[1], static_cast<int8_t>(good[65]));
}

TEST(PeakFiles, TemporaryFilesAreCreatedExclusively) {
  TempDir dir;
  const TypeInfo& t = AllTypes()[2];
  auto data = RandomSamples(t, 3000, 8);
  WAVEFORMATEX f = Format(t, 1);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("t.wav"), Wav(f, data)));
  ASSERT_EQ(mkdir(dir.file("tmp").c_str(), 0700), 0);
  const std::u16string temp = dir.winPath("tmp");
  // The object picks its temporary name here but does not create the file until Build, which
  // leaves the gap this test uses.
  auto p = Create(nullptr, dir.winPath("t.wav"), 1, 256, -1, KVPEAK_TEMPORARY, temp);
  const std::u16string name = PeakName(p.get());
  ASSERT_EQ(name.substr(0, temp.size() + 4), temp + u"\\KVK");
  ASSERT_EQ(name.substr(name.size() - 4), u".TMP");
  // Someone else puts a file, and a link to a file of theirs, at the chosen
  // name before the build: neither is written through.
  const std::string planted = LinuxPath(name);
  ASSERT_TRUE(tarn_test::WriteFile(planted, "not yours"));
  ASSERT_EQ(p->Build(0, nullptr), S_OK);
  EXPECT_EQ(tarn_test::ReadFile(planted), "not yours");
  const std::u16string used = PeakName(p.get());
  // The name can change during Build, so a caller has to ask for it again afterwards.
  EXPECT_NE(used, name);
  ExpectEntries(tarn_test::ReadFile(LinuxPath(used)), t, data, 1, 256);

  auto q = Create(nullptr, dir.winPath("t.wav"), 1, 256, -1, KVPEAK_TEMPORARY, temp);
  const std::u16string next = PeakName(q.get());
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("victim"), "keep me"));
  // Opening this name for writing without demanding a new file would follow the link and overwrite
  // its target.
  ASSERT_EQ(symlink(dir.file("victim").c_str(), LinuxPath(next).c_str()), 0);
  ASSERT_EQ(q->Build(0, nullptr), S_OK);
  EXPECT_EQ(tarn_test::ReadFile(dir.file("victim")), "keep me");
  // The path has to be fetched before the release, since the object is the one that knows it.
  const std::string qFile = LinuxPath(PeakName(q.get()));
  q.reset();
  // Destroying a temporary object deletes its own file only.
  EXPECT_FALSE(std::ifstream(qFile).good());
  EXPECT_EQ(tarn_test::ReadFile(dir.file("victim")), "keep me");
  p.reset();
  EXPECT_FALSE(std::ifstream(LinuxPath(used)).good());
  EXPECT_EQ(tarn_test::ReadFile(planted), "not yours");
}

// Notes the cursor shown while the build reads the audio.
class CursorWatchingSource final : public CKvAudioPeakStreamReader {
 public:
  // The inner source is borrowed, not owned, and has to outlive this wrapper.
  explicit CursorWatchingSource(NamedSource* inner) : inner_(inner) {}
  void Destroy(UINT how) override { inner_->Destroy(how); }
  HRESULT Open() override { return inner_->Open(); }
  HRESULT Read(LONGLONG p, DWORD c, void* b, DWORD n, DWORD* got) override {
    // Sampled during the read because Build puts the cursor back before it returns. ReadAs does
    // not record it.
    seen = GetCursor();
    return inner_->Read(p, c, b, n, got);
  }
  HRESULT ReadAs(LONGLONG p, DWORD c, void* b, DWORD n, DWORD* got, const WAVEFORMATEX* f) override {
    return inner_->ReadAs(p, c, b, n, got, f);
  }
  HRESULT Close() override { return inner_->Close(); }
  const WAVEFORMATEX* GetFormat() override { return inner_->GetFormat(); }
  LONG GetStreamIndex() override { return inner_->GetStreamIndex(); }
  LONGLONG GetLength() override { return inner_->GetLength(); }
  HRESULT GetFileName(LPWSTR b, int size, int which) override { return inner_->GetFileName(b, size, which); }
  HRESULT SetFileName(LPCWSTR name) override { return inner_->SetFileName(name); }
  HCURSOR seen = nullptr;

 private:
  NamedSource* inner_;
};

TEST(PeakFiles, WaitCursorOnlyWhileABuildWithoutProgressRuns) {
  TempDir dir;
  const TypeInfo& t = AllTypes()[2];
  auto data = RandomSamples(t, 5000 * 2, 9);
  const std::u16string win = dir.winPath("c.wav");
  NamedSource inner(Format(t, 2), &data, win);
  CursorWatchingSource s(&inner);
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW), wait = LoadCursorW(nullptr, IDC_WAIT);
  // The seen field starts as null, so a null wait cursor would let the comparison pass without a
  // single read.
  ASSERT_NE(wait, nullptr);
  // The previous cursor is kept and restored at the end, because it is state shared with other
  // tests.
  const HCURSOR before = SetCursor(arrow);
  {
    auto p = Create(&s, win, 1);
    ASSERT_EQ(p->Build(KVPEAKBUILD_FORCE, nullptr), S_OK);
    EXPECT_EQ(s.seen, wait);
    EXPECT_EQ(GetCursor(), arrow);
  }
  {
    // The first block left a valid file, hence S_OK here. The force flag is what makes the second
    // build read the audio again.
    auto p = Create(&s, win, S_OK);
    CountingProgress pr;
    ASSERT_EQ(p->Build(KVPEAKBUILD_FORCE, &pr), S_OK);
    EXPECT_EQ(s.seen, arrow);  // the progress display shows the wait instead
    EXPECT_EQ(GetCursor(), arrow);
  }
  SetCursor(before);
}

TEST(PeakFiles, ProgressCancelAndShortSources) {
  TempDir dir;
  const TypeInfo& t = AllTypes()[2];
  // 200000 stereo frames are enough to make the build report progress more than once.
  auto data = RandomSamples(t, 200000 * 2, 4);
  WAVEFORMATEX f = Format(t, 2);
  const std::u16string win = dir.winPath("p.wav");
  NamedSource s(f, &data, win);
  {
    auto p = Create(&s, win, 1);
    CountingProgress pr;
    pr.cancelAtBegin = true;
    EXPECT_EQ(p->Build(0, &pr), KVERR_CANCELLED);
    // End is called even when Begin refuses, with the same result that Build returns, so a display
    // opened in Begin can be closed there.
    EXPECT_EQ(pr.ends, 1);
    EXPECT_EQ(pr.result, KVERR_CANCELLED);
    EXPECT_EQ(pr.steps, 0);
    EXPECT_FALSE(std::ifstream(dir.file("p.kvk")).good());
  }
  {
    // Result 1 shows that the cancelled build left no peak file. The second cancel comes during
    // the build, and again no file may remain.
    auto p = Create(&s, win, 1);
    CountingProgress pr;
    pr.cancelAtStep = 2;
    EXPECT_EQ(p->Build(KVPEAKBUILD_FALLBACK, &pr), KVERR_CANCELLED);
    EXPECT_FALSE(std::ifstream(dir.file("p.kvk")).good());
    // Fine queries still come from the audio; coarse ones find no file.
    int16_t peaks[8];  // two stereo peaks: a minimum and a maximum per channel
    LONG got = 0;
    // Two peaks over 4000 frames are 2000 frames each, fine enough to compute from the audio. One
    // peak over 200000 frames needs the stored file, which the cancel removed.
    EXPECT_EQ(p->GetPeaks(0, 4000, KVSAMPLETYPE_PCM16, peaks, 2, &got), S_OK);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(p->GetPeaks(0, 200000, KVSAMPLETYPE_PCM16, peaks, 1, &got), E_FAIL);
  }
  {
    auto p = Create(&s, win, 1);
    CountingProgress pr;
    ASSERT_EQ(p->Build(KVPEAKBUILD_FRAMES, &pr), S_OK);
    EXPECT_EQ(pr.total, 200000u);
    // With the frames flag, progress counts frames, and its last step reaches the announced total
    // exactly.
    EXPECT_EQ(pr.last, 200000u);
    EXPECT_EQ(pr.result, S_OK);
    ExpectEntries(tarn_test::ReadFile(dir.file("p.kvk")), t, data, 2, 256);
  }
  {
    // A source that stops short with S_FALSE is padded with silence.
    s.shortBy = 1000;
    // The file from the block before is still valid, so the short source is read just because the
    // next build is forced.
    auto p = Create(&s, win, S_OK);
    ASSERT_EQ(p->Build(KVPEAKBUILD_FORCE, nullptr), S_OK);
    std::string bytes = tarn_test::ReadFile(dir.file("p.kvk"));
    // The entry count follows the stated length, not what was delivered: 200255 / 256 gives 782
    // entries of 4 bytes, 3192 bytes with the header.
    EXPECT_EQ(bytes.size(), 64u + ((200000 + 255) / 256) * 4);
    s.shortBy = 0;
  }
}

TEST(PeakFiles, EmptyStreamHasHeaderOnly) {
  TempDir dir;
  const TypeInfo& t = AllTypes()[2];
  std::vector<uint8_t> none;
  WAVEFORMATEX f = Format(t, 2);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("e.wav"), Wav(f, none)));
  auto p = Create(nullptr, dir.winPath("e.wav"), 1, 256, 0);
  ASSERT_EQ(p->Build(0, nullptr), S_OK);
  std::string bytes = tarn_test::ReadFile(dir.file("e.kvk"));
  // No frames means no entries, so the 64-byte header is the complete file, and reopening it below
  // has to count as valid.
  EXPECT_EQ(bytes.size(), 64u);
  EXPECT_NE(Le32At(bytes, 36), 0u);
  p.reset();
  Create(nullptr, dir.winPath("e.wav"), S_OK);
}

TEST(PeakFiles, UpdateRangeMatchesAFullRebuild) {
  TempDir dir;
  const TypeInfo& t = AllTypes()[2];
  auto data = RandomSamples(t, 4000 * 2, 21);
  // The frame before the first rewritten entry is the extreme of that entry.
  Halve(data);
  const int16_t low = -32768;
  // A stereo frame takes 4 bytes, so this is channel 0 of frame 255. 4000 frames make 16 entries
  // of 250 frames, and the second spans frames 249 to 499. It therefore holds both this extreme
  // and frame 300, where the rewrite starts.
  std::memcpy(data.data() + 255 * 4, &low, 2);
  WAVEFORMATEX f = Format(t, 2);
  const std::u16string win = dir.winPath("u.wav");
  NamedSource s(f, &data, win);
  auto p = Create(&s, win, 1);
  ASSERT_EQ(p->Build(KVPEAKBUILD_16BIT, nullptr), S_OK);
  // Rewrite frames 300..1499 in two calls that meet inside an entry.
  auto fresh = RandomSamples(t, 1200 * 2, 77);
  Halve(fresh);
  // The samples behind the source change first, so the source and the buffer handed to UpdateRange
  // agree.
  std::memcpy(data.data() + 300 * 4, fresh.data(), fresh.size());
  // The buffer starts at frame 300, so the low sample at 255 is not in it. The update has to bring
  // in the earlier frames of that entry, or its minimum would be lost.
  ASSERT_EQ(p->UpdateRange(data.data() + 300 * 4, 300, 500, 0), S_OK);
  // Frame 800 lies inside the fourth entry (749 to 999), which both calls touch; the second must
  // not drop what the first one stored.
  ASSERT_EQ(p->UpdateRange(data.data() + 800 * 4, 800, 700, 0), S_OK);
  ExpectEntries(tarn_test::ReadFile(dir.file("u.kvk")), t, data, 2, 256);
  // Cutting the length shortens the file to whole entries.
  ASSERT_EQ(p->SetLength(1000), S_OK);
  // 1000 frames keep 4 entries, and an entry is 8 bytes: two channels, two values, 16 bits.
  EXPECT_EQ(tarn_test::ReadFile(dir.file("u.kvk")).size(), 64u + 4 * 8);
}

TEST(PeakFiles, RenameFollowsTheMediaOnlyWhenTheSourceAgrees) {
  TempDir dir;
  const TypeInfo& t = AllTypes()[2];
  auto data = RandomSamples(t, 1000, 2);
  WAVEFORMATEX f = Format(t, 1);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("old.wav"), Wav(f, data)));
  {
    auto p = Create(nullptr, dir.winPath("old.wav"), 1);
    ASSERT_EQ(p->Build(0, nullptr), S_OK);
    // Without a source of its own the object reads the media file itself, and that reader refuses
    // a new name (see FileAndMemoryReaders). The rename then fails as a whole and the peak file
    // stays put.
    EXPECT_EQ(KvAudioPeak_HandleMediaRename(p.get(), dir.winPath("new.wav").c_str(), 0), E_NOTIMPL);
    EXPECT_TRUE(std::ifstream(dir.file("old.kvk")).good());
  }
  NamedSource s(f, &data, dir.winPath("old.wav"));
  auto p = Create(&s, dir.winPath("old.wav"), S_OK);
  // The test moves the media itself; the handler moves the peak file and updates the names.
  ASSERT_EQ(rename(dir.file("old.wav").c_str(), dir.file("new.wav").c_str()), 0);
  EXPECT_EQ(KvAudioPeak_HandleMediaRename(p.get(), dir.winPath("new.wav").c_str(), 0), S_OK);
  EXPECT_FALSE(std::ifstream(dir.file("old.kvk")).good());
  EXPECT_TRUE(std::ifstream(dir.file("new.kvk")).good());
  EXPECT_EQ(PeakName(p.get()), dir.winPath("new.kvk"));
}

TEST(PeakSources, FileAndMemoryReaders) {
  TempDir dir;
  const TypeInfo& t = AllTypes()[2];
  auto data = RandomSamples(t, 100 * 2, 6);
  WAVEFORMATEX f = Format(t, 2);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("r.wav"), Wav(f, data)));
  CKvAudioPeakStreamReader* r = nullptr;
  ASSERT_EQ(KvAudio_CreateWaveFileStreamReader(&r, dir.winPath("r.wav").c_str()), S_OK);
  ASSERT_EQ(r->Open(), S_OK);
  EXPECT_EQ(r->GetLength(), 100);
  EXPECT_EQ(r->GetStreamIndex(), -1);
  uint8_t frame[8];
  // Starts at a value no read here returns, so a count that was never written shows up.
  DWORD got = 9;
  EXPECT_EQ(r->Read(0, 1, frame, 1, &got), S_OK);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(std::memcmp(frame, data.data(), 4), 0);
  // Two frames are asked for at the last one: the read succeeds with a count of 1.
  EXPECT_EQ(r->Read(99, 1, frame, 2, &got), S_OK);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(std::memcmp(frame, data.data() + 99 * 4, 4), 0);
  EXPECT_EQ(r->Read(100, 1, frame, 1, &got), S_OK);
  // Reading exactly at the end is a success with no frames, so callers must check the count, not
  // just the result. A negative position is an error.
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(r->Read(-1, 1, frame, 1, &got), KVERR_FILEREAD);
  EXPECT_EQ(r->SetFileName(u"x"), E_NOTIMPL);
  KvAudio_DestroyWaveFileStreamReader(r);

  ASSERT_TRUE(tarn_test::WriteFile(dir.file("junk.wav"), "this is not audio at all"));
  ASSERT_EQ(KvAudio_CreateWaveFileStreamReader(&r, dir.winPath("junk.wav").c_str()), KVERR_FILEOPEN);
  // A reader is handed back even though opening failed, so the caller still has to destroy it.
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Open(), KVERR_FILEOPEN);
  KvAudio_DestroyWaveFileStreamReader(r);

  IKvAudioPeak* m = nullptr;
  ASSERT_EQ(KvAudioPeak_CreateMemoryInstance(&m, nullptr, &f, data.data(), 100, 64, 0), 1);
  CKvAudioPeakStreamReader* src = nullptr;
  m->GetSource(&src);
  WCHAR name[5];
  // Five characters of buffer hold four and the terminator; S_FALSE reports that the name was cut.
  EXPECT_EQ(src->GetFileName(name, 5, 0), S_FALSE);
  EXPECT_EQ(std::u16string(name), u"::(M");
  EXPECT_EQ(src->Read(99, 1, frame, 5, &got), S_OK);
  EXPECT_EQ(got, 1u);
  WCHAR peakName[8];
  // A memory object has no file on disk and therefore no peak file name.
  EXPECT_EQ(m->GetPeakFileName(peakName, 8), E_FAIL);
  void* other = nullptr;
  EXPECT_EQ(m->QueryInterface(IID_IUnknown, &other), E_NOINTERFACE);
  EXPECT_EQ(m->QueryInterface(IID_IKvAudioPeak, &other), S_OK);
  // The successful QueryInterface added a reference, so the first Release leaves one and the
  // second frees the object.
  EXPECT_EQ(m->Release(), 1u);
  EXPECT_EQ(m->Release(), 0u);
}

// The three stores (overview, peak file, audio) answer the same query alike.
TEST(PeakQueries, OverviewFileAndAudioAgreeAtEveryResolution) {
  TempDir dir;
  const TypeInfo& t = AllTypes()[2];
  const int channels = 2, frames = 1 << 16, block = 4096;
  // Each 4096-frame block swings to both signs with its own amplitude and
  // starts at zero, so the frame that neighbouring peaks share never decides
  // a peak and the zero anchor of the overview changes nothing.
  std::vector<uint8_t> data(static_cast<size_t>(frames) * channels * 2);
  for (int i = 0; i < frames; ++i) {
    const int b = i / block;
    for (int c = 0; c < channels; ++c) {
      // Amplitudes run from 0.2 to 0.9 and change with block and channel: block 1 has 0.55 on
      // channel 0 and 0.7 on channel 1. Mixed-up blocks or channels would therefore show.
      const double amp = 0.2 + 0.05 * ((b * 7 + c * 3) % 15);
      const double x = amp * std::sin(2 * M_PI * 3 * (i % block) / block);
      int16_t v = static_cast<int16_t>(std::lrint(x * 32767));
      std::memcpy(data.data() + (static_cast<size_t>(i) * channels + c) * 2, &v, 2);
    }
  }
  WAVEFORMATEX f = Format(t, channels);
  const std::u16string win = dir.winPath("agree.wav");
  NamedSource s(f, &data, win);
  IKvAudioPeak* ov = nullptr;
  // The three objects see the same samples through different stores: an overview at 256 frames a
  // peak, a 16-bit peak file, and, with -1 for the resolution, the audio alone.
  ASSERT_EQ(KvAudioPeak_CreateMemoryInstance(&ov, nullptr, &f, data.data(), frames, 256, 0), 1);
  PeakPtr overview(ov);
  ASSERT_EQ(overview->Build(0, nullptr), S_OK);
  auto file = Create(&s, win, 1, 256, -1);
  ASSERT_EQ(file->Build(KVPEAKBUILD_16BIT, nullptr), S_OK);
  IKvAudioPeak* au = nullptr;
  ASSERT_EQ(KvAudioPeak_CreateMemoryInstance(&au, nullptr, &f, data.data(), frames, -1, 0), 1);
  PeakPtr audio(au);
  ASSERT_EQ(audio->Build(0, nullptr), S_OK);
  LONG ovSpp = 0;
  KVSAMPLETYPE ovType = 0;
  overview->GetInfo(nullptr, nullptr, nullptr, &ovSpp, &ovType);
  EXPECT_EQ(ovSpp, 256);
  EXPECT_EQ(ovType, KVSAMPLETYPE_PCM8S);

  for (int fpp = block; fpp <= frames; fpp *= 2) {
    // Peak length doubles from 4096 to 65536 frames, so the count falls from 16 to 1.
    const LONG k = frames / fpp;
    SCOPED_TRACE(testing::Message() << fpp << " frames a peak");
    std::vector<int8_t> a(k * channels * 2), b(k * channels * 2), c(k * channels * 2);
    LONG ga = 0, gb = 0, gc = 0;
    ASSERT_EQ(overview->GetPeaks(0, frames, KVSAMPLETYPE_PCM8S, a.data(), k, &ga), S_OK);
    ASSERT_EQ(file->GetPeaks(0, frames, KVSAMPLETYPE_PCM8S, b.data(), k, &gb), S_OK);
    ASSERT_EQ(audio->GetPeaks(0, frames, KVSAMPLETYPE_PCM8S, c.data(), k, &gc), S_OK);
    ASSERT_EQ(ga, k);
    ASSERT_EQ(gb, k);
    ASSERT_EQ(gc, k);
    for (size_t i = 0; i < a.size(); ++i) {
      // Values run minimum then maximum for each channel, peak after peak. Index 6 is thus peak 1,
      // channel 1, minimum.
      const int64_t peak = static_cast<int64_t>(i / (channels * 2)), ch = (i / 2) % channels;
      // The reference leaves out the frame shared with the peak before. That is allowed here
      // because the blocks start at zero.
      auto ref = MinMax(t, data, channels, peak * fpp, (peak + 1) * fpp - 1, KVSAMPLETYPE_PCM8S);
      EXPECT_EQ(a[i], ref[ch * 2 + i % 2]) << i;
      EXPECT_EQ(b[i], ref[ch * 2 + i % 2]) << i;
      EXPECT_EQ(c[i], ref[ch * 2 + i % 2]) << i;
    }
    // Stepped queries agree with them.
    std::vector<int8_t> d(k * channels * 2);
    LONG gd = 0;
    // The same range is asked for by a fixed step instead of a total length, and has to give
    // identical values.
    ASSERT_EQ(file->GetPeaksStep(0, fpp, KVSAMPLETYPE_PCM8S, d.data(), k, &gd), S_OK);
    ASSERT_EQ(gd, k);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(d[i], b[i]) << i;
  }
}

TEST(PeakQueries, EdgeCases) {
  const TypeInfo& t = AllTypes()[2];
  auto data = RandomSamples(t, 50, 1);
  WAVEFORMATEX f = Format(t, 1);
  IKvAudioPeak* p = nullptr;
  ASSERT_EQ(KvAudioPeak_CreateMemoryInstance(&p, nullptr, &f, data.data(), 50, -1, 0), 1);
  PeakPtr peak(p);
  ASSERT_EQ(peak->Build(0, nullptr), S_OK);
  int16_t out[200];
  // Starts at -1 to show that a request for no peaks still writes a count of 0.
  LONG got = -1;
  EXPECT_EQ(peak->GetPeaks(0, 50, KVSAMPLETYPE_PCM16, out, 0, &got), S_OK);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(peak->GetPeaks(0, 50, KVSAMPLETYPE_PCM24, out, 4, &got), E_UNEXPECTED);
  // More peaks than frames: one frame each.
  ASSERT_EQ(peak->GetPeaks(0, 50, KVSAMPLETYPE_PCM16, out, 100, &got), S_OK);
  ASSERT_EQ(got, 50);
  for (int i = 0; i < 50; ++i) {
    int16_t v;
    std::memcpy(&v, data.data() + 2 * i, 2);
    EXPECT_EQ(out[2 * i], v);
    EXPECT_EQ(out[2 * i + 1], v);
  }
  // A step of one frame gives the samples as pairs.
  std::memset(out, 0, sizeof out);
  ASSERT_EQ(peak->GetPeaksStep(10, 1, KVSAMPLETYPE_PCM16, out, 5, &got), S_OK);
  ASSERT_EQ(got, 5);
  for (int i = 0; i < 5; ++i) {
    int16_t v;
    std::memcpy(&v, data.data() + 2 * (10 + i), 2);
    EXPECT_EQ(out[2 * i], v);
    EXPECT_EQ(out[2 * i + 1], v);
  }
  // Reading into a narrower type stops at the end of the stream.
  int8_t narrow[20];
  DWORD read = 0;
  EXPECT_EQ(peak->ReadSamples(45, KVSAMPLETYPE_PCM8S, narrow, 20, &read), S_OK);
  // Frames 45 to 49 are the last five, so a request for 20 returns 5.
  EXPECT_EQ(read, 5u);
}

TEST(PeakQueries, SoxAudioBuildsTheSamePeaksAsItsSamples) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  const std::string wav = dir.file("sox.wav"), raw = dir.file("sox.raw");
  ASSERT_EQ(std::system(("sox -n -r 48000 -b 24 -c 2 " + wav + " synth 1.5 sine 440 sine 97 vol 0.9 2>/dev/null").c_str()), 0);
  // The raw copy has no header, so it gives the reference the bare samples without relying on the
  // wave reader under test.
  ASSERT_EQ(std::system(("sox " + wav + " -t raw -e signed -b 24 -L " + raw + " 2>/dev/null").c_str()), 0);
  std::string bytes = tarn_test::ReadFile(raw);
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  auto p = Create(nullptr, dir.winPath("sox.wav"), 1, 512);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->Build(KVPEAKBUILD_16BIT, nullptr), S_OK);
  // 1.5 seconds at 48000 are 72000 frames, which make 141 entries at 512.
  ExpectEntries(tarn_test::ReadFile(dir.file("sox.kvk")), AllTypes()[3], data, 2, 512);
}

// Audio queries on different objects from different threads read through
// each thread's own scratch block and give the single-threaded answers.
TEST(PeakThreads, ConcurrentAudioQueriesAgree) {
  const TypeInfo& t = AllTypes()[2];
  auto data = RandomSamples(t, 50000 * 2, 31);
  WAVEFORMATEX f = Format(t, 2);
  // A failed ASSERT leaves just this lambda. The thread's result then stays incomplete, and the
  // failure has already been recorded.
  auto query = [&](std::vector<int16_t>* out) {
    IKvAudioPeak* p = nullptr;
    ASSERT_EQ(KvAudioPeak_CreateMemoryInstance(&p, nullptr, &f, data.data(), 50000, -1, 0), 1);
    PeakPtr peak(p);
    ASSERT_EQ(peak->Build(0, nullptr), S_OK);
    // Room for 300 peaks of two channels with a minimum and a maximum each.
    out->assign(300 * 2 * 2, 0);
    for (int round = 0; round < 20; ++round) {
      LONG got = 0;
      // Each round overwrites the one before, so the comparison sees the last, which starts at
      // frame 133. 133 + 45000 stays within the 50000 frames.
      ASSERT_EQ(peak->GetPeaks(round * 7, 45000, KVSAMPLETYPE_PCM16, out->data(), 300, &got), S_OK);
      ASSERT_EQ(got, 300);
    }
  };
  std::vector<int16_t> single;
  query(&single);
  // Sized before the threads start, because they hold pointers to its elements and growth would
  // move them.
  std::vector<std::vector<int16_t>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back(query, &r);
  // Results may be read only after the threads that write them have been joined.
  for (auto& th : threads) th.join();
  for (const auto& r : results) EXPECT_EQ(r, single);
}
