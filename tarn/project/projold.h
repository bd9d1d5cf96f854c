// Projects of the earlier generation: a classic RIFF form "TARN" with
// four-character chunks, read (never written) into a record of the older
// layout and converted into a project of the current model. Embedded audio
// files are extracted into the project's temporary folder.
//
// Every count and length read from the file is bounded by the chunk or item
// that holds it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/loops/loop.h"

struct tKVPROJECT;

// Positions are stored in 1/768 quarter notes.
#define KVPROJOLD_TICKS 32
#define KVPROJOLD_DEFAULTEND 196608
#define KVPROJOLD_MAXBUS 25

struct tKVOLDENVPOINT {
  LONG position;
  float value;
  DWORD curve;
};
struct tKVOLDENVELOPE {
  DWORD kind;
  std::vector<tKVOLDENVPOINT> points;
};
struct tKVOLDREGION {
  LONG start;
  LONG end;
  DWORD offsetFrames;
  DWORD flags;
  LONG pitch;
  std::vector<tKVOLDENVELOPE> envelopes;
};
struct tKVOLDTRACK {
  DWORD kind;
  LONG colour;
  LONG pitch;
  DWORD flags;
  std::u16string path;
  std::u16string name;
  bool hasLoopInfo = false;
  BYTE loopInfo[24] = {};
  // The "strc" chunk: the first five words of the loop's first stretch
  // block, then its beats (record type 2) and markers (any other type).
  bool hasStretch = false;
  DWORD stretchWords[5] = {};
  std::vector<tKVLEGACYBEAT> beats;
  std::vector<tKVLEGACYMARKER> stretchMarkers;
  std::vector<std::pair<DWORD, float>> sends;  // effect bus index, level
  bool hasGain = false;
  float volume = 1;
  float pan = 0;
  std::vector<tKVOLDREGION> regions;
};
struct tKVOLDMARKER {
  LONG position;
  LONG end;
  DWORD kind;
  std::u16string name;
};
struct tKVOLDTEMPO {
  LONG position;
  DWORD tempo;
  DWORD key;
};
struct tKVOLDBUS {
  DWORD index;
  DWORD flags;
  float gains[2];
  std::u16string name;
  std::vector<BYTE> chain;
};
// One embedded audio file: where its chunks lie in the file's bytes.
struct tKVOLDWAVE {
  size_t fmt = 0, fmtSize = 0, data = 0, dataSize = 0;
  size_t loop = 0, loopSize = 0, stretch = 0, stretchSize = 0, info = 0, infoSize = 0;
};
struct tKVOLDPROJECT {
  DWORD sampleRate = 0;
  DWORD viewFlags = 0;
  DWORD timeSignature = 0;
  std::u16string storedPath;
  LONG selectionStart = 0;
  LONG selectionEnd = 0;
  DWORD tempo = 500000;
  DWORD key = 0;
  std::vector<tKVOLDTEMPO> tempoMap;
  std::vector<tKVOLDTRACK> tracks;
  std::vector<tKVOLDMARKER> markers;
  std::vector<tKVOLDBUS> buses;
  std::vector<std::pair<DWORD, std::u16string>> summary;
  std::vector<tKVOLDWAVE> waves;
};

// Parses the bytes of a whole file: 0, KVS_RECOVERED (a damaged end;
// what came before is kept) or a failure.
HRESULT ProjOld_Parse(const BYTE* bytes, size_t size, tKVOLDPROJECT* record);
// Fills `project` (fresh) from the record; the file's bytes give the
// embedded audio. *pitchClamped is set when a region's pitch was clamped.
HRESULT ProjOld_Convert(const BYTE* bytes, size_t size, const tKVOLDPROJECT* record, tKVPROJECT* project,
                        LPCWSTR filePath, BOOL* pitchClamped);
// Seeks to the start of `file` and reads its RIFF header: the read's failure,
// E_FAIL for another form than the older project's, else S_OK with the
// form's size in *size.
HRESULT ProjOld_CheckFileId(HANDLE file, DWORD* size);
// Reads and converts the file at `path` into `project`.
HRESULT ProjOld_Load(LPCWSTR path, tKVPROJECT* project, BOOL* pitchClamped);
// The older project at `path` becomes the current project.
HRESULT Project_OpenOlder(LPCWSTR path);
// A pan of -1..1 as a mix value; the ends are clamped before the logarithm.
double ProjOld_PanToMixValue(float pan);
