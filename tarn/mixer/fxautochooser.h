// The FX Automation Chooser: a modal window with one tab per plug-in of a
// track's or bus's effect chain and, on each, a check list of the plug-in's
// automatable parameters. Checked parameters get an effect envelope (ids
// 128..227 numbered in page order), unchecked ones lose theirs, in one undo
// step.
//
// fxautochooser_model.cpp  the model: building, applying, freeing
// fxautochooser_wnd.cpp    the window and its modal run
#pragma once

#include <vector>

#include "platform/com/unknown.h"
#include "platform/dshow/mediaparams.h"
#include "platform/types.h"
#include "platform/window.h"
#include "tracks/envelope.h"

struct tKVTRACK;
struct tKVPROJECT;
struct IKVMixerIn;
struct IKVGraphBuilder;

#define KVFXAUTO_NAME_CHARS 260
#define KVFXAUTO_LABEL_CHARS 32
// Parameters asked of one plug-in at most: a plug-in that reports more is
// read only this far.
#define KVFXAUTO_MAXPARAMS 1024
// The effect envelope ids: at most 100 parameters of a chain are automated.
#define KVFXAUTO_MAXCHECKED 100
// Results of a run.
#define KVFXAUTO_APPLIED 0
#define KVFXAUTO_CANCELLED 1
// More parameters checked than effect envelope ids.
#define KVFXAUTO_E_TOOMANY static_cast<HRESULT>(0x80070057u)

struct tKVFXAUTOPARAM {
  DWORD envelopeId;  // 0: none yet
  DWORD newId;
  tKVENVELOPE* envelope;
  WCHAR label[KVFXAUTO_LABEL_CHARS];
  MP_PARAMINFO info;
};

struct tKVFXAUTOPAGE {
  WCHAR name[KVFXAUTO_NAME_CHARS];
  CLSID clsid;
  LONG slot;
  bool hasParams;  // the plug-in answers the parameter information interface
  std::vector<tKVFXAUTOPARAM> params;
  std::vector<LONG> checked;          // one flag per parameter (1 checked)
  PlatComPtr<IMediaParams> values;    // current values, when answered
};

struct tKVFXAUTOMODEL {
  WCHAR title[KVFXAUTO_NAME_CHARS];
  std::vector<tKVFXAUTOPAGE> pages;
  tKVPROJECT* project = nullptr;
  tKVENVELOPESET* set = nullptr;
  tKVTRACK* track = nullptr;  // the owner: a track, or
  IKVMixerIn* bus = nullptr;  // a bus
};

// The model of a track's chain or a bus's graph, its checks marking the
// set's existing effect envelopes. A failing parameter count stops it.
HRESULT FxAutoChooser_BuildForTrack(tKVTRACK* track, tKVENVELOPESET* set, tKVFXAUTOMODEL* model);
HRESULT FxAutoChooser_BuildForBus(IKVGraphBuilder* graph, tKVENVELOPESET* set, IKVMixerIn* bus,
                                  tKVFXAUTOMODEL* model);
// The checks made envelopes in one undo step; KVFXAUTO_E_TOOMANY (nothing
// changed, no step) for more than 100 checked parameters.
HRESULT FxAutoChooser_Apply(tKVFXAUTOMODEL* model);
void FxAutoChooser_Free(tKVFXAUTOMODEL* model);
LONG FxAutoChooser_CheckedCount(const tKVFXAUTOMODEL* model);

// The modal window: KVFXAUTO_CANCELLED, KVFXAUTO_APPLIED (the user's OK;
// the caller applies), KVERR_WINDOWCREATE without a main frame.
HRESULT FxAutomationChooser_Run(HWND owner, tKVFXAUTOMODEL* model, LONG firstTab);
// Build, run and apply: 0 applied, 1 cancelled, else the failure.
HRESULT FxAutomationChooser_RunForTrack(HWND owner, tKVTRACK* track, tKVENVELOPESET* set, LONG firstTab);
HRESULT FxAutomationChooser_RunForBus(HWND owner, IKVGraphBuilder* graph, tKVENVELOPESET* set, LONG firstTab,
                                      IKVMixerIn* bus);
// The tab and the check list of the open window, for tests of the input.
LONG FxAutoChooser_CurrentTab();
HWND FxAutoChooser_Window();
// A click on row `row` of the current page's list, as the list reports it.
void FxAutoChooser_ToggleRow(LONG row);
// Select All (1) or Select None (0) on the current page.
void FxAutoChooser_SelectAll(BOOL all);
