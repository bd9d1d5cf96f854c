// A reader of a MIDI file's data: one track (block) or all of them merged,
// read in place through the stream interface, without copying the events.
// Its copy operation makes the editable stream a MIDI track works on.
#pragma once

#include "midi4/midistream.h"

class CKvMidiBlockReader final : public PlatComObject<IKVMidiStream> {
 public:
  // A reader over block `block` of data (-1: all blocks merged), owned by the
  // file reader `owner`, which it holds while it lives.
  static HRESULT Create(IUnknown* owner, CKvMidiStream* data, LONG block, LONG format, IKVMidiStream** out);

  // IKvMediaStream
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD* flags) override;
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG* time) override;
  // The start of the block as time.
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG* time) override;
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return S_OK; }
  // IKVMidiStream
  LONGLONG STDMETHODCALLTYPE GetLengthTicks() override;
  HRESULT STDMETHODCALLTYPE GetStartTick(LONGLONG* tick) override;
  LONG STDMETHODCALLTYPE GetKind() override { return format_; }
  LONG STDMETHODCALLTYPE GetBlockCount() override;
  HRESULT STDMETHODCALLTYPE SetLoop(BOOL on, const LONGLONG* start, const LONGLONG* length) override;
  HRESULT STDMETHODCALLTYPE GetLoop(LONGLONG* start, LONGLONG* length) override;
  BOOL STDMETHODCALLTYPE IsLoopOff() override;
  BOOL STDMETHODCALLTYPE IsNotFromFileData() override { return FALSE; }
  // The editable copy of the data.
  HRESULT STDMETHODCALLTYPE Clone(IKVMidiStream** out) override;
  HRESULT STDMETHODCALLTYPE SetCallback(FilterProc proc, void* context) override;
  HRESULT STDMETHODCALLTYPE Reserved22() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Seek(LONGLONG position, DWORD kindMask) override;
  HRESULT STDMETHODCALLTYPE ReadEvent(const tKVMIDIEVENT** event, LONGLONG* offset, BOOL advance,
                                      DWORD kindMask) override;
  HRESULT STDMETHODCALLTYPE Drain() override;
  HRESULT STDMETHODCALLTYPE Reserved26() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Reserved27() override { return S_FALSE; }

 private:
  CKvMidiBlockReader() = default;
  ~CKvMidiBlockReader() override;
  HRESULT QueryOther(REFIID iid, void** out) override;

  PlatComPtr<IUnknown> owner_;
  PlatComPtr<CKvMidiStream> data_;
  PlatComPtr<IKVMidiStream> reader_;  // cursors of our own over data_, limited to the block
  LONG block_ = -1;
  LONG format_ = 0;
};

// The editable copy of what a block reader reads (every block of its file).
HRESULT MidiStreamCreateFromReader(IKVMidiStream* reader, IKVMidiStream** out);
