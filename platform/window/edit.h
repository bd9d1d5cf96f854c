// The system's single-line edit control, class "Edit": enough to be
// superclassed by the kernel's and the program's own edit fields. With
// ES_MULTILINE it shows its text in lines from the top, broken at line feeds
// and between words (for read-only texts; it does not scroll).
#pragma once

#include "platform/types.h"

#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_REPLACESEL 0x00C2
#define EM_LIMITTEXT 0x00C5
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_GETLIMITTEXT 0x00D5
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_AUTOHSCROLL 0x0080L
#define ES_WANTRETURN 0x1000L
#define ES_READONLY 0x0800L
#define ES_NUMBER 0x2000L
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTCHARS 0x0080
#define DLGC_HASSETSEL 0x0008

// Registers the layer's own classes (done on the first class lookup).
void PlatRegisterSystemClasses();
