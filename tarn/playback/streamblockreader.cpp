// A media stream read frame by frame through the reader's blocks.
#include <cstring>
#include <new>

#include "platform/threads/timeapi.h"
#include "playback/reader_internal.h"
#include "tracks/media.h"

// Reads a media stream by borrowing one block at a time: Read asks the shared reader for the block
// covering the position, waits for its data if needed, copies from it and gives it back before
// returning. A call therefore delivers at most the rest of one block, and the caller goes on from
// position plus framesRead. The reader and the stream are held as plain pointers and must stay
// valid while the object is in use.
CKvStreamBlockReader* CKvStreamBlockReader::Create(tKVREADER* reader, tKVMEDIASTREAM* stream) {
  auto* r = new (std::nothrow) CKvStreamBlockReader();
  if (!r) return nullptr;
  r->reader_ = reader;
  r->stream_ = stream;
  return r;
}

CKvStreamBlockReader* CKvStreamBlockReader_Create(tKVMEDIASTREAM* stream) {
  tKVREADER* reader = Reader_Get();
  return reader && stream ? CKvStreamBlockReader::Create(reader, stream) : nullptr;
}

void CKvStreamBlockReader::Destroy(DWORD flags) {
  Close();
  if (flags & 1u) delete this;
}

HRESULT CKvStreamBlockReader::Close() {
  // Clearing each slot after its release lets Close run again, as it does from Destroy, without
  // releasing a block twice.
  for (tKVREADBLOCK*& b : blocks_) {
    if (b) Block_Release(b);
    b = nullptr;
  }
  return S_OK;
}

HRESULT CKvStreamBlockReader::GetFormat(WAVEFORMATEX* format) {
  std::memcpy(format, stream_->format, sizeof *format);
  return S_OK;
}

// Ranks the stream among the media's audio streams, skipping other kinds. A lone audio stream
// gives -1, not 0.
LONG CKvStreamBlockReader::GetChannelIndex() {
  tKVMEDIA* media = stream_->media;
  if (!media || !media->streams) return -1;
  LONG audio = 0;
  LONG mine = -1;
  for (LONG i = 0; i < media->streams->count; ++i) {
    const tKVMEDIASTREAM* s = static_cast<tKVMEDIASTREAM**>(media->streams->items)[i];
    if (s->kind != KVMEDIASTREAM_AUDIO) continue;
    if (s == stream_) mine = audio;
    ++audio;
  }
  return audio < 2 ? -1 : mine;
}

LONGLONG CKvStreamBlockReader::GetLength() { return stream_->audio.frames; }

// A longer path is cut to capacity - 1 characters, still with S_OK.
HRESULT CKvStreamBlockReader::GetName(LPWSTR buffer, DWORD capacity) {
  if (!buffer || capacity == 0) return E_INVALIDARG;
  DWORD n = 0;
  if (stream_->media) {
    const WCHAR* path = stream_->media->path;
    while (n + 1 < capacity && path[n]) {
      buffer[n] = path[n];
      ++n;
    }
  }
  buffer[n] = 0;
  return S_OK;
}

HRESULT CKvStreamBlockReader::Read(LONGLONG position, LONGLONG, void* buffer, DWORD frames, DWORD* framesRead) {
  *framesRead = 0;
  if (position >= GetLength()) return S_OK;
  HRESULT hr = S_OK;
  tKVREADBLOCK* b = nullptr;
  while (!(b = Reader_Request(8, reader_, stream_, KVREAD_NOW, position, 0xFFFFFFFFu, &hr))) {
    if (FAILED(hr)) return hr;
    // Every block is referenced: grow, or give the other clients a moment.
    if (reader_->totalBlocks < reader_->maxBlocks) {
      hr = Reader_Grow(reader_);
      if (FAILED(hr)) return hr;
    } else {
      Sleep(5);
    }
  }
  if (!Block_IsDone(b)) {
    Reader_Issue(reader_, FALSE);
    // One bounded wait: a read still missing after it counts as damaged.
    if (FAILED(Block_WaitRead(b, kReadWaitMs))) {
      Block_Release(b);
      return KVERR_FILEREAD;
    }
  }
  // The block may begin before the position: with firstFrame 1000, validFrames 500 and position
  // 1200, 300 frames remain.
  LONGLONG count = b->firstFrame + b->validFrames - position;
  if (count > frames) count = frames;
  if (FAILED(b->status.load()) || count <= 0) {
    Block_Release(b);
    return KVERR_FILEREAD;
  }
  const WORD align = ReaderBlockAlign(stream_);
  std::memcpy(buffer, b->start + static_cast<size_t>(position - b->firstFrame) * align,
              static_cast<size_t>(count) * align);
  Block_Release(b);
  *framesRead = static_cast<DWORD>(count);
  return S_OK;
}
