// The names of a saved project's grooves, in the pool's order, and their
// point counts, read with the program's own project reader.
#pragma once

#include <string>
#include <vector>

#include "platform/files/file.h"
#include "project/chunkstream.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "project/projfile.h"

// Opens the file read-only, loads it into a temporary project and copies out each groove's name,
// adding its point count when the caller passes a vector. A failed open or load gives an empty
// list. Pool entries without a groove are skipped for both vectors, so names and counts stay in
// step.
inline std::vector<std::u16string> ProgramTest_SavedGrooves(const std::u16string& path,
                                                            std::vector<LONG>* points = nullptr) {
  std::vector<std::u16string> names;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return names;
  tKVPROJECT* project = Project_Create();
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, h);
  // A null project becomes E_OUTOFMEMORY, so the loop's SUCCEEDED test stops it before the pool is
  // read.
  const HRESULT loaded = project ? ProjFile_Load(h, &stream, project, 0, nullptr) : E_OUTOFMEMORY;
  ChunkStream_Destruct(&stream);
  CloseHandle(h);
  for (LONG i = 0; SUCCEEDED(loaded) && i < project->groovePool.count; ++i)
    if (tKVGROOVEPOOLENTRY* entry = GroovePool_EntryAt(&project->groovePool, i); entry && entry->groove) {
      names.emplace_back(entry->groove->name);
      if (points) points->push_back(entry->groove->points ? entry->groove->points->count : 0);
    }
  if (project) Project_Destroy(project, 0);
  return names;
}
