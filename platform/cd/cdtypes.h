// Records of the CD layer: recorder descriptions and identities, capability
// and medium records, tracks and tables of contents, CD-TEXT, the open
// recorder and the requests its write entry takes. Positions on a disc are
// sectors counted from 00:00:00 (track 1 normally starts at sector 150, after
// its 2 s pregap); a sector holds 2352 bytes of audio (588 stereo frames).
#pragma once

#include <cstddef>

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"

#define KVCDIAPI __attribute__((visibility("default")))

// The results of the layer and of the CD library above it are the system's
// (tarnk/core/errors/kvresult.h), apart from this one.
// The result a dialog answers when it has already told the user.
#define KVCD_E_REPORTED static_cast<HRESULT>(1)

// CD units.
constexpr DWORD kCdAudioSectorBytes = 2352;
constexpr DWORD kCdDataSectorBytes = 2048;
constexpr DWORD kCdMode2SectorBytes = 2336;  // a Mode 2 sector without its sync and header
constexpr DWORD kCdFramesPerSector = 588;    // stereo 16-bit frames
constexpr DWORD kCdSectorsPerSecond = 75;
constexpr DWORD kCdFirstTrackPregap = 150;   // 2 s before track 1
constexpr DWORD kCdMaxTracks = 99;

// The recorder identity the program keeps and hands to the dialogs.
struct tCDR_DEVICEID {
  INT32 address[3];         // address[0] = -1: no recorder
  WCHAR identA[160];        // vendor
  WCHAR identB[80];         // product
  WCHAR identC[80];         // revision
};
static_assert(sizeof(tCDR_DEVICEID) == 652, "the recorder identity is 652 bytes");

// Capability word of a description (byte 824).
#define KVCDDEV_CAN_READ 0x00000001u
#define KVCDDEV_CAN_WRITECD 0x00000002u
#define KVCDDEV_CAN_WRITEDVD 0x00000004u
#define KVCDDEV_CAN_ERASE 0x00000008u
#define KVCDDEV_CAN_READSUBCODE 0x00000010u  // full subcode reads (pause times, index points)
#define KVCDDEV_CAN_READISRC 0x00000020u
#define KVCDDEV_CAN_READCATALOG 0x00000040u
#define KVCDDEV_CAN_READSUBCODES (KVCDDEV_CAN_READSUBCODE | KVCDDEV_CAN_READISRC | KVCDDEV_CAN_READCATALOG)
#define KVCDDEV_CAN_AUDIOTAO 0x00100000u  // track-at-once audio writing
#define KVCDDEV_CAN_AUDIODAO 0x00200000u  // disc-at-once audio writing

// Kinds of recorder behind a description.
#define KVCDDEV_KIND_REAL 0
#define KVCDDEV_KIND_IMAGE 1

// A recorder found by the device search. The identity leads; the display
// name and the capability word sit where the burn dialogs read them.
struct tPARAMETERS_DEVDES {
  tCDR_DEVICEID id;
  WCHAR displayName[86];
  DWORD capabilities;
  DWORD kind;               // KVCDDEV_KIND_*
  INT32 driveLetter;        // 0 = A: ... 25 = Z:, -1 none (see platform/files/pathmap.h)
  WCHAR devicePath[260];    // Linux device node of a real drive, UTF-16
};
static_assert(offsetof(tPARAMETERS_DEVDES, displayName) == 652, "display name at byte 652");
static_assert(offsetof(tPARAMETERS_DEVDES, capabilities) == 824, "capability word at byte 824");

// Capability record of an open recorder; `size` must be 404 on the way in.
#define KVCDCAPS_SIZE 404
// Bits of `mechanism` (byte 72).
#define KVCDMECH_EJECT 0x01u
#define KVCDMECH_LOAD 0x02u
#define KVCDMECH_ERASE 0x20u
// Bits of `readFeatures` (byte 76).
#define KVCDREADCAP_CATALOG 0x00010000u  // reads the disc's UPC/MCN
#define KVCDREADCAP_ISRC 0x00020000u     // reads the tracks' ISRC codes
#define KVCDREADCAP_SUBCODE 0x00200000u  // reads subcode data for a full scan
// Bits of `writeFeatures` (byte 80).
#define KVCDWRITE_CATALOG 0x00010000u
#define KVCDWRITE_CANDATA 0x00100000u        // writes data (Mode 1) tracks
#define KVCDWRITE_UNDERRUNPROOF 0x02000000u
struct cdrcaps_tag {
  DWORD size;                // 404
  DWORD readSpeedMax;        // kB/s
  DWORD writeSpeedMax;       // kB/s
  DWORD writeSpeedCount;
  DWORD writeSpeeds[14];     // kB/s, fastest first
  BYTE mechanism;            // byte 72
  BYTE reserved73[3];
  DWORD readFeatures;        // byte 76: KVCDREADCAP_*
  DWORD writeFeatures;       // byte 80
  DWORD reserved84[6];
  DWORD leadInMs;            // byte 108: lead-in time at single speed
  DWORD leadOutMs;           // byte 112: lead-out time at single speed
  DWORD reserved116[3];
  DWORD dataRate;            // byte 128: bytes per second of single speed
  BYTE reserved132[KVCDCAPS_SIZE - 132];
};
static_assert(sizeof(cdrcaps_tag) == KVCDCAPS_SIZE, "capability record is 404 bytes");
static_assert(offsetof(cdrcaps_tag, mechanism) == 72 && offsetof(cdrcaps_tag, readFeatures) == 76 &&
                  offsetof(cdrcaps_tag, writeFeatures) == 80 &&
                  offsetof(cdrcaps_tag, leadInMs) == 108 && offsetof(cdrcaps_tag, leadOutMs) == 112 &&
                  offsetof(cdrcaps_tag, dataRate) == 128,
              "capability offsets the library reads");

// Medium information.
#define KVCDMEDIA_PRESENT 0x01u
#define KVCDMEDIA_CLOSED 0x02u
#define KVCDMEDIA_NOTEMPTY 0x04u
#define KVCDMEDIA_REWRITABLE 0x08u
#define KVCDMEDIA_BLANKKNOWN 0x20u  // with KVCDMEDIA_BLANK on a blank disc: nothing to close
#define KVCDMEDIA_BLANK 0x40u
// Medium kinds; 6 to 12 are DVD media.
#define KVCDKIND_NONE 0
#define KVCDKIND_CDROM 1
#define KVCDKIND_CDR 2
#define KVCDKIND_CDRW 3
#define KVCDKIND_DVDROM 6
#define KVCDKIND_DVDR 7
#define KVCDKIND_DVDRW 8
#define KVCDKIND_DVDRAM 9
#define KVCDKIND_DVDPLUSR 10
#define KVCDKIND_DVDPLUSRW 11
#define KVCDKIND_DVDRDL 12
struct _mediainfo {
  DWORD flags;           // KVCDMEDIA_*
  DWORD kind;            // byte 4
  DWORD sessions;
  DWORD tracks;
  DWORD capacity;        // sectors of the whole medium
  DWORD usedSectors;
  DWORD lastRecorded;    // byte 24: last recorded sector (rewritable DVD+RW overwrite)
  DWORD freeSectors;     // byte 28
  BYTE reserved[32];
};
static_assert(offsetof(_mediainfo, kind) == 4 && offsetof(_mediainfo, lastRecorded) == 24 &&
                  offsetof(_mediainfo, freeSectors) == 28,
              "medium offsets the library reads");

struct _cdrmsf {
  BYTE minute;
  BYTE second;
  BYTE frame;
  BYTE reserved;
};

// Track kinds.
#define KVCDTRACK_AUDIO 1
#define KVCDTRACK_MODE1 2  // 2048-byte data sectors
#define KVCDTRACK_MODE2 3  // 2336-byte Mode 2 sectors, written raw

// Q-channel control bits of a track.
#define KVCDCTRL_PREEMPHASIS 0x1u
#define KVCDCTRL_COPYPERMITTED 0x2u
#define KVCDCTRL_DATA 0x4u

// One track of a TOC (or the one track of a track-at-once write).
struct _track {
  DWORD number;          // 1..99
  DWORD kind;            // KVCDTRACK_*
  DWORD control;         // KVCDCTRL_*
  DWORD pregapStart;     // sector where index 0 begins (== start without pregap)
  DWORD start;           // sector of index 1
  DWORD flags;           // bit 0: isrc holds an ISRC
  DWORD sectors;         // sectors from index 1 to the next track's pregap
  CHAR isrc[16];         // 12 characters, terminated
  DWORD indexCount;      // further index points (2..99) after index 1
  DWORD* indexes;        // their sectors, ascending; owned (cdrtoc_AllocIndexList)
  DWORD bytesPerFrame;   // bytes the caller sends per sector (2352, 2048, 2336)
};
#define KVCDTRACKF_ISRC 0x1u

#define KVCDTOC_SIZE 7568
// A table of contents: tracks, lead-out, the disc's catalogue and CD-TEXT.
struct tKVCDTEXT;
struct _toc {
  DWORD firstTrack;
  DWORD lastTrack;
  DWORD trackCount;
  DWORD reserved12;
  _track* tracks;        // owned (cdrtoc_AllocTrackList)
  DWORD leadOut;         // sector of the lead-out
  DWORD sessions;
  DWORD discId;          // freedb id once read
  DWORD readFlags;
  tKVCDTEXT* cdText;     // read back from a disc or image; owned by the TOC's track list
  BYTE reserved48[7544 - 48];
  DWORD catalogFlag;     // byte 7544
  CHAR catalog[20];      // byte 7548: 13 digits, terminated
};
static_assert(sizeof(_toc) == KVCDTOC_SIZE, "the TOC record is 7568 bytes");
static_assert(offsetof(_toc, catalogFlag) == 7544 && offsetof(_toc, catalog) == 7548, "catalogue offsets");

// CD-TEXT handed over with the open request: title and performer of the disc
// (entry 0) and of each track (entry n).
#define KVCDTEXT_TITLE 0x80
#define KVCDTEXT_PERFORMER 0x81
#define KVCDTEXT_CHARS 81  // 80 characters and the terminator
struct tKVCDTEXTENTRY {
  WCHAR title[KVCDTEXT_CHARS];
  WCHAR performer[KVCDTEXT_CHARS];
};
struct tKVCDTEXT {
  DWORD size;            // sizeof(tKVCDTEXT)
  DWORD trackCount;      // entries 1..trackCount are tracks
  tKVCDTEXTENTRY entries[kCdMaxTracks + 1];
};

// The error state of a recorder, saved around a close after a failure.
struct tCDR_ERRORDATA {
  HRESULT lastResult;
  DWORD senseKey;
  DWORD asc;
  DWORD ascq;
};

// Erase request (cdr_Erase).
#define KVCDERASE_ESTIMATE 0
#define KVCDERASE_START 1
#define KVCDERASE_POLL 2
struct tCDRPARAMS_ERASE {
  DWORD operation;   // KVCDERASE_*
  DWORD quick;       // 1 quick, 0 full
  DWORD reserved2;
  DWORD reserved3;
  DWORD speed;
  DWORD busy;        // out
  DWORD estimateMs;  // out
};

// The progress sink a session close reports through.
class IKvCdProgressSink {
 public:
  virtual HRESULT QueryInterface(const void* iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT SetText(LPCWSTR text) = 0;
  virtual HRESULT SetRange(INT64 range) = 0;
  virtual HRESULT SetPosition(INT64 position) = 0;
  virtual HRESULT SetValue2(INT64 value) = 0;
  virtual HRESULT SetValue3(INT64 value) = 0;
  virtual HRESULT Nothing() = 0;
  virtual BOOL IsRunning() = 0;
  virtual HRESULT Finish(HRESULT result) = 0;

 protected:
  ~IKvCdProgressSink() = default;
};

// Session close request (cdr_CloseSession).
struct tCDRPARAMS_CLOSESESSION {
  DWORD closeSession;  // 1
  DWORD closeDisc;     // 1
  DWORD reserved2;
  DWORD speed;
  DWORD reserved4;
  DWORD reserved5;
  IKvCdProgressSink* sink;
  DWORD dataDisc;      // 0 for audio, else 1
};

// Requests of the open recorder's write entry.
#define KVCDREQ_OPEN 9
#define KVCDREQ_WRITE 10
#define KVCDREQ_CLOSE 11
// Write types of the open request.
#define KVCDWRITE_AUDIO 0
#define KVCDWRITE_DATA 1
#define KVCDWRITE_MODE2 3
struct tKVCDOPENREQ {
  _toc* toc;               // disc-at-once, else null
  _track* track;           // track-at-once, else null
  const void* extra;       // the CD-TEXT record (tKVCDTEXT) or null
  DWORD frames;            // sectors that will be written
  BYTE writeType;          // KVCDWRITE_*
  BYTE option;             // 1: the caller's option
};
struct tKVCDWRITEREQ {
  const void* data;
  DWORD frames;
  DWORD bytesPerFrame;
};
struct tKVCDCLOSEREQ {
  _toc* toc;
  _track* track;
  HRESULT result;          // the writer's result so far
};

// Phases the layer reports through the open recorder's phase callback.
#define KVCDPHASE_LEADIN 2
#define KVCDPHASE_TRACKS 3
#define KVCDPHASE_LEADOUT 4
typedef void (*KVCDPHASEPROC)(void* context, DWORD code);

struct tKVCDRECORDER;
typedef tKVCDRECORDER* HKVCD;
typedef HRESULT (*KVCDWRITEPROC)(DWORD request, HKVCD recorder, void* parameters);

// The open recorder.
struct tKVCDRECORDER {
  void* port;                    // the SCSI port while a write runs
  tPARAMETERS_DEVDES description;
  BOOL testWrite;                // write without burning (no session is closed)
  BOOL underrunProtect;
  KVCDPHASEPROC phaseProc;
  void* phaseContext;
  DWORD phase;                   // last code given to the phase callback
  KVCDWRITEPROC write;           // the write entry: KVCDREQ_*
  DWORD speed;                   // kB/s in force
  tCDR_ERRORDATA error;
  void* impl;                    // the drive behind it
};
