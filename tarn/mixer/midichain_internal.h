// What the MIDI plug-in chain dialog's file and its tests share: the
// template and control ids and the dialog procedure.
#pragma once

#include "platform/types.h"

#define KVMIDICHAIN_DIALOG 7016
#define KVMIDICHAIN_ID_AVAILABLELABEL 1667
#define KVMIDICHAIN_ID_AVAILABLE 1659
#define KVMIDICHAIN_ID_ADD 1081
#define KVMIDICHAIN_ID_REMOVE 1082
#define KVMIDICHAIN_ID_UP 1083
#define KVMIDICHAIN_ID_DOWN 1664
#define KVMIDICHAIN_ID_CURRENTLABEL 1668
#define KVMIDICHAIN_ID_CURRENT 1077

INT_PTR CALLBACK MidiChain_DialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
