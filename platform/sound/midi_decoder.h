// Turns a MIDI byte stream into short messages and system-exclusive data:
// running status, real-time bytes anywhere (also inside system-exclusive
// data, which goes on around them), and system-exclusive messages cut by
// another status byte. Every MIDI input's bytes pass through it.
#pragma once

#include <cstddef>

#include "platform/types.h"

class PlatMidiDecoder {
 public:
  class Sink {
   public:
    virtual ~Sink() = default;
    // A whole short message: status | first data << 8 | second data << 16.
    virtual void OnShort(DWORD message) = 0;
    // A message that cannot stand: data without a status, or a message cut
    // short by the next status byte (what arrived of it).
    virtual void OnError(DWORD partial) = 0;
    // System-exclusive bytes, from F0 on, F7 included.
    virtual void OnSysExBytes(const BYTE* bytes, size_t count) = 0;
    // The end of a system-exclusive message: after F7, or cut.
    virtual void OnSysExEnd(bool complete) = 0;
  };

  void Feed(const BYTE* bytes, size_t count, Sink& sink);
  // Forgets a message in progress (a cut system-exclusive one ends cut).
  void Reset(Sink& sink);

  // Data bytes a status byte takes (-1 for bytes that are not statuses the
  // decoder keeps: real-time, F0, F7 and the undefined ones).
  static int DataBytes(BYTE status);

 private:
  void EndSysEx(Sink& sink, bool complete);
  void CutMessage(Sink& sink);

  BYTE status_ = 0;   // status of the message being gathered (running status)
  int need_ = 0;      // data bytes the status takes
  int have_ = 0;      // data bytes gathered
  BYTE data_[2] = {};
  bool running_ = false;  // status_ may be reused by the next data byte
  bool inSysEx_ = false;
};
