// A stream of solid-colour frames for the composition tests, and helpers
// that read and fill pool records.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/com/unknown.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/media/fileio/mediaread.h"
#include "video/framepool.h"
#include "video/rendercontext.h"

namespace videotest {

using Bgra = std::array<BYTE, 4>;

// A readable video stream whose operations answer as a plain reader does;
// tests override ReadFrame and ReleaseFrame.
class StubVideoStream : public PlatComObject<IKvReadVideoStream> {
 public:
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return S_OK; }
  // The comma expression stores the answer and then returns the code, so the out pointer must not
  // be null; the one-line getters below work the same way.
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD* level) override { return *level = 0, S_OK; }
  // Reports success but writes none of the three outputs, so a caller sees whatever it put there
  // beforehand.
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD*, DWORD*, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG* v) override { return *v = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  // The pointer is cleared before the failure is returned, so a caller that tests only the pointer
  // finds no source.
  HRESULT STDMETHODCALLTYPE GetFrameSource(IUnknown** s) override { return *s = nullptr, E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFrameRate(double* r) override { return *r = rate_, S_OK; }
  HRESULT STDMETHODCALLTYPE GetFrameCount(LONGLONG* c) override { return *c = count_, S_OK; }
  HRESULT STDMETHODCALLTYPE GetFormat(BITMAPINFOHEADER*, DWORD, DWORD*, BYTE*, DWORD, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ReleaseFrame(void*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved18(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  // Records the factor; answers `scaleAnswer`.
  HRESULT STDMETHODCALLTYPE SetDecodeScale(DWORD numerator, DWORD denominator) override {
    scaleNumerator = numerator;
    scaleDenominator = denominator;
    return scaleAnswer;
  }
  HRESULT STDMETHODCALLTYPE Reserved20(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  // The coded format in `directFormat`, S_FALSE while its first word is 0.
  HRESULT STDMETHODCALLTYPE GetDirectFormat(DWORD* format, DWORD* variant) override {
    *format = directFormat[0];
    *variant = directFormat[1];
    return directFormat[0] != 0 ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetPlaybackRate(double* r) override { return *r = 1.0, S_OK; }

  // Reduced decoding is declined unless a test sets another answer; the factor asked for is
  // recorded either way.
  HRESULT scaleAnswer = E_NOTIMPL;
  DWORD scaleNumerator = 0, scaleDenominator = 0;
  DWORD directFormat[2] = {0, 0};

 protected:
  StubVideoStream(double rate, LONGLONG count) : rate_(rate), count_(count) {}
  double rate_;
  LONGLONG count_;
};

// Frame n is one colour: blue n x 10, green `green`, red 0, alpha 255. It
// counts its lends and hand-backs.
class SolidStream : public StubVideoStream {
 public:
  SolidStream(LONG width, LONG height, double rate, LONGLONG count, BYTE green = 100)
      : StubVideoStream(rate, count), width_(width), height_(height), green_(green) {
    // Filled once here, because each successful read hands out a pointer to this same header.
    KvVideo_InitBitmapInfo(&header_, KVPT_RGB32, width, height, nullptr, 0, nullptr);
  }
  // Only successful reads count as lent, so the two are equal once each lent frame has been handed
  // back.
  int lent = 0, returned = 0;
  std::vector<LONGLONG> reads;

  HRESULT STDMETHODCALLTYPE ReadFrame(LONGLONG frame, void** pixels, LONG* stride, BITMAPINFOHEADER** header, DWORD,
                                      LONGLONG*, DWORD, void*) override {
    // S_FALSE still passes SUCCEEDED, so a caller must compare with S_OK; the outputs, `reads` and
    // `lent` stay untouched.
    if (frame < 0 || frame >= count_) return S_FALSE;
    reads.push_back(frame);
    // Each read gets a buffer of its own that lives as long as the stream. When the outer vector
    // grows it moves the inner ones, which keep their storage, so pixel pointers lent earlier stay
    // valid.
    auto& buf = frames_.emplace_back(size_t(width_) * height_ * 4);
    for (size_t i = 0; i < buf.size(); i += 4) {
      // The cast keeps the low byte: frame 25 gives 250, but frame 26 gives 260 - 256 = 4, and
      // frame 128 looks like frame 0 again.
      buf[i] = BYTE(frame * 10);
      buf[i + 1] = green_;
      buf[i + 2] = 0;
      buf[i + 3] = 255;
    }
    *pixels = buf.data();
    *stride = width_ * 4;
    *header = &header_;
    ++lent;
    return S_OK;
  }
  // Counts without looking at the pointer and frees nothing.
  HRESULT STDMETHODCALLTYPE ReleaseFrame(void*) override { return ++returned, S_OK; }

 private:
  LONG width_, height_;
  BYTE green_;
  BITMAPINFOHEADER header_{};
  std::vector<std::vector<BYTE>> frames_;
};

// Pixel (x, y) of a record, y from the top.
inline BYTE* RecordPixel(tKVFRAMEBUF* f, LONG x, LONG y) {
  // Rows are taken as stored bottom first: with 12 rows, y = 0 is stored row 11 and y = 11 is
  // stored row 0. The sign of biHeight is dropped, and x and y are not checked against the
  // picture.
  const LONG h = std::abs(f->image->biHeight);
  return f->bits + ptrdiff_t(h - 1 - y) * VideoFrame_Stride(f) + 4 * x;
}

// Returns a copy of the four bytes in memory order, so the value outlives the record's next use.
inline Bgra PixelOf(tKVFRAMEBUF* f, LONG x, LONG y) {
  Bgra p;
  std::memcpy(p.data(), RecordPixel(f, x, y), 4);
  return p;
}

// Goes pixel by pixel through RecordPixel, so bytes the stride adds past the width keep their old
// contents.
inline void FillRecord(tKVFRAMEBUF* f, Bgra c) {
  const LONG h = std::abs(f->image->biHeight);
  for (LONG y = 0; y < h; ++y) {
    for (LONG x = 0; x < f->image->biWidth; ++x) std::memcpy(RecordPixel(f, x, y), c.data(), 4);
  }
}

// A slot's render resources at 32-bit RGBA for the test's whole life.
struct RenderFixture {
  tKVVIDEORENDERCTX ctx{};
  BYTE format[64]{};
  explicit RenderFixture(LONG w = 16, LONG h = 12, double rate = 30.0) {
    // EXPECT rather than ASSERT, since the fatal macros cannot be used in a constructor.
    EXPECT_EQ(VideoRender_Init(&ctx, KVPT_RGBA32, w, h, KVPT_RGB32), S_OK);
    // The block holds its own length at byte 0, the rate at 16 and the aspect at 24; the rest
    // stays zero. memcpy avoids typed access to a plain byte array.
    const DWORD size = 64;
    std::memcpy(format, &size, 4);
    std::memcpy(format + 16, &rate, 8);
    const double aspect = 1.0;
    std::memcpy(format + 24, &aspect, 8);
  }
  ~RenderFixture() { VideoRender_Free(&ctx); }
  // Counts records in use, not uses: a record held three times adds one. Zero means that nothing
  // is still borrowed from the three pools.
  int BusyRecords() const {
    int n = 0;
    for (const tKVFRAMEPOOL* p : {&ctx.mainPool, &ctx.secondaryPool, &ctx.passPool}) {
      // A pool without a record list has nothing in use, and the loop below would dereference the
      // null pointer.
      if (p->records == nullptr) continue;
      for (const tKVFRAMEBUF* r : *p->records) n += r->useCount != 0;
    }
    return n;
  }
};

}  // namespace videotest
