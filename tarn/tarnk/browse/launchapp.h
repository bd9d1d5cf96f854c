// Opening the project a media file links to: the link is read from the
// file's metadata, its own chunks or its ".kvl" side file; only this
// program (by its absolute path) is started, with the project as its one
// argument and never through a shell.
#pragma once

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/kvapi.h"

struct IKvReadMeta;

// Request flags.
#define KVLAUNCH_CHECKONLY 0x1u  // start nothing: is the link usable?
#define KVLAUNCH_ASK 0x4u        // ask the user before starting
#define KVLAUNCH_OFFERRUN 0x8u   // the question offers to run (else it only shows)
#define KVLAUNCH_NOHANDOFF 0x10u // start a new instance even when a running one has the project

struct tKVLAUNCHAPPINFO {
  DWORD flags;
  LPCWSTR mediaPath;
  LPCWSTR title;        // of the question, null for the default
  IKvReadMeta* meta;    // the media file's metadata, or null
  int doNotShowAgain;   // out: the user's answer to "do not ask again"
  LPWSTR projectPath;   // out (may be null): the linked project
  int projectPathChars;
};

// The owner window's class must be the one the link names (a link made by
// another application is refused with KVERR_PROJECTLINKSECURITY). S_OK: started
// or (check only) usable; S_FALSE: the user declined, or a running instance
// that has the project open took it.
KVAPI HRESULT KvLaunchApp_ProjLink(HWND owner, tKVLAUNCHAPPINFO* info);
