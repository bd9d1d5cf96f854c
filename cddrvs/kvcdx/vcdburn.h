// The Video CD burn object: collects MPEG-1 movies (and, through the
// advanced interface, stills and menus), builds the playback control (PSD
// and LOT) and the disc layout, and writes the disc as Mode 2 tracks through
// a recorder worker, track at once.
#pragma once

#include "cddrvs/kvcdx/dirtree.h"
#include "cddrvs/kvcdx/recorderworker.h"
#include "cddrvs/kvcdx/vcdinfo.h"
#include "platform/types.h"

#define KVCDVCD_LABEL_CHARS 34

struct tKVCDVCDSETTINGS {
  HKVCD recorder;
  DWORD speed;
  DWORD flags;        // high 16 bits: the worker's request flags
  WCHAR volumeLabel[KVCDVCD_LABEL_CHARS];
};

// Playback items of SetPlaybackControl, each beginning with its kind.
enum tagKVVCD_ITEM_KIND : DWORD { KVVCD_ITEM_MENU = 0, KVVCD_ITEM_PLAYLIST = 1, KVVCD_ITEM_MOVIE = 2, KVVCD_ITEM_STILL = 3 };

struct tKVVCD_STILL {
  DWORD kind;                    // KVVCD_ITEM_STILL
  WCHAR path[DT_PATH_CHARS];
  DWORD sectors;
  DWORD ntsc;
  DWORD picture;                 // 0 none, 1 still, 2 still of higher resolution, 3 motion
  DWORD audio;                   // 0 none, 1 single channel, 2 stereo, 3 dual channel
};

struct tKVVCD_MOVIE {
  DWORD kind;                    // KVVCD_ITEM_MOVIE
  WCHAR path[DT_PATH_CHARS];
};

struct tKVVCD_PLAYLIST {
  DWORD kind;                    // KVVCD_ITEM_PLAYLIST
  WORD playingTime;
  BYTE wait;
  tKVLIST* items;                // tKVVCD_MOVIE* and tKVVCD_STILL*
  DWORD listOffset;              // filled in by the object
  tagKVVCD_DESCRIPTOR* descriptor;
};

struct tKVVCD_MENU {
  DWORD kind;                    // KVVCD_ITEM_MENU
  tKVVCD_STILL background;
  DWORD loopCount;               // low byte used
  DWORD jumpTiming;
  DWORD wait;                    // low byte used
  void* timeoutTarget;           // a menu or play list item, or null
  void* defaultTarget;
  tKVLIST* selections;           // menu and play list items
  DWORD listOffset;              // filled in by the object
  tagKVVCD_DESCRIPTOR* descriptor;
};

extern const GUID IID_IKvCDBurnVCDBasic;
extern const GUID IID_IKvCDBurnVCDAdvanced;

class IKvCDBurnVCDBasic {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT Initialize(const tKVCDVCDSETTINGS* settings) = 0;
  // A list of wide path pointers, played one after the other.
  virtual HRESULT AddMPEGFiles(tKVLIST* paths) = 0;
  virtual HRESULT Burn() = 0;
  virtual HRESULT Abort() = 0;
  virtual HRESULT GetStatus(tCDBURNSTATUS* status) = 0;
  virtual HRESULT FreeTOC() = 0;
  virtual HRESULT Cleanup() = 0;
  virtual HRESULT BuildTOC() = 0;
  // Lays the disc out and fills the worker's request.
  virtual HRESULT PrepareBurnRequest(tCDBURNREQUEST* request) = 0;

 protected:
  ~IKvCDBurnVCDBasic() = default;
};

class IKvCDBurnVCDAdvanced {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT Initialize(const tKVCDVCDSETTINGS* settings) = 0;
  // Top-level menu and play list items.
  virtual HRESULT SetPlaybackControl(tKVLIST* items) = 0;
  virtual HRESULT Burn() = 0;
  virtual HRESULT Abort() = 0;
  virtual HRESULT GetStatus(tCDBURNSTATUS* status) = 0;

 protected:
  ~IKvCDBurnVCDAdvanced() = default;
};

extern "C" {
KVCDXAPI HRESULT KvCDGetIKvCDBurnVCDBasic(IKvCDBurnVCDBasic** out);
KVCDXAPI HRESULT KvCDGetIKvCDBurnVCDAdvanced(IKvCDBurnVCDAdvanced** out);
// The worker's read routine over a Video CD tree's 2332-byte sectors: each
// sector handed out as the 2336 bytes a Mode 2 recorder takes (the last four,
// the recorder's error-detection bytes, zero). The context is the tree.
KVCDXAPI DWORD KvVcd_ReadMode2(void* tree, void* buffer, DWORD bytes);
}
