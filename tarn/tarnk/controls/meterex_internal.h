// What the extended meter's record, window and painting files share.
#pragma once

#include "tarnk/controls/meterex.h"

void Mx_Acquire();
void Mx_Release();
HDC Mx_MemoryDc();

inline bool Mx_Vertical(const tKVMETEREX* m) { return (m->state & KVMXST_VERTICAL) != 0; }
// Pixels of a value above the floor end of a scale `length` long, through
// the taper; -1 when an eased segment shows nothing.
int Mx_Position(const tKVMETEREX* m, float v, int length);
// The label priority threshold of the scale: labels of a lower priority
// are drawn, ticks up to one above; it drops until the labels do not
// collide along a bar `barLength` long.
int Mx_LabelThreshold(const tKVMETEREX* m, int barLength);
void Mx_ComputeScaleLength(tKVMETEREX* m);
// The displayed level's hold and fall, then the peak and valley holds.
void Mx_RunDisplay(tKVMETEREX* m, DWORD now);
void Mx_Layout(tKVMETEREX* m);
void Mx_LabelledLayout(tKVMETEREX* m);
void Mx_ChannelSpan(const tKVMETEREX* m, UINT i, int* start, int* size);
void Mx_DeleteImages(tKVMETEREX* m);
void Mx_Invalidate(tKVMETEREX* m, bool update);
void Mx_InitRecord(tKVMETEREX* m, DWORD style, HWND hwnd, HWND parent, UINT id, bool windowless);
LRESULT Mx_Message(tKVMETEREX* m, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled);
void Mx_Paint(tKVMETEREX* m, HDC dc, KVMETEREXBKPROC proc, void* context);
// The clip box text of a value; true when it reports an over-range.
bool Mx_ClipText(const tKVMETEREX* m, float value, LPWSTR out, int size);
HWND Mx_Receiver(const tKVMETEREX* m);
