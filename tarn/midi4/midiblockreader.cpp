// The block reader: the stream interface over a MIDI file's data in place.
#include "midi4/midiblockreader.h"

#include <algorithm>
#include <new>

#include "tarnk/core/errors/kvresult.h"
#include "tracks/tempomap.h"

HRESULT CKvMidiBlockReader::Create(IUnknown* owner, CKvMidiStream* data, LONG block, LONG format,
                                   IKVMidiStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!data) return E_UNEXPECTED;
  if (block >= data->GetBlockCount()) return E_INVALIDARG;
  auto* r = new (std::nothrow) CKvMidiBlockReader;
  if (!r) return E_OUTOFMEMORY;
  const HRESULT hr = data->CloneBlock(block, r->reader_.put());
  if (FAILED(hr)) {
    delete r;
    return hr;
  }
  r->data_ = PlatComPtr<CKvMidiStream>(data);
  r->owner_ = PlatComPtr<IUnknown>(owner);
  r->block_ = block < 0 ? -1 : block;
  r->format_ = format;
  // A reader of one track loops over that track's length, not the file's.
  if (r->block_ >= 0) {
    const LONGLONG start = 0, length = r->GetLengthTicks();
    r->SetLoop(TRUE, &start, &length);
  }
  *out = r;
  return S_OK;
}

// The members go in reverse order: the cursors before the data they run
// over, the data before its owner.
CKvMidiBlockReader::~CKvMidiBlockReader() = default;

HRESULT CKvMidiBlockReader::QueryOther(REFIID iid, void** out) {
  if (iid == IID_IKvReadMidiStream) {
    *out = static_cast<IKVMidiStream*>(this);
    AddRef();
    return S_OK;
  }
  // The chase reads through the stream object behind the reader: its own cursors, never the data's.
  if (iid == kIidKvMidiStreamObject) return reader_->QueryInterface(iid, out);
  return E_NOINTERFACE;
}

HRESULT CKvMidiBlockReader::GetProxyLevel(DWORD* flags) {
  if (flags) *flags &= ~0x6u;
  return S_OK;
}

LONGLONG CKvMidiBlockReader::GetLengthTicks() {
  if (block_ < 0) return data_->GetLengthTicks();
  tKVMIDIBLOCK* b = nullptr;
  data_->GetBlock(block_, &b);
  const LONGLONG end = b ? b->start + b->length : 0;
  // Whole quarters, then whole 4-quarter bars, at least one bar.
  const LONGLONG quarters = (end + KVTEMPO_TICKSPERQUARTER - 1) / KVTEMPO_TICKSPERQUARTER;
  return std::max<LONGLONG>((quarters + 3) / 4, 1) * kKvMidiTicksPerBar;
}

HRESULT CKvMidiBlockReader::GetStartTick(LONGLONG* tick) {
  if (block_ < 0) return data_->GetStartTick(tick);
  tKVMIDIBLOCK* b = nullptr;
  if (data_->GetBlock(block_, &b) != S_OK) return S_FALSE;
  if (tick) *tick = b->start;
  return S_OK;
}

LONG CKvMidiBlockReader::GetBlockCount() { return block_ < 0 ? data_->GetBlockCount() : 1; }

HRESULT CKvMidiBlockReader::GetLength(LONGLONG* time) {
  if (!time) return E_POINTER;
  *time = Project_TicksToTime(GetLengthTicks());
  return S_OK;
}

HRESULT CKvMidiBlockReader::GetStreamValue(LONGLONG* time) {
  if (!time) return E_POINTER;
  LONGLONG start = 0;
  GetStartTick(&start);
  *time = Project_TicksToTime(start);
  return S_OK;
}

// The loop stays inside the reader's block: at least a quarter long, at most to the block's end.
HRESULT CKvMidiBlockReader::SetLoop(BOOL on, const LONGLONG* start, const LONGLONG* length) {
  KV_RETURN_IF_FAILED(reader_->SetLoop(on, start, length));
  if (block_ < 0) return S_OK;
  LONGLONG loopStart = 0, loopLength = 0;
  reader_->GetLoop(&loopStart, &loopLength);
  const LONGLONG limit = GetLengthTicks();
  if (loopStart + loopLength <= limit) return S_OK;
  loopStart = std::min(loopStart, limit - KVTEMPO_TICKSPERQUARTER);
  loopLength = limit - loopStart;
  return reader_->SetLoop(on, &loopStart, &loopLength);
}
HRESULT CKvMidiBlockReader::GetLoop(LONGLONG* start, LONGLONG* length) { return reader_->GetLoop(start, length); }
BOOL CKvMidiBlockReader::IsLoopOff() { return reader_->IsLoopOff(); }
HRESULT CKvMidiBlockReader::SetCallback(FilterProc proc, void* context) { return reader_->SetCallback(proc, context); }
HRESULT CKvMidiBlockReader::Seek(LONGLONG position, DWORD kindMask) { return reader_->Seek(position, kindMask); }
HRESULT CKvMidiBlockReader::ReadEvent(const tKVMIDIEVENT** event, LONGLONG* offset, BOOL advance, DWORD kindMask) {
  return reader_->ReadEvent(event, offset, advance, kindMask);
}
HRESULT CKvMidiBlockReader::Drain() { return reader_->Drain(); }

// The editable copy, with the loop this reader reads with.
HRESULT CKvMidiBlockReader::Clone(IKVMidiStream** out) { return reader_->Clone(out); }

HRESULT MidiStreamCreateFromReader(IKVMidiStream* reader, IKVMidiStream** out) {
  if (!reader || !out) return E_POINTER;
  return reader->Clone(out);
}
