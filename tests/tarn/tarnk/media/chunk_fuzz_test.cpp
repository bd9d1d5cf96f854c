// A bounded mutation run over every chunk reader: valid seed files are
// damaged at random (fixed seed) and read through each entry point. Nothing
// may crash, hang or read outside its buffers; CI runs it under the address
// sanitizer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "tarnk/core/files/globalptr.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/displist.h"
#include "tarnk/media/iff.h"
#include "tarnk/media/meta/metafiles.h"
#include "tarnk/media/meta/metastream.h"
#include "tarnk/media/meta/projectlink.h"
#include "tarnk/media/riff.h"
#include "tarnk/media/riff64.h"
#include "tarnk/media/summary.h"
#include "tarnk/media/waveheader.h"
#include "tests/tarn/tarnk/media/media_test_util.h"

using namespace mediatest;
using kvmedia::Fcc;
using kvmedia::FccBE;

namespace {

// Holds a chunk for many of the readers that ReadAll calls, so damage can land in each kind.
// Several bodies are awkward on purpose: the DISP body is 4 + 3 = 7 bytes, an odd length, and its
// text has no terminator.
std::string WavSeed() {
  WAVEFORMATEX f = Pcm(2, 44100, 16);
  std::string fmt(reinterpret_cast<const char*>(&f), 18);
  std::string disp;
  Le32(disp, 1);
  disp += "txt";
  std::string version;
  Le32(version, 0x01000100);
  return Riff("WAVE", Chunk("fmt ", fmt) + List("INFO", Chunk("INAM", std::string("ab\0\0", 4)) + Chunk("IART", "c")) +
                          Chunk("DISP", disp) + Chunk("splv", version) + Chunk("splp", std::string("p\0q\0\0\0", 6)) +
                          Chunk("spcl", std::string("\0\0", 2)) + Chunk("KVPI", std::string("x.wav\0", 6)) +
                          Chunk("data", std::string(40, '\x11')));
}

// Wave64 sizes count the 24-byte chunk header, a 16-byte GUID and an 8-byte size. The fmt chunk
// therefore says 24 + 18 = 42, and 6 zero bytes outside that size bring it to 48, the next
// multiple of 8.
std::string W64Seed() {
  WAVEFORMATEX f = Pcm(1, 8000, 8);
  std::string s = GuidBytes(KVGUID_RIFF64_RIFF);
  std::string body = GuidBytes(KVGUID_W64_FMT);
  Le64(body, 24 + 18);
  body += std::string(reinterpret_cast<const char*>(&f), 18) + std::string(6, '\0');
  body += GuidBytes(KVGUID_RIFF64_DISP);
  Le64(body, 32);
  Le32(body, 1);
  body += "abcd";
  body += GuidBytes(KVGUID_W64_DATA);
  Le64(body, 24 + 16);
  body += std::string(16, '\x22');
  // The file size covers its own header: 16 for the riff GUID, 8 for this field and 16 for the
  // wave GUID make 40. With a body of 48 + 32 + 40 = 120 bytes the value is 160.
  Le64(s, 40 + body.size());
  return s + GuidBytes(KVGUID_W64_WAVE) + body;
}

std::string AiffSeed() {
  std::string comm;
  Be16(comm, 1);
  Be32(comm, 8);
  Be16(comm, 16);
  // The sample rate is an 80-bit extended float. Exponent 0x400E less the bias 0x3FFF is 15, which
  // makes the mantissa's top 16 bits, 0xAC44, the whole number 44100.
  comm += std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);
  std::string mark;
  Be16(mark, 2);
  Be16(mark, 1);
  Be32(mark, 0);
  // Marker names are length-prefixed and padded to an even total: 1 + 4 bytes need a pad byte,
  // while 1 + 3 for "end" do not. The literal is split because the b and e of "beg1" would
  // otherwise be read as further hex digits of the escape.
  mark += std::string("\x04" "beg1\0", 6);
  Be16(mark, 2);
  Be32(mark, 5);
  mark += std::string("\x03" "end", 4);
  std::string ssnd;
  Be32(ssnd, 0);
  Be32(ssnd, 0);
  ssnd += std::string(16, '\x33');
  // The size is big-endian and leaves out the pad byte that follows an odd body.
  auto chunk = [](const std::string& id, const std::string& b) {
    std::string s = id;
    Be32(s, static_cast<uint32_t>(b.size()));
    s += b;
    if (b.size() & 1) s += '\0';
    return s;
  };
  const std::string chunks = chunk("COMM", comm) + chunk("MARK", mark) + chunk("SSND", ssnd);
  std::string s = "FORM";
  Be32(s, static_cast<uint32_t>(4 + chunks.size()));
  return s + "AIFF" + chunks;
}

// Takes the seed by value and makes one to four edits on the copy. A cut at position 0 can empty
// the string, and the loop then has to stop because the next line takes a remainder by the length.
std::string Mutate(std::string s, std::mt19937& rng) {
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && !s.empty(); ++e) {
    const size_t at = rng() % s.size();
    switch (rng() % 6) {
      case 0:
        s[at] = static_cast<char>(rng());
        break;
      case 1:  // a size field made huge, zero or odd
        // Each of the four bytes is drawn separately, 0 one time in three and 0xFF otherwise, so
        // mixed values such as FF 00 FF FF turn up beside the extremes.
        for (size_t i = at; i < at + 4 && i < s.size(); ++i) s[i] = static_cast<char>(rng() % 3 == 0 ? 0 : 0xFF);
        break;
      case 2:
        s.resize(at);
        break;
      case 3:
        s.insert(at, std::string(1 + rng() % 9, static_cast<char>(rng())));
        break;
      case 4:
        s[at] ^= static_cast<char>(1u << (rng() % 8));
        break;
      default:
        s.erase(at, 1 + rng() % 16);
        break;
    }
  }
  return s;
}

BOOL CALLBACK ClaimFmt(HANDLE, DWORD id) { return id == Fcc("fmt "); }

// Every reader entry point over one damaged file.
void ReadAll(const Scratch& sc) {
  const std::u16string path = sc.win();
  ULONGLONG frames = 0, offset = 0;
  // The format block comes from malloc, and a null result is harmless to free.
  std::free(KvGetFileWfx(path.c_str(), &frames, &offset));
  KvFileIsWave(path.c_str(), FALSE);
  KvFileIsWave64(path.c_str(), TRUE);
  KvFileIsAiff(path.c_str());

  File f(sc.win(), false);
  if (!f.ok()) return;
  HANDLE h = f.get();
  DWORD size = 0, count = 0;
  LONG r = 0;
  riff_FindChunkHeaderInRIFF(h, Fcc("data"), &size, &r);
  DWORD listSize = 0;
  if (riff_FindListChunkFromStart(h, Fcc("INFO"), &listSize) == 0) {
    // The size comes from the damaged file and may exceed what a LONG holds. It is clamped, and
    // set again before each reader, because the readers take the remaining length by pointer.
    LONG rl = kvmedia::ClampLong(listSize);
    riff_GetNumListEntries(h, &count, &rl);
    _summarylisttag s = {0, nullptr};
    rl = kvmedia::ClampLong(listSize);
    KvSummary_Load(h, &s, &rl);
    KvSummary_Free(&s);
    // The load above moved the file position, so the list is looked up again before the second
    // loader reads it.
    riff_FindListChunkFromStart(h, Fcc("INFO"), &listSize);
    rl = kvmedia::ClampLong(listSize);
    KvSummary_LoadUNFO(h, &s, &rl);
    KvSummary_Free(&s);
  }
  riff_SeekDataStart(h);
  WCHAR text[32];
  r = 1 << 20;
  KvSummary_GetStringFromFile(h, Fcc("INAM"), text, 32, &r);
  tKVDISPLIST* list = displist_Create();
  riff_SeekDataStart(h);
  r = 1 << 20;
  displist_Load(h, list, &r);
  // The 64-bit readers run on the RIFF and AIFF files too, and the AIFF ones on the others. A
  // reader must cope with a file of another format as well as with a damaged one of its own.
  riff64_SeekDataStart(h);
  LONGLONG r64 = 1 << 20;
  displist64_Load(h, list, &r64);
  displist_Destroy(list);
  riff_SeekDataStart(h);
  tKVRIFFDATA block = {0, nullptr};
  // The size goes from the file straight into the block that is then allocated and read, so a huge
  // size field reaches the allocation itself.
  if (riff_ReadChunkHeader(h, nullptr, &block.size) == 0 && riff_ReadDataAlloc(h, &block) == 0)
    KvGlobalFreePtr(block.data);
  ULONGLONG size64 = 0;
  riff64_FindChunkHeaderInRIFF(h, KVGUID_W64_DATA, &size64, &r64);
  riff64_FindListChunkFromStart(h, KVGUID_W64_FMT, &size64);
  riff64_SeekDataStart(h);
  r64 = 1 << 20;
  riff64_GetNumListEntries(h, &count, &r64);
  _tagKVFIO_linkprojinfo link;
  int found = 0;
  if (ProjectLinkRiff_LoadInfo(h, &link, &found) == 0) ProjectLinkInfo_Free(&link);
  WAVEFORMATEX wfx;
  DWORD aframes = 0, aoffset = 0;
  iff_GetAIFFWfx(h, &wfx, &aframes, &aoffset);
  tKVIFFMARKER marker;
  iff_FindMarker(h, &marker, 2);
  KvFMMeta_IsMetaFile(u"Z:\\x.wav", path.c_str());
  KvFMMeta_LookForMarkers(path.c_str());
  // The unknown-chunks stream owns (and closes) a handle of its own.
  HANDLE own = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  IStream* stream = nullptr;
  if (own != INVALID_HANDLE_VALUE && KvMetaStream_CreateUnknownChunk(own, ClaimFmt, &stream) == S_OK) {
    char buf[64];
    ULONG got = 0;
    // At most 64 reads of 64 bytes, 4096 in all, so a stream that does not report its end cannot
    // hold up the run.
    for (int k = 0; k < 64 && stream->Read(buf, sizeof buf, &got) == S_OK; ++k) {
    }
    stream->Release();
  }
}

// Nothing is asserted about results: the test passes by reaching its end without a crash or a
// sanitizer report. The fixed generator seed lets a failing round be met again.
TEST(ChunkFuzz, DamagedFilesNeverCrashAnyReader) {
  std::mt19937 rng(20261213);
  const std::string seeds[] = {WavSeed(), W64Seed(), AiffSeed()};
  Scratch sc;
  for (const std::string& seed : seeds) {
    sc.put(seed);
    ReadAll(sc);  // the seeds themselves read cleanly
  }
  // The repair and delete paths write: run them on copies.
  const int rounds = 6000;  // bounded: about 20 s, most of it file input and output
  for (int i = 0; i < rounds; ++i) {
    // Each round damages a fresh copy of a seed, so edits do not pile up from round to round.
    const std::string damaged = Mutate(seeds[i % 3], rng);
    sc.put(damaged);
    ReadAll(sc);
    // Every tenth round, 600 in all, also runs the writing paths. The switch uses the same
    // remainder as the choice of seed, so each file meets the functions of its own format: round 0
    // is WAV, round 10 Wave64 and round 20 AIFF.
    if (i % 10 == 0) {
      File f(sc.win());
      DWORD deleted = 0;
      ULONGLONG deleted64 = 0;
      switch (i % 3) {
        case 0:
          riff_DeleteChunk(f.get(), Fcc("DISP"), &deleted, FALSE);
          KvFixTrashedWav(f.get(), nullptr, 4096);
          break;
        case 1:
          riff64_DeleteChunk(f.get(), KVGUID_RIFF64_DISP, &deleted64);
          KvFixTrashedW64(f.get(), nullptr, 4096);
          break;
        default:
          iff_DeleteChunk(f.get(), FccBE("MARK"), &deleted);
          break;
      }
    }
  }
}

}  // namespace
