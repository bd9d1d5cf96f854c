/*
 * Keeps an INI file as a list of lines, so it can be edited without disturbing the rest. Parse
 * works out encoding and line ending and has Classify split each line into kind, name and value.
 * Lookups use those fields, while Serialize writes the raw text, which preserves comments and
 * spacing on untouched lines. Editing methods return true only when something changed, and
 * Profile_Update relies on that to skip needless writes. It locks, reads, edits and replaces in
 * that order; Profile_Read takes no lock, because writers swap in a whole new file.
 */
#include "platform/files/profile_file_internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/lasterror.h"
#include "platform/registry/registry_fileio_internal.h"
#include "platform/unicode.h"

namespace {

// A carriage return left at a line's end (a lone one, or the first of two
// before a line feed) is blank too: a rewrite that ends the line anew must
// not change the name or value on it.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

std::u16string Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::u16string(s.substr(b, e - b));
}

bool Same(const std::u16string& a, const std::u16string& b) { return Plat_CompareNoCase(a.c_str(), b.c_str()) == 0; }

// "  Volume = 8 " becomes an entry named "Volume" with value "8", while text keeps the blanks.
// Blank and comment lines keep the default kind, so lookups pass over them.
ProfileLine Classify(std::u16string text) {
  ProfileLine l;
  std::u16string t = Trim(text);
  l.text = std::move(text);
  if (t.empty() || t[0] == u';') return l;
  if (t[0] == u'[') {
    size_t close = t.find(u']');
    l.kind = ProfileLine::Section;
    // Text after the ']' is ignored for the name; without a ']' the name runs to the end of the
    // line.
    l.name = Trim(std::u16string_view(t).substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
    return l;
  }
  l.kind = ProfileLine::Entry;
  // The first '=' splits, so a value may contain more of them.
  size_t eq = t.find(u'=');
  if (eq == std::u16string::npos) {
    l.name = t;
  } else {
    l.name = Trim(std::u16string_view(t).substr(0, eq));
    l.value = Trim(std::u16string_view(t).substr(eq + 1));
    l.hasValue = true;
  }
  return l;
}

// Goes through Classify so the fields match what reading the line back would give: a value of " 8"
// is held as "8" here too.
ProfileLine MakeEntry(const std::u16string& key, const std::u16string& value) {
  return Classify(key + u"=" + value);
}

bool ValidUtf8(const std::string& s) {
  // The conversion reports 0 for empty input as it does for an error, so empty text is accepted
  // beforehand.
  return s.empty() ||
         MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0) > 0;
}

// A character the code page lacks does not survive the round trip, and the texts then differ.
bool AnsiCanHold(const std::u16string& s) { return Plat_FromAnsi(Plat_ToAnsi(s)) == s; }

}  // namespace

void ProfileDoc::Parse(const std::string& bytes) {
  lines_.clear();
  std::u16string text;
  // The byte order marks are tested first because they are definite. UTF-8 comes before ANSI
  // because it can be ruled out by invalid bytes; plain ASCII therefore counts as UTF-8.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    encoding_ = Encoding::Utf16;
    // Units are stored low byte first, 41 00 being 'A'. An odd last byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  } else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    encoding_ = Encoding::Utf8Bom;
    text = Plat_FromUtf8(std::string_view(bytes).substr(3));
  } else if (ValidUtf8(bytes)) {
    encoding_ = Encoding::Utf8;
    text = Plat_FromUtf8(bytes);
  } else {
    encoding_ = Encoding::Ansi;
    text = Plat_FromAnsi(bytes);
  }
  // One CR LF anywhere makes the whole file use them when saved; a new or empty file does too.
  crlf_ = bytes.empty() || text.find(u"\r\n") != std::u16string::npos;
  size_t pos = 0;
  while (pos < text.size()) {
    // For "a=1\r\nb", the line feed is at 4 and the carriage return before it is cut, giving
    // "a=1". The next line starts at 5 and ends with the text, giving "b".
    size_t nl = text.find(u'\n', pos);
    size_t end = nl == std::u16string::npos ? text.size() : nl;
    size_t stop = end > pos && text[end - 1] == u'\r' ? end - 1 : end;
    lines_.push_back(Classify(text.substr(pos, stop - pos)));
    pos = end + 1;
  }
}

std::string ProfileDoc::Serialize() const {
  std::u16string text;
  // The last line gets an ending even if the file had none there.
  for (const auto& l : lines_) text += l.text + (crlf_ ? u"\r\n" : u"\n");
  switch (encoding_) {
    case Encoding::Utf16: {
      std::string out = "\xFF\xFE";
      for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
      }
      return out;
    }
    case Encoding::Utf8Bom: return "\xEF\xBB\xBF" + Plat_ToUtf8(text);
    case Encoding::Ansi: {
      // Kept in Windows-1252 while it can hold the text and its bytes still
      // read back as Windows-1252: bytes that happen to be valid UTF-8 (an
      // edit took out the only ones that were not) would be read as UTF-8
      // next time, and every other value would change. Otherwise UTF-8 with
      // its mark, which no reader takes for anything else.
      if (AnsiCanHold(text)) {
        std::string ansi = Plat_ToAnsi(text);
        // Plain ASCII text passes the second test, since both readings give the same text.
        if (!ValidUtf8(ansi) || Plat_FromUtf8(ansi) == text) return ansi;
      }
      return "\xEF\xBB\xBF" + Plat_ToUtf8(text);
    }
    case Encoding::Utf8: break;
  }
  return Plat_ToUtf8(text);
}

// The first header of that name wins, so lookups do not see entries under a later duplicate. The
// result is the header's line index, or -1.
int ProfileDoc::FindSection(const std::u16string& section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == ProfileLine::Section && Same(lines_[i].name, section)) return static_cast<int>(i);
  return -1;
}

// Gives the index of the next header, or the line count after the last section; the section's own
// lines are h + 1 up to, not including, that index.
size_t ProfileDoc::SectionEnd(size_t h) const {
  size_t i = h + 1;
  while (i < lines_.size() && lines_[i].kind != ProfileLine::Section) ++i;
  return i;
}

std::vector<std::u16string> ProfileDoc::SectionNames() const {
  std::vector<std::u16string> names;
  for (const auto& l : lines_) {
    if (l.kind != ProfileLine::Section) continue;
    bool seen = false;
    // A repeated header is listed once, in its first spelling, as names differing only in case
    // mean the same section.
    for (const auto& n : names) seen = seen || Same(n, l.name);
    if (!seen) names.push_back(l.name);
  }
  return names;
}

bool ProfileDoc::KeyNames(const std::u16string& section, std::vector<std::u16string>* names) const {
  names->clear();
  int h = FindSection(section);
  if (h < 0) return false;
  // Repeated keys are listed as often as they occur.
  for (size_t i = static_cast<size_t>(h) + 1; i < SectionEnd(static_cast<size_t>(h)); ++i)
    if (lines_[i].kind == ProfileLine::Entry) names->push_back(lines_[i].name);
  return true;
}

bool ProfileDoc::SectionLines(const std::u16string& section, std::vector<std::u16string>* out) const {
  out->clear();
  int h = FindSection(section);
  if (h < 0) return false;
  for (size_t i = static_cast<size_t>(h) + 1; i < SectionEnd(static_cast<size_t>(h)); ++i) {
    const ProfileLine& l = lines_[i];
    // Rebuilt from the trimmed fields: " a = 1" is returned as "a=1". A key without '=' is
    // returned as its bare name.
    if (l.kind == ProfileLine::Entry) out->push_back(l.hasValue ? l.name + u"=" + l.value : l.name);
  }
  return true;
}

bool ProfileDoc::Find(const std::u16string& section, const std::u16string& key, std::u16string* value) const {
  int h = FindSection(section);
  if (h < 0) return false;
  for (size_t i = static_cast<size_t>(h) + 1; i < SectionEnd(static_cast<size_t>(h)); ++i) {
    // The first of several equal keys counts. A key without '=' is found too, with an empty value;
    // when nothing matches, *value is left alone.
    if (lines_[i].kind == ProfileLine::Entry && Same(lines_[i].name, key)) {
      *value = lines_[i].value;
      return true;
    }
  }
  return false;
}

bool ProfileDoc::Set(const std::u16string& section, const std::u16string& key, const std::u16string& value) {
  int h = FindSection(section);
  if (h < 0) {
    // A blank line parts the new section from the text before it, unless the file is empty or
    // already ends with one.
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(ProfileLine());
    lines_.push_back(Classify(u"[" + section + u"]"));
    lines_.push_back(MakeEntry(key, value));
    return true;
  }
  size_t end = SectionEnd(static_cast<size_t>(h));
  size_t insertAt = static_cast<size_t>(h) + 1;
  for (size_t i = static_cast<size_t>(h) + 1; i < end; ++i) {
    if (lines_[i].kind != ProfileLine::Entry) continue;
    if (Same(lines_[i].name, key)) {
      // hasValue matters for a bare key: setting it to an empty string still has to add the '='.
      if (lines_[i].hasValue && lines_[i].value == value) return false;
      // The key keeps the spelling it has in the file, not the caller's.
      lines_[i] = MakeEntry(lines_[i].name, value);
      return true;
    }
    insertAt = i + 1;
  }
  // After the section's last entry, ahead of the blank lines that part it
  // from the next section.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), MakeEntry(key, value));
  return true;
}

// Removes the first matching key only, so an equal key further down becomes the one that Find
// sees.
bool ProfileDoc::DeleteKey(const std::u16string& section, const std::u16string& key) {
  int h = FindSection(section);
  if (h < 0) return false;
  size_t end = SectionEnd(static_cast<size_t>(h));
  for (size_t i = static_cast<size_t>(h) + 1; i < end; ++i) {
    if (lines_[i].kind == ProfileLine::Entry && Same(lines_[i].name, key)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

bool ProfileDoc::DeleteSection(const std::u16string& section) {
  bool changed = false;
  // Deletes every section of that name; otherwise a later duplicate would come into view once the
  // first was gone. The lines up to the next header go as well, comments included.
  for (int h; (h = FindSection(section)) >= 0;) {
    size_t end = SectionEnd(static_cast<size_t>(h));
    lines_.erase(lines_.begin() + h, lines_.begin() + static_cast<std::ptrdiff_t>(end));
    changed = true;
  }
  return changed;
}

namespace {

bool Fail(int err) {
  Plat_SetLastErrorFromErrno(err);
  return false;
}

}  // namespace

bool Profile_Read(const std::string& linuxPath, ProfileDoc* doc, bool* exists) {
  doc->Parse(std::string());
  *exists = false;
  int fd = ::open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file or folder is no failure: the document is empty and exists stays false.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? true : Fail(errno);
  std::string bytes;
  bool ok = Reg_ReadFd(fd, &bytes);
  // Saved before close, which may overwrite errno.
  int e = errno;
  ::close(fd);
  if (!ok) return Fail(e);
  *exists = true;
  doc->Parse(bytes);
  return true;
}

bool Profile_Update(const std::string& linuxPath, bool create, const std::function<bool(ProfileDoc*)>& edit) {
  // The lock is taken on the file itself. A writer replaces the file, so
  // after waiting for the lock the file may no longer be the one at the path:
  // then lock the new one.
  int fd = -1;
  struct stat held;
  for (;;) {
    fd = ::open(linuxPath.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0) {
      // With nothing to delete from, a deletion has already succeeded.
      if (errno == ENOENT && !create) return true;
      return Fail(errno);
    }
    // A signal can interrupt the wait, in which case it starts again.
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        int e = errno;
        ::close(fd);
        return Fail(e);
      }
    }
    struct stat now;
    // If another writer put inode 11 in place while this one waited on inode 10, the path and the
    // held file differ. Editing the old content would lose that writer's change, so the loop
    // closes it and opens the path again.
    if (::fstat(fd, &held) == 0 && ::stat(linuxPath.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
        held.st_ino == now.st_ino)
      break;
    ::close(fd);
  }
  std::string bytes;
  if (!Reg_ReadFd(fd, &bytes)) {
    int e = errno;
    ::close(fd);
    return Fail(e);
  }
  ProfileDoc doc;
  doc.Parse(bytes);
  // Nothing changed, so the file stays as it is; closing it gives up the lock.
  if (!edit(&doc)) {
    ::close(fd);
    return true;
  }
  // The mask drops the file type bits, turning 0100644 into 0644, so the replacement is given the
  // old file's permissions.
  int err = Reg_ReplaceFile(linuxPath, doc.Serialize(), held.st_mode & 07777);
  ::close(fd);  // releases the lock, after the new file is in place
  return err ? Fail(err) : true;
}
