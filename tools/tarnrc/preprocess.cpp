/*
 * Turns a script and the files it includes into one token stream with object-like macros expanded.
 * Lines are read one at a time: directives go to Directive, and the other active lines of a script
 * are lexed and passed through Expand to the output. An #include reads the named file on the spot
 * with the same macro table and output, so definitions made there hold for the lines after it,
 * while open conditionals and comments belong to one file. The macro table outlives Run, so
 * MacroValue sees the definitions as they stood at the end.
 */
#include "tools/tarnrc/preprocess.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/tarnrc/expr.h"

namespace tarnrc {

namespace fs = std::filesystem;

namespace {

// The casts matter for UTF-8 text: a negative char passed to isspace is undefined. A string of
// only spaces becomes empty.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// C and C++ headers hold declarations the script language does not know; as
// the Windows resource compiler does, only their directives count.
bool IsHeader(const std::string& path) {
  std::string ext = Upper(fs::path(path).extension().string());
  return ext == ".H" || ext == ".HPP" || ext == ".HH" || ext == ".HXX" || ext == ".C" || ext == ".CPP";
}

}  // namespace

void Preprocessor::Run(const std::string& path, std::vector<Token>* out) { File(path, Pos{}, 0, out); }

// Returns false, with *value untouched, for a name that is unknown, function-like or has an empty
// body. Names left after expansion are looked up as builtins, so a macro defined as another macro
// or as a builtin name works too.
bool Preprocessor::MacroValue(const std::string& name, int64_t* value) {
  auto it = macros_.find(name);
  if (it == macros_.end() || it->second.functionLike) return false;
  std::vector<Token> expanded;
  std::vector<std::string> stack;
  for (const Token& t : it->second.body) Expand(t, &expanded, &stack);
  if (expanded.empty()) return false;
  size_t i = 0;
  int64_t v = EvalExpr(expanded, &i, false, [](const Token& n, int64_t* v) {
    uint32_t b;
    if (!LookupBuiltin(n.text, &b)) return false;
    *v = b;
    return true;
  });
  // The expression must use up the whole body; one like "1 2" is not a number.
  if (i != expanded.size()) return false;
  *value = v;
  return true;
}

// `from` is the place of the #include, blamed when the file cannot be read. For the script itself
// it is empty and prints as "<command line>:0".
void Preprocessor::File(const std::string& path, const Pos& from, int depth, std::vector<Token>* out) {
  if (depth > 32) throw CompileError(from, "#include nested too deeply");
  // A file included twice on each level would be read 2^32 times.
  if (++filesRead_ > kMaxFilesRead) throw CompileError(from, "too many #include files");
  std::ifstream f(path, std::ios::binary);
  if (!f) throw CompileError(from, "cannot open " + path);
  files_.insert(path);
  // One shared string serves every position in this file, so tokens stay valid after the read ends
  // without each copying the path.
  auto name = std::make_shared<const std::string>(path);
  bool header = IsHeader(path);
  std::vector<Cond> conds;
  bool inComment = false;
  std::string raw;
  int lineNo = 0;
  while (std::getline(f, raw)) {
    ++lineNo;
    // Taken before continuation lines are joined, so errors in a continued line point at its first
    // line.
    Pos pos{name, lineNo};
    // The file is opened in binary mode, so a CRLF line still ends in '\r', which would hide a
    // trailing backslash from the check below.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // With a UTF-8 byte order mark left in place, a '#' on the first line would not be seen as a
    // directive.
    if (lineNo == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
    // Backslash continues a line.
    while (!raw.empty() && raw.back() == '\\') {
      raw.pop_back();
      std::string next;
      if (!std::getline(f, next)) break;
      ++lineNo;
      if (!next.empty() && next.back() == '\r') next.pop_back();
      raw += next;
    }
    std::string t = Trim(raw);
    bool active = conds.empty() || conds.back().active;
    // Directives are handled in inactive branches too; otherwise the #endif that ends the branch
    // would be missed.
    if (!inComment && !t.empty() && t[0] == '#') {
      std::string rest = Trim(t.substr(1));
      size_t n = 0;
      while (n < rest.size() && (std::isalpha(static_cast<unsigned char>(rest[n])))) ++n;
      std::string dir = rest.substr(0, n);
      Directive(Trim(rest.substr(n)), pos, dir, depth, &conds, out);
      continue;
    }
    // Skipped before lexing, so text in an inactive branch can neither raise an error nor open a
    // comment.
    if (!active) continue;
    std::vector<Token> toks;
    if (header) {
      // Only keep track of comments so a '#' inside one is not taken as a directive.
      try {
        LexLine(raw, pos, &inComment, &toks);
      } catch (const CompileError&) {
      }
      continue;
    }
    LexLine(raw, pos, &inComment, &toks);
    std::vector<std::string> stack;
    for (const Token& tok : toks) Expand(tok, out, &stack);
  }
  if (!conds.empty()) throw CompileError(conds.back().pos, "#if without #endif");
}

// `stack` holds the macros being expanded; a name already on it is emitted as it is, which ends
// recursion. With A defined as B and B as A, expanding A yields the token A. Names of
// function-like macros also pass through unchanged.
void Preprocessor::Expand(const Token& t, std::vector<Token>* out, std::vector<std::string>* stack) {
  // Macros that each expand to several others grow a script exponentially:
  // stop long before memory runs out.
  if (out->size() >= kMaxTokens) throw CompileError(t.pos, "the script expands to too many tokens");
  if (t.kind == Tok::Ident) {
    auto it = macros_.find(t.text);
    if (it != macros_.end() && !it->second.functionLike &&
        std::find(stack->begin(), stack->end(), t.text) == stack->end()) {
      stack->push_back(t.text);
      // A copy, since the position is changed to the place of use; errors then point there and not
      // at the #define.
      for (Token b : it->second.body) {
        b.pos = t.pos;
        Expand(b, out, stack);
      }
      stack->pop_back();
      return;
    }
  }
  out->push_back(t);
}

bool Preprocessor::EvalIf(const std::string& text, const Pos& pos) {
  std::vector<Token> raw;
  bool inComment = false;
  LexLine(text, pos, &inComment, &raw);
  std::vector<Token> toks;
  std::vector<std::string> stack;
  for (size_t i = 0; i < raw.size(); ++i) {
    // Handled before expansion, which would replace the name being tested: with X defined as 5,
    // "defined(X)" would become "defined(5)". Function-like macros count as defined.
    if (raw[i].kind == Tok::Ident && raw[i].text == "defined") {
      bool paren = i + 1 < raw.size() && raw[i + 1].Is("(");
      size_t n = i + (paren ? 2 : 1);
      if (n >= raw.size() || raw[n].kind != Tok::Ident) throw CompileError(pos, "defined needs a name");
      Token v;
      v.kind = Tok::Number;
      v.value = macros_.count(raw[n].text) ? 1 : 0;
      v.pos = pos;
      toks.push_back(v);
      i = n;
      if (paren) {
        if (i + 1 >= raw.size() || !raw[i + 1].Is(")")) throw CompileError(pos, "missing ')' after defined");
        ++i;
      }
      continue;
    }
    Expand(raw[i], &toks, &stack);
  }
  // Also reached when the condition is a macro with an empty body.
  if (toks.empty()) throw CompileError(pos, "#if without a condition");
  size_t i = 0;
  // Names that are not macros count as 0, as in C.
  int64_t v = EvalExpr(toks, &i, true, [](const Token&, int64_t* v) {
    *v = 0;
    return true;
  });
  if (i != toks.size()) throw CompileError(pos, "unexpected '" + toks[i].text + "' in #if");
  return v != 0;
}

void Preprocessor::Directive(const std::string& text, const Pos& pos, const std::string& dir, int depth,
                             std::vector<Cond>* conds, std::vector<Token>* out) {
  bool active = conds->empty() || conds->back().active;
  if (dir == "if" || dir == "ifdef" || dir == "ifndef") {
    bool v = false;
    // In an inactive region the condition is not evaluated, so it cannot fail, but an entry is
    // still pushed to match the later #endif.
    if (active) {
      if (dir == "if") {
        v = EvalIf(text, pos);
      } else {
        std::string name = text.substr(0, text.find_first_of(" \t/"));
        if (name.empty()) throw CompileError(pos, "#" + dir + " needs a name");
        v = macros_.count(name) != 0;
        if (dir == "ifndef") v = !v;
      }
    }
    conds->push_back(Cond{active && v, active && v, false, active, pos});
    return;
  }
  if (dir == "elif" || dir == "else" || dir == "endif") {
    if (conds->empty()) throw CompileError(pos, "#" + dir + " without #if");
    Cond& c = conds->back();
    if (dir == "endif") {
      conds->pop_back();
      return;
    }
    if (c.sawElse) throw CompileError(pos, "#" + dir + " after #else");
    if (dir == "else") {
      c.sawElse = true;
      c.active = c.outerActive && !c.taken;
    } else {
      // EvalIf comes last so that a condition after a taken branch is never evaluated. For "#if 1,
      // #elif X, #else" the first branch sets taken, X is not looked at, and the #else stays
      // inactive.
      c.active = c.outerActive && !c.taken && EvalIf(text, pos);
    }
    c.taken = c.taken || c.active;
    return;
  }
  // From here on directives have effects, so an #error or an unknown directive in an inactive
  // branch is ignored.
  if (!active) return;
  if (dir == "include") {
    std::string name;
    bool system = false;
    if (!text.empty() && text[0] == '"') {
      size_t end = text.find('"', 1);
      if (end == std::string::npos) throw CompileError(pos, "#include name not closed");
      name = text.substr(1, end - 1);
    } else if (!text.empty() && text[0] == '<') {
      size_t end = text.find('>', 1);
      if (end == std::string::npos) throw CompileError(pos, "#include name not closed");
      name = text.substr(1, end - 1);
      system = true;
    } else {
      throw CompileError(pos, "#include needs \"file\" or <file>");
    }
    std::vector<std::string> tries;
    // A quoted name is tried beside the including file first: "res.h" in app/app.rc means
    // app/res.h, then each include directory in order.
    if (!system) tries.push_back((fs::path(*pos.file).parent_path() / name).string());
    for (const std::string& d : includeDirs_) tries.push_back((fs::path(d) / name).string());
    // The first match wins. Normalizing the path lets files_ hold one entry for inc/x.h and
    // app/../inc/x.h.
    for (const std::string& p : tries)
      if (fs::is_regular_file(p)) return File(fs::path(p).lexically_normal().string(), pos, depth + 1, out);
    // System headers (<windows.h> and the like) only give names this compiler
    // already knows.
    if (system) return;
    throw CompileError(pos, "cannot find include file \"" + name + "\"");
  }
  if (dir == "define") {
    size_t n = 0;
    while (n < text.size() && (std::isalnum(static_cast<unsigned char>(text[n])) || text[n] == '_')) ++n;
    if (n == 0) throw CompileError(pos, "#define needs a name");
    Macro m;
    std::string name = text.substr(0, n);
    // Only a '(' that touches the name makes parameters: "F(x)" is function-like, while "F (1)" is
    // a plain macro with the body "(1)".
    m.functionLike = n < text.size() && text[n] == '(';
    if (!m.functionLike) {
      bool inComment = false;
      try {
        // The body is stored unexpanded, so names in it take the meaning they have where the macro
        // is used, even if defined later.
        LexLine(text.substr(n), pos, &inComment, &m.body);
      } catch (const CompileError&) {
        // A C or C++ macro the script language cannot read: unusable here,
        // and an error only where a script uses it.
        m.body.clear();
        m.functionLike = true;
      }
    }
    // A second #define of the same name replaces the first without an error.
    macros_[name] = std::move(m);
    return;
  }
  if (dir == "undef") {
    macros_.erase(text.substr(0, text.find_first_of(" \t/")));
    return;
  }
  if (dir == "error") throw CompileError(pos, "#error " + text);
  // The name is empty for a lone '#' and for one followed by a digit, such as a line marker.
  if (dir == "pragma" || dir == "line" || dir.empty()) return;
  throw CompileError(pos, "unknown directive #" + dir);
}

}  // namespace tarnrc
