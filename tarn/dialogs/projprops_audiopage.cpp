// The project properties sheet opened at its audio page, as the track
// view's Project Audio Properties command asks.
#include "dialogs/projprops.h"
#include "host/services.h"
#include "shell/appstate.h"

namespace {
constexpr int kProjPropsAudioPage = 2;
}  // namespace

DWORD Project_ShowAudioProperties(tKVPROJECT* project) {
  return ProjProps_ShowForProject(Host_FrameWindow(), project, kProjPropsAudioPage);
}
