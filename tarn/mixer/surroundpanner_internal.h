// What the surround panner's files share: the record's making and freeing,
// and the window's pieces the model side calls.
#pragma once

#include "mixer/surroundpanner.h"
#include "platform/gdi/imagelist.h"

// Makes the one record from an opening record (or none) and registers it
// with the hooks; frees it when the window goes.
SurroundPannerRecord* SurroundPanner_NewRecord(const SurroundPannerOpening* opening);
void SurroundPanner_FreeRecord(SurroundPannerRecord* p);
// The pan control (id 2000), null without a window.
HWND SurroundPanner_PanControl(const SurroundPannerRecord* p);
// Whether the target still belongs to the current project (a paint before
// the next update must not read a track that went with its project).
BOOL SurroundPanner_TargetLive(const SurroundPannerRecord* p);
void SurroundPanner_ActivateWindow(SurroundPannerRecord* p);
// The pan control's pictures (surroundpanner_images.cpp): the list the
// window keeps, and handing it to the control.
HIMAGELIST SurroundPanner_MakeImages();
void SurroundPanner_GiveImages(HWND pan, HIMAGELIST list);
