// The windowless instance both level meter fixtures make, remake and talk
// to; `Api` names the record type and the meter's instance entry points.
#pragma once

#include <cstring>
#include <memory>

#include "ctl_support.h"

namespace ctl_test {

template <class Api>
class MeterFixture : public ControlTest {
 protected:
  using Record = typename Api::Record;
  void SetUp() override {
    ControlTest::SetUp();
    mem_.reset(new BYTE[Api::GetSize()]());
  }
  // Deinitialises a live instance; each fixture's TearDown calls it first.
  void ReleaseInstance() {
    if (live_) Api::Deinit(M());
  }
  Record* M() { return reinterpret_cast<Record*>(mem_.get()); }
  Record* Inst(DWORD style, RECT rect = RECT{0, 0, 40, 160}) {
    if (live_) Api::Deinit(M());
    std::memset(M(), 0, Api::GetSize());
    Api::Init(M(), style, &rect, parent, 9);
    Api::Move(M(), &rect);
    live_ = true;
    return M();
  }
  LRESULT Msg(UINT msg, WPARAM w = 0, LPARAM l = 0) { return Api::Message(M(), msg, w, l); }
  std::unique_ptr<BYTE[]> mem_;
  bool live_ = false;
};

}  // namespace ctl_test
