// The SDL2 backend: each top-level window is a desktop window.
#include <memory>

#include "platform/window/backend.h"

std::unique_ptr<PlatWindowBackend> PlatMakeSdlBackend() { return nullptr; }
