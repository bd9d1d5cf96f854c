// The MIME type of a file name, from the shared-mime-info glob data
// ($XDG_DATA_HOME/mime/globs2, then each of $XDG_DATA_DIRS), with a small
// table of our own file kinds when no glob data is installed; and the
// type's description from the same database.
#pragma once

#include <string>

#include "platform/types.h"

// "application/octet-stream" when nothing matches.
PLATAPI std::string Plat_MimeTypeOfName(const std::string& name);
// The type's English description ("WAV audio"), or empty.
PLATAPI std::string Plat_MimeTypeComment(const std::string& mimeType);
