// The list chooser: a resizable modal dialog (template 781) that lets the
// user pick one or several items of a list a callback supplies.
#pragma once

#include "platform/types.h"
#include "res/commandids.h"
#include "tarnk/core/containers/list.h"

enum : UINT {
  LISTCHOOSER_ITEMTEXT = 0,  // text into a buffer of LISTCHOOSER_TEXTCHARS; 1: the item has no data
  LISTCHOOSER_COUNT = 1,
  LISTCHOOSER_HELP = 2,  // the help callback's operation
  LISTCHOOSER_ITEMDATA = 3,
};
inline constexpr int kListChooserTextChars = 1000;
inline constexpr int kListChooserMaxChosen = 1000;

enum : DWORD {
  LISTCHOOSER_SINGLE = 0x1,
  LISTCHOOSER_NOBUTTONS = 0x4,
  LISTCHOOSER_CHOOSEONSELECT = 0x8,
  LISTCHOOSER_CHOOSEONDOUBLECLICK = 0x10,
  LISTCHOOSER_PREVIEW = 0x20,
};

// With LISTCHOOSER_PREVIEW an item's data word is the audio stream
// (tKVMEDIASTREAM*) the preview buttons play, or 0 for none.
enum : int {
  LISTCHOOSER_PREVIEWPLAY = KVCMD_TRANSPORT_PLAY,
  LISTCHOOSER_PREVIEWSTOP = KVCMD_TRANSPORT_STOP,
};

enum : WORD {
  LISTCHOOSER_DIALOG = 781,
  LISTCHOOSER_LIST = 1077,
  LISTCHOOSER_LABEL = 1142,
};

typedef LONG_PTR (*LISTCHOOSERITEMPROC)(void* user, UINT operation, LONG index, LPWSTR text);
typedef void (*LISTCHOOSERHELPPROC)(void* user, UINT operation);

struct tKVLISTCHOOSER {
  HWND owner;
  LPCWSTR title;
  LPCWSTR label;  // null keeps the template's "Select one:"
  DWORD flags;
  tKVLIST* selection;  // LONG indices: the initial selection in, the chosen ones out
  LISTCHOOSERITEMPROC item;
  void* itemUser;
  LISTCHOOSERHELPPROC help;
  void* helpUser;
};

// 1 when the user chose (OK or a choosing click), else 0. A request while a
// chooser runs cancels the running one and answers 0.
LONG ListChooser_Run(tKVLISTCHOOSER* request);
// The running chooser's window, or null.
HWND ListChooser_Window();
