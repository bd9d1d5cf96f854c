// What's This mode (command 40901, Shift+F1): the mouse becomes a help
// pointer and the next click on a window, control, toolbar button, menu
// item or frame part opens its help. The frame passes its messages through
// WhatsThis_FrameMessage while the mode is on; a key filter in the loop's
// idle slot keeps keys away from other windows meanwhile.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "tarnk/core/help/help.h"

struct tKVFRAME;

// Bits of the frame's contextHelpMode word.
#define KVWHATSTHIS_ON 0x1u
#define KVWHATSTHIS_CAPTURED 0x2u

// The help cursor of the mode.
#define KVWHATSTHIS_CURSOR 32651

void WhatsThis_Begin(tKVFRAME* frame);
void WhatsThis_End(tKVFRAME* frame);
// The loop's idle callback while the mode is on (data: the frame); always 0.
int WhatsThis_FilterKeyMsg(MSG* msg, void* frame);
// Non-zero when the message was taken; `helpMap` is the frame's pop-up help
// table (null: each command is its own help id).
BOOL WhatsThis_FrameMessage(tKVFRAME* frame, UINT msg, WPARAM wParam, LPARAM lParam, const tKVHELPMAP* helpMap);
// The help topic of a menu command picked in the mode; 0 for a command
// whose pop-up help is shown instead.
DWORD WhatsThis_TopicOfCommand(UINT command);
// The help topic of a system command; 0 for others.
DWORD WhatsThis_TopicOfSysCommand(UINT command);
