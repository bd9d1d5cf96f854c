// Whether an existing media file of the user's may be published to the
// site: its format against the site's lists, its bitrate against the
// bounds. Two routes: through an editor plug-in's media object, and through
// the file's reader when no editor opens it.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct IKvFioMediaObject;

// Codes of a file check.
#define KVPUBLISH_CHECK_ACCEPTED 0
#define KVPUBLISH_CHECK_FORMAT (-1)       // not the proper format for publishing
#define KVPUBLISH_CHECK_TOOHIGH (-2)      // bitrate above the site's bound
#define KVPUBLISH_CHECK_TOOLOW (-3)       // bitrate below the site's bound
#define KVPUBLISH_CHECK_NOMEDIAROUTE (-20)  // no editor opened the file

struct tKVPUBLISHFILECHECK {
  LONG code;
  LONG maxBitrate;  // kbps
  LONG minBitrate;  // kbps
  LONG bitrate;     // the file's kbps, toward zero
};

// What the reader route reads of a file.
struct tKVPUBLISHFILEFACTS {
  HRESULT classResult;  // of reading the reader class
  GUID formatClass;     // the reader class that opened the file
  LONGLONG byteRate;    // average bytes per second; 0 unknown
  BOOL video;           // the file holds a video stream
};

// 1 when the file may be published; 0 after telling the user why not.
LONG PublishWizard_CheckFile(HWND owner, LPCWSTR path);
// 1 when the route's code is 0.
LONG PublishWizard_CheckMediaFile(LPCWSTR path, tKVPUBLISHFILECHECK* out);
LONG PublishWizard_CheckAudioFile(LPCWSTR path, tKVPUBLISHFILECHECK* out);

// The routes' judgements over what was opened and read.
void PublishCheck_MediaObject(IKvFioMediaObject* object, tKVPUBLISHFILECHECK* out);
void PublishCheck_AudioFacts(const tKVPUBLISHFILEFACTS& facts, tKVPUBLISHFILECHECK* out);
// Opens the file through the file I/O manager and reads its facts; the
// opening's failure is returned.
HRESULT PublishCheck_ReadFacts(LPCWSTR path, tKVPUBLISHFILEFACTS* out);
