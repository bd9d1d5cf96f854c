#include "platform/sound/midi_decoder.h"

int PlatMidiDecoder::DataBytes(BYTE status) {
  if (status < 0x80) return -1;
  if (status < 0xF0) {
    const BYTE kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
  }
  switch (status) {
    case 0xF1:
    case 0xF3: return 1;
    case 0xF2: return 2;
    case 0xF6: return 0;
    default: return -1;
  }
}

void PlatMidiDecoder::EndSysEx(Sink& sink, bool complete) {
  inSysEx_ = false;
  sink.OnSysExEnd(complete);
}

void PlatMidiDecoder::CutMessage(Sink& sink) {
  if (have_ > 0 || (need_ > 0 && !running_ && status_)) {
    DWORD partial = status_;
    for (int i = 0; i < have_; ++i) partial |= static_cast<DWORD>(data_[i]) << (8 * (i + 1));
    sink.OnError(partial);
  }
  have_ = 0;
}

void PlatMidiDecoder::Reset(Sink& sink) {
  if (inSysEx_) EndSysEx(sink, false);
  status_ = 0;
  need_ = have_ = 0;
  running_ = false;
}

void PlatMidiDecoder::Feed(const BYTE* bytes, size_t count, Sink& sink) {
  size_t sysexRun = 0;  // system-exclusive bytes gathered for one call to the sink
  auto flushSysEx = [&](size_t end) {
    if (sysexRun) sink.OnSysExBytes(bytes + end - sysexRun, sysexRun);
    sysexRun = 0;
  };
  for (size_t i = 0; i < count; ++i) {
    const BYTE b = bytes[i];
    if (b >= 0xF8) {
      // Real-time bytes stand alone wherever they come; F9 and FD are
      // undefined and dropped.
      flushSysEx(i);
      if (b != 0xF9 && b != 0xFD) sink.OnShort(b);
      continue;
    }
    if (inSysEx_) {
      if (b < 0x80 || b == 0xF7) {
        ++sysexRun;
        if (b == 0xF7) {
          flushSysEx(i + 1);
          EndSysEx(sink, true);
        }
        continue;
      }
      flushSysEx(i);
      EndSysEx(sink, false);  // cut by another status; that status goes on below
    }
    if (b == 0xF0) {
      CutMessage(sink);
      status_ = 0;
      running_ = false;
      need_ = 0;
      inSysEx_ = true;
      sysexRun = 1;
      continue;
    }
    if (b >= 0x80) {
      CutMessage(sink);
      const int need = DataBytes(b);
      if (need < 0) {  // a stray F7 or an undefined status
        status_ = 0;
        need_ = 0;
        running_ = false;
        continue;
      }
      if (need == 0) {
        sink.OnShort(b);
        status_ = 0;
        need_ = 0;
        running_ = false;
        continue;
      }
      status_ = b;
      need_ = need;
      running_ = false;
      continue;
    }
    // A data byte.
    if (!status_ || need_ == 0) {
      sink.OnError(b);
      continue;
    }
    data_[have_++] = b;
    if (have_ == need_) {
      sink.OnShort(status_ | static_cast<DWORD>(data_[0]) << 8 | (need_ > 1 ? static_cast<DWORD>(data_[1]) << 16 : 0));
      have_ = 0;
      // Channel messages keep their status for the next data bytes; system
      // common ones do not.
      if (status_ >= 0xF0) {
        status_ = 0;
        need_ = 0;
      } else {
        running_ = true;
      }
    }
  }
  flushSysEx(count);
}
