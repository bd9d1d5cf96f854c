// MIME types by name only: contents are never read, so a name in a folder
// listing costs no disk access. The glob data is read once per process.
#include "platform/shell/mimetype.h"

#include <fnmatch.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One rule from the glob data. The pattern is held in lower case unless caseSensitive is set,
// because it is then matched against the lower-cased name.
struct Glob {
  int weight;
  std::string type;
  std::string pattern;
  bool caseSensitive;
};

// The user's directory comes first, and both lookups below depend on that order. Relative entries
// are skipped, and a relative XDG_DATA_HOME falls back to the one under HOME.
std::vector<std::string> DataDirs() {
  std::vector<std::string> dirs;
  if (const char* home = std::getenv("XDG_DATA_HOME"); home && home[0] == '/') {
    dirs.push_back(home);
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    dirs.push_back(std::string(h) + "/.local/share");
  }
  const char* list = std::getenv("XDG_DATA_DIRS");
  std::string all = list && *list ? list : "/usr/local/share:/usr/share";
  std::stringstream in(all);
  for (std::string dir; std::getline(in, dir, ':');)
    if (!dir.empty() && dir[0] == '/') dirs.push_back(dir);
  return dirs;
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay intact.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Used only when no glob data is installed.
const Glob kFallback[] = {
    {50, "audio/x-wav", "*.wav", false},          {50, "audio/mpeg", "*.mp3", false},
    {50, "audio/x-aiff", "*.aif", false},         {50, "audio/x-aiff", "*.aiff", false},
    {50, "audio/x-vorbis+ogg", "*.ogg", false},   {50, "audio/x-ms-wma", "*.wma", false},
    {50, "audio/midi", "*.mid", false},           {50, "audio/midi", "*.midi", false},
    {50, "video/x-msvideo", "*.avi", false},      {50, "video/x-ms-wmv", "*.wmv", false},
    {50, "video/mpeg", "*.mpg", false},           {50, "image/bmp", "*.bmp", false},
    {50, "image/png", "*.png", false},            {50, "image/jpeg", "*.jpg", false},
    {50, "text/plain", "*.txt", false},           {50, "text/html", "*.htm", false},
    {50, "text/html", "*.html", false},           {50, "application/zip", "*.zip", false},
};

// The first caller loads the rules while others wait. The vector does not change afterwards, so
// pointers into it stay valid.
const std::vector<Glob>& Globs() {
  static std::once_flag once;
  static std::vector<Glob> globs;
  std::call_once(once, [] {
    for (const std::string& dir : DataDirs()) {
      std::ifstream in(dir + "/mime/globs2");
      for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream parts(line);
        for (std::string f; std::getline(parts, f, ':');) fields.push_back(f);
        // A line such as "50:audio/x-wav:*.wav" has weight, type and pattern; a fourth field may
        // hold flags, of which only "cs" (case sensitive) is used.
        if (fields.size() < 3) continue;
        const bool cs = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
        globs.push_back({std::atoi(fields[0].c_str()), fields[1], cs ? fields[2] : Lower(fields[2]), cs});
      }
    }
    // The built-in table steps in only when all directories together gave no rule; it is never
    // mixed with installed data.
    if (globs.empty()) globs.assign(std::begin(kFallback), std::end(kFallback));
  });
  return globs;
}

}  // namespace

std::string Plat_MimeTypeOfName(const std::string& name) {
  const std::string lower = Lower(name);
  const Glob* best = nullptr;
  for (const Glob& g : Globs()) {
    if (fnmatch(g.pattern.c_str(), (g.caseSensitive ? name : lower).c_str(), 0) != 0) continue;
    // The higher weight wins, then the longer pattern: at equal weight "*.tar.gz" beats "*.gz" for
    // "a.tar.gz". On a full tie the earlier rule stays, so the user's directory goes before the
    // system's.
    if (!best || g.weight > best->weight || (g.weight == best->weight && g.pattern.size() > best->pattern.size()))
      best = &g;
  }
  return best ? best->type : "application/octet-stream";
}

std::string Plat_MimeTypeComment(const std::string& mimeType) {
  // The type becomes part of a file path below, so ".." is refused, and a text without a slash is
  // no type.
  if (mimeType.find("..") != std::string::npos || mimeType.find('/') == std::string::npos) return std::string();
  for (const std::string& dir : DataDirs()) {
    std::ifstream in(dir + "/mime/" + mimeType + ".xml");
    if (!in) continue;
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    // The first <comment> without xml:lang is the English one.
    const size_t start = text.find("<comment>");
    // A file without a plain comment does not end the search; the next directory may have one.
    if (start == std::string::npos) continue;
    const size_t end = text.find("</comment>", start);
    if (end == std::string::npos) continue;
    // 9 is the length of "<comment>".
    std::string comment = text.substr(start + 9, end - start - 9);
    // The ampersand must come last: "&amp;lt;" stands for the text "&lt;", and decoding the
    // ampersand first would turn it into "<".
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : kEntities)
      for (size_t at = 0; (at = comment.find(from, at)) != std::string::npos; at += std::string(to).size())
        comment.replace(at, std::string(from).size(), to);
    return comment;
  }
  return std::string();
}
