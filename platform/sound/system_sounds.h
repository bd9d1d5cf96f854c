// System sounds. Linux has no sound scheme to take them from, so they play
// nothing and succeed; a hook lets tests see each call.
#pragma once

#include "platform/types.h"

#define SND_SYNC 0x0000u
#define SND_ASYNC 0x0001u
#define SND_NODEFAULT 0x0002u
#define SND_MEMORY 0x0004u
#define SND_LOOP 0x0008u
#define SND_NOSTOP 0x0010u
#define SND_PURGE 0x0040u
#define SND_APPLICATION 0x0080u
#define SND_NOWAIT 0x00002000u
#define SND_ALIAS 0x00010000u
#define SND_FILENAME 0x00020000u
#define SND_RESOURCE 0x00040004u

// MessageBeep's simple beep; the MB_ICON values pick the other sounds.
#define MB_SIMPLEBEEP 0xFFFFFFFFu

enum class PlatSystemSoundCall { PlaySound, SndPlaySound, MessageBeep };

// The hook sees the call, the sound named (null for MessageBeep, or when
// SND_MEMORY passes sound data, which the hook must not keep) and the flags
// (MessageBeep's type).
typedef void(CALLBACK* PLATSYSTEMSOUNDHOOK)(void* context, PlatSystemSoundCall call, LPCWSTR sound, DWORD flags);

extern "C" {
PLATAPI BOOL PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags);
PLATAPI BOOL sndPlaySoundW(LPCWSTR sound, UINT flags);
PLATAPI BOOL MessageBeep(UINT type);
}

// Sets the hook (null removes it).
PLATAPI void Plat_SetSystemSoundHook(PLATSYSTEMSOUNDHOOK hook, void* context);
