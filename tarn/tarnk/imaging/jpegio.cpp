// JPEG glue: libjpeg reads and writes through one small stream record over a
// memory block or a file handle; its errors come back by longjmp into the
// glue function that set the jump buffer. Nothing with a destructor lives in
// a frame that a longjmp crosses.
#include "tarnk/imaging/jpegio.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The platform types already define INT32; libjpeg must not define it again.
#ifndef XMD_H
#define XMD_H
#endif
#include <jpeglib.h>
#include <jerror.h>

#include "platform/files/file.h"
#include "platform/threads/handle.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibcopy.h"
#include "tarnk/imaging/imagefile.h"

namespace {

constexpr size_t kJpegBlockBytes = 4096;
// The most rows asked for at once; the library may return fewer, so the reading loop goes by the
// count it gets.
constexpr int kJpegRowsPerRead = 10;
const JOCTET kJpegEndOfImage[2] = {0xFF, JPEG_EOI};

// The byte stream: a read-only memory block or a file handle, both the
// caller's.
struct tKVJPEGSTREAM {
  // A null handle selects the memory block; position is used for that block only, since a file
  // keeps its own.
  HANDLE file;
  const BYTE* data;
  size_t size;
  size_t position;
};

// Returns the bytes delivered, fewer near the end. The end of the data and a failed read both give
// 0, so the caller can't tell them apart.
size_t JpegStreamRead(tKVJPEGSTREAM* s, void* buffer, size_t bytes) {
  if (s == nullptr) return 0;
  if (s->file == nullptr) {
    const size_t n = s->position < s->size ? (s->size - s->position < bytes ? s->size - s->position : bytes) : 0;
    if (n > 0) std::memcpy(buffer, s->data + s->position, n);
    s->position += n;
    return n;
  }
  DWORD read = 0;
  if (!ReadFile(s->file, buffer, DWORD(bytes), &read, nullptr)) return 0;
  return read;
}

// Writes to files only; a memory stream gives 0, which the callers treat as a write error because
// they compare the count with what they asked for.
size_t JpegStreamWrite(tKVJPEGSTREAM* s, const void* buffer, size_t bytes) {
  if (s == nullptr || s->file == nullptr) return 0;
  DWORD written = 0;
  if (!WriteFile(s->file, buffer, DWORD(bytes), &written, nullptr)) return 0;
  return written;
}

// The error manager: the message is dropped (callers see result codes only)
// and control returns to the glue.
struct KvJpegError {
  // Must stay the first member: libjpeg hands back a pointer to it, and JpegErrorExit casts that
  // to the whole record.
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// libjpeg requires that this handler does not return. The jump lands in JpegDecode or JpegEncode,
// whichever set the buffer, and cleanup happens there.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<KvJpegError*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void JpegOutputMessage(j_common_ptr) {}

// The standard manager fills in the whole table first; the two replacements must come after it or
// they would be overwritten.
void JpegInitError(KvJpegError* err) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = JpegErrorExit;
  err->pub.output_message = JpegOutputMessage;
}

// Source manager over the stream.
struct KvJpegSource {
  // First member for the same reason as in the error record: the callbacks cast cinfo->src to this
  // type.
  jpeg_source_mgr pub;
  tKVJPEGSTREAM* stream;
  // Tells an input that is empty from the start, an error, from one that ends early, which is
  // tolerated.
  bool started;
  JOCTET buffer[kJpegBlockBytes];
};

void JpegSourceInit(j_decompress_ptr cinfo) { reinterpret_cast<KvJpegSource*>(cinfo->src)->started = false; }

// Refills the buffer from its start. It returns TRUE even at the end of the data, so the decoder
// doesn't suspend.
boolean JpegSourceFill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<KvJpegSource*>(cinfo->src);
  size_t n = JpegStreamRead(src->stream, src->buffer, kJpegBlockBytes);
  if (n == 0) {
    // ERREXIT does not come back; it leaves through JpegErrorExit.
    if (!src->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // A file cut short ends as if its end marker were there.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    std::memcpy(src->buffer, kJpegEndOfImage, sizeof kJpegEndOfImage);
    n = sizeof kJpegEndOfImage;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  src->started = true;
  return TRUE;
}

// Skips across as many refills as needed. With 4096 bytes buffered and 5000 to skip, 904 remain
// after the first round and are taken from the new buffer. Past the end of the data each refill
// still yields two bytes, so the loop ends.
void JpegSourceSkip(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<KvJpegSource*>(cinfo->src);
  if (count <= 0) return;
  while (count > long(src->pub.bytes_in_buffer)) {
    count -= long(src->pub.bytes_in_buffer);
    JpegSourceFill(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= size_t(count);
}

void JpegSourceTerm(j_decompress_ptr) {}

void JpegAttachSource(j_decompress_ptr cinfo, KvJpegSource* src, tKVJPEGSTREAM* stream) {
  // Clearing leaves zero bytes in the buffer, which makes the first read call JpegSourceFill.
  std::memset(&src->pub, 0, sizeof src->pub);
  src->stream = stream;
  src->started = false;
  src->pub.init_source = JpegSourceInit;
  src->pub.fill_input_buffer = JpegSourceFill;
  src->pub.skip_input_data = JpegSourceSkip;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = JpegSourceTerm;
  cinfo->src = &src->pub;
}

// Destination manager over the stream.
struct KvJpegDest {
  // First member, because the callbacks cast cinfo->dest to this type.
  jpeg_destination_mgr pub;
  tKVJPEGSTREAM* stream;
  JOCTET buffer[kJpegBlockBytes];
};

void JpegDestInit(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<KvJpegDest*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kJpegBlockBytes;
}

// Called when the buffer is full. It writes the whole block and doesn't consult free_in_buffer,
// which libjpeg doesn't keep up to date at this point.
boolean JpegDestEmpty(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<KvJpegDest*>(cinfo->dest);
  if (JpegStreamWrite(dest->stream, dest->buffer, kJpegBlockBytes) != kJpegBlockBytes) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kJpegBlockBytes;
  return TRUE;
}

// Writes the part of the last block in use: with 1000 bytes still free, 3096 go out. Without this
// the end of the file would be lost.
void JpegDestTerm(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<KvJpegDest*>(cinfo->dest);
  const size_t left = kJpegBlockBytes - dest->pub.free_in_buffer;
  if (left > 0 && JpegStreamWrite(dest->stream, dest->buffer, left) != left) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// Decodes one stream into a new DIB. Returns S_OK, KVERR_FILECORRUPT or the
// allocation's code; *out is set only on success.
HRESULT JpegDecode(tKVJPEGSTREAM* stream, BITMAPINFOHEADER** out) {
  jpeg_decompress_struct cinfo;
  KvJpegError err;
  // Allocated before setjmp and not changed afterwards, so the pointer still holds its value when
  // the error branch frees it.
  auto* src = static_cast<KvJpegSource*>(std::malloc(sizeof(KvJpegSource)));
  if (src == nullptr) return E_OUTOFMEMORY;
  // Both this and the result code change after setjmp; without volatile their values would be
  // indeterminate after a longjmp.
  BITMAPINFOHEADER* volatile dib = nullptr;
  volatile HRESULT failure = KVERR_FILECORRUPT;
  JpegInitError(&err);
  cinfo.err = &err.pub;
  // Every failure from here on arrives in this branch, whether raised by libjpeg or by the
  // explicit jumps below, so cleanup is written once.
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    std::free(src);
    KvDibFree(dib, 0);
    return failure;
  }
  jpeg_create_decompress(&cinfo);
  JpegAttachSource(&cinfo, src, stream);
  // A tables-only datastream holds no picture.
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) longjmp(err.jump, 1);
  // Only grey and colour pictures have a pixel type to go to; anything of
  // picture size waits until the size is known to be sane.
  if (cinfo.num_components != 1 && cinfo.num_components != 3) longjmp(err.jump, 1);
  // Must come before jpeg_start_decompress, which can allocate memory in proportion to the
  // picture.
  if (!KvImageSizeAllowed(cinfo.image_width, cinfo.image_height)) longjmp(err.jump, 1);
  jpeg_start_decompress(&cinfo);
  const int components = cinfo.output_components;
  if (components != 1 && components != 3) longjmp(err.jump, 1);
  const LONG width = LONG(cinfo.output_width), height = LONG(cinfo.output_height);
  {
    BITMAPINFOHEADER* made = nullptr;
    // Not cleared: every row is written below, its padding too, and a
    // picture claimed larger than its data fails before it is touched.
    const HRESULT hr = KvDibAlloc(&made, components == 1 ? KVPT_GRAY8 : KVPT_RGB24, width, height, nullptr, 0, 0);
    if (FAILED(hr)) {
      failure = hr;
      longjmp(err.jump, 1);
    }
    // From here on the error branch frees the picture if a later row fails.
    dib = made;
  }
  BYTE* bits = KvDibBitsOrDefault(dib, nullptr);
  const ptrdiff_t stride = KvDibGetStride(dib, 0);
  // The row buffer belongs to libjpeg's image pool and goes away with the decompressor, so no path
  // frees it by hand.
  JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               JDIMENSION(width * components), kJpegRowsPerRead);
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION first = cinfo.output_scanline;
    const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, kJpegRowsPerRead);
    // The source doesn't suspend, so no rows means no progress; going on would loop forever.
    if (got == 0) longjmp(err.jump, 1);
    for (JDIMENSION r = 0; r < got; ++r) {
      // JPEG rows run from the top and the DIB's from the bottom. In a picture 100 rows high,
      // first = 10 and r = 2 give row 87.
      BYTE* dst = bits + ptrdiff_t(height - 1 - LONG(first + r)) * stride;
      const JSAMPLE* in = rows[r];
      // Clears the padding, which the allocation left unset: with a width of 5 in 24 bits and a
      // stride of 16, that is one byte.
      std::memset(dst + ptrdiff_t(width) * components, 0, size_t(stride - ptrdiff_t(width) * components));
      if (components == 1) {
        std::memcpy(dst, in, size_t(width));
      } else {
        // libjpeg delivers red first, while the DIB stores blue first.
        for (LONG x = 0; x < width; ++x) {
          dst[3 * x] = in[3 * x + 2];
          dst[3 * x + 1] = in[3 * x + 1];
          dst[3 * x + 2] = in[3 * x];
        }
      }
    }
  }
  // This can still raise an error, so the picture is handed to the caller only afterwards; until
  // then the error branch owns it.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(src);
  *out = dib;
  return S_OK;
}

// Compresses a type-27 DIB to the stream. S_OK or E_FAIL.
HRESULT JpegEncode(tKVJPEGSTREAM* stream, const BITMAPINFOHEADER* dib, int quality, bool progressive) {
  jpeg_compress_struct cinfo;
  KvJpegError err;
  auto* dest = static_cast<KvJpegDest*>(std::malloc(sizeof(KvJpegDest)));
  if (dest == nullptr) return E_OUTOFMEMORY;
  const LONG width = dib->biWidth, height = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
  // Both blocks are taken before setjmp, so the error branch can free them without volatile. A
  // failed allocation returns E_OUTOFMEMORY.
  auto* row = static_cast<JSAMPLE*>(std::malloc(size_t(width) * 3));
  if (row == nullptr) {
    std::free(dest);
    return E_OUTOFMEMORY;
  }
  JpegInitError(&err);
  cinfo.err = &err.pub;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    std::free(row);
    std::free(dest);
    return E_FAIL;
  }
  jpeg_create_compress(&cinfo);
  // The buffer fields stay zero until jpeg_start_compress calls JpegDestInit.
  std::memset(&dest->pub, 0, sizeof dest->pub);
  dest->stream = stream;
  dest->pub.init_destination = JpegDestInit;
  dest->pub.empty_output_buffer = JpegDestEmpty;
  dest->pub.term_destination = JpegDestTerm;
  cinfo.dest = &dest->pub;
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that must be set first. Quality and
  // progression follow, because the defaults would reset them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const BYTE* bits = KvDibBitsOrDefault(dib, nullptr);
  const ptrdiff_t stride = KvDibGetStride(dib, 0);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The picture is read from its last row in memory backwards, so the file starts with the top
    // row.
    const BYTE* in = bits + ptrdiff_t(height - 1 - LONG(cinfo.next_scanline)) * stride;
    for (LONG x = 0; x < width; ++x) {
      row[3 * x] = in[3 * x + 2];
      row[3 * x + 1] = in[3 * x + 1];
      row[3 * x + 2] = in[3 * x];
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Writes the remaining data through JpegDestTerm and can still fail, so the buffers must live
  // until it returns.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::free(row);
  std::free(dest);
  return S_OK;
}

// A decoding error jumps no further than JpegDecode, which returns normally, so the handle is
// closed on failure too.
HRESULT JpegLoadFile(LPCWSTR path, BITMAPINFOHEADER** out) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return KVERR_FILEOPEN;
  tKVJPEGSTREAM stream{file, nullptr, 0, 0};
  const HRESULT hr = JpegDecode(&stream, out);
  CloseHandle(file);
  return hr;
}

}  // namespace

// Clears *out before anything can fail, which the forms that return only a pointer rely on. The
// language is not used when the name is a file path.
HRESULT KvLoadJpegDib(HKVLANG lang, LPCWSTR name, DWORD flags, BITMAPINFOHEADER** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (name == nullptr) return E_INVALIDARG;
  if (flags & KVJPEG_LOAD_FILE) return JpegLoadFile(name, out);
  const BYTE* data = nullptr;
  DWORD size = 0;
  KV_RETURN_IF_FAILED(KvImageFindResource(lang, name, KVRT_JPEG, &data, &size));
  tKVJPEGSTREAM stream{nullptr, data, size, 0};
  return JpegDecode(&stream, out);
}

HRESULT KvSaveDiskJpegDib(LPCWSTR path, const BITMAPINFOHEADER* dib, const void* pixels,
                          const KVJPEGFILEOPTIONS* options) {
  if (dib == nullptr) return E_POINTER;
  if (path == nullptr) return E_INVALIDARG;
  BITMAPINFOHEADER* work = nullptr;
  // The conversion to 24 bits comes before any file is created, so a picture that can't be
  // converted leaves the disk untouched.
  HRESULT hr = KvImageWorkingCopy(dib, pixels, KVPT_RGB24, &work);
  if (SUCCEEDED(hr)) {
    // If encoding fails, the destructor deletes the unfinished file. This object may have one
    // because the longjmp stays within JpegEncode and doesn't cross this frame.
    KvImageSafeSave file;
    hr = file.Create(path, KVERR_FILEOPEN);
    if (SUCCEEDED(hr)) {
      tKVJPEGSTREAM stream{file.Handle(), nullptr, 0, 0};
      hr = JpegEncode(&stream, work, options ? options->quality : kKvJpegDefaultQuality,
                      options != nullptr && options->progressive != 0);
      if (SUCCEEDED(hr)) hr = file.Commit(E_FAIL);
    }
  }
  KvDibFree(work, 0);
  return hr;
}

HRESULT KvLoadResourceJpegDibEx(HKVLANG lang, LPCWSTR name, BITMAPINFOHEADER** out) {
  return KvLoadJpegDib(lang, name, 0, out);
}

// The result code is dropped; null stands for every failure.
BITMAPINFOHEADER* KvLoadResourceJpegDib(HKVLANG lang, LPCWSTR name) {
  BITMAPINFOHEADER* dib = nullptr;
  KvLoadJpegDib(lang, name, 0, &dib);
  return dib;
}

HRESULT KvLoadDiskJpegDibEx(LPCWSTR path, BITMAPINFOHEADER** out) {
  return KvLoadJpegDib(nullptr, path, KVJPEG_LOAD_FILE, out);
}

BITMAPINFOHEADER* KvLoadDiskJpegDib(LPCWSTR path) {
  BITMAPINFOHEADER* dib = nullptr;
  KvLoadJpegDib(nullptr, path, KVJPEG_LOAD_FILE, &dib);
  return dib;
}
