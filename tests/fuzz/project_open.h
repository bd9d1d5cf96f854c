// What opening a project builds after the file is read, for the targets that
// open projects: the file is loaded as the open job loads it, the project
// made current, and every track's engine segments and the length built from
// its events, as the open's finish does.
#pragma once

#include "platform/files/file.h"
#include "project/chunkstream.h"
#include "project/projcurrent.h"
#include "project/projfile.h"
#include "project/tracklist_items.h"

namespace tarn_fuzz {

inline void OpenProjectAndBuild(LPCWSTR path) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  tKVPROJECT* project = Project_Create();
  if (!project) {
    CloseHandle(h);
    return;
  }
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, h);
  const HRESULT loaded = ProjFile_Load(h, &stream, project, 0, nullptr);
  ChunkStream_Destruct(&stream);
  CloseHandle(h);
  if (SUCCEEDED(loaded)) {
    Project_SetCurrent(project);
    Project_UpdateLength(project, TRUE);
    Project_SetCurrent(nullptr);
  }
  Project_Destroy(project, 0);
}

}  // namespace tarn_fuzz
