// The track tree's operations: rows in pre-order, where a node stands, the
// iterator, moving the selected rows, fresh ids after loading, and the
// geometry the track list lays rows out with.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "platform/com/stream.h"
#include "platform/gdi.h"
#include "platform/gdi/record.h"
#include "project/payload_io.h"
#include "project/project.h"
#include "project/project_tree_edits.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"

namespace {

// Exercises the tree functions on one small fixed tree, whose nodes the fixture keeps by short
// names so that a whole order reads as a string. Rows() turns the root's row list into such a
// string and checks the numbering as it goes, so a test can change the tree and compare strings.
// The selection is this global set, which the tree asks through a query function installed in
// SetUp. The set and the name map hold plain pointers, so a test that destroys nodes has to drop
// them there as well.
std::set<const tKVTRACKNODE*> g_treeOpsSelected;
BOOL TreeOpsIsSelected(const tKVTRACKNODE* n) { return g_treeOpsSelected.count(n) ? TRUE : FALSE; }

// root: a, F[b, G[c], d], e   rows: a0 F1 b2 G3 c4 d5 e6
class TreeOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    Build();
    TrackTree_SetSelectionQuery(TreeOpsIsSelected);
  }
  // The query goes first, so no call during destruction looks at the selection. Destroying the
  // root takes the whole subtree with it, and the project goes last because the nodes were created
  // for it.
  void TearDown() override {
    TrackTree_SetSelectionQuery(nullptr);
    g_treeOpsSelected.clear();
    TrackNode_Destroy(root);
    Project_Destroy(project, 0);
  }
  // Also called again in the middle of a test, after the old root is destroyed: it forgets the old
  // pointers but frees nothing itself. A parent has to be added before its children, because its
  // pointer is taken from the map.
  void Build() {
    nodes.clear();
    ASSERT_EQ(TrackTreeRoot_Create(project, &root), S_OK);
    nodes["root"] = root;
    Add("a", root, false);
    Add("F", root, true);
    Add("b", nodes["F"], false);
    Add("G", nodes["F"], true);
    Add("c", nodes["G"], false);
    Add("d", nodes["F"], false);
    Add("e", root, false);
  }
  void Add(const std::string& name, tKVTRACKNODE* parent, bool folder) {
    tKVTRACKNODE* n = nullptr;
    if (folder) {
      ASSERT_EQ(TrackNode_CreateFolder(project, u"", &n), S_OK);
    } else {
      ASSERT_EQ(TrackNode_CreateTrack(project, 0, &n), S_OK);
    }
    nodes[name] = n;
    ASSERT_EQ(TrackNode_SetParent(n, parent, -1, TRUE), S_OK);
  }
  std::string Name(const tKVTRACKNODE* n) {
    for (const auto& [name, node] : nodes)
      if (node == n) return name;
    return "?";
  }
  // The rows as names, checking each row's numbers on the way.
  std::string Rows() {
    std::string s;
    for (LONG i = 0; i < root->rows->count; ++i) {
      tKVTRACKNODE* n = static_cast<tKVTRACKNODE**>(root->rows->items)[i];
      EXPECT_EQ(n->rowIndex, i);
      // Ties the flat row list to the tree: the parent's child at the stored index must be this
      // very node.
      EXPECT_EQ(TrackNode_GetChild(n->parent, n->indexInParent), n);
      s += Name(n);
    }
    return s;
  }
  tKVTRACKNODE* N(const char* name) { return nodes[name]; }
  tKVPROJECT* project = nullptr;
  tKVTRACKNODE* root = nullptr;
  std::map<std::string, tKVTRACKNODE*> nodes;
};

TEST_F(TreeOpsTest, RowsAndPlaces) {
  EXPECT_EQ(Rows(), "aFbGcde");
  EXPECT_EQ(TrackNode_GetChild(N("F"), -1), N("d"));
  EXPECT_EQ(TrackNode_GetChild(N("F"), 3), nullptr);
  EXPECT_EQ(TrackNode_GetChild(N("c"), -1), nullptr);
  // Row 5 is d, the third child of F, hence slot 2. Asked about the root the answer is -1, since
  // d's parent is F, and a row past the end gives -1 as well.
  EXPECT_EQ(TrackNode_GetChildSlot(root, 5, N("F")), 2);
  EXPECT_EQ(TrackNode_GetChildSlot(root, 5, root), -1);
  EXPECT_EQ(TrackNode_GetChildSlot(root, 99, N("F")), -1);
  EXPECT_TRUE(TrackNode_IsAncestor(N("c"), N("F")));
  EXPECT_FALSE(TrackNode_IsAncestor(N("c"), root));  // only folders below the root
  EXPECT_FALSE(TrackNode_IsAncestor(N("F"), N("G")));
  EXPECT_EQ(TrackNode_GetDepth(N("a")), 0);
  EXPECT_EQ(TrackNode_GetDepth(N("c")), 2);
  EXPECT_EQ(TrackTree_CountNodes(root), 8);
  EXPECT_EQ(TrackTree_CountNodes(N("F")), 5);
  EXPECT_EQ(TrackTree_LastNode(N("F")), N("d"));
  EXPECT_EQ(TrackTree_LastNode(root), N("e"));
  EXPECT_EQ(TrackFolder_RenumberChildren(N("F")), 3);

  N("F")->flags |= KVFOLDERF_SELECTED;
  EXPECT_TRUE(TrackNode_HasFlaggedAncestor(N("c")));
  EXPECT_FALSE(TrackNode_HasFlaggedAncestor(N("F")));
  TrackNode_SetCollapsed(N("G"), TRUE);
  EXPECT_TRUE(TrackNode_IsCollapsed(N("G")));
  EXPECT_TRUE(TrackNode_HasCollapsedAncestor(N("c")));
  EXPECT_FALSE(TrackNode_HasCollapsedAncestor(N("d")));
  // The rows still hold collapsed children, at height 0.
  EXPECT_EQ(TrackTree_RebuildRows(root), S_OK);
  EXPECT_EQ(Rows(), "aFbGcde");
  EXPECT_EQ(TrackNode_RowHeight(N("c"), 0), 0);
  EXPECT_EQ(TrackNode_RowHeight(N("G"), 0), 24);
  EXPECT_EQ(TrackNode_RowHeight(N("b"), 0), 24);   // unbound: a minimal row
  EXPECT_EQ(TrackNode_RowHeight(N("b"), 60), 60);  // the view's uniform height

  // A folder's destruction takes its subtree out of the rows at once.
  TrackNode_Destroy(N("G"));
  nodes.erase("G");
  nodes.erase("c");
  EXPECT_EQ(Rows(), "aFbde");
  EXPECT_EQ(N("d")->indexInParent, 1);
}

TEST_F(TreeOpsTest, IteratorWalksInPreOrderAndSkipsCollapsedContents) {
  TrackNode_SetCollapsed(N("G"), TRUE);
  const struct {
    DWORD flags;
    const char* walk;
  } rows[] = {{0, "aFe"}, {KVTREEITER_DESCEND, "aFbGcde"}, {KVTREEITER_DESCEND | KVTREEITER_SKIPCOLLAPSED, "aFbGde"}};
  for (const auto& r : rows) {
    TrackTreeIter* it = TrackTreeIter_Init(root, r.flags);
    ASSERT_NE(it, nullptr);
    // Current is null before the first Next and again after the last, so a walk has to begin with
    // Next.
    EXPECT_EQ(TrackTreeIter_Current(it), nullptr);
    std::string walk;
    while (TrackTreeIter_Next(it)) walk += Name(TrackTreeIter_Current(it));
    EXPECT_EQ(walk, r.walk) << r.flags;
    EXPECT_EQ(TrackTreeIter_Current(it), nullptr);
    TrackTreeIter_Reset(it);
    ASSERT_TRUE(TrackTreeIter_Next(it));
    EXPECT_EQ(TrackTreeIter_Current(it), N("a"));
    TrackTreeIter_Delete(it);
  }
}

TEST_F(TreeOpsTest, ParentsNeverMakeACycle) {
  EXPECT_EQ(TrackNode_SetParent(N("F"), N("G"), -1, TRUE), E_INVALIDARG);
  EXPECT_EQ(TrackNode_SetParent(N("F"), N("F"), -1, TRUE), E_INVALIDARG);
  EXPECT_EQ(TrackNode_SetParent(N("a"), N("c"), -1, TRUE), E_INVALIDARG);  // a track holds nothing
  EXPECT_EQ(N("G")->parent, N("F"));
  EXPECT_EQ(Rows(), "aFbGcde");
}

TEST_F(TreeOpsTest, MovingTheSelectedRows) {
  // The row index names the place to insert before, counted before the move. For "ab" before row 6
  // into the root, e is child 2; taking a out shifts that place to 1, so a and b land between F
  // and e: FGcdabe. For "Fbc", b and c are already inside the selected F and are not moved on
  // their own.
  const struct {
    const char* what;
    const char* selected;
    LONG rowIndex;
    const char* target;
    int result;
    const char* rows;
  } cases[] = {
      {"a row up to the place of b", "d", 2, "F", 1, "aFdbGce"},
      {"rows from outside before d keep their order", "ae", 5, "F", 1, "FbGcaed"},
      {"rows of the target ahead of the place shift it", "ab", 6, "root", 1, "FGcdabe"},
      {"a row of another parent appends", "a", 6, "F", 1, "FbGcdae"},
      {"a row already in place does not move", "b", 2, "F", 0, "aFbGcde"},
      {"a folder into its own descendant is refused", "F", 4, "G", 0, "aFbGcde"},
      {"a selected folder carries everything inside it", "Fbc", 0, "root", 1, "FbGcdae"},
      {"no row: the end of the folder", "e", -1, "G", 1, "aFbGced"},
  };
  for (const auto& m : cases) {
    SCOPED_TRACE(m.what);
    TrackNode_Destroy(root);
    Build();
    // The set still points at nodes of the destroyed tree, so it is refilled from the new one for
    // each case.
    g_treeOpsSelected.clear();
    for (const char* s = m.selected; *s; ++s) g_treeOpsSelected.insert(N(std::string(1, *s).c_str()));
    // Zeroed after Build, so the track list bit below can come only from the move: set when it
    // returns 1, clear when nothing moved.
    project->dirty->store(0);
    EXPECT_EQ(TrackTree_MoveSelected(root, m.rowIndex, N(m.target)), m.result);
    EXPECT_EQ(Rows(), m.rows);
    EXPECT_EQ((project->dirty->load() & KVDIRTY_TRACKLIST) != 0, m.result == 1);
  }
}

IStream* TreeOpsStream(const std::initializer_list<DWORD>& words) {
  IStream* s = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  for (DWORD w : words) EXPECT_EQ(Stream_WriteU32(s, w), S_OK);
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  return s;
}

TEST_F(TreeOpsTest, DuplicateIdsReadFromAFileAreMadeDistinct) {
  // A folder of id 5 with no name (0 name bytes), holding two tracks that
  // were stored with the same id 5.
  IStream* s = TreeOpsStream({12, 5, 2, 16, 0, 2, 0, 12, 5, 1, 8, 70, 12, 5, 1, 8, 71});
  int recurse = 1;
  tKVTRACKNODE* folder = nullptr;
  ASSERT_EQ(TrackNode_CreateFromStream(s, project, &recurse, &folder), S_OK);
  s->Release();
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->name[0], 0);
  ASSERT_EQ(folder->children->count, 2);
  // Until now the folder belonged to no tree; under the root it takes part in the id check and is
  // destroyed by TearDown.
  ASSERT_EQ(TrackNode_SetParent(folder, root, -1, TRUE), S_OK);
  TrackTree_FixDuplicateIds(root);
  std::set<DWORD> ids;
  TrackTreeIter* it = TrackTreeIter_Init(root, KVTREEITER_DESCEND);
  while (TrackTreeIter_Next(it)) {
    EXPECT_NE(TrackTreeIter_Current(it)->id, 0u);
    ids.insert(TrackTreeIter_Current(it)->id);
  }
  TrackTreeIter_Delete(it);
  // The walk leaves out the root, but CountNodes includes it. The fixture's 8 nodes and the 3 read
  // ones make 11, so 11 distinct ids prove there is no duplicate.
  ids.insert(root->id);
  EXPECT_EQ(ids.size(), static_cast<size_t>(TrackTree_CountNodes(root)));
  EXPECT_EQ(folder->id, 5u);  // the first holder keeps its id
  EXPECT_EQ(TrackNode_GetChild(folder, 0)->trackId, 70u);
}

TEST_F(TreeOpsTest, AnEmptyFolderNameIsWrittenAsOneZero) {
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ASSERT_EQ(TrackNode_Persist(N("G"), s, FALSE), S_OK);
  STATSTG st{};
  s->Stat(&st, 0);
  EXPECT_EQ(st.cbSize.QuadPart, 12u + 16u + 2u);
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  // Seven words are 28 of the 30 bytes; the 2 left over are the name's single UTF-16 zero.
  DWORD w[7] = {};
  for (DWORD& x : w) Stream_ReadU32(s, &x);
  EXPECT_EQ(w[2], KVTRACKNODE_FOLDER);
  EXPECT_EQ(w[5], 1u);  // the child count is written even without its children
  EXPECT_EQ(w[6] & 0xFFFF, 2u);
  s->Release();
}

TEST_F(TreeOpsTest, FolderHeaderLayout) {
  const SIZE* font = KvGetUIFontSize(100);
  const LONG f = font ? font->cy : 0;
  // At 300 pixels G, at depth 1, has its expander at 20..40, text from 44, and two 19 pixel
  // buttons back from 298, starting at 279 and 260. As the row narrows, parts that no longer fit
  // shrink to zero width: button2 at 60, button1 at 30, the expander at 15. There the text ends
  // left of its start, 11 against 13. The text's top and bottom in this table are not compared.
  const struct {
    const char* node;
    RECT row;
    RECT expander, button1, button2, text;
  } cases[] = {
      {"G", {0, 0, 300, 30}, {20, 2, 40, 22}, {279, 2, 298, 21}, {260, 2, 279, 21}, {44, 0, 258, 0}},
      {"F", {0, 0, 60, 30}, {0, 2, 20, 22}, {39, 2, 58, 21}, {39, 2, 39, 2}, {24, 0, 37, 0}},
      {"F", {0, 0, 30, 30}, {0, 2, 20, 22}, {28, 2, 28, 2}, {28, 2, 28, 2}, {24, 0, 26, 0}},
      {"F", {0, 0, 15, 30}, {0, 2, 0, 2}, {13, 2, 13, 2}, {13, 2, 13, 2}, {13, 0, 11, 0}},
  };
  auto same = [](const RECT& x, const RECT& y) {
    return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
  };
  for (const auto& c : cases) {
    tKVTRACKNODE* n = N(c.node);
    const LONG bottom = TrackNode_LayOut(n, nullptr, &c.row, nullptr);
    // The text is centred in a row that starts at 0: with a font 16 high, (32 - 18) / 2 puts it at
    // 7 and the returned bottom is 23.
    const LONG y0 = (c.row.bottom + 2 - f - 2) / 2;
    EXPECT_EQ(bottom, y0 + f);
    EXPECT_EQ(n->indentRect.left, 20 * TrackNode_GetDepth(n));
    const tKVFOLDERHEADERLAYOUT& h = n->header;
    EXPECT_TRUE(same(h.expander, c.expander)) << c.row.right;
    EXPECT_TRUE(same(h.button1, c.button1)) << c.row.right;
    EXPECT_TRUE(same(h.button2, c.button2)) << c.row.right;
    EXPECT_EQ(h.text.left, c.text.left) << c.row.right;
    EXPECT_EQ(h.text.right, c.text.right) << c.row.right;
    EXPECT_EQ(h.text.top, y0);
  }
  RECT inner{};
  const RECT row{0, 30, 300, 90};
  EXPECT_EQ(TrackNode_LayOut(N("c"), nullptr, &row, &inner), 0);
  // c has depth 2, so its 40 pixel indent plus 4 gives 44; the other sides are 2 inside the row.
  EXPECT_TRUE(same(inner, RECT{44, 32, 298, 88}));
}

TEST_F(TreeOpsTest, NestingLinesJoinRowsToTheirFolder) {
  // Rows 30 pixels high in row order.
  for (LONG i = 0; i < root->rows->count; ++i) {
    // Painting gets no row positions of its own, only the node, the DC and the clip, so the rows
    // must be laid out first.
    const RECT r{0, 30 * i, 300, 30 * i + 30};
    TrackNode_LayOut(static_cast<tKVTRACKNODE**>(root->rows->items)[i], nullptr, &r, nullptr);
  }
  HDC dc = Plat_CreateRecordingDC(300, 240);
  ASSERT_NE(dc, nullptr);
  auto lines = [&](const char* node, RECT clip) {
    Plat_GdiRecordClear(dc);
    TrackNode_PaintNestingLines(N(node), dc, &clip);
    std::string s;
    for (int i = 0; i < Plat_GdiRecordCount(dc); ++i) {
      PLATGDIRECORD r{};
      Plat_GdiRecordGet(dc, i, &r);
      const std::string call = r.call;
      // Only pen moves are kept, as M or L with the coordinates; other calls in the record are
      // passed over.
      if (call == "MoveToEx" || call == "LineTo")
        s += call.substr(0, 1) + std::to_string(r.args[0]) + "," + std::to_string(r.args[1]) + " ";
    }
    return s;
  };
  // b (depth 1, row 60..90): across from x 10 to its indent at 20.
  EXPECT_EQ(lines("b", {0, 0, 300, 240}), "M10,75 L20,75 ");
  // F (depth 0, row 30..60, last child d at 150..180): down from 60 to 165,
  // cut to the clip.
  EXPECT_EQ(lines("F", {0, 0, 300, 240}), "M10,60 L10,165 ");
  EXPECT_EQ(lines("F", {0, 100, 300, 120}), "M10,100 L10,120 ");
  // G (depth 1, row 90..120, c at 120..150): its own line and its folder's.
  EXPECT_EQ(lines("G", {0, 0, 300, 240}), "M10,105 L20,105 M30,120 L30,135 ");
  // A row of the root draws nothing; a row outside the clip neither.
  EXPECT_EQ(lines("a", {0, 0, 300, 240}), "");
  EXPECT_EQ(lines("c", {0, 0, 300, 100}), "");
  DeleteDC(dc);
}

TEST_F(TreeOpsTest, FolderBusesAndTrackRows) {
  tKVTRACK* audio = nullptr;
  tKVTRACK* midi = nullptr;
  ASSERT_EQ(Track_Create(project, &audio, KVSTREAM_AUDIO), S_OK);
  ASSERT_EQ(Track_Create(project, &midi, KVSTREAM_MIDI), S_OK);
  N("b")->track = audio;
  N("d")->track = midi;
  audio->mixer.outputBus = 0;
  EXPECT_TRUE(Track_IsMainAudio(audio));
  EXPECT_FALSE(Track_IsMainAudio(midi));
  // Only the audio tracks directly inside take the folder's bus.
  N("c")->track = nullptr;
  EXPECT_EQ(TrackFolder_SetBus(N("F"), 3), 1);
  EXPECT_EQ(N("F")->outputBus, 3);
  EXPECT_EQ(audio->mixer.outputBus, 3);
  EXPECT_FALSE(Track_IsMainAudio(audio));

  // Heights: minimized tracks take 24; taller heights un-minimize.
  audio->height = 80;
  EXPECT_EQ(TrackNode_RowHeight(N("b"), 0), 80);
  TrackNode_SetMinimized(N("b"));
  EXPECT_TRUE(TrackNode_IsMinimized(N("b")));
  EXPECT_EQ(TrackNode_RowHeight(N("b"), 0), 24);
  TrackNode_SetRowHeight(N("b"), 20);  // too small: ignored
  EXPECT_TRUE(TrackNode_IsMinimized(N("b")));
  // The row then reads 60, not the 80 it had before it was minimized.
  TrackNode_SetRowHeight(N("b"), 60);
  EXPECT_FALSE(TrackNode_IsMinimized(N("b")));
  EXPECT_EQ(TrackNode_RowHeight(N("b"), 0), 60);
  // Detached by hand, because the tracks are destroyed here while the nodes live on until
  // TearDown.
  N("b")->track = nullptr;
  N("d")->track = nullptr;
  Track_Destroy(project, audio);
  Track_Destroy(project, midi);
}

}  // namespace
