// The project link a render leaves in its file: the record built from the
// project and the renderer, and its chunks appended to a RIFF output.
#include <cstring>
#include <string>

#include "platform/files/file.h"
#include "platform/memory.h"
#include "tarnk/core/files/globalptr.h"
#include "platform/modules/module.h"
#include "platform/modules/resource.h"
#include "platform/modules/versioninfo.h"
#include "platform/unicode.h"
#include "project/project.h"
#include "project/render.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/meta/projectlink.h"
#include "tarnk/media/riff.h"

namespace {

// Both limits count the terminating null, so the texts themselves are cut at 1023 and 259
// characters.
constexpr int kLinkCommandChars = 1024;
constexpr int kLinkDescriptionChars = 260;
constexpr WCHAR kLinkWindowClass[] = u"Tarn.Class.Frame";
// Render_WriteProjectLink stores this low byte first, so the "splv" chunk holds the bytes 00 01 00
// 01.
constexpr DWORD kLinkVersion = 0x01000100u;

// Puts the first letter in the lowest byte. RenderLink_WriteChunk emits an id low byte first, so
// the four letters land in the file in reading order. The parameter type takes four letters and
// their null; a literal of another length does not compile. The casts to BYTE keep a negative char
// from spreading sign bits over the other letters.
constexpr DWORD RenderLink_Fcc(const char (&s)[5]) {
  return static_cast<DWORD>(static_cast<BYTE>(s[0])) | (static_cast<DWORD>(static_cast<BYTE>(s[1])) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(s[2])) << 16) | (static_cast<DWORD>(static_cast<BYTE>(s[3])) << 24);
}

// Appends at most as many characters as keep `text` below the limit.
void RenderLink_Append(std::u16string& text, const std::u16string& piece) {
  const size_t limit = kLinkCommandChars - 1;
  // Besides saving work, this keeps the unsigned subtraction below from wrapping. With 1020
  // characters held, a piece of 10 gives its first 3.
  if (text.size() >= limit) return;
  text += piece.substr(0, limit - text.size());
}

// "FileDescription" of the program's own version block; empty without one.
std::u16string RenderLink_ReadProgramDescription() {
  // The block of the running module's own resources: no file is read.
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = found ? SizeofResource(module, found) : 0;
  // Six bytes are the three WORDs that open a version block; anything shorter is not queried.
  if (!data || size < 6) return {};
  // The queries below return pointers into this copy, so it has to outlive both translation and
  // text. The result is a string of its own and does not depend on it.
  std::string block(static_cast<const char*>(data), size);
  WORD* translation = nullptr;
  UINT length = 0;
  // The value is an array of language and code page pairs. Four bytes make one pair, and the first
  // pair is the one used.
  if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation), &length) ||
      length < 4)
    return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::u16string path = u"\\StringFileInfo\\";
  // The string table is named by the pair as eight hex digits, language first, highest digit
  // first: 0x0409 and 0x04B0 give "040904B0".
  for (WORD w : {translation[0], translation[1]})
    for (int shift = 12; shift >= 0; shift -= 4) path += static_cast<char16_t>(kHex[(w >> shift) & 0xF]);
  path += u"\\FileDescription";
  LPWSTR text = nullptr;
  if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<LPVOID*>(&text), &length) || !text) return {};
  std::u16string out(text);
  if (out.size() > kLinkDescriptionChars - 1) out.resize(kLinkDescriptionChars - 1);
  return out;
}

// Read once: the module's version block does not change while it runs.
const std::u16string& RenderLink_ProgramDescription() {
  // The static is initialised on the first call, and an empty result is kept like any other, so a
  // failed lookup is not tried again.
  static const std::u16string description = RenderLink_ReadProgramDescription();
  return description;
}

// Sets the bit after the string is stored, so a set bit means a filled item.
// Render_WriteProjectLink relies on the bits to decide which chunks to write.
HRESULT RenderLink_SetItem(LPCWSTR text, tKVFIO_LINKITEM* item, DWORD bit, _tagKVFIO_linkprojinfo* link) {
  KV_RETURN_IF_FAILED(ProjectLink_SetString(text, &item->data, &item->size));
  link->flags |= bit;
  return S_OK;
}

// WriteFile can succeed with fewer bytes than asked for, for example on a full disk, so a short
// count is a failure too.
bool RenderLink_Write(HANDLE f, const void* data, DWORD size) {
  DWORD written = 0;
  return WriteFile(f, data, size, &written, nullptr) && written == size;
}

// Writes id and size low byte first, then the data, then a zero byte if the size is odd, because
// RIFF chunks start at even offsets. The pad is left out of the size field but counted in added: 5
// bytes of data store a size of 5 and add 14. A failure leaves added unchanged, though part of the
// chunk may be in the file; the caller cuts it off.
HRESULT RenderLink_WriteChunk(HANDLE f, DWORD id, const void* data, DWORD size, ULONGLONG* added) {
  BYTE header[8];
  for (int i = 0; i < 4; ++i) header[i] = static_cast<BYTE>(id >> (8 * i));
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<BYTE>(size >> (8 * i));
  const BYTE pad = 0;
  if (!RenderLink_Write(f, header, 8) || (size && !RenderLink_Write(f, data, size)) ||
      ((size & 1) && !RenderLink_Write(f, &pad, 1)))
    return KVERR_FILEWRITE;
  *added += 8 + size + (size & 1);
  return S_OK;
}

}  // namespace

// Hands the caller a new block holding the text and its null; with two-byte characters "ab" takes
// 6 bytes. On failure block and size are untouched. A pointer already in block is overwritten, not
// freed, so the item must be empty beforehand.
HRESULT ProjectLink_SetString(LPCWSTR text, void** block, DWORD* size) {
  if (!text || !block || !size) return E_INVALIDARG;
  const DWORD bytes = static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(WCHAR));
  void* p = KvGlobalAllocPtr(bytes);
  if (!p) return E_OUTOFMEMORY;
  std::memcpy(p, text, bytes);
  *block = p;
  *size = bytes;
  return S_OK;
}

// Mode 0 succeeds with a cleared link, which Render_WriteProjectLink takes as nothing to write.
// Modes other than 0 and 2 build the record. If a later step fails, the items set before it stay
// in link with their bits.
HRESULT Render_BuildProjectLink(DWORD mode, tKVPROJECT* project, _tagKVFIO_linkprojinfo* link,
                                const tKVRENDERLINKREQUEST* request, LPCWSTR formatDescription, LONG trackNumber) {
  if (!request || !link) return E_INVALIDARG;
  // Comes before the mode checks so that modes 0 and 2 also hand back a cleared link.
  ProjectLinkInfo_Clear(link);
  if (mode == 2) return E_NOTIMPL;
  if (mode == 0) return S_OK;
  if (!project) return E_INVALIDARG;
  // An untitled project has no file for the link to name.
  if (Project_IsUntitled(project)) return KVERR_BADFILENAME;
  LPCWSTR path = Project_GetFilePath(project);
  if (!path || !path[0]) return E_INVALIDARG;
  KV_RETURN_IF_FAILED(RenderLink_SetItem(path, &link->projectPath, KVLINK_PROJECTPATH, link));
  if (!request->renderer) return E_UNEXPECTED;
  // The format is recorded as the renderer's class ID; its bit is set after the call succeeds, as
  // RenderLink_SetItem does for strings.
  KV_RETURN_IF_FAILED(request->renderer->GetClassID(&link->renderFormat));
  link->flags |= KVLINK_RENDERFORMAT;
  if (formatDescription)
    KV_RETURN_IF_FAILED(RenderLink_SetItem(formatDescription, &link->templateName, KVLINK_TEMPLATENAME, link));
  const std::u16string program = RenderLink_ProgramDescription();
  if (!program.empty()) KV_RETURN_IF_FAILED(RenderLink_SetItem(program.c_str(), &link->createdBy, KVLINK_CREATEDBY, link));
  KV_RETURN_IF_FAILED(RenderLink_SetItem(kLinkWindowClass, &link->windowClass, KVLINK_WINDOWCLASS, link));
  // The launcher puts the project path in place of the quoted placeholder.
  std::u16string command;
  // RenderLink_Append does no formatting, so the %s reaches the stored command as written.
  RenderLink_Append(command, u"/openproj \"%s\"");
  // The range is added when the render was limited to it and a loop region exists. Each option
  // starts with a space of its own: a start of 768 and a length of 1536 add " /timeselect
  // 768;1536".
  if (request->renderRange && request->hasLoopRegion) {
    WCHAR piece[96];
    KvPrintF(piece, 96, u" /timeselect %I64d;%I64d", request->loopStart, request->loopLength);
    RenderLink_Append(command, piece);
  }
  // Zero or a negative number means no single track, and the command gets no track option.
  if (trackNumber > 0) {
    WCHAR piece[32];
    KvPrintF(piece, 32, u" /solotrack %d", trackNumber);
    RenderLink_Append(command, piece);
  }
  return RenderLink_SetItem(command.c_str(), &link->commandLine, KVLINK_COMMANDLINE, link);
}

// Appends the chunks behind the RIFF form and rewrites the form's size last, so until then the
// header still describes the file as it was rendered. A failure after the header is read cuts the
// file back to its old end.
HRESULT Render_WriteProjectLink(LPCWSTR path, const _tagKVFIO_linkprojinfo* link) {
  if (!path || !link) return E_INVALIDARG;
  if (!(link->flags & KVLINK_PROJECTPATH)) return S_OK;  // no link asked for
  // A share mode of 0 makes the open fail while another handle to the file is open, so whoever
  // wrote the audio must have closed it.
  HANDLE f = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  DWORD body = 0, form = 0;
  HRESULT hr = riff_ReadFileID(f, &body, &form);
  // Files other than a 32-bit RIFF form carry no link.
  if (FAILED(hr)) {
    CloseHandle(f);
    return S_OK;
  }
  LARGE_INTEGER end{};
  // The body count leaves out the 12 bytes of "RIFF", size and form type. An odd body is followed
  // by a pad byte: 1001 bytes put the first new chunk at 1014.
  end.QuadPart = 12 + static_cast<LONGLONG>(body) + (body & 1);
  ULONGLONG added = 0;
  if (!SetFilePointerEx(f, end, nullptr, FILE_BEGIN)) hr = KVERR_FILEWRITE;
  const BYTE version[4] = {static_cast<BYTE>(kLinkVersion), static_cast<BYTE>(kLinkVersion >> 8),
                           static_cast<BYTE>(kLinkVersion >> 16), static_cast<BYTE>(kLinkVersion >> 24)};
  if (SUCCEEDED(hr)) hr = RenderLink_WriteChunk(f, RenderLink_Fcc("splv"), version, 4, &added);
  // The order here is the order of the chunks in the file. An item whose bit is set but which has
  // no data is passed over.
  const struct {
    const char (*id)[5];
    DWORD bit;
    const tKVFIO_LINKITEM* item;
  } items[] = {
      {&"splp", KVLINK_PROJECTPATH, &link->projectPath},   {&"spcl", KVLINK_COMMANDLINE, &link->commandLine},
      {&"srtn", KVLINK_TEMPLATENAME, &link->templateName}, {&"spca", KVLINK_CREATEDBY, &link->createdBy},
      {&"spcc", KVLINK_WINDOWCLASS, &link->windowClass},
  };
  for (const auto& it : items) {
    if (FAILED(hr)) break;
    if ((link->flags & it.bit) && it.item->data && it.item->size)
      hr = RenderLink_WriteChunk(f, RenderLink_Fcc(*it.id), it.item->data, it.item->size, &added);
  }
  if (SUCCEEDED(hr) && (link->flags & KVLINK_RENDERFORMAT)) {
    BYTE guid[16];
    // The ID goes out in its memory layout, not as text.
    std::memcpy(guid, &link->renderFormat, 16);
    hr = RenderLink_WriteChunk(f, RenderLink_Fcc("sprg"), guid, 16, &added);
  }
  // The size field counts the form type too.
  const ULONGLONG riffSize = 4 + static_cast<ULONGLONG>(body) + (body & 1) + added;
  if (SUCCEEDED(hr) && riffSize > 0xFFFFFFFFull) hr = KVERR_FILEWRITE;  // the form would not hold them
  if (SUCCEEDED(hr)) {
    LARGE_INTEGER at{};
    // The size field follows the four letters of "RIFF".
    at.QuadPart = 4;
    const BYTE field[4] = {static_cast<BYTE>(riffSize), static_cast<BYTE>(riffSize >> 8),
                           static_cast<BYTE>(riffSize >> 16), static_cast<BYTE>(riffSize >> 24)};
    if (!SetFilePointerEx(f, at, nullptr, FILE_BEGIN) || !RenderLink_Write(f, field, 4)) hr = KVERR_FILEWRITE;
  }
  if (FAILED(hr)) {
    // Cut the chunks off again: the audio stays as it was rendered.
    SetFilePointerEx(f, end, nullptr, FILE_BEGIN);
    // SetEndOfFile cuts at the current position, hence the seek just before it.
    SetEndOfFile(f);
  }
  CloseHandle(f);
  return hr;
}
