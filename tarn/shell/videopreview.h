// The docked video preview window (View > Video, slot 4): a header strip,
// the output pane in which the preview renderers draw, and a status bar.
// It attaches one renderer to each of the engine's first two video outputs
// and follows the project's video.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "project/project.h"

struct tKVFRAME;

int VideoPreview_Toggle(tKVFRAME* frame, BOOL close);
BOOL VideoPreview_RegisterStatusClass(HINSTANCE instance);
void VideoPreview_UnregisterStatusClass(HINSTANCE instance);
void VideoPreview_Invalidate(int part, DWORD unused);
HRESULT VideoPreview_Seek(int64_t time, int output, BOOL force);
void VideoPreview_OnUpdate(HWND window, DWORD appWord, DWORD projectWord);
void VideoPreview_OnProjectVideoChanged(tKVPROJECT* project);
void VideoPreview_Refresh(void* media, BOOL select, BOOL force);
void VideoPreview_ShowRenderFrame(int64_t frameIndex, BOOL last);
// Gives the header toolbar the frame's current toolbar image lists (after a
// skin change).
void VideoPreview_ApplyToolbarImages(HWND window);
// The docked window's container, or null.
HWND VideoPreview_Window();

// Layout arithmetic: the media size fitted into an area by whole-number
// scaling (widened by the pixel aspect with square pixels), and the
// preview divisor that size asks for.
SIZE VideoPreview_FitSize(SIZE media, SIZE area, double aspect, BOOL squarePixels);
int VideoPreview_DivisorFor(SIZE media, SIZE fitted);
// The status bar's right half: the pane's size, and the renderer's measured
// rate (its playback statistics) once its measuring ring has filled enough.
// The characters written.
int VideoPreview_DisplayText(WCHAR* out, int capacity, SIZE pane, double videoRate, const double stats[3]);

// Start-up and exit: the frame supply, the thumbnail cache, the video layer
// of the project's slots and the external devices.
HRESULT VideoPreview_StartServices();
void VideoPreview_StartDevices(HWND frame);
void VideoPreview_StopServices();
