// The disc-image directory tree: lookup, building from a list, the source
// index, removal, limits and the editing operations with scripted answers.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "cddrvs/kvcdx/dirtree.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "platform/msgbox.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Message boxes answered from a script; each text is kept.
std::deque<int> g_dtTestAnswers;
// Grows by one for each box shown, whether or not the script had an answer for it, so its size is
// how the tests assert how often the user was asked.
std::vector<std::u16string> g_dtTestAsked;

// The text is recorded before an answer is looked for. A box beyond the end of the script gets
// IDCANCEL, so an unexpected question shows up as a wrong count or result instead of blocking the
// run.
int DtTestBoxHook(HWND, LPCWSTR text, LPCWSTR, UINT) {
  g_dtTestAsked.emplace_back(text);
  if (g_dtTestAnswers.empty()) return IDCANCEL;
  int answer = g_dtTestAnswers.front();
  g_dtTestAnswers.pop_front();
  return answer;
}

// Gives each test a fresh tree holding just its root. The message box hook and the two script
// globals outlive a single test, so they are set up again here and the old hook is put back
// afterwards.
class DirTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KvCdx_Initialize(nullptr, 0, u"TARN", 1033), S_OK);
    oldHook_ = Plat_SetMessageBoxHook(DtTestBoxHook);
    g_dtTestAnswers.clear();
    g_dtTestAsked.clear();
    ASSERT_EQ(DtCreateDirectoryTree(&tree_), S_OK);
  }
  void TearDown() override {
    DtDestroyDirectoryTree(tree_);
    Plat_SetMessageBoxHook(oldHook_);
  }

  // Allocates a folder entry with no source and no size. A failed allocation is reported but does
  // not stop the test, and the caller then gets null back.
  tagDIR_ENTRY* Folder(tagDIR_ENTRY* parent, const char16_t* name) {
    tagDIR_ENTRY* e = nullptr;
    EXPECT_EQ(DtAllocateDirectoryEntry(tree_, parent, nullptr, name, nullptr, 0, 0, DT_ATTR_DIRECTORY, FALSE, &e), S_OK);
    return e;
  }
  // The size is taken from the caller and the source is not opened at this point, which is why
  // tests can name paths such as C:\music\take.wav that do not exist on disk.
  tagDIR_ENTRY* File(tagDIR_ENTRY* parent, const char16_t* name, UINT64 size, const char16_t* source = u"") {
    tagDIR_ENTRY* e = nullptr;
    EXPECT_EQ(DtAllocateDirectoryEntry(tree_, parent, nullptr, name, source, 0, size, 0, FALSE, &e), S_OK);
    return e;
  }
  std::u16string LastError() {
    WCHAR text[DT_ERROR_CHARS];
    DtGetLastErrorString(tree_, text, DT_ERROR_CHARS);
    return text;
  }
  // The lookup takes a writable buffer, so the path goes in as a copy, and the comparison
  // afterwards proves that whatever the lookup did to the text was undone. `out` is handed through
  // untouched so that callers can check what a failed lookup leaves in it.
  HRESULT Find(const char16_t* path, tagDIR_ENTRY** out, BOOL parentOfFile = FALSE) {
    std::u16string text(path);
    HRESULT hr = DtGetDirEntry(tree_, text.data(), parentOfFile, out);
    EXPECT_EQ(text, path) << "the path is restored";
    return hr;
  }

  // Owns the entries that Folder and File return. Tests keep plain pointers to them and must not
  // use one after its entry has been deleted.
  tagDIR_TREE* tree_ = nullptr;
  PLAT_MSGBOX_HOOK oldHook_ = nullptr;
};

TEST_F(DirTree, LookupByTreePathFollowsTheRootNameAndStopsAtTheDeepestFolder) {
  tagDIR_ENTRY* a = Folder(tree_->pRoot, u"A");
  tagDIR_ENTRY* b = Folder(a, u"B");
  tagDIR_ENTRY* f = File(b, u"F.WAV", 10);
  // The root counts as a folder: ROOT, A and B make 3.
  EXPECT_EQ(tree_->dwFolderCount, 3u);
  EXPECT_EQ(tree_->dwFileCount, 1u);

  // A failed lookup still reports how far it got. ROOT\A\X\B gives A, because X is missing there
  // and the B that lies directly under A must not be taken instead. With parentOfFile set, a path
  // to a file gives the folder holding it.
  struct Case {
    const char16_t* path;
    BOOL parentOfFile;
    HRESULT result;
    tagDIR_ENTRY* found;
  } cases[] = {
      {u"ROOT", FALSE, S_OK, tree_->pRoot},
      {u"ROOT\\A\\B\\F.WAV", FALSE, S_OK, f},
      {u"ROOT\\A\\B\\F.WAV", TRUE, S_OK, b},
      {u"ROOT\\A\\X\\B", FALSE, KVERR_NOTFOUND, a},
      {u"ROOT\\a", FALSE, KVERR_NOTFOUND, tree_->pRoot},  // case-sensitive
  };
  for (const Case& c : cases) {
    tagDIR_ENTRY* out = nullptr;
    EXPECT_EQ(Find(c.path, &out, c.parentOfFile), c.result);
    EXPECT_EQ(out, c.found);
  }
  // A path that does not begin with the exact root name is a bad argument, not a missing entry,
  // and the output keeps its old value. It starts as a real entry so that a stray write would be
  // noticed.
  tagDIR_ENTRY* untouched = a;
  EXPECT_EQ(Find(u"root\\A", &untouched), E_INVALIDARG);
  EXPECT_EQ(untouched, a);
  EXPECT_NE(LastError().find(u"Unable to find the file root\\A"), std::u16string::npos);

  WCHAR path[DT_PATH_CHARS];
  DtGetDirEntryPath(f, path);
  EXPECT_EQ(std::u16string(path), u"ROOT\\A\\B\\F.WAV");
  // With room for one character the text must shrink to its terminator. The buffer starts filled
  // so that a missing write would show.
  WCHAR one[4] = u"xyz";
  DtGetLastErrorString(tree_, one, 1);
  EXPECT_EQ(one[0], 0);
}

TEST_F(DirTree, BuildingFromAListTrimsFolderNamesAndRefusesASecondFileOfOneName) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("f.wav"), std::string(7, 'x')));
  tKVLIST* items = nullptr;
  ASSERT_EQ(KvList_CreateExZ(&items, sizeof(DT_LIST_ITEM), 0, 0, KVLIST_INPLACE, 0, 0, 0), S_OK);
  // Zeroed first because u16string::copy writes no terminator; the zeros after the copied
  // characters end the strings.
  DT_LIST_ITEM item{};
  std::u16string source = dir.winPath("f.wav");
  source.copy(item.szSourcePath, source.size());
  // The folder is written as "A " with a trailing blank and without the root name. The entry must
  // still be found as ROOT\A.
  std::u16string disc = u"\\A \\B\\F.WAV";
  disc.copy(item.szDiscPath, disc.size());
  // The same item goes in twice: the first makes F.WAV and the second runs into it. The build then
  // fails, but what was added before the clash stays in the tree.
  KvList_InsertOne(items, -1, &item);
  KvList_InsertOne(items, -1, &item);
  EXPECT_EQ(DtBuildTreeFromList(tree_, items), KVERR_FILEEXISTS);
  EXPECT_NE(LastError().find(u"File F.WAV already exists."), std::u16string::npos);
  tagDIR_ENTRY* f = nullptr;
  EXPECT_EQ(Find(u"ROOT\\A\\B\\F.WAV", &f), S_OK);
  ASSERT_NE(f, nullptr);
  // The item carries no size of its own here, so the 7 comes from the file on disk.
  EXPECT_EQ(f->qwSize, 7u);
  EXPECT_EQ(tree_->qwTotalBytes, 7u);
  EXPECT_EQ(std::u16string(reinterpret_cast<DT_LIST_ITEM*>(items->items)->szDiscPath), disc) << "the item is kept";
  EXPECT_EQ(std::u16string(DtChild(tree_->pRoot, 0)->szLongName), u"A");

  DT_LIST_ITEM missing{};
  std::u16string nowhere = dir.winPath("none.wav");
  nowhere.copy(missing.szSourcePath, nowhere.size());
  std::u16string(u"G.WAV").copy(missing.szDiscPath, 5);
  // Left in the list, the F.WAV items would clash with the file already in the tree, and
  // KVERR_FILEEXISTS could hide the result for the missing source.
  KvList_DeleteList(items, 0, -1, FALSE);
  KvList_InsertOne(items, -1, &missing);
  EXPECT_EQ(DtBuildTreeFromList(tree_, items), KVERR_FILEOPEN);
  KvList_Destroy(items);
}

TEST_F(DirTree, EntriesOfOneSourceShareItsNodeUntilTheLastLeaves) {
  // Sources are kept as a tree of path parts: "C:" holds "music" with "take.wav", and "other.wav".
  // Entries with the same source point at one leaf, whose nRefs counts them.
  tagDIR_ENTRY* a = File(tree_->pRoot, u"A.WAV", 5, u"C:\\music\\take.wav");
  tagDIR_ENTRY* b = File(tree_->pRoot, u"B.WAV", 5, u"C:\\music\\take.wav");
  tagDIR_ENTRY* c = File(tree_->pRoot, u"C.WAV", 5, u"C:\\other.wav");
  ASSERT_EQ(a->pSourceNode, b->pSourceNode);
  EXPECT_EQ(a->pSourceNode->nRefs, 2);
  EXPECT_EQ(tree_->pSourceNodes->count, 1);  // "C:" holds both chains

  EXPECT_EQ(DtDeleteDirEntry(tree_, a), S_OK);
  // Deleting an entry closes the gap among its siblings: B goes from 1 to 0 and C from 2 to 1.
  EXPECT_EQ(b->nIndex, 0);
  EXPECT_EQ(c->nIndex, 1);
  EXPECT_EQ(b->pSourceNode->nRefs, 1);
  EXPECT_EQ(DtDeleteDirEntry(tree_, b), S_OK);
  DT_SOURCE_NODE* drive = static_cast<DT_SOURCE_NODE**>(tree_->pSourceNodes->items)[0];
  ASSERT_EQ(drive->pChildren->count, 1) << "the music chain is gone, other.wav stays";
  EXPECT_EQ(std::u16string(static_cast<DT_SOURCE_NODE**>(drive->pChildren->items)[0]->szName), u"other.wav");
  EXPECT_EQ(tree_->dwFileCount, 1u);
  EXPECT_EQ(tree_->qwTotalBytes, 5u);

  // Deleting the root empties the tree and keeps the root.
  Folder(tree_->pRoot, u"X");
  // An arbitrary non-zero value, set so that the reset by the deletion can be seen.
  tree_->dwImageSectors = 99;
  EXPECT_EQ(DtDeleteDirEntry(tree_, tree_->pRoot), S_OK);
  EXPECT_EQ(DtChildCount(tree_->pRoot), 0);
  EXPECT_EQ(tree_->dwFolderCount, 1u);
  EXPECT_EQ(tree_->dwFileCount, 0u);
  EXPECT_EQ(tree_->dwImageSectors, 0u);
  EXPECT_EQ(tree_->pSourceNodes->count, 0);
}

TEST_F(DirTree, NamesSourcesAndTreePathsBeyondTheirFieldsAreRefused) {
  // DT_PATH_CHARS characters need one more place for the terminator.
  std::u16string longName(DT_PATH_CHARS, u'n');
  std::u16string deepName(200, u'd');
  // This long folder name is accepted on its own. With a 60-character child the path becomes 5 +
  // 200 + 1 + 60 = 266 characters, so it is the whole tree path that is refused below, not the
  // child's name.
  tagDIR_ENTRY* deep = Folder(tree_->pRoot, deepName.c_str());
  // Starts as a real entry to prove that a refused allocation sets the output to null.
  tagDIR_ENTRY* out = tree_->pRoot;
  EXPECT_EQ(DtAllocateDirectoryEntry(tree_, tree_->pRoot, nullptr, longName.c_str(), nullptr, 0, 0, 0, FALSE, &out),
            KVERR_BADFILENAME);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(DtAllocateDirectoryEntry(tree_, tree_->pRoot, nullptr, u"F", longName.c_str(), 0, 0, 0, FALSE, nullptr),
            KVERR_BADFILENAME);
  EXPECT_EQ(DtAllocateDirectoryEntry(tree_, deep, nullptr, std::u16string(60, u'x').c_str(), nullptr, 0, 0, 0, FALSE,
                                     nullptr),
            KVERR_BADFILENAME);
  // A refusal must leave no half-made entry behind, neither in the counters nor in the parent's
  // children.
  EXPECT_EQ(tree_->dwFileCount, 0u);
  EXPECT_EQ(DtChildCount(deep), 0);
}

TEST_F(DirTree, ShortNamesAreDistinctWithinEachFolder) {
  // "Long name one" and "Long name two" both shorten to LONGNA, so the second gets ~2. readme.txt
  // already fits and is just put in capitals. In README.TXT.bak the last dot starts the extension,
  // an empty stem becomes an underscore, and the plus sign is dropped, which also brings a number.
  const char16_t* names[] = {u"Long name one.txt", u"Long name two.txt", u"readme.txt", u"README.TXT.bak",
                             u".hidden", u"a+b.txt"};
  for (const char16_t* n : names) File(tree_->pRoot, n, 1);
  EXPECT_EQ(DtBuildShortNames(tree_, tree_->pRoot, TRUE), S_OK);
  std::vector<std::u16string> shortNames;
  for (LONG i = 0; i < DtChildCount(tree_->pRoot); ++i) {
    tagDIR_ENTRY* e = DtChild(tree_->pRoot, i);
    EXPECT_TRUE(e->dwState & DTSTATE_SHORTNAME);
    shortNames.emplace_back(e->szShortName);
  }
  std::vector<std::u16string> expected = {u"LONGNA~1.TXT", u"LONGNA~2.TXT", u"README.TXT", u"README~1.BAK",
                                          u"_~1.HID", u"AB~1.TXT"};
  EXPECT_EQ(shortNames, expected);
}

// Editing ---------------------------------------------------------------------

TEST_F(DirTree, MovesAreRefusedIntoTheirOwnSubfoldersAndRenumberBothFolders) {
  tagDIR_ENTRY* a = Folder(tree_->pRoot, u"A");
  tagDIR_ENTRY* b = Folder(a, u"B");
  // AB begins with the letters of A, so comparing ROOT\A with ROOT\AB as plain prefixes would
  // wrongly take AB for a subfolder of A.
  tagDIR_ENTRY* ab = Folder(tree_->pRoot, u"AB");
  tagDIR_ENTRY* x = File(a, u"X", 1);
  tagDIR_ENTRY* y = File(a, u"Y", 1);
  tagDIR_ENTRY* z = File(a, u"Z", 1);

  // A move into the entry itself or below it returns S_OK, so the error text is what tells a
  // caller that nothing moved. The third case, a move to the present parent, must not show the
  // text left by the two before it.
  struct Case {
    tagDIR_ENTRY* target;
    const char16_t* targetPath;
    tagDIR_ENTRY* entry;
    const char16_t* entryPath;
    HRESULT result;
    bool message1507;
  } cases[] = {
      {b, u"ROOT\\A\\B", a, u"ROOT\\A", S_OK, true},
      {a, u"ROOT\\A", a, u"ROOT\\A", S_OK, true},
      {tree_->pRoot, u"ROOT", a, u"ROOT\\A", KVS_NOTHINGDONE, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DtReparentDirEntry(tree_, c.target, c.targetPath, c.entry, c.entryPath), c.result) << static_cast<int>(&c - cases);
    EXPECT_EQ(LastError().find(u"Cannot reparent") != std::u16string::npos, c.message1507) << static_cast<int>(&c - cases);
    EXPECT_EQ(a->pParent, tree_->pRoot);
  }
  EXPECT_TRUE(g_dtTestAsked.empty());

  // Into ROOT\AB is allowed; the second of three files moves out.
  tagDIR_ENTRY* keptAddress = y;
  EXPECT_EQ(DtReparentDirEntry(tree_, ab, u"ROOT\\AB", y, u"ROOT\\A\\Y"), S_OK);
  EXPECT_EQ(DtChild(ab, 0), keptAddress);
  EXPECT_EQ(y->pParent, ab);
  EXPECT_EQ(y->nIndex, 0);
  // A held B, X, Y and Z at 0 to 3. With Y gone X stays at 1 and Z moves up to 2.
  EXPECT_EQ(x->nIndex, 1);
  EXPECT_EQ(z->nIndex, 2);
  EXPECT_EQ(DtChild(a, 2), z);
  // A takes its contents along, so B keeps A as its parent, and AB moves from 1 to 0 in the root.
  EXPECT_EQ(DtReparentDirEntry(tree_, ab, u"ROOT\\AB", a, u"ROOT\\A"), S_OK);
  EXPECT_EQ(a->pParent, ab);
  EXPECT_EQ(b->pParent, a);
  EXPECT_EQ(ab->nIndex, 0);

  // A clash asks once; No keeps both.
  tagDIR_ENTRY* y2 = File(tree_->pRoot, u"y", 1);
  g_dtTestAnswers = {IDNO};
  // "y" clashes with "Y" although lookup is case-sensitive. After No the entry stays under its old
  // parent.
  EXPECT_EQ(DtReparentDirEntry(tree_, ab, u"ROOT\\AB", y2, u"ROOT\\y"), KVCD_E_DECLINED);
  EXPECT_EQ(g_dtTestAsked.size(), 1u);
  EXPECT_EQ(y2->pParent, tree_->pRoot);
}

TEST_F(DirTree, CountsBelowAPathAddToTheCallersCounters) {
  tagDIR_ENTRY* a = Folder(tree_->pRoot, u"A");
  tagDIR_ENTRY* b = Folder(a, u"B");
  File(a, u"F1", 10);
  File(b, u"F2", 10);
  // Non-zero starts show that the call adds instead of overwriting. The folder named by the path
  // counts too: 1 + ROOT, A and B is 4, and 5 + 10 + 10 bytes is 25.
  DWORD folders = 1, files = 0;
  UINT64 bytes = 5;
  std::u16string root = u"ROOT";
  EXPECT_EQ(DtGetFileCountAndSize(tree_, root.data(), &folders, &files, &bytes), S_OK);
  EXPECT_EQ(folders, 4u);
  EXPECT_EQ(files, 2u);
  EXPECT_EQ(bytes, 25u);
  std::u16string missing = u"ROOT\\Q";
  EXPECT_EQ(DtGetFileCountAndSize(tree_, missing.data(), &folders, &files, &bytes), KVERR_NOTFOUND);
}

TEST_F(DirTree, UnreadableSourcesAreAskedAboutOnceEach) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("ok.wav"), "ok"));
  tagDIR_ENTRY* a = Folder(tree_->pRoot, u"A");
  // Two readable entries surround the missing one, so Ignore has to carry on past GONE, and the
  // readable ones must not ask.
  File(a, u"OK1", 2, dir.winPath("ok.wav").c_str());
  File(a, u"GONE", 2, dir.winPath("gone.wav").c_str());
  File(a, u"OK2", 2, dir.winPath("ok.wav").c_str());

  g_dtTestAnswers = {IDIGNORE};
  EXPECT_EQ(DtPrepareDirectoryTree(tree_, tree_->pRoot), S_OK);
  EXPECT_EQ(g_dtTestAsked.size(), 1u);
  EXPECT_NE(g_dtTestAsked[0].find(u"gone.wav"), std::u16string::npos);

  g_dtTestAsked.clear();
  // Retry tries the same source again, which is still missing and brings the second box; Abort
  // then ends the pass with an error.
  g_dtTestAnswers = {IDRETRY, IDABORT};
  EXPECT_EQ(DtPrepareDirectoryTree(tree_, tree_->pRoot), KVERR_FILEREAD);
  EXPECT_EQ(g_dtTestAsked.size(), 2u);
  EXPECT_NE(LastError().find(u"can not be opened for reading"), std::u16string::npos);
}

TEST_F(DirTree, AddingADiskFolderSkipsDotNamesAndTakesItsSubfolders) {
  tarn_test::TempDir dir;
  ASSERT_EQ(system(("mkdir -p '" + dir.file("disk/sub") + "'").c_str()), 0);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("disk/.hidden"), "h"));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("disk/sub/in.wav"), "abc"));
  EXPECT_EQ(DtAddEntryToDirTree(tree_, tree_->pRoot, dir.winPath("disk").c_str()), S_OK);
  tagDIR_ENTRY* in = nullptr;
  EXPECT_EQ(Find(u"ROOT\\disk\\sub\\in.wav", &in), S_OK);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->qwSize, 3u);
  EXPECT_EQ(tree_->dwFileCount, 1u);

  // Adding it again asks; Yes replaces the folder with a fresh copy.
  g_dtTestAnswers = {IDYES};
  EXPECT_EQ(DtAddEntryToDirTree(tree_, tree_->pRoot, dir.winPath("disk").c_str()), S_OK);
  EXPECT_EQ(g_dtTestAsked.size(), 1u);
  EXPECT_EQ(DtChildCount(tree_->pRoot), 1);
  EXPECT_EQ(tree_->dwFileCount, 1u);

  // Copying a folder into itself copies what it held before.
  tagDIR_ENTRY* disk = DtChild(tree_->pRoot, 0);
  // The tree holds ROOT, disk and sub with one file. The copy adds another disk and sub and
  // another in.wav, giving 5 folders and 2 files.
  EXPECT_EQ(DtCopyDirEntry(tree_, disk, disk), S_OK);
  EXPECT_EQ(tree_->dwFileCount, 2u);
  EXPECT_EQ(tree_->dwFolderCount, 5u);
  // So does copying it into its own subfolder: ROOT\disk\sub\disk holds
  // sub with in.wav and the first copy, nothing more.
  tagDIR_ENTRY* sub = DtGetLocalDirEntry(disk, u"sub");
  ASSERT_NE(sub, nullptr);
  // By now disk covers 4 folders and 2 files, itself included, so this copy brings the totals to 9
  // and 4. A copy that followed its own growing result would exceed them.
  EXPECT_EQ(DtCopyDirEntry(tree_, sub, disk), S_OK);
  tagDIR_ENTRY* copy = nullptr;
  ASSERT_EQ(Find(u"ROOT\\disk\\sub\\disk", &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(DtChildCount(copy), 2);
  tagDIR_ENTRY* copiedSub = DtGetLocalDirEntry(copy, u"sub");
  ASSERT_NE(copiedSub, nullptr);
  EXPECT_EQ(DtChildCount(copiedSub), 1) << "in.wav only, not the copy being made";
  EXPECT_EQ(tree_->dwFileCount, 4u);
  EXPECT_EQ(tree_->dwFolderCount, 9u);
}

}  // namespace
