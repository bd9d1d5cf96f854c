// The zip reader: archives made by zip and by Python, names, and a hostile
// set that must be refused without writing outside the target folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive_test_util.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/media/archive/zipreader.h"

using namespace archive_test;
using tarn_test::TempDir;
namespace fs = std::filesystem;

namespace {

// A tree with a compressible file, noise, an empty file and an empty folder.
void MakeTree(const TempDir& dir) {
  // The sizes matter to the tests that read the tree back: 200000 + 0 + 150000 bytes give the
  // total of 350000 that the reader must report. The fixed seeds make the same bytes on each run.
  Put(dir.file("tree/a.txt"), Bytes(200000, 10, true));
  Put(dir.file("tree/empty.txt"), "");
  Put(dir.file("tree/sub/b.bin"), Bytes(150000, 11, false));
  // An archive holds this folder only through an entry of its own, since no file path leads to it.
  fs::create_directories(dir.file("tree/emptydir"));
}

// Tree a is the original and b the extracted copy. Only the listed names are compared, so a file
// added to MakeTree must be added here too. A missing file ends this helper alone, not the test
// that calls it.
void ExpectSameTree(const std::string& a, const std::string& b) {
  for (const char* f : {"a.txt", "empty.txt", "sub/b.bin"}) {
    ASSERT_TRUE(fs::exists(b + "/" + f)) << b << "/" << f;
    EXPECT_EQ(tarn_test::ReadFile(a + "/" + f), tarn_test::ReadFile(b + "/" + f)) << f;
  }
  EXPECT_TRUE(fs::is_directory(b + "/emptydir"));
}

// Takes the archive path, the method and the folder that holds the tree. Changing to that folder
// first makes the stored names start with "tree/", and it also means a relative archive path would
// be resolved from there. Writing each root as well as its files gives folders their own entries,
// without which emptydir would be lost.
const char* kPythonZip = R"(
import sys, zipfile, os
method = zipfile.ZIP_STORED if sys.argv[2] == 'stored' else zipfile.ZIP_DEFLATED
os.chdir(sys.argv[3])
with zipfile.ZipFile(sys.argv[1], 'w', method) as z:
    for root, dirs, files in os.walk('tree'):
        z.write(root)
        for f in files:
            z.write(os.path.join(root, f))
)";

TEST(ZipReader, ReadsAndExtractsArchivesOfZipAndPython) {
  SKIP_WITHOUT("zip");
  SKIP_WITHOUT("python3");
  TempDir dir;
  MakeTree(dir);
  std::string out;
  // Each command gets a shell of its own, so the change of folder has to be part of every command
  // that needs it.
  std::string cd = "cd " + ArcQuote(dir.path()) + " && ";
  ASSERT_EQ(ShellStatus(cd + "zip -q -r z9.zip tree"), 0);
  // With -0 zip stores the files uncompressed, so both tools supply a stored and a deflated
  // archive.
  ASSERT_EQ(ShellStatus(cd + "zip -q -r -0 z0.zip tree"), 0);
  ASSERT_EQ(Python(dir, kPythonZip, ArcQuote(dir.file("p0.zip")) + " stored " + ArcQuote(dir.path()), &out), 0) << out;
  ASSERT_EQ(Python(dir, kPythonZip, ArcQuote(dir.file("p8.zip")) + " deflated " + ArcQuote(dir.path()), &out), 0) << out;
  for (const char* name : {"z9.zip", "z0.zip", "p0.zip", "p8.zip"}) {
    for (BOOL streaming : {FALSE, TRUE}) {
      SCOPED_TRACE(std::string(name) + (streaming ? " streaming" : " in memory"));
      tKVZIP* zip = nullptr;
      ASSERT_EQ(KvZip_Open(Win(dir, name).c_str(), 0, &zip), S_OK);
      // Each of the eight runs gets its own folder, such as "x_z9.zips" and "x_z9.zipm", so files
      // left by an earlier run cannot pass for this one's.
      std::string target = std::string("x_") + name + (streaming ? "s" : "m");
      FakeProgress p;
      ASSERT_EQ(KvZip_ExtractAll(zip, Win(dir, target).c_str(), streaming, &p), S_OK);
      // Progress is measured in entries, not bytes: the end equals the entry count, and a complete
      // extraction must finish exactly on it.
      EXPECT_EQ(p.end, static_cast<ULONGLONG>(KvZipEnum_GetFileCount(zip)));
      EXPECT_EQ(p.position, p.end);
      ExpectSameTree(dir.file("tree"), dir.file(target + "/tree"));
      // The entry is stored as tree/sub/b.bin, so the lookup has to ignore case and accept
      // backslashes as separators.
      EXPECT_EQ(KvZipEnum_GetUncompressedSizeFromName(zip, u"TREE\\SUB\\B.BIN"), 150000u);
      EXPECT_EQ(KvZipEnum_GetTotalUncompressedSize(zip), 350000u);
      KvZip_Close(zip);
    }
  }
}

// Writes zips through Python's zipfile in one run: each archive a list of
// (name, bytes) entries, names kept exactly as given.
struct PyArchive {
  // Pasted into a raw Python literal between single quotes, so the path must not contain a single
  // quote.
  std::string path;
  // A name goes into an ordinary Python literal, where backslashes are escapes: the C++ text
  // "..\\\\evil.txt" reaches Python as two backslashes and the archive as one. The bytes travel as
  // hex and may hold anything.
  std::vector<std::pair<std::string, std::string>> entries;
  bool deflate = true;
};

// Gives two lower-case digits per byte, the form bytes.fromhex reads. The loop variable is
// unsigned because a negative char would widen to ffffffe9 for E9, and the three-byte buffer would
// keep only "ff".
std::string Hex(const std::string& bytes) {
  std::string hex;
  char b[3];
  for (unsigned char c : bytes) {
    snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  return hex;
}

void PyZips(const TempDir& dir, const std::vector<PyArchive>& archives) {
  std::string script = "import zipfile\n";
  for (const PyArchive& a : archives) {
    script += "z = zipfile.ZipFile(" + std::string("r'") + a.path + "', 'w', zipfile.ZIP_" +
              (a.deflate ? "DEFLATED" : "STORED") + ")\n";
    for (auto& [name, bytes] : a.entries) {
      // A ZipInfo starts out as stored whatever the archive's method is, so the method is copied
      // over; otherwise the deflated archives would hold plain data.
      script += "i = zipfile.ZipInfo('" + name + "')\ni.compress_type = z.compression\n";
      script += "z.writestr(i, bytes.fromhex('" + Hex(bytes) + "'))\n";
    }
    // Closing writes the central directory; until then the file is not a complete archive.
    script += "z.close()\n";
  }
  std::string out;
  ASSERT_EQ(Python(dir, script, "", &out), 0) << out;
}

// Overwrites bytes in place and keeps the file's length, so offsets found before a patch still
// hold after it.
void Patch(const std::string& path, size_t at, const std::string& bytes) {
  std::string s = tarn_test::ReadFile(path);
  ASSERT_LE(at + bytes.size(), s.size());
  s.replace(at, bytes.size(), bytes);
  tarn_test::WriteFile(path, s);
}

// Finds the last central header, which is the only one in the single-entry archives patched here.
// Callers add the field's offset within that header: 16 for the CRC, 20 for the compressed size,
// 24 for the uncompressed size.
size_t CentralOffset(const std::string& path) {
  std::string s = tarn_test::ReadFile(path);
  size_t at = s.rfind(std::string("PK\x01\x02", 4));
  EXPECT_NE(at, std::string::npos);
  return at;
}


// Nothing may appear anywhere in the scratch folder but what the test made.
size_t CountFiles(const std::string& root) {
  size_t n = 0;
  // Folders add nothing, so a folder created on the way to a refused entry does not change the
  // count.
  for (auto& e : fs::recursive_directory_iterator(root)) n += e.is_regular_file();
  return n;
}

TEST(ZipReader, HostileArchivesAreRefusedAndWriteNothingOutsideTheTarget) {
  SKIP_WITHOUT("python3");
  TempDir dir;
  struct Case {
    const char* label;
    std::string name;
    HRESULT expected;
  } names[] = {
      {"climbs out", "../evil.txt", KVERR_BADFILENAME},
      {"climbs out inside", "a/../../evil.txt", KVERR_BADFILENAME},
      {"absolute", "/tmp/evil.txt", KVERR_BADFILENAME},
      {"drive", "C:/evil.txt", KVERR_BADFILENAME},
      {"backslash climb", "..\\\\evil.txt", KVERR_BADFILENAME},
  };
  fs::create_directories(dir.file("box/target"));
  std::string data = Bytes(5000, 12, true);
  std::vector<PyArchive> made;
  // The harmless entry comes first, so a refusal at the second one leaves exactly one extracted
  // file to count.
  for (size_t i = 0; i < std::size(names); ++i)
    made.push_back({dir.file("n" + std::to_string(i) + ".zip"), {{"ok.txt", "fine"}, {names[i].name, "evil"}}});
  made.push_back({dir.file("f1.zip"), {{"f.bin", data}}, true});
  made.push_back({dir.file("f0.zip"), {{"f.bin", data}}, false});
  PyZips(dir, made);
  for (size_t i = 0; i < std::size(names); ++i) {
    const Case& c = names[i];
    SCOPED_TRACE(c.label);
    fs::copy_file(dir.file("n" + std::to_string(i) + ".zip"), dir.file("box/h.zip"),
                  fs::copy_options::overwrite_existing);
    // Counted after the copy, so that h.zip is already included and only extracted files can raise
    // the number.
    size_t before = CountFiles(dir.path());
    tKVZIP* zip = nullptr;
    ASSERT_EQ(KvZip_Open(Win(dir, "box/h.zip").c_str(), 0, &zip), S_OK);
    for (BOOL streaming : {FALSE, TRUE})
      EXPECT_EQ(KvZip_ExtractAll(zip, Win(dir, "box/target").c_str(), streaming, nullptr), c.expected);
    // Extracting the entry by itself to a caller's path is refused as well.
    tKVZIPENUM* e = nullptr;
    tKVZIPENTRY* entry = nullptr;
    ASSERT_EQ(KvZipEnum_Create(zip, &e), S_OK);
    ASSERT_EQ(KvZipEnum_Next(e, &entry), S_OK);
    // The first entry, ok.txt, is only stepped over. Each entry handed out is freed by the caller
    // before the pointer is reused.
    KvGlobalFreePtr(entry);
    ASSERT_EQ(KvZipEnum_Next(e, &entry), S_OK);
    // The path given here lies inside the target, so the refusal can only come from the name
    // stored in the entry.
    EXPECT_EQ(KvZipEnum_Extract(zip, entry, Win(dir, "box/target/x").c_str(), TRUE, nullptr), c.expected);
    KvGlobalFreePtr(entry);
    KvZipEnum_Destroy(e);
    KvZip_Close(zip);
    // The second pass writes ok.txt over the first one's copy, so two extractions still add one
    // file.
    EXPECT_EQ(CountFiles(dir.path()), before + 1);  // ok.txt alone
    // Without emptying the target, the next case would count the old ok.txt beforehand and see no
    // increase.
    fs::remove_all(dir.file("box/target"));
    fs::create_directories(dir.file("box/target"));
    EXPECT_FALSE(fs::exists(dir.file("evil.txt")));
  }

  // Damage may be noticed on opening or only on extraction. Either is accepted as long as the code
  // is the expected one, and an archive that opens must fail in memory and in both file modes.
  auto refused = [&](const char* label, HRESULT expected) {
    SCOPED_TRACE(label);
    tKVZIP* zip = nullptr;
    HRESULT hr = KvZip_Open(Win(dir, "box/h.zip").c_str(), 0, &zip);
    if (FAILED(hr)) {
      EXPECT_EQ(hr, expected);
      return;
    }
    BYTE* mem = nullptr;
    EXPECT_EQ(KvZip_ExtractToMemory(zip, u"f.bin", &mem), expected);
    for (BOOL streaming : {FALSE, TRUE})
      EXPECT_EQ(KvZip_ExtractFile(zip, u"f.bin", Win(dir, "box/target/f.bin").c_str(), streaming, nullptr), expected);
    KvZip_Close(zip);
  };
  // Patches change h.zip itself, so each case starts from a new copy; otherwise a refusal could be
  // due to the damage of the case before.
  auto fresh = [&](bool deflate) {
    fs::copy_file(dir.file(deflate ? "f1.zip" : "f0.zip"), dir.file("box/h.zip"), fs::copy_options::overwrite_existing);
  };
  for (bool deflate : {true, false}) {
    // A lying size in the central directory.
    fresh(deflate);
    // The claim is about 2 GB for an entry of 5000 bytes.
    Patch(dir.file("box/h.zip"), CentralOffset(dir.file("box/h.zip")) + 24, LeBytes32(0x7FFFFFF0));
    refused("lying uncompressed size", KVERR_FILECORRUPT);
    fresh(deflate);
    Patch(dir.file("box/h.zip"), CentralOffset(dir.file("box/h.zip")) + 20, LeBytes32(0x7FFFFFF0));
    refused("lying compressed size", KVERR_FILECORRUPT);
    // A bad CRC.
    fresh(deflate);
    Patch(dir.file("box/h.zip"), CentralOffset(dir.file("box/h.zip")) + 16, LeBytes32(0x12345678));
    refused("bad CRC", KVERR_FILECORRUPT);
  }
  // A central directory that claims more than the file holds, and one cut off.
  fresh(true);
  std::string whole = tarn_test::ReadFile(dir.file("box/h.zip"));
  // Without a comment the end record is the last 22 bytes, and the directory's size stands 12
  // bytes into it. The real directory takes 46 + 5 = 51 bytes, far less than the 5000 claimed.
  Patch(dir.file("box/h.zip"), whole.size() - 22 + 12, LeBytes32(5000));
  refused("directory past its end record", KVERR_FILECORRUPT);
  // The cut falls 20 bytes into the 46-byte central header and takes the end record away too, so
  // the file gets the same code as one that is no zip at all.
  tarn_test::WriteFile(dir.file("box/h.zip"), whole.substr(0, CentralOffset(dir.file("box/h.zip")) + 20));
  refused("truncated directory", E_INVALIDARG);
  EXPECT_FALSE(fs::exists(dir.file("evil.txt")));
}

TEST(ZipReader, NamesAreWidenedAndFoldersSplitWithBackslashes) {
  SKIP_WITHOUT("python3");
  TempDir dir;
  // The largest comment the end record can carry.
  std::string script = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w')
z.writestr('docs/sub/notes.txt', b'abc')
z.writestr('b.txt', b'x')
z.comment = b'c' * 65535
z.close()
)";
  std::string out;
  ASSERT_EQ(Python(dir, script, ArcQuote(dir.file("n.zip")), &out), 0) << out;
  tKVZIP* zip = nullptr;
  // The end record starts 22 + 65535 = 65557 bytes before the end of the file, so opening succeeds
  // only if the search goes back that far.
  ASSERT_EQ(KvZip_Open(Win(dir, "n.zip").c_str(), 0, &zip), S_OK);
  WCHAR name[MAX_PATH];
  ASSERT_EQ(KvZipEnum_GetFileName(zip, 0, name, MAX_PATH), S_OK);
  EXPECT_EQ(std::u16string(name), u"docs\\sub\\notes.txt");
  // A buffer of exactly the name's length is too short; one more is enough.
  EXPECT_EQ(KvZipEnum_GetFileName(zip, 0, name, 18), KVERR_BUFFERTOOSMALL);
  // The buffer still held the full name from the earlier call; a failed call must leave it empty,
  // not stale or cut.
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(KvZipEnum_GetFileName(zip, 0, name, 19), S_OK);
  // Two entries make 0 and 1 the valid indexes, so 2 is the first one out of range.
  EXPECT_EQ(KvZipEnum_GetFileName(zip, 2, name, MAX_PATH), E_INVALIDARG);
  // An enumerator keeps the archive alive past its close.
  tKVZIPENUM* e = nullptr;
  ASSERT_EQ(KvZipEnum_Create(zip, &e), S_OK);
  // The result is 1 while the enumerator still holds the archive, against S_OK when the last
  // holder closes it.
  EXPECT_EQ(KvZip_Close(zip), 1);
  WCHAR next[MAX_PATH];
  EXPECT_EQ(KvZipEnum_NextSafe(zip, e, next), S_OK);
  EXPECT_EQ(KvZipEnum_Destroy(e), S_OK);

  // This flag drops the folders from the reported name, leaving the last part of
  // docs/sub/notes.txt.
  ASSERT_EQ(KvZip_Open(Win(dir, "n.zip").c_str(), KVZIP_NAMEONLY, &zip), S_OK);
  ASSERT_EQ(KvZipEnum_GetFileName(zip, 0, name, MAX_PATH), S_OK);
  EXPECT_EQ(std::u16string(name), u"notes.txt");
  KvZip_Close(zip);
}

TEST(ZipReader, Latin1NameBytesBecomeTheirCharacters) {
  TempDir dir;
  // A stored archive by hand: one entry named "caf\xE9" holding "x".
  auto le16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
  std::string name = "caf\xE9", data = "x";
  uint32_t crc = 0x8CDC1683;  // CRC-32 of "x"
  // The local part is 30 + 4 + 1 = 35 bytes: header, name and data. As it comes first, its length
  // is also the directory's offset in the end record. The flags field is zero, so the name is not
  // marked as UTF-8.
  std::string local = LeBytes32(0x04034B50) + le16(10) + le16(0) + le16(0) + le16(0) + le16(0x21) + LeBytes32(crc) +
                      LeBytes32(1) + LeBytes32(1) + le16(4) + le16(0) + name + data;
  std::string central = LeBytes32(0x02014B50) + le16(0) + le16(10) + le16(0) + le16(0) + le16(0) + le16(0x21) +
                        LeBytes32(crc) + LeBytes32(1) + LeBytes32(1) + le16(4) + le16(0) + le16(0) + le16(0) + le16(0) + LeBytes32(0) +
                        LeBytes32(0) + name;
  std::string end = LeBytes32(0x06054B50) + le16(0) + le16(0) + le16(1) + le16(1) + LeBytes32(central.size()) +
                    LeBytes32(local.size()) + le16(0);
  tarn_test::WriteFile(dir.file("l.zip"), local + central + end);
  tKVZIP* zip = nullptr;
  ASSERT_EQ(KvZip_Open(Win(dir, "l.zip").c_str(), 0, &zip), S_OK);
  WCHAR got[MAX_PATH];
  ASSERT_EQ(KvZipEnum_GetFileName(zip, 0, got, MAX_PATH), S_OK);
  EXPECT_EQ(std::u16string(got), u"caf\u00E9");
  BYTE* mem = nullptr;
  // The capital É must find the stored é, so case is ignored beyond ASCII as well.
  ASSERT_EQ(KvZip_ExtractToMemory(zip, u"CAF\u00C9", &mem), S_OK);
  EXPECT_EQ(mem[0], 'x');
  KvGlobalFreePtr(mem);
  EXPECT_EQ(KvZip_Close(zip), S_OK);
  EXPECT_EQ(KvZip_Close(nullptr), E_INVALIDARG);
  tarn_test::WriteFile(dir.file("not.zip"), std::string(100, 'z'));
  // A file that exists but has no end record and a file that cannot be opened give different
  // codes, so callers can tell them apart.
  EXPECT_EQ(KvZip_Open(Win(dir, "not.zip").c_str(), 0, &zip), E_INVALIDARG);
  EXPECT_EQ(KvZip_Open(Win(dir, "none.zip").c_str(), 0, &zip), KVERR_FILEOPEN);
}

}  // namespace
