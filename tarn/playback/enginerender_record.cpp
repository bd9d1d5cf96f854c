// The record-data callback over the take writer.
#include "playback/enginerender_record.h"

#include <atomic>
#include <cmath>

#include "platform/unicode.h"
#include "platform/window.h"
#include "playback/enginehost.h"
#include "playback/takewriter.h"
#include "project/projcurrent.h"
#include "host/services.h"

namespace {

// Shared between the caller that sets the target and the engine's record thread; path and argument
// are not atomic, so set them before recording starts.
struct tKVRECORDTARGET {
  WCHAR path[260];
  DWORD argument;
  std::atomic<LONGLONG> runStart{0};
  std::atomic<LONG> armed{0};
};

tKVRECORDTARGET g_recordTarget;

// Falls back to the current project when the context is null or holds no project.
tKVPROJECT* EngineRecord_Project(void* context) {
  auto* c = static_cast<EngineContextRecord*>(context);
  tKVPROJECT* p = c ? c->project.load() : nullptr;
  return p ? p : Project_GetCurrent();
}

}  // namespace

// A null path is stored as an empty string, and a path over 259 characters is cut to fit.
void Engine_SetRecordTarget(LPCWSTR path, DWORD argument) {
  lstrcpynW(g_recordTarget.path, path ? path : u"", 260);
  g_recordTarget.argument = argument;
}

void Engine_SetRunStart(LONGLONG time) { g_recordTarget.runStart.store(time); }

BOOL Engine_IsRecordArmed() { return g_recordTarget.armed.load() ? TRUE : FALSE; }

LONG Engine_RecordDataCallback(void*, DWORD code, void* context, const WAVEFORMATEX* format, DWORD_PTR a3,
                               LONG deviceId, DWORD_PTR, DWORD_PTR a5, DWORD_PTR a6, DWORD_PTR a7) {
  tKVPROJECT* project = EngineRecord_Project(context);
  switch (code) {
    case KVRECDATA_TAKEEND: {
      const LONGLONG frames = Record_Stop(project, 0, 0, 0, 0, 0, 0);
      Record_Close();
      // A take counts only while armed; a disarmed one is just closed.
      if (g_recordTarget.armed.exchange(0) && format && format->nSamplesPerSec) {
        // Frames become 100 ns units: 96000 frames at 48000 Hz give 20000000, two seconds.
        const LONGLONG length =
            std::llround(static_cast<double>(frames) / format->nSamplesPerSec * 10000000.0);
        Host_RecordSetTakeInfo(g_recordTarget.path, g_recordTarget.runStart.load(), length);
      }
      return 0;
    }
    case KVRECDATA_DISARM:
      // The take stays open here; a later KVRECDATA_TAKEEND closes it but reports no take info.
      g_recordTarget.armed.store(0);
      return 0;
    case KVRECDATA_ISDEVICE:
      return Host_RecordIsRecordingDevice(project, deviceId);
    case KVRECDATA_OPEN:
      // Without a3 no take is opened, yet the target is still armed.
      if (a3) Record_Open(project, g_recordTarget.path, 0, g_recordTarget.argument);
      g_recordTarget.armed.store(1);
      return 0;
    case KVRECDATA_ARM:
      g_recordTarget.armed.store(1);
      return 0;
    case KVRECDATA_BLOCK: {
      if (!format || !a3) return 0;
      // a5 carries the low 32 bits and a6 the high ones: a6 = 1 with a5 = 0 is frame 4294967296.
      const LONGLONG position = static_cast<LONGLONG>((static_cast<ULONGLONG>(a6 & 0xFFFFFFFFu) << 32) |
                                                      (static_cast<ULONGLONG>(a5) & 0xFFFFFFFFu));
      // Multiplied in 64 bits so that the size check sees the full product before it is narrowed
      // to a DWORD.
      const ULONGLONG bytes = static_cast<ULONGLONG>(a7 & 0xFFFFFFFFu) * format->nBlockAlign;
      if (bytes > 0xFFFFFFFFull) return 0;  // no block of the engine is this large
      Record_Write(project, 0, 0, reinterpret_cast<const void*>(a3), static_cast<DWORD>(bytes), position);
      Host_RecordPostTimeUpdate(Record_GetTime());
      return 0;
    }
    // KVRECDATA_INPLAY has no case of its own and is answered with 0 here.
    default:
      return 0;
  }
}
