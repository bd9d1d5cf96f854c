// What a game-controller component hands the trackbar with messages
// 0x7F0A-0x7F0E: its record of the controller and the bindings of axes and
// buttons to trackbars.
#pragma once

#include "platform/window/commctrl.h"
#include "tarnk/controls/controller.h"

#define KVTBM_CTL_RECORD 0x7F0A  // lParam the controller record
#define KVTBM_CTL_AXIS 0x7F0B    // wParam the axis that changed
#define KVTBM_CTL_OTHER 0x7F0C
#define KVTBM_CTL_BINDING 0x7F0D  // wParam binding index, lParam bit 7 button pressed
#define KVTBM_CTL_RECENTRE 0x7F0E

// WM_NOTIFY code of a controller message the trackbar leaves to its owner.
#define KVTBN_CONTROLLER (-108)

// Binding kinds.
#define KVTBB_AXIS 1
#define KVTBB_AXISTODEFAULT 2
#define KVTBB_RESET 3

// The trackbar reads the controller record every value control shares.
using tKVTBBINDING = tKVCONTROLLERMAP;
using tKVTBCONTROLLER = tKVCONTROLLERSTATE;
using tKVTBCONTROLLERNOTIFY = tKVCTRLMSGNOTIFY;
