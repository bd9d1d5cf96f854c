// The MIDI engine's and the transport hosts' messages to the main frame,
// handled on the GUI thread.
#include "midi4/hosttime.h"
#include "playback/midiports.h"
#include "playback/playctl.h"
#include "playback/rewiremode.h"
#include "project/project.h"

// A host time service's play, stop and move requests use the request flags
// of a device host's messages: one handler serves both.
static_assert(kPlayCtlMsgMidiEngine == kHostTimeMsgComponent);
static_assert(kHostTimeMsgPlay == kReWireMsgStart && kHostTimeMsgStop == kReWireMsgStop &&
              kHostTimeMsgMove == kReWireMsgPosition);
static_assert(kHostTimeMoveTime == kReWireReqPlay && kHostTimeMoveLoop == kReWireReqPosition);

HRESULT PlayCtl_OnMidiEngineMessage(tKVPROJECT* project, WPARAM wParam, LPARAM lParam) {
  // The sender referenced the object for this message.
  auto object = PlatComPtr<IUnknown>::Adopt(reinterpret_cast<IUnknown*>(lParam));
  return project && object ? Project_OnMixerPortNotify(project, static_cast<LONG>(wParam), object.get()) : 1;
}

bool PlayCtl_HandleEngineMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == kPlayCtlMsgMidiEngine) {
    PlayCtl_OnMidiEngineMessage(Project_GetCurrent(), wParam, lParam);
    if (result) *result = 0;
    return true;
  }
  if (message < kPlayCtlMsgMidiEngine || message > kPlayCtlMsgEngineLast) return false;
  return ReWire_HandleFrameMessage(message, wParam, lParam, result);
}
