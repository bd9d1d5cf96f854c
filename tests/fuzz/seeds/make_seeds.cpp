// Writes the seeds our own writers make into corpus/<target>/: peak files of
// the fixed media, a registry store, archives of both formats, a template
// record and wave headers. Run by make-seeds.sh; the output is committed.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files/file.h"
#include "platform/memory.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "platform/com/stream.h"
#include "tarnk/core/files/summarylist.h"
#include "tarnk/loops/peaks/peak.h"
#include "tarnk/media/archive/archive2.h"
#include "tarnk/media/archive/zipwriter.h"
#include "tarnk/media/fileio/fiomanager.h"
#include "tarnk/media/waveheader.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/peak_media.h"

namespace fs = std::filesystem;
using tarn_fuzz::ScratchPath;
using tarn_fuzz::WinPath;

namespace {

// Set by main before any writer runs; Keep builds every destination from it.
std::string g_corpus;

// Replaces a seed of the same name, so the tool can be run again over an existing corpus. A
// missing source makes copy_file throw, and nothing here catches it.
void Keep(const std::string& from, const std::string& target, const std::string& name) {
  fs::create_directories(g_corpus + "/" + target);
  fs::copy_file(from, g_corpus + "/" + target + "/" + name, fs::copy_options::overwrite_existing);
}

// Binary mode keeps the bytes as given. A file that cannot be opened is passed over silently.
void Put(const std::string& path, const std::string& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

void Peaks() {
  const std::u16string media = tarn_fuzz::MakePeakMedia();
  for (DWORD flags : {0u, static_cast<DWORD>(KVPEAKBUILD_16BIT)}) {
    // Both passes build under the same scratch name, so the earlier file is removed first and each
    // result is copied out before the next pass begins.
    std::remove(ScratchPath(tarn_fuzz::kPeakFileName).c_str());
    IKvAudioPeak* p = nullptr;
    KvAudioPeak_CreateInstance(&p, nullptr, media.c_str(), nullptr, 256, -1, 0);
    if (!p) continue;
    p->Build(flags, nullptr);
    p->Release();
    Keep(ScratchPath(tarn_fuzz::kPeakFileName), "peaks", flags ? "ours-16bit.kvk" : "ours-8bit.kvk");
  }
}

void Registry() {
  const std::string folder = ScratchPath("store");
  fs::create_directories(folder);
  // Comes before the first registry call, so the values below go to the scratch store, whose file
  // is then kept as the seed.
  Plat_RegistrySetFolder(folder.c_str());
  HKEY k = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Tarn\\Mixer", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  const DWORD d = 42;
  RegSetValueExW(k, u"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), 4);
  // Holds a non-ASCII letter, a space and quotes, which the text form has to carry. The size
  // passed includes the terminator: 9 characters, 18 bytes.
  const char16_t text[] = u"caf\u00E9 \"q\"";
  RegSetValueExW(k, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  const BYTE bin[] = {0, 1, 0xFE};
  RegSetValueExW(k, u"Blob", 0, REG_BINARY, bin, 3);
  RegCloseKey(k);
  Keep(folder + "/HKCU.reg", "registry", "ours.reg");
}

void Archives() {
  fs::create_directories(ScratchPath("src"));
  // 3010 bytes, nearly all one repeated letter, which gives deflate a long run to shorten.
  Put(ScratchPath("src/a.txt"), std::string(3000, 'a') + "tarn loops");
  Put(ScratchPath("src/b.bin"), "\x01\x02\x03");
  {
    CArchive2 a;
    if (a.Open(WinPath(ScratchPath("ours.kva")).c_str(), KVARC_MODE_CREATE, nullptr) == S_OK) {
      // One entry is deflated and the next stored, so a single seed holds both kinds of data.
      a.AddEntryToArchive(WinPath(ScratchPath("src/a.txt")).c_str(), KVARC_DEFLATE, 6, 0, nullptr);
      a.AddEntryToArchive(WinPath(ScratchPath("src/b.bin")).c_str(), KVARC_STORED, 0, 0, nullptr);
      a.AddVolumeComment(u"notes");
      a.Close();
      Keep(ScratchPath("ours.kva"), "archive", "ours.kva");
    }
  }
  CArchive z;
  if (z.Open(WinPath(ScratchPath("ours.zip")).c_str(), -1) == S_OK) {
    z.AddEntryToArchive(WinPath(ScratchPath("src")).c_str(), nullptr);
    // The directory lists the entries already written, so it follows them and comes before the
    // close.
    z.AddCentralDirectory();
    z.Close();
    Keep(ScratchPath("ours.zip"), "zip", "ours.zip");
  }
}

void Template() {
  CKvFileIOManager* m = new CKvFileIOManager();
  IKvFioStreamInfo* info = nullptr;
  if (m->QueryInterface(IID_IKvFioStreamInfo, reinterpret_cast<void**>(&info)) != S_OK) return;
  KVFIOSTREAMINFO* rec = nullptr;
  if (info->Create(&rec) == S_OK) {
    // Ten bytes are the four letters and the terminator, two bytes each.
    std::memcpy(rec->name, u"Seed", 10);
    const WAVEFORMATEX f{1, 2, 48000, 48000 * 4, 4, 16, 0};
    // 18 bytes are a whole WAVEFORMATEX, its trailing cbSize included. The record may come without
    // an audio part.
    if (rec->audio) std::memcpy(rec->audio->baseFormat, &f, 18);
    IStream* s = nullptr;
    // TRUE ties the memory block to the stream: the last Release frees it, so the bytes are copied
    // into a string first.
    if (CreateStreamOnHGlobal(nullptr, TRUE, &s) == S_OK) {
      info->Save(rec, s);
      HGLOBAL h = nullptr;
      GetHGlobalFromStream(s, &h);
      STATSTG st{};
      s->Stat(&st, 1);
      // The length comes from Stat because the global block can be larger than what was written.
      std::string bytes(static_cast<const char*>(GlobalLock(h)), static_cast<size_t>(st.cbSize.QuadPart));
      GlobalUnlock(h);
      Put(ScratchPath("ours.kvt"), bytes);
      Keep(ScratchPath("ours.kvt"), "templates", "ours.rec");
      s->Release();
    }
    info->Free(rec);
  }
  info->Release();
}

// Makes one file in each wave form and files both under two targets, since the wave reader and the
// chunk walker take the same bytes. The format is 16-bit stereo: 4 bytes a frame, 176400 a second.
void Waves() {
  const WAVEFORMATEX f{1, 2, 44100, 44100 * 4, 4, 16, 0};
  KvInitializeWav(WinPath(ScratchPath("ours.wav")).c_str(), &f, CREATE_ALWAYS);
  KvInitializeWav64(WinPath(ScratchPath("ours.w64")).c_str(), &f, CREATE_ALWAYS);
  for (const char* name : {"ours.wav", "ours.w64"}) {
    Keep(ScratchPath(name), "wave", name);
    Keep(ScratchPath(name), "chunks", name);
  }
}

void SummaryList() {
  _summarylisttag list = {0, nullptr};
  list.items = static_cast<tKVSUMMARYITEM*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 2 * sizeof(tKVSUMMARYITEM)));
  const char16_t* texts[] = {u"Title", u"Artist"};
  for (DWORD i = 0; i < 2; ++i) {
    // Zero-filled room for 16 characters: the loop below copies no terminator, and the longest
    // text, six letters, leaves ten zeros after it.
    auto* t = static_cast<LPWSTR>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 16 * sizeof(WCHAR)));
    for (int c = 0; texts[i][c]; ++c) t[c] = texts[i][c];
    list.items[i] = {0x4D414E49u + i, t};
  }
  // Set once both items are filled, so the count never covers an entry without its text.
  list.count = 2;
  IStream* s = nullptr;
  if (CreateStreamOnHGlobal(nullptr, TRUE, &s) == S_OK) {
    list.Persist(s, FALSE);
    HGLOBAL h = nullptr;
    GetHGlobalFromStream(s, &h);
    STATSTG st{};
    s->Stat(&st, 1);
    Put(ScratchPath("summary.bin"), std::string(static_cast<const char*>(GlobalLock(h)), static_cast<size_t>(st.cbSize.QuadPart)));
    GlobalUnlock(h);
    Keep(ScratchPath("summary.bin"), "streams", "ours-summary.bin");
    s->Release();
  }
  list.Free();
}

}  // namespace

// Takes the corpus folder as its one argument; any other count prints the usage and returns 2. A
// writer that skips its seed does not change the exit code, so 0 does not prove that every seed
// was made.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus-folder>\n", argv[0]);
    return 2;
  }
  g_corpus = argv[1];
  Peaks();
  Registry();
  Archives();
  Template();
  Waves();
  SummaryList();
  return 0;
}
