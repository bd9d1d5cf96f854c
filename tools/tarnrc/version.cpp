// VERSIONINFO: the VS_VERSIONINFO tree with its VS_FIXEDFILEINFO.
#include "tools/tarnrc/compiler.h"

namespace tarnrc {

namespace {

// `text` selects which value field counts. A BLOCK is a text node whose value stays empty.
struct Node {
  std::u16string key;
  bool text = false;         // wType 1: the value is a string
  std::u16string textValue;  // with text
  std::vector<uint8_t> binValue;
  std::vector<Node> kids;
};

// Every node: wLength, wValueLength, wType, szKey, padding to a DWORD, the
// value, then the children, each starting on a DWORD. wLength covers the
// node up to the end of its last child.
void WriteNode(Bytes* b, const Node& n) {
  // The length is known only after the children are written, so a zero holds its place until the
  // end.
  size_t start = b->size();
  b->U16(0);
  // The count includes the terminator: "1.0" gives 4. A block with children has no value at all
  // and gives 0.
  if (n.text) b->U16(n.textValue.empty() && n.kids.size() ? 0 : n.textValue.size() + 1);  // characters
  else b->U16(n.binValue.size());                                                          // bytes
  b->U16(n.text ? 1 : 0);
  b->Str(n.key);
  b->Align(4);
  if (n.text && !n.kids.size()) b->Str(n.textValue);
  else b->Append(n.binValue);
  for (const Node& k : n.kids) {
    b->Align(4);
    WriteNode(b, k);
  }
  // The parent pads before each child, so padding between siblings counts in the parent's length,
  // not the child's. Key "FileVersion" with "1.0" takes 6 + 24 bytes, 2 of padding and 8 of value:
  // 40.
  b->Put16(start, static_cast<uint32_t>(b->size() - start));
}

}  // namespace

void Compiler::VersionInfo(const ResId& name, const Pos& pos) {
  SkipMemoryOptions();
  uint32_t fileMS = 0, fileLS = 0, prodMS = 0, prodLS = 0;
  uint32_t flagsMask = 0, flags = 0, os = 0, type = 0, subtype = 0;
  // Reads one to four numbers, with those left out as 0 and each cut to 16 bits. "1,2,3" gives ms
  // 0x00010002 and ls 0x00030000.
  auto version = [&](uint32_t* ms, uint32_t* ls) {
    uint32_t p[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      p[k] = Number("a version number") & 0xFFFF;
      if (!Accept(",")) break;
    }
    *ms = (p[0] << 16) | p[1];
    *ls = (p[2] << 16) | p[3];
  };
  uint16_t lang = lang_;
  // The statements may come in any order, and a repeated one replaces the earlier value. The first
  // other word ends the loop and is left for ExpectBegin.
  for (;;) {
    if (CommonOption(&lang)) continue;
    if (AcceptWord("FILEVERSION")) version(&fileMS, &fileLS);
    else if (AcceptWord("PRODUCTVERSION")) version(&prodMS, &prodLS);
    else if (AcceptWord("FILEFLAGSMASK")) flagsMask = Number("a flags mask");
    else if (AcceptWord("FILEFLAGS")) flags = Number("file flags");
    else if (AcceptWord("FILEOS")) os = Number("a FILEOS value");
    else if (AcceptWord("FILETYPE")) type = Number("a FILETYPE value");
    else if (AcceptWord("FILESUBTYPE")) subtype = Number("a FILESUBTYPE value");
    else break;
  }

  Node root;
  root.key = u"VS_VERSION_INFO";
  Bytes fixed;
  // In the order of VS_FIXEDFILEINFO, 13 DWORDs or 52 bytes; the file date at the end stays zero.
  for (uint32_t v : {0xFEEF04BDu, 0x00010000u, fileMS, fileLS, prodMS, prodLS, flagsMask, flags, os, type, subtype,
                     0u, 0u})
    fixed.U32(v);
  root.binValue = std::move(fixed.data());

  std::function<void(Node*, int)> children = [&](Node* parent, int depth) {
    if (depth > 16) Fail("version blocks nested too deeply");
    ExpectBegin("to open the block");
    while (!AcceptEnd()) {
      Node n;
      if (AcceptWord("BLOCK")) {
        n.key = String("the block's name");
        n.text = true;
        children(&n, depth + 1);
      } else if (PeekWord("VALUE")) {
        Pos at = Next().pos;
        n.key = String("the value's name");
        bool anyText = false, anyNumber = false;
        Bytes bin;
        while (Accept(",")) {
          if (Peek().kind == Tok::String) {
            // Several strings in one VALUE are joined with nothing between them.
            n.textValue += String("a value");
            anyText = true;
          } else {
            DataNumber(&bin);
            anyNumber = true;
          }
        }
        if (anyText && anyNumber) Fail(at, "a VALUE holds either text or numbers, not both");
        // A VALUE with no data counts as text and is written as an empty string.
        n.text = !anyNumber;
        // Scripts often end the text with an explicit "\0"; one terminator is written.
        while (!n.textValue.empty() && n.textValue.back() == 0) n.textValue.pop_back();
        n.binValue = std::move(bin.data());
      } else {
        Fail("expected BLOCK or VALUE");
      }
      parent->kids.push_back(std::move(n));
    }
  };
  children(&root, 0);

  Bytes b;
  WriteNode(&b, root);
  // wLength has only 16 bits. The root spans the whole tree, so this one check covers the length
  // of every node.
  if (b.size() > 0xFFFF) Fail(pos, "version information larger than 64 KB");
  Add(ResId::Num(kRtVersion), name, lang, std::move(b.data()), pos);
}

}  // namespace tarnrc
