// The lists of a MIDI track in the project file: the MIDI object's own data
// and its lists of kinds 0, 2 and 3, in both directions; and the forms of
// earlier files that are only read: port records that named the track's
// output, and a track list that is passed over whole.
#include "host/engine.h"
#include "platform/files/file.h"
#include "project/projfile.h"
#include "tarnk/media/riff64.h"
#include "tracks/midiobject.h"
#include "tracks/track.h"

namespace {

tKVCHUNKARGS MidiLists_Args(tKVTRACK* t, DWORD kind = 0) { return tKVCHUNKARGS{t, nullptr, kind, nullptr, 0}; }

const struct {
  KvProjFileId list;
  DWORD kind;
} kMidiListsKinds[] = {{kPfMidiData0, 0}, {kPfMidiData2, 2}, {kPfMidiData3, 3}};

// Reads a u32 of the record; the bytes still counted by the record's size
// word go down by 4.
HRESULT MidiLists_ReadWord(IStream* s, DWORD* value) {
  BYTE b[4] = {};
  ULONG got = 0;
  const HRESULT hr = s->Read(b, 4, &got);
  if (FAILED(hr)) return hr;
  if (got != 4) return KVERR_FILEREAD;
  *value = static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) | (static_cast<DWORD>(b[2]) << 16) |
           (static_cast<DWORD>(b[3]) << 24);
  return S_OK;
}

// The record takes effect only when its size word counts more than the
// fields read so far.
bool MidiLists_SizeLeft(DWORD* left, DWORD used) {
  if (*left <= used) return false;
  *left -= used;
  return true;
}

}  // namespace

HRESULT ProjFile_WriteMidiDataList(HANDLE file, CKvChunkStream* s, tKVTRACK* t) {
  if (!t || !t->midi) return S_OK;
  ULONGLONG list = 0;
  KV_RETURN_IF_FAILED(riff64_PrepareList(file, ProjFile_Id(kPfMidiTrackList), &list));
  KV_RETURN_IF_FAILED(ProjFile_WriteChunk(file, s, ProjFile_Id(kPfMidiTrackObject), MidiLists_Args(t)));
  const HRESULT hr = riff64_CompleteChunk(file, list);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT ProjFile_WriteMidiKindLists(HANDLE file, CKvChunkStream* s, tKVTRACK* t) {
  if (!t) return S_OK;
  for (const auto& k : kMidiListsKinds) {
    ULONGLONG list = 0;
    KV_RETURN_IF_FAILED(riff64_PrepareList(file, ProjFile_Id(k.list), &list));
    KV_RETURN_IF_FAILED(ProjFile_WriteChunk(file, s, ProjFile_Id(kPfMidiData), MidiLists_Args(t, k.kind)));
    KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, list));
  }
  return S_OK;
}

BOOL ProjFile_IsMidiKindList(const GUID& listType, DWORD* kind) {
  for (const auto& k : kMidiListsKinds)
    if (listType == ProjFile_Id(k.list)) {
      *kind = k.kind;
      return TRUE;
    }
  return FALSE;
}

HRESULT ProjFile_ReadMidiDataList(tKVPROJECT* p, HANDLE file, CKvChunkStream* s, tKVTRACK* t, ULONGLONG listSize) {
  if (listSize == 0) return KVERR_FILEREAD;
  ULONGLONG first = 0;
  KV_RETURN_IF_FAILED(riff64_SaveLocation(file, &first));
  HRESULT last = S_OK;
  ULONGLONG left = listSize;
  while (left >= 24) {
    tKVPFMEMBER m{};
    if (FAILED(ProjFile_NextMember(file, &left, &m))) return KVERR_FILEREAD;
    if (m.isList || m.id != ProjFile_Id(kPfMidiTrackObject)) {
      // An earlier file: the list names the track's port instead.
      KV_RETURN_IF_FAILED(riff64_RestoreLocation(file, first));
      return ProjFile_ReadOldPortList(p, file, s, t, listSize);
    }
    if (!t->midi) KV_RETURN_IF_FAILED(Track_InitMidi(p, t, 1));
    if (t->midi) {
      ULONGLONG length = m.body;
      last = ProjFile_ReadChunk(file, s, &length, m.id, MidiLists_Args(t));
      if (FAILED(last)) return last;
    }
    KV_RETURN_IF_FAILED(ProjFile_SkipMember(file, m));
  }
  return last;
}

HRESULT ProjFile_ReadMidiKindList(HANDLE file, CKvChunkStream* s, tKVTRACK* t, ULONGLONG listSize, DWORD kind) {
  HRESULT last = S_OK;
  ULONGLONG left = listSize;
  while (left >= 24) {
    tKVPFMEMBER m{};
    KV_RETURN_IF_FAILED(ProjFile_NextMember(file, &left, &m));
    if (!m.isList && m.id == ProjFile_Id(kPfMidiData) && t->midi) {
      ULONGLONG length = m.body;
      last = ProjFile_ReadChunk(file, s, &length, m.id, MidiLists_Args(t, kind));
      if (FAILED(last)) return last;
    }
    KV_RETURN_IF_FAILED(ProjFile_SkipMember(file, m));
  }
  return last;
}

HRESULT ProjFile_SkipList(HANDLE file, ULONGLONG listSize) {
  ULONGLONG left = listSize;
  while (left >= 24) {
    tKVPFMEMBER m{};
    if (FAILED(ProjFile_NextMember(file, &left, &m))) return KVERR_FILEREAD;
    KV_RETURN_IF_FAILED(ProjFile_SkipMember(file, m));
  }
  return S_OK;
}

HRESULT ProjFile_ReadOldPortList(tKVPROJECT* p, HANDLE file, CKvChunkStream* s, tKVTRACK* t, ULONGLONG listSize) {
  if (listSize == 0) return KVERR_FILEREAD;
  if (!t->midi) KV_RETURN_IF_FAILED(Track_InitMidi(p, t, 1));
  HRESULT last = S_OK;
  ULONGLONG left = listSize;
  while (left >= 24) {
    tKVPFMEMBER m{};
    if (FAILED(ProjFile_NextMember(file, &left, &m))) return KVERR_FILEREAD;
    if (!m.isList && m.id == g_projFilePortRecordId && t->midi) {
      // The record reads inside its chunk only; the walk goes on from the
      // chunk's end whatever the record used.
      ChunkStream_SetBounds(s, 0, 0, 0, 0);
      KV_RETURN_IF_FAILED(ChunkStream_SetBounds(s, 1, 1, m.start, m.body));
      last = ProjFile_ReadOldPortRecord(p, s, t);
      ChunkStream_SetBounds(s, 0, 0, 0, 0);
      if (FAILED(last)) return KVERR_FILEREAD;
    }
    KV_RETURN_IF_FAILED(ProjFile_SkipMember(file, m));
  }
  return last;
}

HRESULT ProjFile_ReadOldPortRecord(tKVPROJECT* p, IStream* s, tKVTRACK* t) {
  const tKVPROJFILESERVICES& services = ProjFile_Services();
  const LONG enabled = services.countEnabledMidiOutputs ? services.countEnabledMidiOutputs() : 0;
  DWORD& synths = p->audioConfig.props.busCounts[2];
  DWORD unused = 0, size = 0, type = 0;
  KV_RETURN_IF_FAILED(MidiLists_ReadWord(s, &unused));
  KV_RETURN_IF_FAILED(MidiLists_ReadWord(s, &size));
  KV_RETURN_IF_FAILED(MidiLists_ReadWord(s, &type));
  if (!MidiLists_SizeLeft(&size, 4)) return S_OK;

  if (type == KVPROJFILE_PORTTYPE_SOFTSYNTH) {
    DWORD port = 0;
    KV_RETURN_IF_FAILED(MidiLists_ReadWord(s, &port));
    if (!MidiLists_SizeLeft(&size, 4)) return S_OK;
    // The routing table holds one entry per soft synth a project can have.
    if (synths >= KVPROJFILE_MAXSOFTSYNTHS) return KVERR_FILEREAD;
    p->audioConfig.synthPorts[synths] = static_cast<LONG>(port);
    MidiTrack_RenumberPort(t->midi, static_cast<LONG>(synths) + enabled);
    ++synths;
    return S_OK;
  }

  BYTE bytes[KVPROJFILE_PORTNAMEBYTES] = {};
  ULONG got = 0;
  const HRESULT hr = s->Read(bytes, KVPROJFILE_PORTNAMEBYTES, &got);
  if (FAILED(hr)) return hr;
  if (got != KVPROJFILE_PORTNAMEBYTES) return KVERR_FILEREAD;
  if (!MidiLists_SizeLeft(&size, KVPROJFILE_PORTNAMEBYTES)) return S_OK;
  WCHAR name[260] = {};
  for (int i = 0; i < 259; ++i)
    name[i] = static_cast<WCHAR>(bytes[2 * i] | (static_cast<WCHAR>(bytes[2 * i + 1]) << 8));
  LONG port = 0;
  WCHAR other[260];
  for (;; ++port) {
    other[0] = 0;
    if (!services.getMidiOutputName || !services.getMidiOutputName(port, other, 260)) break;
    other[259] = 0;
    int i = 0;
    while (name[i] && name[i] == other[i]) ++i;
    if (name[i] == other[i]) break;
  }
  if (port >= static_cast<LONG>(synths) + enabled) port = 0;
  if (enabled == 0 && synths == 0) synths = 1;
  MidiTrack_RenumberPort(t->midi, port);
  return S_OK;
}
