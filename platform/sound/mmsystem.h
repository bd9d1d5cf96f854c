// Windows multimedia sound and MIDI devices: waveOut, waveIn, midiOut,
// midiIn and midiStream, written from their documented behaviour over the
// layer's sound backends (ALSA, or a virtual device set for tests and
// machines without sound; platform/sound/backend.h).
//
// Records keep their documented field order with native pointers; the wave
// format records keep their byte layout (18 and 40 bytes), since they are
// also copied into and out of files.
#pragma once

#include "platform/threads/mmtimer.h"
#include "platform/types.h"

// Each macro use declares a handle type of its own name, and the LP pointer types below are for
// open calls, which hand the new handle back through them.
PLAT_DECLARE_HANDLE(HWAVEOUT);
PLAT_DECLARE_HANDLE(HWAVEIN);
PLAT_DECLARE_HANDLE(HMIDIOUT);
PLAT_DECLARE_HANDLE(HMIDIIN);
PLAT_DECLARE_HANDLE(HMIDISTRM);
typedef HWAVEOUT* LPHWAVEOUT;
typedef HWAVEIN* LPHWAVEIN;
typedef HMIDIOUT* LPHMIDIOUT;
typedef HMIDIIN* LPHMIDIIN;
typedef HMIDISTRM* LPHMIDISTRM;
typedef UINT MMVERSION;
typedef UINT* LPUINT;

// Results.
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_NOTENABLED 3
#define MMSYSERR_ALLOCATED 4
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NODRIVER 6
#define MMSYSERR_NOMEM 7
#define MMSYSERR_NOTSUPPORTED 8
#define MMSYSERR_INVALFLAG 10
#define MMSYSERR_HANDLEBUSY 12
#define MMSYSERR_MOREDATA 21
#define WAVERR_BADFORMAT 32
#define WAVERR_STILLPLAYING 33
#define WAVERR_UNPREPARED 34
#define WAVERR_SYNC 35
#define MIDIERR_UNPREPARED 64
#define MIDIERR_STILLPLAYING 65
#define MIDIERR_NOMAP 66
#define MIDIERR_NOTREADY 67
#define MIDIERR_NODEVICE 68
#define MIDIERR_INVALIDSETUP 69
#define MIDIERR_BADOPENMODE 70

// The cast makes this a UINT. Passed as the UINT_PTR deviceId of the GetDevCaps calls it widens to
// 0xFFFFFFFF on a 64-bit build, not to all ones, so code there must compare with this macro and
// not with a UINT_PTR of -1.
#define WAVE_MAPPER (static_cast<UINT>(-1))
#define MIDI_MAPPER (static_cast<UINT>(-1))

// Open flags.
#define CALLBACK_TYPEMASK 0x00070000u
// The callback kinds are values in a field, not separate bits: CALLBACK_FUNCTION (0x30000)
// contains the WINDOW and THREAD bits, and CALLBACK_EVENT (0x50000) contains the WINDOW bit. Mask
// with CALLBACK_TYPEMASK and compare for equality; a single-bit test would take a function
// callback for a window.
#define CALLBACK_NULL 0x00000000u
#define CALLBACK_WINDOW 0x00010000u
#define CALLBACK_THREAD 0x00020000u
#define CALLBACK_FUNCTION 0x00030000u
#define CALLBACK_EVENT 0x00050000u
#define WAVE_FORMAT_QUERY 0x0001u
#define WAVE_ALLOWSYNC 0x0002u
#define WAVE_MAPPED 0x0004u
#define WAVE_FORMAT_DIRECT 0x0008u
#define MIDI_IO_STATUS 0x00000020u

// Messages to callbacks.
#define WOM_OPEN 0x3BB
// The numbers run without a gap from WOM_OPEN to MOM_POSITIONCB, and no two messages share one, so
// a single callback can tell wave and MIDI events apart by msg alone.
#define WOM_CLOSE 0x3BC
#define WOM_DONE 0x3BD
#define WIM_OPEN 0x3BE
#define WIM_CLOSE 0x3BF
#define WIM_DATA 0x3C0
#define MIM_OPEN 0x3C1
#define MIM_CLOSE 0x3C2
#define MIM_DATA 0x3C3
#define MIM_LONGDATA 0x3C4
#define MIM_ERROR 0x3C5
#define MIM_LONGERROR 0x3C6
#define MOM_OPEN 0x3C7
#define MOM_CLOSE 0x3C8
#define MOM_DONE 0x3C9
#define MOM_POSITIONCB 0x3CA
#define MIM_MOREDATA 0x3CC

// The wave format records and tags are in platform/types.h.

// Buffer headers.
#define WHDR_DONE 0x00000001u
#define WHDR_PREPARED 0x00000002u
#define WHDR_BEGINLOOP 0x00000004u
#define WHDR_ENDLOOP 0x00000008u
#define WHDR_INQUEUE 0x00000010u

// With 8-byte pointers and 4-byte DWORDs this record takes 48 bytes, against 32 with 4-byte
// pointers, so callers must pass sizeof(WAVEHDR) as the size argument and not a fixed number.
struct WAVEHDR {
  LPSTR lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};
typedef WAVEHDR* LPWAVEHDR;

// DONE and PREPARED use the same bits as the wave flags, but INQUEUE does not: 0x4 here is
// WHDR_BEGINLOOP in a WAVEHDR, so the two sets can't be swapped.
#define MHDR_DONE 0x00000001u
#define MHDR_PREPARED 0x00000002u
#define MHDR_INQUEUE 0x00000004u
#define MHDR_ISSTRM 0x00000008u

// With 8-byte pointers, alignment adds padding after dwFlags and after dwOffset, which brings the
// record to 120 bytes. Reach the fields by name, not by offset.
struct MIDIHDR {
  LPSTR lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  MIDIHDR* lpNext;
  DWORD_PTR reserved;
  DWORD dwOffset;
  DWORD_PTR dwReserved[8];
};
typedef MIDIHDR* LPMIDIHDR;

// Stream events: delta ticks, stream id (0), event word, then for long
// events the parameter bytes padded to a whole DWORD.
struct MIDIEVENT {
  DWORD dwDeltaTime;
  DWORD dwStreamID;
  DWORD dwEvent;
  // One element stands for a variable length. A short event ends before this field and takes 12
  // bytes, while sizeof(MIDIEVENT) is 16, so a walk over a stream buffer must step by 12 plus the
  // padded parameter length: 5 parameter bytes pad to 8 and make a 20-byte event.
  DWORD dwParms[1];
};
#define MEVT_F_SHORT 0x00000000u
#define MEVT_F_LONG 0x80000000u
// This flag is bit 30, inside the byte that MEVT_EVENTTYPE returns. A short message carrying it
// reads as type 0x40, so clear the flag before comparing with the types below.
#define MEVT_F_CALLBACK 0x40000000u
// The top byte is the type and the low 24 bits are the parameter: 0x0107A120 splits into 0x01,
// MEVT_TEMPO, and 0x07A120, which is 500000 microseconds per quarter note.
#define MEVT_EVENTTYPE(x) (static_cast<BYTE>(((x) >> 24) & 0xFF))
#define MEVT_EVENTPARM(x) (static_cast<DWORD>((x) & 0x00FFFFFF))
#define MEVT_SHORTMSG 0x00
#define MEVT_TEMPO 0x01
#define MEVT_NOP 0x02
#define MEVT_LONGMSG 0x80
#define MEVT_COMMENT 0x82
#define MEVT_VERSION 0x84

#define MIDIPROP_SET 0x80000000u
#define MIDIPROP_GET 0x40000000u
#define MIDIPROP_TIMEDIV 0x00000001u
#define MIDIPROP_TEMPO 0x00000002u
struct MIDIPROPTIMEDIV {
  DWORD cbStruct;
  // Ticks per quarter note in the usual form. With 96 here and a tempo of 500000, one tick lasts
  // 500000 / 96, about 5208 microseconds.
  DWORD dwTimeDiv;
};
struct MIDIPROPTEMPO {
  DWORD cbStruct;
  DWORD dwTempo;  // microseconds per quarter note
};

// Positions.
#define TIME_MS 0x0001
#define TIME_SAMPLES 0x0002
#define TIME_BYTES 0x0004
#define TIME_SMPTE 0x0008
#define TIME_MIDI 0x0010
#define TIME_TICKS 0x0020

struct MMTIME {
  // Names the union member in use, as a TIME_ value. The caller sets the format it wants and must
  // look again after the call, since a device may answer in another one and the union would then
  // be misread.
  UINT wType;
  union {
    DWORD ms;
    DWORD sample;
    DWORD cb;
    DWORD ticks;
    struct {
      BYTE hour;
      BYTE min;
      BYTE sec;
      BYTE frame;
      BYTE fps;
      BYTE dummy;
      BYTE pad[2];
    } smpte;
    struct {
      DWORD songptrpos;
    } midi;
  } u;
};
typedef MMTIME* LPMMTIME;

// Capabilities.
#define MAXPNAMELEN 32
#define WAVECAPS_PITCH 0x0001
#define WAVECAPS_PLAYBACKRATE 0x0002
#define WAVECAPS_VOLUME 0x0004
#define WAVECAPS_LRVOLUME 0x0008
#define WAVECAPS_SYNC 0x0010
#define WAVECAPS_SAMPLEACCURATE 0x0020

// The bits come in groups of four per sample rate (11.025, 22.05, 44.1, 48, 96 kHz), ordered mono
// 8, stereo 8, mono 16, stereo 16. Counting from 0, mono 16 at 44.1 kHz is group 2, place 2: bit 2
// * 4 + 2 = 10, or 0x400.
#define WAVE_FORMAT_1M08 0x00000001u
#define WAVE_FORMAT_1S08 0x00000002u
#define WAVE_FORMAT_1M16 0x00000004u
#define WAVE_FORMAT_1S16 0x00000008u
#define WAVE_FORMAT_2M08 0x00000010u
#define WAVE_FORMAT_2S08 0x00000020u
#define WAVE_FORMAT_2M16 0x00000040u
#define WAVE_FORMAT_2S16 0x00000080u
#define WAVE_FORMAT_4M08 0x00000100u
#define WAVE_FORMAT_4S08 0x00000200u
#define WAVE_FORMAT_4M16 0x00000400u
#define WAVE_FORMAT_4S16 0x00000800u
#define WAVE_FORMAT_48M08 0x00001000u
#define WAVE_FORMAT_48S08 0x00002000u
#define WAVE_FORMAT_48M16 0x00004000u
#define WAVE_FORMAT_48S16 0x00008000u
#define WAVE_FORMAT_96M08 0x00010000u
#define WAVE_FORMAT_96S08 0x00020000u
#define WAVE_FORMAT_96M16 0x00040000u
#define WAVE_FORMAT_96S16 0x00080000u

struct WAVEOUTCAPSW {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  WCHAR szPname[MAXPNAMELEN];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
  DWORD dwSupport;
};
typedef WAVEOUTCAPSW* LPWAVEOUTCAPSW;

struct WAVEINCAPSW {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  WCHAR szPname[MAXPNAMELEN];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
};
typedef WAVEINCAPSW* LPWAVEINCAPSW;

#define MOD_MIDIPORT 1
#define MOD_SYNTH 2
#define MOD_SWSYNTH 7
#define MIDICAPS_VOLUME 0x0001
#define MIDICAPS_LRVOLUME 0x0002
#define MIDICAPS_CACHE 0x0004
#define MIDICAPS_STREAM 0x0008

struct MIDIOUTCAPSW {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  WCHAR szPname[MAXPNAMELEN];
  WORD wTechnology;
  WORD wVoices;
  WORD wNotes;
  WORD wChannelMask;
  DWORD dwSupport;
};
typedef MIDIOUTCAPSW* LPMIDIOUTCAPSW;

struct MIDIINCAPSW {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  WCHAR szPname[MAXPNAMELEN];
  DWORD dwSupport;
};
typedef MIDIINCAPSW* LPMIDIINCAPSW;

// Callbacks (CALLBACK_FUNCTION): device handle, message, the caller's
// instance value and two message parameters.
typedef void(CALLBACK* LPWAVECALLBACK)(HANDLE device, UINT msg, DWORD_PTR instance, DWORD_PTR param1,
                                       DWORD_PTR param2);
typedef LPWAVECALLBACK LPMIDICALLBACK;

extern "C" {
PLATAPI UINT waveOutGetNumDevs();
PLATAPI MMRESULT waveOutGetDevCapsW(UINT_PTR deviceId, LPWAVEOUTCAPSW caps, UINT size);
PLATAPI MMRESULT waveOutOpen(LPHWAVEOUT out, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                             DWORD_PTR instance, DWORD flags);
PLATAPI MMRESULT waveOutClose(HWAVEOUT device);
// A header is prepared before waveOutWrite and unprepared after WHDR_DONE is set; while it is
// still queued, unpreparing is answered with WAVERR_STILLPLAYING.
PLATAPI MMRESULT waveOutPrepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size);
PLATAPI MMRESULT waveOutUnprepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size);
PLATAPI MMRESULT waveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT size);
PLATAPI MMRESULT waveOutPause(HWAVEOUT device);
PLATAPI MMRESULT waveOutRestart(HWAVEOUT device);
PLATAPI MMRESULT waveOutReset(HWAVEOUT device);
PLATAPI MMRESULT waveOutGetPosition(HWAVEOUT device, LPMMTIME time, UINT size);
PLATAPI MMRESULT waveOutGetID(HWAVEOUT device, LPUINT deviceId);

PLATAPI UINT waveInGetNumDevs();
PLATAPI MMRESULT waveInGetDevCapsW(UINT_PTR deviceId, LPWAVEINCAPSW caps, UINT size);
PLATAPI MMRESULT waveInOpen(LPHWAVEIN in, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                            DWORD_PTR instance, DWORD flags);
PLATAPI MMRESULT waveInClose(HWAVEIN device);
PLATAPI MMRESULT waveInPrepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size);
PLATAPI MMRESULT waveInUnprepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size);
PLATAPI MMRESULT waveInAddBuffer(HWAVEIN device, LPWAVEHDR header, UINT size);
PLATAPI MMRESULT waveInStart(HWAVEIN device);
PLATAPI MMRESULT waveInStop(HWAVEIN device);
PLATAPI MMRESULT waveInReset(HWAVEIN device);
PLATAPI MMRESULT waveInGetPosition(HWAVEIN device, LPMMTIME time, UINT size);

PLATAPI UINT midiOutGetNumDevs();
PLATAPI MMRESULT midiOutGetDevCapsW(UINT_PTR deviceId, LPMIDIOUTCAPSW caps, UINT size);
PLATAPI MMRESULT midiOutOpen(LPHMIDIOUT out, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
PLATAPI MMRESULT midiOutClose(HMIDIOUT device);
// The message bytes are packed low byte first: a note-on for the first channel, note 60, velocity
// 100, is 0x90, 0x3C, 0x64 and is passed as 0x00643C90.
PLATAPI MMRESULT midiOutShortMsg(HMIDIOUT device, DWORD msg);
PLATAPI MMRESULT midiOutLongMsg(HMIDIOUT device, LPMIDIHDR header, UINT size);
PLATAPI MMRESULT midiOutPrepareHeader(HMIDIOUT device, LPMIDIHDR header, UINT size);
PLATAPI MMRESULT midiOutUnprepareHeader(HMIDIOUT device, LPMIDIHDR header, UINT size);
PLATAPI MMRESULT midiOutReset(HMIDIOUT device);

PLATAPI UINT midiInGetNumDevs();
PLATAPI MMRESULT midiInGetDevCapsW(UINT_PTR deviceId, LPMIDIINCAPSW caps, UINT size);
PLATAPI MMRESULT midiInOpen(LPHMIDIIN in, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
PLATAPI MMRESULT midiInClose(HMIDIIN device);
PLATAPI MMRESULT midiInPrepareHeader(HMIDIIN device, LPMIDIHDR header, UINT size);
PLATAPI MMRESULT midiInUnprepareHeader(HMIDIIN device, LPMIDIHDR header, UINT size);
PLATAPI MMRESULT midiInAddBuffer(HMIDIIN device, LPMIDIHDR header, UINT size);
PLATAPI MMRESULT midiInStart(HMIDIIN device);
PLATAPI MMRESULT midiInStop(HMIDIIN device);
PLATAPI MMRESULT midiInReset(HMIDIIN device);

// Streams open paused on one output device (*deviceId, count 1).
PLATAPI MMRESULT midiStreamOpen(LPHMIDISTRM stream, LPUINT deviceId, DWORD count, DWORD_PTR callback,
                                DWORD_PTR instance, DWORD flags);
PLATAPI MMRESULT midiStreamClose(HMIDISTRM stream);
PLATAPI MMRESULT midiStreamOut(HMIDISTRM stream, LPMIDIHDR header, UINT size);
PLATAPI MMRESULT midiStreamPause(HMIDISTRM stream);
PLATAPI MMRESULT midiStreamRestart(HMIDISTRM stream);
PLATAPI MMRESULT midiStreamStop(HMIDISTRM stream);
PLATAPI MMRESULT midiStreamPosition(HMIDISTRM stream, LPMMTIME time, UINT size);
PLATAPI MMRESULT midiStreamProperty(HMIDISTRM stream, LPBYTE data, DWORD property);
}
