// An initialisation (INI) file in memory, kept line by line so that a rewrite
// keeps comments, blank lines and the order of everything it does not touch.
// Section and key names compare without regard to case; the first of
// several equal sections or keys is the one that counts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

struct ProfileLine {
  enum Kind { Other, Section, Entry };
  Kind kind = Other;
  std::u16string text;   // the line as read or written, without its end
  std::u16string name;   // section or key name, trimmed
  std::u16string value;  // an entry's text after '=', trimmed
  bool hasValue = false;
};

class ProfileDoc {
 public:
  enum class Encoding { Utf8, Utf8Bom, Ansi, Utf16 };

  // From the file's bytes: UTF-16 with a byte-order mark, UTF-8 (with or
  // without one), else Windows-1252.
  void Parse(const std::string& bytes);
  // Back to bytes in the file's own encoding and line ends; a Windows-1252
  // file becomes UTF-8 with a byte-order mark once its text cannot be
  // written in Windows-1252, or its bytes would read back as UTF-8.
  std::string Serialize() const;

  std::vector<std::u16string> SectionNames() const;
  // False when the section is missing.
  bool KeyNames(const std::u16string& section, std::vector<std::u16string>* names) const;
  // "key=value" lines of the section, as the section listing returns them.
  bool SectionLines(const std::u16string& section, std::vector<std::u16string>* lines) const;
  // The raw (trimmed) value; false when the section or key is missing.
  bool Find(const std::u16string& section, const std::u16string& key, std::u16string* value) const;

  // Edits; each returns whether the document changed.
  bool Set(const std::u16string& section, const std::u16string& key, const std::u16string& value);
  bool DeleteKey(const std::u16string& section, const std::u16string& key);
  bool DeleteSection(const std::u16string& section);

 private:
  // Index of the first header line of the section, or -1.
  int FindSection(const std::u16string& section) const;
  // One past the last line of the section starting at header index h.
  size_t SectionEnd(size_t h) const;

  std::vector<ProfileLine> lines_;
  Encoding encoding_ = Encoding::Utf8;
  bool crlf_ = true;
};

// Reads a file; a missing file gives an empty document (*exists false).
// False (with the last error set) only when the file exists but cannot be
// read.
bool Profile_Read(const std::string& linuxPath, ProfileDoc* doc, bool* exists);
// Changes a file under an exclusive lock: reads it, lets `edit` change it,
// and when it changed writes the result beside the file and renames it into
// place, so readers see the old or the new file whole. With `create` false a
// missing file is left missing. False with the last error set on failure.
bool Profile_Update(const std::string& linuxPath, bool create, const std::function<bool(ProfileDoc*)>& edit);
