// Multimedia timers and time: timeGetTime, timer resolution requests and
// timer events (timeSetEvent) whose callbacks run on the layer's timer
// thread, all over the replaceable clock (platform/threads/clock.h).
#pragma once

#include "platform/types.h"

typedef UINT MMRESULT;

#ifndef MMSYSERR_NOERROR
#define MMSYSERR_NOERROR 0
#endif
#ifndef MMSYSERR_INVALPARAM
#define MMSYSERR_INVALPARAM 11
#endif
#define TIMERR_BASE 96
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO (TIMERR_BASE + 1)
#define TIMERR_STRUCT (TIMERR_BASE + 33)

#define TIME_ONESHOT 0x0000
#define TIME_PERIODIC 0x0001
#define TIME_CALLBACK_FUNCTION 0x0000
#define TIME_CALLBACK_EVENT_SET 0x0010
#define TIME_CALLBACK_EVENT_PULSE 0x0020
#define TIME_KILL_SYNCHRONOUS 0x0100

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};
typedef TIMECAPS* LPTIMECAPS;

typedef void(CALLBACK* LPTIMECALLBACK)(UINT timerId, UINT msg, DWORD_PTR user, DWORD_PTR reserved1,
                                       DWORD_PTR reserved2);

extern "C" {
// Milliseconds of monotonic time (wraps like GetTickCount).
PLATAPI DWORD timeGetTime();
// Periods from 1 ms to 1,000,000 ms; TIMERR_NOCANDO for a bad structure.
PLATAPI MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size);
// Accepted and counted (the system's timers are already fine-grained);
// timeEndPeriod must match an earlier timeBeginPeriod with the same period.
PLATAPI MMRESULT timeBeginPeriod(UINT period);
PLATAPI MMRESULT timeEndPeriod(UINT period);
// Starts a timer event `delay` ms from now (1 to 1,000,000), once or every
// `delay` ms. With TIME_CALLBACK_FUNCTION `callback` is called on the timer
// thread; with TIME_CALLBACK_EVENT_SET/PULSE `callback` is an event handle
// that is set or pulsed. Returns the timer's id, or 0 on failure. A one-shot
// timer ends after it fired.
PLATAPI MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
// Stops a timer. When its callback is running, waits for it to return
// (unless called from the callback itself). MMSYSERR_INVALPARAM for an
// unknown or ended timer.
PLATAPI MMRESULT timeKillEvent(UINT timerId);
}

// Tests: returns once every timer event due at the clock's present time has
// fired and no callback is running (at once when called on the timer
// thread).
PLATAPI void Plat_TimersDrain();
// Tests: resolution requests still open (timeBeginPeriod calls not yet
// matched by timeEndPeriod).
PLATAPI UINT Plat_TimerPeriodRequests();
