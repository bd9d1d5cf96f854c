// The program's objects the media database component adds media and
// previews files through.
#pragma once

#include <atomic>

#include "docked/cratelog_component.h"

// Puts files on new tracks of the current project, one undo step each.
class CGeneralImplementor final : public PlatComObject<ICratelogImplementor> {
 public:
  HRESULT STDMETHODCALLTYPE AddMedia(BSTR path, LONG* value) override;
  HRESULT STDMETHODCALLTYPE Reserved() override { return S_OK; }
};

// Plays files with the program's preview player and remembers whether the
// component's preview plays.
class CCratelogPlayer final : public PlatComObject<ICratelogPlayer> {
 public:
  HRESULT STDMETHODCALLTYPE Play(BSTR path, VARIANT_BOOL loop, VARIANT_BOOL* playing) override;
  HRESULT STDMETHODCALLTYPE Stop(VARIANT_BOOL* stopped) override;
  bool IsPlaying() const { return playing_.load(); }

 private:
  std::atomic<bool> playing_{false};
};
