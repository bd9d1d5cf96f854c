// The archive editor's own archives: opening for reading, the archive's and
// the entries' figures, validating entries and extracting them.
#include <cstdint>

#include "tarnk/media/archive/archive2.h"
#include "tests/fuzz/fuzz_support.h"

// Writes the input to a scratch file, opens it as an archive and queries its totals and up to 16
// entries before extracting. Results after Open are ignored, since the run looks for crashes and
// not for right answers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = tarn_fuzz::WriteScratch("in.kva", data, size);
  static const std::u16string out = tarn_fuzz::WinPath(tarn_fuzz::ScratchPath("extracted"));
  CArchive2 archive;
  if (archive.Open(path.c_str(), KVARC_MODE_READ, nullptr) != S_OK) return 0;
  FILETIME t;
  archive.GetCreateTime(t);
  archive.GetModifyTime(t);
  archive.GetArchiveSEAStatus();
  archive.GetMultiVolumeStatus();
  LONGLONG total = 0;
  archive.GetSizeExtractAll(total);
  WCHAR text[MAX_PATH];
  archive.GetVolumeComment(text, MAX_PATH);
  const int count = archive.GetArchiveCount();
  for (int i = 0; i < count && i < 16; ++i) {
    LONGLONG n = 0;
    int v = 0;
    archive.GetEntryName(i, text, MAX_PATH);
    archive.GetEntryUncompressedSize(i, n);
    archive.GetEntryCompressedSize(i, n);
    archive.GetEntryCompressionType(i, v);
    archive.GetEntryCRC32(i, v);
    archive.GetEntryFileAttributes(i, v);
    archive.ValidateEntry(i);
  }
  // Extraction writes to disk, so it runs only when the reported total is under 1048576 bytes.
  // Runs share one output folder, so files left by earlier ones are replaced.
  if (count > 0 && total < (1 << 20)) archive.ExtractAll(out.c_str(), KVARC_EXTRACT_REPLACE);
  archive.Close();
  return 0;
}
