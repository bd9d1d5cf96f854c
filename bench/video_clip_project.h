// A project holding one video, for the video benchmarks: a testsrc clip
// made by ffmpeg in a folder of its own, opened through the FFmpeg
// file-format plug-in and set as the project's video, as the program does
// when a user adds a video. The file-format manager and the registry live in
// that folder while the project does.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files/pathmap.h"
#include "platform/registry/registry_store.h"
#include "project/projprefs.h"
#include "project/project.h"
#include "project/videoslots.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "video/framesupply.h"

namespace tarnbench {

class VideoClipProject {
 public:
  // `lavfi` is ffmpeg's testsrc argument (size and rate), `seconds` the
  // clip's length; error() says what failed, or is null.
  VideoClipProject(const char* lavfi, int seconds) {
    char pattern[] = "/tmp/tarn-videobench-XXXXXX";
    if (!mkdtemp(pattern)) {
      error_ = "no temporary folder";
      return;
    }
    dir_ = pattern;
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
      error_ = "ffmpeg is not installed";
      return;
    }
    const std::string clip = (dir_ / "clip.avi").string();
    const std::string make = std::string("ffmpeg -v error -f lavfi -i testsrc=") + lavfi + " -t " +
                             std::to_string(seconds) + " -c:v mpeg4 -q:v 3 '" + clip + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) {
      error_ = "ffmpeg could not make the clip";
      return;
    }
    std::filesystem::create_directories(dir_ / "registry");
    std::filesystem::create_directories(dir_ / "appdata");
    Plat_RegistrySetFolder((dir_ / "registry").c_str());
    setenv("XDG_DATA_HOME", (dir_ / "appdata").c_str(), 1);
    environment_ = true;
    IKvFileIOManager* manager = nullptr;
    if (FAILED(KvFileIO_CreateFileIOManagerKeyedEx(&manager, nullptr, 0, 0, 0x100010, u"TARN", 0, nullptr, u"TARN")) ||
        !manager) {
      error_ = "no file-format manager";
      return;
    }
    Media_SetFileIOManager(manager);
    manager->Release();
    ProjPrefs_Reset();
    VideoLayer_Install(1);
    project_ = Project_Create();
    if (!project_) {
      error_ = "no project";
      return;
    }
    tKVMEDIA* media = nullptr;
    if (MediaPool_OpenMedia(&project_->mediaMap, Plat_LinuxToWinPath(clip).c_str(), &media, 0) != S_OK || !media) {
      error_ = "the clip does not open (is the FFmpeg plug-in built?)";
      return;
    }
    tKVMEDIASTREAM* stream = Media_FindStreamN(media, KVMEDIASTREAM_VIDEO, 0);
    BOOL yes = TRUE;
    const bool set = stream && Project_SetVideoSource(project_, media, 0, stream, nullptr, &yes, FALSE) == 0;
    MediaPool_ReleaseMedia(&project_->mediaMap, media);
    if (!set || VideoSlot_Rebuild(project_, nullptr, 0) != S_OK) error_ = "the clip is not the project's video";
  }
  ~VideoClipProject() {
    if (project_) Project_Destroy(project_, 0);
    VideoSlot_SetLayer(nullptr);
    ProjPrefs_Reset();
    if (environment_) {
      Media_SetFileIOManager(nullptr);
      unsetenv("XDG_DATA_HOME");
      Plat_RegistrySetFolder(nullptr);
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  VideoClipProject(const VideoClipProject&) = delete;
  VideoClipProject& operator=(const VideoClipProject&) = delete;

  const char* error() const { return error_; }
  tKVPROJECT* project() const { return project_; }

 private:
  std::filesystem::path dir_;
  bool environment_ = false;
  tKVPROJECT* project_ = nullptr;
  const char* error_ = nullptr;
};

}  // namespace tarnbench
