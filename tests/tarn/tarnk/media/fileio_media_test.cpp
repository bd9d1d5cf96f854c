// WAV, Wave64 and AIFF files written by sox open through the manager with
// the system's own plug-in from the "FileIO Plug-Ins" folder and report
// their format, length and samples.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tarnk/core/errors/kvresult.h"
#include "tests/tarn/tarnk/media/fileio_test_util.h"

namespace {

using fileio_test::FileIOTest;

// The results Open collects for one file. The samples in head are at most its first 100 frames.
struct Opened {
  WAVEFORMATEX format{};
  ULONGLONG frames = 0;
  std::vector<BYTE> head;
};

class MediaPluginTest : public FileIOTest {
 protected:
  void SetUp() override {
    FileIOTest::SetUp();
    m_ = Start(u"TARN Test");
    // A fatal failure in SetUp keeps the test body from running, but TearDown still runs, so it
    // has to check m_ for null.
    ASSERT_TRUE(m_);
  }
  void TearDown() override {
    if (m_) m_->Release();
    FileIOTest::TearDown();
  }
  // The -D switch turns off sox's dithering, which would add random noise and make converted
  // copies differ from their source. A failed assertion here returns from Sox only, not from the
  // calling test.
  void Sox(const std::string& args) { ASSERT_EQ(std::system(("sox -D " + args + " 2>/dev/null").c_str()), 0) << args; }
  // Gives back the first failing result, or that of ReadFrames when the file opens.
  HRESULT Open(const char* name, Opened* out) {
    IUnknown* reader = nullptr;
    HRESULT hr = m_->OpenReaderForPath(dir_.winPath(name).c_str(), &reader);
    if (FAILED(hr)) return hr;
    IKvReadFile* file = nullptr;
    hr = reader->QueryInterface(IID_IKvReadFile, reinterpret_cast<void**>(&file));
    // Released before hr is checked, so neither path leaks the reader; file holds a reference of
    // its own.
    reader->Release();
    if (FAILED(hr)) return hr;
    DWORD needed = 0;
    // Room for an extensible format, which sox writes for 24-bit files.
    alignas(8) BYTE block[64] = {};
    // EXPECT and not ASSERT, since gtest's fatal assertions cannot be used in a function that
    // returns a value.
    EXPECT_EQ(file->GetFormat(reinterpret_cast<WAVEFORMATEX*>(block), sizeof(block), &needed), S_OK) << name;
    // Only the 18 bytes of the basic structure are kept, so an extensible format shows its outer
    // tag and loses its extension.
    std::memcpy(&out->format, block, 18);
    file->GetLength(&out->frames);
    out->head.resize(100 * out->format.nBlockAlign);
    DWORD got = 0;
    hr = file->ReadFrames(0, out->head.data(), 100, &got);
    // Cut to what was really read, so a short read shows up in the size of head.
    out->head.resize(got * out->format.nBlockAlign);
    file->Release();
    return hr;
  }
  IKvFileIOManager* m_ = nullptr;
};

TEST_F(MediaPluginTest, SoxFilesReportFormatLengthAndSamples) {
  const char* synth = " synth 0.5 sine 440 gain -3";
  // 0.5 s at 44100 Hz is 22050 frames of 4 bytes each.
  Sox("-n -r 44100 -c 2 -b 16 " + dir_.file("a.wav") + synth);
  Sox(dir_.file("a.wav") + " " + dir_.file("a.w64"));
  Sox(dir_.file("a.wav") + " " + dir_.file("a.aiff"));
  Sox("-n -r 48000 -c 1 -b 24 " + dir_.file("b.wav") + " synth 0.25 sine 1000");
  Opened wav, w64, aiff, mono;
  ASSERT_EQ(Open("a.wav", &wav), S_OK);
  ASSERT_EQ(Open("a.w64", &w64), S_OK);
  ASSERT_EQ(Open("a.aiff", &aiff), S_OK);
  ASSERT_EQ(Open("b.wav", &mono), S_OK);
  for (const Opened* o : {&wav, &w64, &aiff}) {
    EXPECT_EQ(o->format.wFormatTag, 1);
    EXPECT_EQ(o->format.nChannels, 2);
    EXPECT_EQ(o->format.nSamplesPerSec, 44100u);
    EXPECT_EQ(o->format.wBitsPerSample, 16);
    EXPECT_EQ(o->frames, 22050u);
    EXPECT_EQ(o->head.size(), 400u);
  }
  // The same samples copied into three containers read back the same.
  EXPECT_EQ(w64.head, wav.head);
  // AIFF stores samples with the high byte first, so equality also shows that the reader swaps
  // them into WAV order.
  EXPECT_EQ(aiff.head, wav.head);
  EXPECT_EQ(mono.format.wFormatTag, 0xFFFE);
  EXPECT_EQ(mono.format.nChannels, 1);
  EXPECT_EQ(mono.format.wBitsPerSample, 24);
  EXPECT_EQ(mono.frames, 12000u);
}

TEST_F(MediaPluginTest, FilesAreRecognisedByTheirHeaderNotTheirName) {
  Sox("-n -r 22050 -c 1 -b 16 " + dir_.file("x.w64") + " synth 0.1 sine 440");
  // Here -t wav overrides the type sox would take from the extension.
  Sox("-n -r 22050 -c 1 -b 16 -t wav " + dir_.file("y.aiff") + " synth 0.1 sine 440");
  Opened a, b;
  ASSERT_EQ(Open("x.w64", &a), S_OK);
  EXPECT_EQ(a.frames, 2205u);
  ASSERT_EQ(Open("y.aiff", &b), S_OK) << "a WAV named .aiff";
  EXPECT_EQ(b.frames, 2205u);
  tarn_test::WriteFile(dir_.file("junk.wav"), std::string(64, 'x'));
  EXPECT_EQ(Open("junk.wav", &b), KVERR_UNSUPPORTEDFORMAT);
}

}  // namespace
