// The frame's commands: one switch over the command id with one error
// report at the end, and the preparation of the main menu's popups.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/window.h"

struct tKVFRAME;
struct tKVPROJECT;

// Popup indexes of Frame_IdentifyPopup.
enum FramePopup {
  kPopupNone = -1,
  kPopupFile = 0,
  kPopupEdit = 1,
  kPopupView = 2,
  kPopupInsert = 3,
  kPopupTools = 4,
  kPopupOptions = 5,
  kPopupHelp = 6,
  kPopupShowEnvelopes = 8,
  kPopupInsertEnvelopes = 9,
  kPopupSnapping = 10,
  kPopupGridSpacing = 11,
  kPopupTimeRuler = 12,
  kPopupEditingTool = 13,
  kPopupHelpWeb = 14,
  kPopupTimecode = 15,
  kPopupSkinColours = 16,
  kPopupZoom = 18,
};

// Notification codes of WM_COMMAND.
#define KVCMD_FROM_MENU 0
#define KVCMD_FROM_KEY 1

// The error box's answer when an error was shown, else 0.
LRESULT Frame_OnCommand(tKVFRAME* frame, UINT id, HWND control, UINT code);
void Frame_OnInitMenuPopup(tKVFRAME* frame, HMENU popup);
// The Edit popup while the track view has the keyboard: the edit items greyed
// unless the view's selection and the clipboard allow them.
void Frame_PrepareEditMenu(tKVFRAME* frame, HMENU popup, tKVPROJECT* project);
// The Show Envelopes submenu (the View menu's and the track view's): Volume
// and Pan checked while those envelopes are shown.
void Frame_PrepareEnvelopeMenu(tKVFRAME* frame, HMENU popup, tKVPROJECT* project);
// Whether Frame_OnCommand has anything to run for `id` in this build; the
// menus grey the items it has not.
BOOL Frame_IsCommandAvailable(tKVFRAME* frame, UINT id);
int Frame_IdentifyPopup(HMENU popup);
void Frame_NextView(tKVFRAME* frame);
// File Open: the open dialog, then every chosen file through an open list;
// a cancelled dialog is no failure.
HRESULT Frame_FileOpen(tKVFRAME* frame);
// The paths an open dialog with several files allowed returned: one full
// path, or (a zero before `offset`) the folder and then the names.
std::vector<std::u16string> Frame_ChosenPaths(LPCWSTR buffer, DWORD offset);
// File Save and Save As through the project's save commands.
HRESULT Frame_FileSave(tKVFRAME* frame);
HRESULT Frame_FileSaveAs(tKVFRAME* frame);
void Frame_PreviousView(tKVFRAME* frame);

// Shell mode values the commands toggle.
struct tKVSHELLMODES {
  BOOL lockEnvelopes;
  BOOL rippleEdits;
  BOOL snapping;
  DWORD snapMask;
  BOOL showTimeRuler;
  BOOL showVideoTrack;
  BOOL showBusTracks;
  BOOL fullSizeGrooveStrips;
  int skinColour;
  int editTool;
};
tKVSHELLMODES& Frame_Modes();
