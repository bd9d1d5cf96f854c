// The script preprocessor: #include, #define/#undef, #if/#ifdef/#ifndef/
// #elif/#else/#endif. Produces the token stream of a script with object-like
// macros expanded.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/tarnrc/token.h"

namespace tarnrc {

class Preprocessor {
 public:
  explicit Preprocessor(std::vector<std::string> includeDirs) : includeDirs_(std::move(includeDirs)) {}

  // Appends the tokens of the script at `path` (macros expanded) to `out`.
  void Run(const std::string& path, std::vector<Token>* out);
  // Every file read so far, for the build's dependency file.
  const std::set<std::string>& Files() const { return files_; }
  // Value of a defined macro as a number, for names left in expressions.
  bool MacroValue(const std::string& name, int64_t* value);

 private:
  struct Macro {
    std::vector<Token> body;
    bool functionLike = false;
  };
  struct Cond {
    bool active;     // this branch's lines are processed
    bool taken;      // some branch of this #if was taken
    bool sawElse;
    bool outerActive;
    Pos pos;
  };

  void File(const std::string& path, const Pos& from, int depth, std::vector<Token>* out);
  void Directive(const std::string& text, const Pos& pos, const std::string& dir, int depth,
                 std::vector<Cond>* conds, std::vector<Token>* out);
  void Expand(const Token& t, std::vector<Token>* out, std::vector<std::string>* stack);
  bool EvalIf(const std::string& text, const Pos& pos);

  static constexpr size_t kMaxTokens = size_t{1} << 22;
  static constexpr int kMaxFilesRead = 4096;

  std::vector<std::string> includeDirs_;
  int filesRead_ = 0;
  std::map<std::string, Macro> macros_;
  std::set<std::string> files_;
};

}  // namespace tarnrc
