// What the meter's record, window and painting files share.
#pragma once

#include "tarnk/controls/meter.h"

void Mt_Acquire();
void Mt_Release();
HDC Mt_MemoryDc();

inline bool Mt_Vertical(const tKVMETER* m) { return (m->state & KVMST_VERTICAL) != 0; }
inline bool Mt_Float(const tKVMETER* m) { return (m->state & KVMST_FLOAT) != 0; }
INT Mt_FloatBits(float v);
float Mt_BitsFloat(INT bits);
// A level as a linear ratio of full scale (1.0 = 0 dB).
double Mt_Ratio(const tKVMETER* m, INT level);
// Pixels of a value above the floor end of the virtual scale.
int Mt_Position(const tKVMETER* m, INT level);
int Mt_PositionOfRatio(const tKVMETER* m, double x, int length);
void Mt_ComputeScaleLength(tKVMETER* m);
void Mt_RunHolds(tKVMETER* m, DWORD now);
void Mt_Layout(tKVMETER* m);
// Bar thickness, offsets and pitch of the labelled layout; the label cell
// size.
void Mt_LabelledLayout(tKVMETER* m);
// Start and thickness of channel i along the meter's thickness.
void Mt_ChannelSpan(const tKVMETER* m, UINT i, int* start, int* size);
void Mt_DeleteImages(tKVMETER* m);
void Mt_Invalidate(tKVMETER* m, bool update, bool evenWindowless);
void Mt_InitRecord(tKVMETER* m, DWORD style, HWND hwnd, HWND parent, UINT id, bool windowless);
LRESULT Mt_Message(tKVMETER* m, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled);
void Mt_Paint(tKVMETER* m, HDC dc, KVMETERBKPROC proc, void* context);
// The dB text of a clip box; true when it reports an over-range.
bool Mt_ClipText(const tKVMETER* m, INT value, LPWSTR out, int size);
// Where notifications and forwarded messages go: the owner, else the
// parent of the window.
HWND Mt_Receiver(const tKVMETER* m);
void Mt_SetMenuLanguage(HKVLANG lang);
// Drops what the meter cannot offer and marks the current choices.
void Mt_PrepareMenu(const tKVMETER* m, HMENU menu);
void Mt_MenuCommand(tKVMETER* m, UINT command);
void Mt_OpenMenu(tKVMETER* m, POINT screen);
void Mt_MenuHelp(tKVMETER* m, WPARAM wParam, LPARAM lParam);
