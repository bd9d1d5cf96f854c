// Path separators inside the platform: Windows-form paths take either slash.
#pragma once

inline bool PlatIsPathSep(char16_t c) { return c == u'\\' || c == u'/'; }
