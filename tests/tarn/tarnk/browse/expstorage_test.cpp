// The explorer's file-system storage over temporary folders: the interface,
// enumeration and its order, sorting by column, tree paths and file paths,
// rename, new folders, deletion to the trash with side files, copies that
// rename on collision, the drop effect, typed paths and a scripted network.
#include "tarnk/browse/explorer/expstorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files/faultinject.h"
#include "platform/files/file.h"
#include "platform/gdi.h"
#include "platform/shell/wnet.h"
#include "support/test_env.h"
#include "tarnk/browse/explorer/expitems.h"
#include "tarnk/browse/explorer/expnetwork.h"
#include "tarnk/browse/explorer/expops.h"
#include "tarnk/browse/favorites.h"
#include "tarnk/core/containers/list.h"

namespace {

// Keeps only the low byte of each UTF-16 unit, so the result is exact for ASCII alone. It serves
// trace text and must not be used to build file names.
std::string ExpTest_Narrow(const std::u16string& w) { return std::string(w.begin(), w.end()); }

// Each test gets two temporary folders: dir_ plays the client's root folder and data_ takes the
// place of the user's data folder, where the trash lies. The storage and list_ are made anew for
// each test, so roots, favourites and the side-file switch set in one test do not reach the next.
class ExplorerStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pointer getenv returns may stop being valid once setenv runs, so the old value is copied
    // into a string first. hadData_ records separately whether the variable existed, because an
    // empty value and an unset one are different states to restore.
    const char* old = std::getenv("XDG_DATA_HOME");
    hadData_ = old != nullptr;
    oldData_ = old ? old : "";
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    storage_ = static_cast<CExpStorageFS*>(GetCExpStorageFS(nullptr, 0, nullptr));
    ASSERT_NE(storage_, nullptr);
    // The factory hands out an object with no reference counted yet. This one is the fixture's,
    // which is why the Release in TearDown can expect 0.
    storage_->AddRef();
    ASSERT_EQ(KvExpItem_CreateList(&list_), S_OK);
    // The path is kept without its last separator because the tests join names as root_ +
    // u"\\name".
    root_ = dir_.winPath();
    root_.pop_back();  // no final '\'
  }
  void TearDown() override {
    // Injected faults live outside the fixture, so they are cleared before anything else; one left
    // armed would strike the file work of a later test.
    Plat_ResetFileFaults();
    // Clearing empties the list but leaves it usable, as the tests do between steps; only the
    // destroy that follows ends its life, so the order cannot be swapped.
    KvExpItem_ClearList(list_);
    KvList_Destroy(list_);
    // Release returns the references that remain. Anything but 0 means a test took a reference,
    // for instance through QueryInterface, and did not give it back.
    EXPECT_EQ(storage_->Release(), 0u);
    if (hadData_) setenv("XDG_DATA_HOME", oldData_.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }

  // The record goes in by address and the storage writes its answers into the same fields, so
  // callers read value, index and buffer from m after the call.
  HRESULT Send(_EXPMSG& m) { return storage_->Message(&m); }

  // The children of the client's root folder (message 22), by their names.
  std::vector<std::u16string> ListRoot(tKVLIST* out) {
    _EXPMSG root{};
    root.message = EXPMSG_SETROOT;
    // Setting the root takes two texts: path is the name shown in the tree, buffer the folder on
    // disk it stands for.
    root.path = u"Recordings";
    root.buffer = root_.data();
    EXPECT_EQ(Send(root), S_OK);
    tKVEXPKIND kind{};
    kind.kind = EXPKIND_ROOT;
    KvExpItem_ClearList(list_);
    KvExpItem_Append(list_, 0x1F0000u, 0, 0, &kind, u"Recordings", nullptr);
    _EXPMSG m{};
    m.message = EXPMSG_ENUMCHILDREN;
    m.items = list_;
    m.index = 0;
    // The list to fill travels as an integer in value. The caller owns it and must clear and
    // destroy it.
    m.value = reinterpret_cast<DWORD_PTR>(out);
    // The text needs a named variable: m.path only points at it, and a temporary would be gone
    // before the message is sent.
    const std::u16string tree = std::u16string(storage_->desktopLabel) + u"\\Recordings";
    m.path = tree.c_str();
    EXPECT_EQ(Send(m), S_OK);
    // On return index holds the column set that suits the children. Set 0 is the one with Name,
    // Size, Type and Modified.
    EXPECT_EQ(m.index, 0);
    std::vector<std::u16string> names;
    // The names are taken in the order the storage appended them, so a caller's comparison checks
    // the order as well as the contents.
    for (LONG i = 0; i < out->count; ++i) names.push_back(KvExpItem_Name(KvExpItem_At(out, i)));
    return names;
  }

  tarn_test::TempDir dir_, data_;
  std::u16string root_;
  std::string oldData_;
  bool hadData_ = false;
  CExpStorageFS* storage_ = nullptr;
  tKVLIST* list_ = nullptr;
};

int ExpTest_SuppressAll(CExpStorageFS*, _EXPMSG* m, DWORD_PTR context, HRESULT* result) {
  // Returning 0 passes the message on to the storage; returning 1 ends it there, with *result as
  // the answer the sender gets.
  if (m->message != EXPMSG_ENUMCHILDREN) return 0;
  *result = static_cast<HRESULT>(context);
  return 1;
}

// Only the storage's own interface id is accepted. Even IUnknown is answered with E_NOINTERFACE
// and a null pointer.
TEST_F(ExplorerStorage, TheInterfaceAnswersOnlyItsOwnIdAndTheFixedQueries) {
  void* out = nullptr;
  EXPECT_EQ(storage_->QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(storage_->QueryInterface(IID_IExpStorage, &out), S_OK);
  // The successful query raised the count from 1 to 2, so this release brings it back to the
  // fixture's single reference.
  EXPECT_EQ(storage_->Release(), 1u);

  _EXPMSG m{};
  m.message = EXPMSG_GETCOLUMNS;
  const struct {
    int set;
    HRESULT result;
    const char16_t* columns;
  } sets[] = {{0, S_OK, u"\rName\tSize\t\rType\t\rModified"},
              {1, S_OK, u"\rName\t\rType\tTotal Size\tFree Space"},
              {2, S_OK, u"\rName\t\rComment"},
              {3, E_NOTIMPL, nullptr}};
  for (const auto& c : sets) {
    m.index = c.set;
    // The storage sets buffer to a text of its own. Resetting it makes sure each row reads what
    // its own call supplied, not the previous row's text.
    m.buffer = nullptr;
    EXPECT_EQ(Send(m), c.result) << c.set;
    if (c.columns) {
      EXPECT_EQ(std::u16string(m.buffer), c.columns);
    }
  }
  // The buffer starts with text in it so that the empty result shows a write. Without an item or a
  // tree path the answer is still S_OK, with an empty string.
  WCHAR buffer[MAX_PATH] = u"old";
  _EXPMSG path{};
  path.message = EXPMSG_GETFILEPATH;
  path.buffer = buffer;
  EXPECT_EQ(Send(path), S_OK);
  EXPECT_EQ(buffer[0], 0);
  for (UINT id : {5u, 23u, 1031u, 1035u, 4000u}) {
    _EXPMSG n{};
    n.message = id;
    EXPECT_EQ(Send(n), E_NOTIMPL) << id;
  }
  _EXPMSG images{};
  HIMAGELIST list = nullptr;
  images.message = EXPMSG_GETIMAGELIST;
  // value carries the address of the handle to fill. index comes back as the position of the
  // storage's first own picture, so picture n is drawn as images.index + n.
  images.value = reinterpret_cast<DWORD_PTR>(&list);
  EXPECT_EQ(Send(images), S_OK);
  ASSERT_NE(list, nullptr);
  EXPECT_GE(ImageList_GetImageCount(list), static_cast<int>(images.index) + EXPIMG_COUNT);
  // The storage's own pictures come from the kernel's strip: the desktop
  // is drawn, the spare one is clear (the white behind shows).
  const auto drawnPixels = [&](int image) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // The bitmap is made from the screen's context, not from dc: a new memory context holds a
    // one-bit bitmap, and a bitmap compatible with it would be monochrome.
    HBITMAP canvas = CreateCompatibleBitmap(screen, 16, 16);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, canvas);
    RECT all{0, 0, 16, 16};
    // A new bitmap's contents are undefined, so it is painted white first. White is then the mark
    // of an untouched pixel in the count below.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ImageList_Draw(list, image, dc, 0, 0, ILD_NORMAL);
    // Each pixel that is not pure white adds 1, giving 0 to 256 for a 16 by 16 picture. White
    // parts of a picture count as not drawn.
    int drawn = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) drawn += GetPixel(dc, x, y) != RGB(255, 255, 255);
    // The bitmap must leave the context before it is deleted, since GDI does not delete a bitmap
    // that is still selected.
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
    return drawn;
  };
  EXPECT_GT(drawnPixels(static_cast<int>(images.index) + EXPIMG_DESKTOP), 40);
  EXPECT_EQ(drawnPixels(static_cast<int>(images.index) + EXPIMG_SPARE), 0);

  // A callback sees every message first; handling message 1 suppresses all listing.
  IExpStorage* other = GetCExpStorageFS(ExpTest_SuppressAll, 0x1234, nullptr);
  other->AddRef();
  _EXPMSG e{};
  e.message = EXPMSG_ENUMCHILDREN;
  e.value = reinterpret_cast<DWORD_PTR>(list_);
  // The callback returns its context as the result, so 0x1234 shows both that the callback was
  // asked and that the context given at creation reached it.
  EXPECT_EQ(other->Message(&e), 0x1234);
  EXPECT_EQ(list_->count, 0);
  EXPECT_EQ(other->Release(), 0u);
}

// The expected order puts folders before files and ignores case within each group, so Alpha
// precedes beta. The dot file is left out of the listing.
TEST_F(ExplorerStorage, FoldersComeFirstSmallFilesCountAsAKilobyteAndColumnsSort) {
  std::system(("mkdir -p '" + dir_.file("beta/inner") + "' '" + dir_.file("Alpha") + "'").c_str());
  tarn_test::WriteFile(dir_.file("kick.wav"), "");
  tarn_test::WriteFile(dir_.file("b.wav"), std::string(1000, 'x'));
  tarn_test::WriteFile(dir_.file("c.aif"), std::string(5000, 'x'));
  tarn_test::WriteFile(dir_.file(".hidden"), "x");
  tKVLIST* kids = nullptr;
  ASSERT_EQ(KvExpItem_CreateList(&kids), S_OK);
  EXPECT_EQ(ListRoot(kids), (std::vector<std::u16string>{u"Alpha", u"beta", u"b.wav", u"c.aif", u"kick.wav"}));
  auto find = [&](const char16_t* name) {
    for (LONG i = 0; i < kids->count; ++i)
      if (std::u16string(KvExpItem_Name(KvExpItem_At(kids, i))) == name) return KvExpItem_At(kids, i);
    return static_cast<tKVEXPITEM*>(nullptr);
  };
  // kick.wav is empty and b.wav has 1000 bytes, yet both count as 1024 and show the same Size
  // text. The sort by size below relies on this tie.
  EXPECT_EQ(find(u"kick.wav")->kindData->size, 1024u);
  EXPECT_EQ(KvExpItem_Column(find(u"kick.wav"), 1), KvExpItem_Column(find(u"b.wav"), 1));
  EXPECT_EQ(find(u"c.aif")->icon, -1);  // icons come when first drawn
  // beta holds the folder inner and Alpha holds nothing, so only beta carries the subfolder mark.
  EXPECT_TRUE(find(u"beta")->attributes & EXPATTR_HASSUBFOLDERS);
  EXPECT_FALSE(find(u"Alpha")->attributes & EXPATTR_HASSUBFOLDERS);

  // Sorting through message 17: size ties fall back to the name; type
  // descending puts folders last.
  auto sorted = [&](int column) {
    // The rows are bare pointers into kids, so kids must not be cleared until the last sort is
    // done.
    std::vector<tKVEXPITEM*> rows;
    for (LONG i = 0; i < kids->count; ++i) rows.push_back(KvExpItem_At(kids, i));
    std::stable_sort(rows.begin(), rows.end(), [&](tKVEXPITEM* a, tKVEXPITEM* b) {
      // The compare message borrows its fields: path and buffer carry the two records. value takes
      // the column going in and brings the comparison back.
      _EXPMSG m{};
      m.message = EXPMSG_COMPARE;
      m.path = reinterpret_cast<LPCWSTR>(a);
      m.buffer = reinterpret_cast<LPWSTR>(b);
      // Columns count from 1 here so that a minus sign can mean descending: 2 is Size, -1 is Name
      // downwards. The cast through LONG_PTR keeps the sign in the unsigned field.
      m.value = static_cast<DWORD_PTR>(static_cast<LONG_PTR>(column));
      EXPECT_EQ(Send(m), S_OK);
      // value is unsigned, so without this cast a negative answer would never be below 0 and no
      // row would sort before another.
      return static_cast<LONG_PTR>(m.value) < 0;
    });
    std::vector<std::u16string> names;
    for (auto* r : rows) names.push_back(KvExpItem_Name(r));
    return names;
  };
  // Size ascending: the folders lead, b.wav and kick.wav tie at 1024 and fall back to their names,
  // and c.aif follows with 5000.
  EXPECT_EQ(sorted(2), (std::vector<std::u16string>{u"Alpha", u"beta", u"b.wav", u"kick.wav", u"c.aif"}));
  // A descending sort reverses the whole order, folders included, so they end up last.
  EXPECT_EQ(sorted(-1), (std::vector<std::u16string>{u"kick.wav", u"c.aif", u"b.wav", u"beta", u"Alpha"}));
  // Only the two last rows are compared, because the order of the files depends on their type
  // texts, which are not fixed here.
  const std::vector<std::u16string> byTypeDown = sorted(-3);
  EXPECT_EQ(byTypeDown[3], u"beta");
  EXPECT_EQ(byTypeDown[4], u"Alpha");
  KvExpItem_ClearList(kids);
  KvList_Destroy(kids);

  // An unreadable folder answers 3 and lists nothing.
  tKVEXPKIND kind{};
  kind.kind = EXPKIND_FILE;
  KvExpItem_ClearList(list_);
  // The record claims a folder that does not exist on disk, so the failure arises when the storage
  // tries to read it. Folders and files share EXPKIND_FILE; the attributes tell them apart.
  KvExpItem_Append(list_, FILE_ATTRIBUTE_DIRECTORY | EXPATTR_CONTAINER, -1, -1, &kind, u"gone", nullptr);
  tKVLIST* none = nullptr;
  KvExpItem_CreateList(&none);
  _EXPMSG m{};
  m.message = EXPMSG_ENUMCHILDREN;
  m.items = list_;
  m.value = reinterpret_cast<DWORD_PTR>(none);
  const std::u16string tree = std::u16string(storage_->desktopLabel) + u"\\Recordings\\gone";
  m.path = tree.c_str();
  EXPECT_EQ(Send(m), EXPRESULT_CANNOTLIST);
  EXPECT_EQ(none->count, 0);
  KvList_Destroy(none);
}

TEST_F(ExplorerStorage, TreePathsTranslateToFilePaths) {
  _EXPMSG root{};
  root.message = EXPMSG_SETROOT;
  root.path = u"Recordings";
  root.buffer = root_.data();
  ASSERT_EQ(Send(root), S_OK);
  // The labels are read from the storage, so the expected tree paths follow whatever texts it
  // uses.
  const std::u16string d = storage_->desktopLabel, pc = storage_->computerLabel, nn = storage_->nethoodLabel,
                       en = storage_->networkLabel;
  // Each row gives the item's kind, its tree path and the two expected answers. Stars enclose a
  // favourite's own path, so *D:\Loops*\Drums becomes D:\Loops\Drums. A bare drive gains its
  // separator: X: becomes X:\. On the network the short form and the long one with provider and
  // domain both reduce to \\srv\music. A computer in the long form is the one row where the
  // answers differ: Prov\Dom\srv as its path, \\srv as its parent path.
  const struct {
    DWORD kind;
    std::u16string tree, path, parent;
  } cases[] = {
      {EXPKIND_FILE, d + u"\\" + pc + u"\\Z:\\tmp\\loops", u"Z:\\tmp\\loops", u"Z:\\tmp\\loops"},
      {EXPKIND_DRIVE, d + u"\\" + pc + u"\\X:", u"X:\\", u"X:\\"},
      {EXPKIND_FILE, d + u"\\Recordings\\take.wav", root_ + u"\\take.wav", root_ + u"\\take.wav"},
      {EXPKIND_FILE, d + u"\\*My Favorites*\\*D:\\Loops*\\Drums", u"D:\\Loops\\Drums", u"D:\\Loops\\Drums"},
      {EXPKIND_FAVORITE, d + u"\\*My Favorites*\\*D:*", u"D:\\", u"D:\\"},
      {EXPKIND_COMPUTER, d + u"\\" + pc, pc, pc},
      {EXPKIND_ROOT, d + u"\\Recordings", root_, root_},
      {EXPKIND_SHARE, d + u"\\" + nn + u"\\srv\\music", u"\\\\srv\\music", u"\\\\srv\\music"},
      {EXPKIND_FILE, d + u"\\" + nn + u"\\" + en + u"\\Prov\\Dom\\srv\\music\\take.wav", u"\\\\srv\\music\\take.wav",
       u"\\\\srv\\music\\take.wav"},
      {EXPKIND_NETCOMPUTER, d + u"\\" + nn + u"\\" + en + u"\\Prov\\Dom\\srv", u"Prov\\Dom\\srv", u"\\\\srv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ExpTest_Narrow(c.tree));
    tKVEXPKIND kind{};
    kind.kind = c.kind;
    KvExpItem_ClearList(list_);
    // Every record is named x, so the answers must come from the kind and the tree path, not from
    // the item's name.
    KvExpItem_Append(list_, 0, 0, 0, &kind, u"x", nullptr);
    WCHAR buffer[MAX_PATH] = {};
    _EXPMSG m{};
    m.message = EXPMSG_GETFILEPATH;
    m.items = list_;
    m.path = c.tree.c_str();
    m.buffer = buffer;
    EXPECT_EQ(Send(m), S_OK);
    EXPECT_EQ(std::u16string(buffer), c.path);
    // The record is sent again with only its message changed, so the second answer replaces the
    // first in the same buffer.
    m.message = EXPMSG_GETPARENTPATH;
    EXPECT_EQ(Send(m), S_OK);
    EXPECT_EQ(std::u16string(buffer), c.parent);
  }
}

TEST_F(ExplorerStorage, RenameKeepsTheExtensionAndNewFoldersAreNumbered) {
  // The files are given contents because the checks read a file and take an empty result to mean
  // that it is not there.
  tarn_test::WriteFile(dir_.file("Loop.wav"), "x");
  tarn_test::WriteFile(dir_.file("Take.wav"), "x");
  tKVEXPKIND kind{};
  kind.kind = EXPKIND_FILE;
  KvExpItem_Append(list_, 0x20, 5, 6, &kind, u"Loop.wav", u"Loop.wav\t1 KB");
  // The pointer is kept to show later that a rename carries the same kind record over and does not
  // make a new one.
  const tKVEXPKIND* kept = KvExpItem_At(list_, 0)->kindData;
  const struct {
    const char16_t* from;
    const char16_t* to;
    const char* lands;
  } renames[] = {{u"Loop.wav", u"BEAT", "BEAT.wav"}, {u"Take.wav", u"Take.", "Take."}};
  // BEAT has no extension, so it takes over .wav from the old name. Take. ends in a dot, which
  // counts as a choice to have none, and nothing is added.
  for (const auto& r : renames) {
    const std::u16string from = root_ + u"\\" + r.from;
    std::u16string to = root_ + u"\\" + r.to;
    _EXPMSG m{};
    m.message = EXPMSG_RENAME;
    m.items = list_;
    // Both rounds name record 0. The file is found through path and the record through index, so
    // after the second round the record that began as Loop.wav is called Take.
    m.index = 0;
    m.path = from.c_str();
    m.buffer = to.data();
    EXPECT_EQ(Send(m), S_OK);
    EXPECT_FALSE(tarn_test::ReadFile(dir_.file(r.lands)).empty()) << r.lands;
  }
  // The record took the new name, kept its kind record, and its label has the case adjusted.
  const tKVEXPITEM* renamed = KvExpItem_At(list_, 0);
  EXPECT_EQ(std::u16string(KvExpItem_Name(renamed)), u"Take.");
  EXPECT_EQ(renamed->kindData, kept);
  EXPECT_EQ(renamed->icon, 5);
  // A name already taken is refused.
  const std::u16string from = root_ + u"\\BEAT.wav";
  std::u16string to = root_ + u"\\Take.";
  _EXPMSG taken{};
  taken.message = EXPMSG_RENAME;
  taken.path = from.c_str();
  taken.buffer = to.data();
  EXPECT_EQ(Send(taken), EXPRESULT_RENAMEREFUSED);

  // Clearing frees the renamed record, so renamed and kept must not be used below this point.
  KvExpItem_ClearList(list_);
  std::vector<std::u16string> made;
  for (int i = 0; i < 3; ++i) {
    _EXPMSG m{};
    m.message = EXPMSG_NEWFOLDER;
    m.path = root_.c_str();
    m.items = list_;
    ASSERT_EQ(Send(m), S_OK);
    // The new folder's record is appended to the list sent along, so the last record holds the
    // name the storage chose.
    made.push_back(KvExpItem_Name(KvExpItem_At(list_, list_->count - 1)));
  }
  // The first folder gets the plain name and the numbers start at 2.
  EXPECT_EQ(made, (std::vector<std::u16string>{u"New Folder", u"New Folder (2)", u"New Folder (3)"}));
  EXPECT_EQ(KvExpItem_At(list_, 0)->attributes, 0x10010u);
  // Missing parent folders are not made on the way; the request fails as a whole.
  const std::u16string nowhere = root_ + u"\\missing\\deeper";
  _EXPMSG bad{};
  bad.message = EXPMSG_NEWFOLDER;
  bad.path = nowhere.c_str();
  EXPECT_EQ(Send(bad), EXPRESULT_NOTCREATED);
}

TEST_F(ExplorerStorage, DeletionTakesSideFilesToTheTrashButNotAfterAFailure) {
  _EXPMSG related{};
  related.message = EXPMSG_SETRELATEDFILES;
  // A value of 1 turns on the handling of side files. They are found by name in two ways: take.kvk
  // replaces the extension of take.wav, and take.wav.kvl adds to the full name.
  related.value = 1;
  ASSERT_EQ(Send(related), S_OK);
  for (const char* f : {"take.wav", "take.kvk", "take.wav.kvl", "keep.wav", "keep.kvk"})
    tarn_test::WriteFile(dir_.file(f), "x");
  auto remove = [&](const char16_t* name) {
    // The path field is a list of names closed by an empty one. The extra zero and the one c_str()
    // supplies form that end, without which reading would run past the string.
    const std::u16string list = root_ + u"\\" + name + std::u16string(1, u'\0');
    _EXPMSG m{};
    m.message = EXPMSG_DELETE;
    m.index = 0;
    m.path = list.c_str();
    m.flags = 1;
    return Send(m);
  };
  // A trash move that fails leaves the file and its side files.
  Plat_FailNthFileOp(PlatFileFault::Rename, 1);
  // Moving to the trash goes through a file rename, so the fault hits the main file itself. The
  // deletion stops there and its side file stays.
  EXPECT_EQ(remove(u"keep.wav"), EXPRESULT_ABORTED);
  Plat_ResetFileFaults();
  EXPECT_FALSE(tarn_test::ReadFile(dir_.file("keep.kvk")).empty());

  EXPECT_EQ(remove(u"take.wav"), S_OK);
  for (const char* f : {"take.wav", "take.kvk", "take.wav.kvl"}) {
    EXPECT_TRUE(tarn_test::ReadFile(dir_.file(f)).empty()) << f;
    // The trash lies below XDG_DATA_HOME, which SetUp pointed at data_. Finding the old contents
    // there shows that the files were moved, not erased.
    EXPECT_EQ(tarn_test::ReadFile(data_.file(std::string("Trash/files/") + f)), "x") << f;
  }
  EXPECT_FALSE(tarn_test::ReadFile(dir_.file("keep.wav")).empty());
}

TEST_F(ExplorerStorage, ACopyRenamedOnCollisionTakesItsSideFileAlong) {
  std::system(("mkdir -p '" + dir_.file("in") + "' '" + dir_.file("out") + "'").c_str());
  tarn_test::WriteFile(dir_.file("in/take.wav"), "new");
  tarn_test::WriteFile(dir_.file("in/take.kvk"), "peaks");
  tarn_test::WriteFile(dir_.file("out/take.wav"), "old");
  _EXPMSG related{};
  related.message = EXPMSG_SETRELATEDFILES;
  related.value = 1;
  ASSERT_EQ(Send(related), S_OK);
  tKVLIST* entries = nullptr;
  // This list stores the tKVEXPFILE records themselves, not pointers to them. The insert below
  // copies entry, and destroying the list is enough to free them.
  ASSERT_EQ(KvList_CreateExZ(&entries, sizeof(tKVEXPFILE), 4, 4, KVLIST_INPLACE, 0, 0, 0), S_OK);
  // The record must start as zeros, because string::copy writes no terminator and the path ends at
  // the first zero left behind it.
  tKVEXPFILE entry{};
  const std::u16string source = root_ + u"\\in\\take.wav";
  source.copy(entry.path, source.size());
  KvList_InsertOne(entries, -1, &entry);
  tKVEXPKIND target{};
  target.kind = EXPKIND_FILE;
  std::u16string folder = root_ + u"\\out";
  _EXPMSG m{};
  m.message = EXPMSG_COPY;
  m.items = entries;
  m.value = reinterpret_cast<DWORD_PTR>(&target);
  m.buffer = folder.data();
  EXPECT_EQ(Send(m), S_OK);
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("out/take.wav")), "old");
  // The taken name leads to a new one and the existing file is left alone. The side file follows
  // the new name: take.kvk arrives as Copy of take.kvk, so the pair still matches.
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("out/Copy of take.wav")), "new");
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("out/Copy of take.kvk")), "peaks");
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("in/take.kvk")), "peaks");
  // Targets that hold no files are not copied to.
  target.kind = EXPKIND_COMPUTER;
  EXPECT_EQ(Send(m), E_NOTIMPL);
  KvList_Destroy(entries);
}

TEST_F(ExplorerStorage, TheDropEffectFollowsKeysAndVolumes) {
  std::system(("mkdir -p '" + dir_.file("a") + "' '" + dir_.file("b") + "'").c_str());
  // /dev/shm is another file system than the temporary folder on most
  // machines; where it is not, the cross-device row is skipped.
  const std::u16string other = u"Z:\\dev\\shm";
  // Whether the two places differ is asked at run time, and the rows that need a second file
  // system depend on the answer.
  const bool otherDevice = KvExpOps_DifferentVolumes(root_, other);
  tKVEXPKIND folderKind{};
  folderKind.kind = EXPKIND_FILE;
  KvExpItem_Append(list_, FILE_ATTRIBUTE_DIRECTORY | EXPATTR_CONTAINER, 0, 0, &folderKind, u"b", nullptr);
  // Row 0 is a folder and row 1 a file, and both share one kind; the storage has to tell the
  // targets apart by their attributes.
  KvExpItem_Append(list_, 0x20, 0, 0, &folderKind, u"take.wav", nullptr);
  tKVLIST* entries = nullptr;
  ASSERT_EQ(KvList_CreateExZ(&entries, sizeof(tKVEXPFILE), 4, 4, KVLIST_INPLACE, 0, 0, 0), S_OK);
  tKVEXPFILE entry{};
  const std::u16string source = root_ + u"\\a";
  source.copy(entry.path, source.size());
  KvList_InsertOne(entries, -1, &entry);
  // With no key the volumes decide: a move within one, a copy across two. Shift alone forces a
  // move and Ctrl a copy, and with both held Ctrl wins. A file as target takes no plain drop.
  const struct {
    const char* what;
    DWORD keys;
    bool toFile;      // the target is a file, not a folder
    bool otherDrive;  // the target lies on the other file system
    DWORD expect;     // EXPDRAG_ALLOWED, EXPDRAG_COPY
  } cases[] = {
      {"same device moves", 0, false, false, EXPDRAG_ALLOWED},
      {"another file system copies", 0, false, true, EXPDRAG_ALLOWED | EXPDRAG_COPY},
      {"Ctrl copies", EXPDRAG_CTRL, false, false, EXPDRAG_ALLOWED | EXPDRAG_COPY},
      {"Shift moves across", EXPDRAG_SHIFT, false, true, EXPDRAG_ALLOWED},
      {"Shift and Ctrl copy", EXPDRAG_SHIFT | EXPDRAG_CTRL, true, false, EXPDRAG_ALLOWED | EXPDRAG_COPY},
      {"a file takes no plain drop", 0, true, false, 0},
      {"Shift within the list onto a file copies", EXPDRAG_SHIFT | EXPDRAG_FROMLIST | EXPDRAG_OVERLIST, true, false,
       EXPDRAG_ALLOWED | EXPDRAG_COPY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherDrive && !otherDevice) continue;
    tKVEXPDRAGSTATE state{};
    state.keyFlags = c.keys | 0x1u | EXPDRAG_COPY;  // a bit of the window's own, and a stale copy bit
    const std::u16string where = c.otherDrive ? other : root_ + u"\\b";
    where.copy(state.treeSelectedPath, where.size());
    _EXPMSG m{};
    m.message = EXPMSG_DROPEFFECT;
    m.items = entries;
    // For this message index is not a position: it carries a pointer to the record under the
    // mouse.
    m.index = reinterpret_cast<INT_PTR>(KvExpItem_At(list_, c.toFile ? 1 : 0));
    m.value = reinterpret_cast<DWORD_PTR>(&state);
    EXPECT_EQ(Send(m), S_OK);
    // Only the allowed and copy bits are rewritten. A plain drop on the same volume goes in as 0x1
    // with the copy bit and comes out as 0x1 with the allowed bit; the keys and foreign bits stay.
    EXPECT_EQ(state.keyFlags, c.keys | 0x1u | c.expect);
  }
  // A drop onto one of the dragged folders is refused.
  reinterpret_cast<tKVEXPFILE*>(entries->items)->kindData = reinterpret_cast<DWORD_PTR>(KvExpItem_At(list_, 0)->kindData);
  _EXPMSG on{};
  on.message = EXPMSG_CANDROPONOTHER;
  on.items = entries;
  // The dragged entry now carries the same kind record pointer as this target, and that is what
  // marks them as one folder.
  on.index = reinterpret_cast<INT_PTR>(KvExpItem_At(list_, 0));
  EXPECT_EQ(Send(on), S_OK);
  EXPECT_EQ(on.value, 0u);
  // The same record sent under the other message is accepted, so the two questions are not
  // interchangeable.
  on.message = EXPMSG_CANDROPON;
  EXPECT_EQ(Send(on), S_OK);
  EXPECT_EQ(on.value, 1u);
  KvList_Destroy(entries);
}

// A scripted network: one provider with a domain of two computers, one
// computer with a share.
const PLATNETNODE kExpTestShares[] = {{u"\\\\studio\\loops", u"Net", u"Drum loops", RESOURCEDISPLAYTYPE_SHARE, nullptr},
                                      {nullptr, nullptr, nullptr, 0, nullptr}};
// Each level ends with a row of nulls and points to the level below, so the innermost table comes
// first. The mixed case and the missing comment are wanted: \\STUDIO is later listed as Studio,
// \\booth stays as it is, and a null comment gives an empty column.
const PLATNETNODE kExpTestComputers[] = {
    {u"\\\\STUDIO", u"Net", u"The studio", RESOURCEDISPLAYTYPE_SERVER, kExpTestShares},
    {u"\\\\booth", u"Net", nullptr, RESOURCEDISPLAYTYPE_SERVER, nullptr},
    {nullptr, nullptr, nullptr, 0, nullptr}};
const PLATNETNODE kExpTestDomains[] = {{u"FARAWAY", u"Net", nullptr, RESOURCEDISPLAYTYPE_DOMAIN, kExpTestComputers},
                                       {nullptr, nullptr, nullptr, 0, nullptr}};
const PLATNETNODE kExpTestNetwork[] = {{nullptr, u"Net", nullptr, RESOURCEDISPLAYTYPE_NETWORK, kExpTestDomains},
                                       {nullptr, nullptr, nullptr, 0, nullptr}};

TEST_F(ExplorerStorage, TypedPathsAndTheScriptedNetwork) {
  const std::u16string d = storage_->desktopLabel, pc = storage_->computerLabel, nn = storage_->nethoodLabel,
                       en = storage_->networkLabel;
  // The last part is split at the semicolon into patterns in lower case, and the rest becomes the
  // tree path to open.
  tKVEXPTYPEDPATH typed = KvExpNs_TranslateTypedPath(storage_, u"X:\\Music\\*.WAV;*.aif", d, true);
  EXPECT_EQ(typed.treePaths, std::vector<std::u16string>{d + u"\\" + pc + u"\\X:\\Music"});
  EXPECT_EQ(typed.patterns, (std::vector<std::u16string>{u"*.wav", u"*.aif"}));
  typed = KvExpNs_TranslateTypedPath(storage_, u"X:\\Music", d + u"\\" + pc + u"\\X:\\Music", true);
  // Typing the folder that is already open asks for it to be read again first.
  EXPECT_TRUE(typed.refreshFirst);
  // A relative path starts from the current tree path: .. leaves Music, then Takes is added,
  // giving X:\Takes.
  typed = KvExpNs_TranslateTypedPath(storage_, u"..\\Takes", d + u"\\" + pc + u"\\X:\\Music", true);
  EXPECT_EQ(typed.treePaths, std::vector<std::u16string>{d + u"\\" + pc + u"\\X:\\Takes"});
  typed = KvExpNs_TranslateTypedPath(storage_, u"..", d + u"\\*My Favorites*\\*D:\\Loops*\\Drums", true);
  // Going up from a folder below a favourite stops at the favourite itself and does not switch to
  // the drive's branch.
  EXPECT_EQ(typed.treePaths, std::vector<std::u16string>{d + u"\\*My Favorites*\\*D:\\Loops*"});

  // Without a script there is no network and no computer is found.
  EXPECT_EQ(KvExpNet_FindComputer(u"\\\\studio"), u"");
  Plat_SetNetworkScript(kExpTestNetwork);
  typed = KvExpNs_TranslateTypedPath(storage_, u"\\\\studio\\loops", d, true);
  // A computer found on the network gives two tree paths: the short one directly below the network
  // folder first, then the full one through provider and domain.
  EXPECT_EQ(typed.treePaths, (std::vector<std::u16string>{d + u"\\" + nn + u"\\studio\\loops",
                                                          d + u"\\" + nn + u"\\" + en + u"\\Net\\FARAWAY\\studio\\loops"}));
  WCHAR buffer[MAX_PATH] = {};
  _EXPMSG find{};
  find.message = EXPMSG_FINDCOMPUTER;
  find.path = u"\\\\BOOTH";
  find.buffer = buffer;
  EXPECT_EQ(Send(find), S_OK);
  // The search ignores case, and the answer names only the provider and domain, not the computer.
  EXPECT_EQ(std::u16string(buffer), u"Net\\FARAWAY");

  // Entire Network lists the provider; the domain its computers (case
  // adjusted, sorted by the caller); a computer its shares.
  auto children = [&](DWORD kind, const char16_t* name) {
    tKVEXPKIND k{};
    k.kind = kind;
    KvExpItem_ClearList(list_);
    // No tree path is sent here: for network items the kind and the name are enough to find the
    // children.
    KvExpItem_Append(list_, 0x1F0000u, 0, 0, &k, name, nullptr);
    tKVLIST* out = nullptr;
    KvExpItem_CreateList(&out);
    _EXPMSG m{};
    m.message = EXPMSG_ENUMCHILDREN;
    m.items = list_;
    m.value = reinterpret_cast<DWORD_PTR>(out);
    EXPECT_EQ(Send(m), S_OK);
    // Set 2 is Name and Comment, which is why column 1 below holds the comment.
    EXPECT_EQ(m.index, 2);
    std::vector<std::u16string> texts;
    for (LONG i = 0; i < out->count; ++i) {
      const tKVEXPITEM* it = KvExpItem_At(out, i);
      texts.push_back(KvExpItem_Column(it, 0) + u"|" + KvExpItem_Column(it, 1));
    }
    KvExpItem_ClearList(out);
    KvList_Destroy(out);
    return texts;
  };
  EXPECT_EQ(children(EXPKIND_ENTIRENET, u"x"), std::vector<std::u16string>{u"Net|"});
  EXPECT_EQ(children(EXPKIND_PROVIDER, u"Net"), std::vector<std::u16string>{u"FARAWAY|"});
  EXPECT_EQ(children(EXPKIND_DOMAIN, u"FARAWAY"), (std::vector<std::u16string>{u"Studio|The studio", u"booth|"}));
  EXPECT_EQ(children(EXPKIND_NETCOMPUTER, u"studio"), std::vector<std::u16string>{u"loops|Drum loops"});
  // The script is shared by the whole process and points at this file's tables, so it is taken
  // away again for the tests that follow.
  Plat_SetNetworkScript(nullptr);
}

TEST_F(ExplorerStorage, FavouritesGoInAndOutAndAFolderIsAddedUnderAFreeName) {
  tKVLIST* given = nullptr;
  ASSERT_EQ(KvExpFav_CreateList(&given, 4), S_OK);
  // A favourite's path is stored between stars, the same form it has inside a tree path.
  KvExpFav_Append(given, (u"*" + root_ + u"*").c_str(), u"Here");
  KvExpFav_Append(given, u"*\\\\srv\\share*", u"Share");
  _EXPMSG set{};
  set.message = EXPMSG_SETFAVORITES;
  set.items = given;
  ASSERT_EQ(Send(set), S_OK);
  tKVEXPKIND k{};
  k.kind = EXPKIND_FILE;
  // The same folder is added twice to force a clash of names. MUSIC is shown as Music, and the
  // second one becomes Music (1); numbering starts at 1 here, unlike new folders.
  for (int i = 0; i < 2; ++i) {
    KvExpItem_ClearList(list_);
    KvExpItem_Append(list_, FILE_ATTRIBUTE_DIRECTORY | EXPATTR_CONTAINER, 0, 0, &k, u"MUSIC", nullptr);
    _EXPMSG add{};
    add.message = EXPMSG_ADDFAVORITE;
    add.items = list_;
    add.path = u"C:\\MUSIC";
    EXPECT_EQ(Send(add), S_OK);
  }
  // The list is emptied before it is used for the answer, so the names read back can only come
  // from the storage's own favourites.
  KvList_DeleteList(given, 0, -1, TRUE);
  _EXPMSG get{};
  get.message = EXPMSG_GETFAVORITES;
  get.items = given;
  ASSERT_EQ(Send(get), S_OK);
  std::vector<std::u16string> names;
  for (LONG i = 0; i < given->count; ++i) names.push_back(KvExpFav_Name(KvExpFav_At(given, i)));
  // The added ones stand between Here and Share: the favourites come back ordered by name, not in
  // the order they were added.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Here", u"Music", u"Music (1)", u"Share"}));
  KvList_Destroy(given);
}

}  // namespace
