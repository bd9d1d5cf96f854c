// PNG glue: libpng reads through callbacks over memory or a file handle and
// reports errors by longjmp to the function that set its jump buffer. Nothing
// with a destructor lives in a frame that a longjmp crosses.
#include "tarnk/imaging/pngio.h"

#include <cmath>
#include <cstring>

#include <png.h>

#include "platform/files/file.h"
#include "platform/threads/handle.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibcopy.h"
#include "tarnk/imaging/dibutil.h"
#include "tarnk/imaging/imagefile.h"

namespace {

// The loaders check these bytes themselves before libpng starts, so PngDecode begins just after
// them.
constexpr size_t kPngSignatureBytes = 8;
constexpr double kPngScreenGamma = 2.2;
constexpr int kPngCompressionLevel = 9;
constexpr int kPngMaxPaletteEntries = 256;
// libpng leaves a gamma exponent within this distance of 1 uncorrected.
constexpr double kPngGammaThreshold = 0.05;

// Where libpng's bytes come from or go to.
struct KvPngIo {
  HANDLE file;        // null for memory
  // Borrowed from the caller, who must keep it alive until the decode returns.
  const BYTE* data;
  size_t size;
  // Used for memory only; a file handle keeps its own position.
  size_t position;
  bool tooLarge;      // libpng refused the header's size
};

// Hands libpng exactly the bytes it asks for. png_error does not return, so a failed check never
// reaches the copy. The position is compared with the size first because the unsigned subtraction
// would wrap: a 5-byte buffer starts at position 8.
void PngRead(png_structp png, png_bytep out, png_size_t bytes) {
  auto* io = static_cast<KvPngIo*>(png_get_io_ptr(png));
  if (io->file == nullptr) {
    // A short read is an error: libpng must never see rows of unread memory.
    if (io->position > io->size || io->size - io->position < bytes) png_error(png, "Read past the end of data");
    std::memcpy(out, io->data + io->position, bytes);
    io->position += bytes;
    return;
  }
  DWORD got = 0;
  // Fewer bytes than asked for, as at the end of the file, count as an error even when ReadFile
  // succeeds.
  if (!ReadFile(io->file, out, DWORD(bytes), &got, nullptr) || got != bytes) png_error(png, "Read error");
}

void PngWrite(png_structp png, png_bytep in, png_size_t bytes) {
  auto* io = static_cast<KvPngIo*>(png_get_io_ptr(png));
  DWORD written = 0;
  if (!WriteFile(io->file, in, DWORD(bytes), &written, nullptr) || written != bytes) png_error(png, "Write error");
}

// Passed although it does nothing, because libpng puts its own stdio flush in place of a null
// callback, and the io pointer here is not a FILE.
void PngFlush(png_structp) {}

// Drops the message and jumps to the setjmp of PngDecode or PngEncode, which frees what was made.
// libpng requires that its error handler does not return.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void PngWarning(png_structp png, png_const_charp message) {
  // The header check reports a size beyond our limits as a warning before
  // its error; remember it so the load says "corrupt" rather than "failed".
  auto* io = static_cast<KvPngIo*>(png_get_error_ptr(png));
  // This depends on the wording of libpng's message; with another text the load would still fail,
  // but with a different code.
  if (io != nullptr && message != nullptr && std::strstr(message, "exceeds user limit") != nullptr) io->tooLarge = true;
}

// The pixel type a PNG becomes, or KVPT_NONE when it has none.
int PngPixelType(int colourType, int depth, bool trns) {
  // The type chosen here must match the rows that PngSetTransforms makes libpng deliver, so the
  // two have to change together.
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
      if (depth == 16) return trns ? KVPT_RGBA64 : KVPT_GRAY16;
      if (trns && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) return KVPT_RGBA32;
      switch (depth) {
        case 1: return KVPT_GRAY1;
        case 2: return KVPT_GRAY2;
        case 4: return KVPT_GRAY4;
        case 8: return KVPT_GRAY8;
        default: return KVPT_NONE;
      }
    case PNG_COLOR_TYPE_RGB:
      // Without tRNS a filler supplies the fourth 16-bit channel.
      if (depth == 16) return KVPT_RGBA64;
      if (depth == 8) return trns ? KVPT_RGBA32 : KVPT_RGB24;
      return KVPT_NONE;
    case PNG_COLOR_TYPE_PALETTE:
      if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return KVPT_NONE;
      if (trns) return KVPT_RGBA32;
      // 1-bit indices are unpacked by libpng to one per byte, hence PAL8. 2-bit ones arrive packed
      // and PngWiden2To4 spreads them to 4 bits after the read.
      return depth == 2 || depth == 4 ? KVPT_PAL4 : KVPT_PAL8;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      if (depth == 16) return KVPT_RGBA64;
      return depth == 8 ? KVPT_RGBA32 : KVPT_NONE;
    default:
      return KVPT_NONE;
  }
}

// A palette value corrected as libpng corrects 8-bit truecolour samples, so
// palette and truecolour twins of a picture load alike.
BYTE PngGammaCorrect(BYTE value, double exponent) {
  // With an exponent of 1 / 2.2, a value of 64 becomes 136; 0 and 255 stay as they are.
  const double v = std::floor(255.0 * std::pow(value / 255.0, exponent) + 0.5);
  return BYTE(v < 0.0 ? 0 : (v > 255.0 ? 255 : v));
}

// Widens each row's 2-bit indices to 4-bit ones in place, from the right end.
void PngWiden2To4(BYTE* bits, ptrdiff_t stride, LONG width, LONG height) {
  for (LONG y = 0; y < height; ++y) {
    BYTE* row = bits + y * stride;
    // Going from the right, each write covers only indices that have already been read. The byte
    // 0x1B holds 0, 1, 2, 3 and becomes 0x01 0x23; from the left, writing index 0 would destroy
    // index 1.
    for (LONG x = width - 1; x >= 0; --x) {
      const BYTE index = BYTE((row[x / 4] >> (6 - 2 * (x % 4))) & 3);
      BYTE& out = row[x / 2];
      out = (x % 2) == 0 ? BYTE((out & 0x0F) | (index << 4)) : BYTE((out & 0xF0) | index);
    }
  }
}

// Only registers the conversions; libpng applies them as it reads rows, in its own order. It must
// therefore run before png_read_update_info.
void PngSetTransforms(png_structp png, int colourType, int depth, bool trns) {
  const bool grey = colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA;
  // Grey with alpha has no pixel type of its own here, so it is spread to four channels.
  if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (trns) {
    // tRNS becomes an alpha channel; libpng compares the key before gamma
    // correction, so a corrected picture keeps its transparent pixels.
    png_set_tRNS_to_alpha(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY) {
      if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
      png_set_gray_to_rgb(png);
    }
  } else if (colourType == PNG_COLOR_TYPE_RGB && depth == 16) {
    // The filler after each pixel is an alpha of full opacity, which makes three channels fit
    // KVPT_RGBA64.
    png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
  }
  if (colourType == PNG_COLOR_TYPE_PALETTE && depth == 1 && !trns) png_set_packing(png);
  // PNG stores 16-bit samples with the high byte first, the DIB with the low byte first.
  if (depth == 16) png_set_swap(png);
  // DIB pixels start with blue. Grey pictures need no swap, as their three colour channels are
  // equal.
  if (!grey) png_set_bgr(png);
}

// Decodes after the signature. Returns S_OK, E_FAIL, KVERR_FILECORRUPT or an
// allocation's code; *out is set only on success.
HRESULT PngDecode(KvPngIo* io, BITMAPINFOHEADER** out) {
  // io is also the error pointer, which is how PngWarning reaches it.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, io, PngError, PngWarning);
  if (png == nullptr) return E_FAIL;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return E_FAIL;
  }
  // These three change between setjmp and a possible longjmp. Without volatile their values would
  // be indeterminate in the cleanup branch.
  BITMAPINFOHEADER* volatile dib = nullptr;
  png_bytep* volatile rows = nullptr;
  volatile HRESULT failure = E_FAIL;
  // Every later failure ends here, whether libpng raises it or the code below jumps itself. The
  // row table goes first because png_free needs the png structure.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_free(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    KvDibFree(dib, 0);
    return io->tooLarge ? KVERR_FILECORRUPT : failure;
  }
  png_set_read_fn(png, io, PngRead);
  // Tells libpng that the signature is already consumed; otherwise it would look for it in the
  // bytes that follow.
  png_set_sig_bytes(png, int(kPngSignatureBytes));
  png_set_user_limits(png, kKvImageMaxSide, kKvImageMaxSide);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  // A second test of both sides together, after libpng has applied its limit to each side. Setting
  // tooLarge makes the result KVERR_FILECORRUPT.
  if (!KvImageSizeAllowed(width, height)) {
    io->tooLarge = true;
    png_longjmp(png, 1);
  }
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const int type = PngPixelType(colourType, depth, trns);
  if (type == KVPT_NONE) png_longjmp(png, 1);

  double exponent = 1.0;
  double fileGamma = 0.0;
  // A file without a gAMA chunk is not corrected. A file gamma of 1.0 gives an exponent of about
  // 0.45; one of 0.45455 gives about 1, which changes nothing.
  if (png_get_gAMA(png, info, &fileGamma) != 0 && fileGamma > 0.0) {
    png_set_gamma(png, kPngScreenGamma, fileGamma);
    exponent = 1.0 / (fileGamma * kPngScreenGamma);
  }

  // Palette pictures keep their indices: the colour table carries the colours.
  RGBQUAD table[kPngMaxPaletteEntries] = {};
  int tableCount = 0;
  if (type == KVPT_PAL4 || type == KVPT_PAL8) {
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) == 0) png_longjmp(png, 1);
    // A palette may hold more colours than the depth can index: at depth 2 only the first 4 count.
    // At depth 8 the cap is 256, the size of the table.
    tableCount = entries < (1 << depth) ? entries : (1 << depth);
    const bool correct = std::fabs(exponent - 1.0) >= kPngGammaThreshold;
    for (int i = 0; i < tableCount; ++i) {
      table[i].rgbBlue = correct ? PngGammaCorrect(palette[i].blue, exponent) : palette[i].blue;
      table[i].rgbGreen = correct ? PngGammaCorrect(palette[i].green, exponent) : palette[i].green;
      table[i].rgbRed = correct ? PngGammaCorrect(palette[i].red, exponent) : palette[i].red;
      table[i].rgbReserved = 255;
    }
  }

  PngSetTransforms(png, colourType, depth, trns);
  // Makes libpng combine the passes of an interlaced file. Like the transforms, it has to be set
  // before png_read_update_info, which fixes the row size checked below.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  {
    // A plain local receives the pointer, since the address of the volatile dib does not fit the
    // parameter. Once it is stored in dib, the cleanup branch frees the picture.
    BITMAPINFOHEADER* made = nullptr;
    const HRESULT hr = KvDibAlloc(&made, type, LONG(width), LONG(height), tableCount ? table : nullptr, tableCount,
                                  KVDIB_ZEROINIT);
    if (FAILED(hr)) {
      // Keeps the allocation's own code, which the cleanup branch then returns instead of E_FAIL.
      failure = hr;
      png_longjmp(png, 1);
    }
    dib = made;
  }
  BYTE* bits = KvDibBitsOrDefault(dib, nullptr);
  const ptrdiff_t stride = ptrdiff_t(dib->biSizeImage / height);
  // The rows libpng delivers must fit the DIB's rows.
  if (png_get_rowbytes(png, info) > size_t(stride)) png_longjmp(png, 1);
  // png_malloc jumps to the error branch when memory runs out, so the result needs no null check.
  rows = static_cast<png_bytep*>(png_malloc(png, sizeof(png_bytep) * height));
  // PNG rows run from the top, the DIB's from the bottom: with height 3, row 0 goes to stored row
  // 2.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = bits + ptrdiff_t(height - 1 - y) * stride;
  png_read_image(png, rows);
  // Reads the chunks after the pixels, so an error there also fails the load and frees the
  // picture.
  png_read_end(png, nullptr);
  if (colourType == PNG_COLOR_TYPE_PALETTE && depth == 2 && !trns) PngWiden2To4(bits, stride, LONG(width), LONG(height));

  png_free(png, rows);
  png_destroy_read_struct(&png, &info, nullptr);
  *out = dib;
  return S_OK;
}

HRESULT PngLoadFile(LPCWSTR path, BITMAPINFOHEADER** out) {
  if (path == nullptr) return E_INVALIDARG;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return KVERR_FILEOPEN;
  BYTE signature[kPngSignatureBytes] = {};
  DWORD got = 0;
  // Stays the result when the file is shorter than the signature or does not match it.
  HRESULT hr = KVERR_FILECORRUPT;
  if (ReadFile(file, signature, DWORD(kPngSignatureBytes), &got, nullptr) && got == kPngSignatureBytes &&
      png_sig_cmp(signature, 0, kPngSignatureBytes) == 0) {
    KvPngIo io{file, nullptr, 0, 0, false};
    hr = PngDecode(&io, out);
  }
  CloseHandle(file);
  return hr;
}

HRESULT PngLoadMemory(const void* data, size_t size, BITMAPINFOHEADER** out) {
  if (data == nullptr) return E_POINTER;
  // Short data is compared only as far as it goes, and an empty buffer counts as a mismatch. A
  // matching part of a signature passes here, but the first PngRead then fails.
  const size_t check = size < kPngSignatureBytes ? size : kPngSignatureBytes;
  if (png_sig_cmp(static_cast<png_const_bytep>(data), 0, check) != 0) return KVERR_FILECORRUPT;
  KvPngIo io{nullptr, static_cast<const BYTE*>(data), size, kPngSignatureBytes, false};
  return PngDecode(&io, out);
}

// Writes a type-29 DIB whose red and blue are already swapped. S_OK or E_FAIL.
HRESULT PngEncode(HANDLE file, const BITMAPINFOHEADER* work, bool interlace) {
  KvPngIo io{file, nullptr, 0, 0, false};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, PngError, PngWarning);
  if (png == nullptr) return E_FAIL;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return E_FAIL;
  }
  const png_uint_32 width = png_uint_32(work->biWidth), height = png_uint_32(work->biHeight);
  png_bytep* volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_free(png, rows);
    png_destroy_write_struct(&png, &info);
    return E_FAIL;
  }
  png_set_write_fn(png, &io, PngWrite, PngFlush);
  // libpng picks one of these three filters for each row.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_PAETH);
  png_set_compression_level(png, kPngCompressionLevel);
  // No transforms are set for writing, so the rows must already hold red, green, blue and alpha in
  // PNG order.
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  BYTE* bits = KvDibBitsOrDefault(work, nullptr);
  const ptrdiff_t stride = KvDibGetStride(work, 0);
  rows = static_cast<png_bytep*>(png_malloc(png, sizeof(png_bytep) * height));
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = bits + ptrdiff_t(height - 1 - y) * stride;
  // Writes all the passes itself when the file is interlaced.
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_free(png, rows);
  png_destroy_write_struct(&png, &info);
  return S_OK;
}

}  // namespace

HRESULT KvDibFromPng(BITMAPINFOHEADER** out, const void* data, size_t size) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return PngLoadMemory(data, size, out);
}

// The other named loaders end up here. lang matters only for resources; with KVPNG_LOAD_FILE the
// name goes straight to PngLoadFile.
HRESULT KvLoadPngDib(HKVLANG lang, LPCWSTR name, DWORD flags, BITMAPINFOHEADER** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (name == nullptr) return E_INVALIDARG;
  if (flags & KVPNG_LOAD_FILE) return PngLoadFile(name, out);
  const BYTE* data = nullptr;
  DWORD size = 0;
  KV_RETURN_IF_FAILED(KvImageFindResource(lang, name, KVRT_PNG, &data, &size));
  return PngLoadMemory(data, size, out);
}

HRESULT KvLoadResourcePngDibEx(HKVLANG lang, LPCWSTR name, BITMAPINFOHEADER** out) {
  return KvLoadPngDib(lang, name, 0, out);
}

// The failure code is dropped; the caller sees only a null pointer.
BITMAPINFOHEADER* KvLoadResourcePngDib(HKVLANG lang, LPCWSTR name) {
  BITMAPINFOHEADER* dib = nullptr;
  KvLoadPngDib(lang, name, 0, &dib);
  return dib;
}

HRESULT KvLoadDiskPngDibEx(LPCWSTR path, BITMAPINFOHEADER** out) {
  return KvLoadPngDib(nullptr, path, KVPNG_LOAD_FILE, out);
}

BITMAPINFOHEADER* KvLoadDiskPngDib(LPCWSTR path) {
  BITMAPINFOHEADER* dib = nullptr;
  KvLoadPngDib(nullptr, path, KVPNG_LOAD_FILE, &dib);
  return dib;
}

// Works on a converted copy, so the red and blue swap that PngEncode needs does not touch the
// caller's picture.
HRESULT KvSaveDiskPngDib(LPCWSTR path, const BITMAPINFOHEADER* dib, const void* pixels,
                         const KVPNGFILEOPTIONS* options) {
  if (dib == nullptr || options == nullptr) return E_POINTER;
  if (options->pixelType != KVPT_RGB32 && options->pixelType != KVPT_RGBA32) return E_INVALIDARG;
  if (path == nullptr) return E_INVALIDARG;
  // A negative height marks a top-down DIB. The copy gets the positive height, since PngEncode
  // reads its rows from the bottom up.
  const LONG height = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
  BITMAPINFOHEADER* work = nullptr;
  KV_RETURN_IF_FAILED(KvDibAlloc(&work, options->pixelType, dib->biWidth, height, nullptr, 0, KVDIB_ZEROINIT));
  HRESULT hr = KvDibCopy(work, nullptr, nullptr, 0, const_cast<BITMAPINFOHEADER*>(dib), const_cast<void*>(pixels),
                         nullptr, 0, 3);
  if (SUCCEEDED(hr)) hr = KvDibSwapRB(work, nullptr, nullptr, 0);
  if (SUCCEEDED(hr)) {
    // PngEncode catches libpng's jumps in its own frame, so this object's destructor still runs
    // after a failed write. Commit comes only after a complete encode.
    KvImageSafeSave file;
    hr = file.Create(path, KVERR_FILECREATE);
    if (SUCCEEDED(hr)) hr = PngEncode(file.Handle(), work, options->interlace != 0);
    if (SUCCEEDED(hr)) hr = file.Commit(E_FAIL);
  }
  KvDibFree(work, 0);
  return hr;
}
