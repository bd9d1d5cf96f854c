/*
 * Reports each system sound call to an optional hook and returns TRUE; one mutex keeps the hook
 * and its context a matching pair.
 */
#include "platform/sound/system_sounds.h"

#include <mutex>

namespace {

std::mutex g_hookLock;
PLATSYSTEMSOUNDHOOK g_hook = nullptr;
void* g_context = nullptr;

// The hook runs with g_hookLock held, so it must not call these functions itself: the mutex is not
// recursive.
void Report(PlatSystemSoundCall call, LPCWSTR sound, DWORD flags) {
  std::lock_guard<std::mutex> guard(g_hookLock);
  if (g_hook) g_hook(g_context, call, sound, flags);
}

}  // namespace

void Plat_SetSystemSoundHook(PLATSYSTEMSOUNDHOOK hook, void* context) {
  std::lock_guard<std::mutex> guard(g_hookLock);
  g_hook = hook;
  g_context = context;
}

extern "C" BOOL PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags) {
  Report(PlatSystemSoundCall::PlaySound, (flags & SND_MEMORY) ? nullptr : sound, flags);
  return TRUE;
}

extern "C" BOOL sndPlaySoundW(LPCWSTR sound, UINT flags) {
  Report(PlatSystemSoundCall::SndPlaySound, (flags & SND_MEMORY) ? nullptr : sound, flags);
  return TRUE;
}

extern "C" BOOL MessageBeep(UINT type) {
  Report(PlatSystemSoundCall::MessageBeep, nullptr, type);
  return TRUE;
}
