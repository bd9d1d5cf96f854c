// The soft-synth chooser's pieces beyond SoftSynthChooser_Choose (declared
// with the properties window): its list flags, the type column's text and
// the chooser as the soft-synth edits' choice dialog.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVSYNTHINFO;
struct tKVSYNTHDEVICEINFO;

// A chooser list's flags.
#define KVSYNTHCHOOSER_PAGE 0x1
#define KVSYNTHCHOOSER_ACTIVE 0x2
#define KVSYNTHCHOOSER_DLS 0x4
#define KVSYNTHCHOOSER_VSTI 0x8
#define KVSYNTHCHOOSER_REWIRE 0x10
#define KVSYNTHCHOOSER_CHOSEN 0x20

// The string id of a device's Type column: DLS, VSTi, and for ReWire
// devices what they carry (audio, MIDI or both).
UINT SoftSynthChooser_TypeString(const tKVSYNTHDEVICEINFO& device);
// S_OK with the choice, S_FALSE when cancelled.
HRESULT SoftSynthChooser_ForUi(HWND owner, tKVSYNTHINFO* choice);
// Where the chooser's preferences button opens the preferences (answering
// IDOK when they were confirmed); the program's own sheet when null.
typedef int (*KVSYNTHCHOOSERPREFSPROC)(HWND owner, UINT page);
void SoftSynthChooser_SetPrefsOpener(KVSYNTHCHOOSERPREFSPROC opener);
