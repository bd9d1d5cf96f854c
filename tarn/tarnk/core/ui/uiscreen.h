// The screen's device context, held for one measurement.
#pragma once

#include "platform/window/paint.h"

class KvScreenDc {
 public:
  KvScreenDc() : dc_(GetDC(nullptr)) {}
  ~KvScreenDc() {
    if (dc_) ReleaseDC(nullptr, dc_);
  }
  KvScreenDc(const KvScreenDc&) = delete;
  KvScreenDc& operator=(const KvScreenDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};
