// The script compiler: parses preprocessed scripts into resources in their
// Win32 binary forms.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/tarnrc/bytes.h"
#include "tools/tarnrc/token.h"

namespace tarnrc {

// A resource type or name: a 16-bit number or an upper-case string.
struct ResId {
  bool isString = false;
  uint16_t num = 0;
  std::u16string str;

  static ResId Num(uint32_t n) {
    ResId r;
    r.num = static_cast<uint16_t>(n);
    return r;
  }
  bool operator<(const ResId& o) const {
    if (isString != o.isString) return !isString;  // numbers first
    return isString ? str < o.str : num < o.num;
  }
  bool operator==(const ResId& o) const { return isString == o.isString && (isString ? str == o.str : num == o.num); }
};

struct Resource {
  ResId type;
  ResId name;
  uint16_t lang = 0;
  std::vector<uint8_t> data;
  Pos pos;
};

class Compiler {
 public:
  Compiler(std::vector<Token> toks, std::vector<std::string> includeDirs)
      : t_(std::move(toks)), includeDirs_(std::move(includeDirs)) {}

  // Parses every statement; throws CompileError on the first fault.
  void Parse();
  // The resources, string tables built; duplicates are errors.
  std::vector<Resource> Finish();
  // Data files read (bitmaps, icons...), for the dependency file.
  const std::set<std::string>& DataFiles() const { return dataFiles_; }

 private:
  // Token access
  const Token& Peek(size_t ahead = 0) const;
  Token Next();
  bool AtEnd() const { return i_ >= t_.size(); }
  bool PeekWord(const char* upperWord, size_t ahead = 0) const;  // identifier, any case
  bool AcceptWord(const char* upperWord);
  bool Accept(const char* punct);
  void Expect(const char* punct, const char* what);
  void ExpectBegin(const char* what);
  bool AcceptEnd();
  [[noreturn]] void Fail(const std::string& msg) const;
  [[noreturn]] void Fail(const Pos& pos, const std::string& msg) const;

  // Values
  bool AtNumber() const;
  void ExpectNumber(const char* what) const;  // fails unless a number starts here
  uint32_t Number(const char* what);
  int16_t Coord(const char* what);
  uint32_t Style(uint32_t base);
  std::u16string String(const char* what);
  ResId NameOrId(const char* what);
  std::string FilePath(const char* what);
  std::vector<uint8_t> ReadDataFile(const Token& at, const std::string& path);
  void SkipMemoryOptions();
  bool CommonOption(uint16_t* lang);  // LANGUAGE / CHARACTERISTICS / VERSION
  uint16_t Language();
  std::vector<uint8_t> DataBlock();
  void DataNumber(Bytes* b);  // a WORD, or a DWORD when written with an L suffix

  void Add(const ResId& type, const ResId& name, uint16_t lang, std::vector<uint8_t> data, const Pos& pos);

  // Statements
  void Statement();
  void StringTable();
  void Dialog(const ResId& name, bool ex, const Pos& pos);
  void Menu(const ResId& name, bool ex, const Pos& pos);
  void Accelerators(const ResId& name, const Pos& pos);
  void VersionInfo(const ResId& name, const Pos& pos);
  void Bitmap(const ResId& name, const Pos& pos);
  void IconOrCursor(const ResId& name, bool cursor, const Pos& pos);
  void RawData(const ResId& type, const ResId& name, const Pos& pos);

  std::vector<Token> t_;
  size_t i_ = 0;
  std::vector<std::string> includeDirs_;
  uint16_t lang_ = 0x0409;
  uint16_t nextImageId_ = 1;
  std::vector<Resource> res_;
  std::set<std::string> dataFiles_;
  struct StringEntry {
    std::u16string text;
    Pos pos;
  };
  // (language, block) -> the block's 16 strings
  std::map<std::pair<uint16_t, uint16_t>, std::array<std::optional<StringEntry>, 16>> strings_;
};

// Win32 resource type numbers the compiler writes.
enum : uint16_t {
  kRtCursor = 1,
  kRtBitmap = 2,
  kRtIcon = 3,
  kRtMenu = 4,
  kRtDialog = 5,
  kRtString = 6,
  kRtAccelerator = 9,
  kRtRcData = 10,
  kRtMessageTable = 11,
  kRtGroupCursor = 12,
  kRtGroupIcon = 14,
  kRtVersion = 16,
  kRtAniCursor = 21,
  kRtAniIcon = 22,
  kRtHtml = 23,
  kRtManifest = 24,
};

}  // namespace tarnrc
