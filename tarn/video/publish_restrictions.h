// What a publishing site accepts, read from the XML text its component
// gives for one Publish command: the formats it takes or refuses, their
// bitrate bounds, the longest range and the largest file. Element names
// match in any case; a limit that is absent, zero or malformed means no
// limit, and without a document nothing is restricted. GUI thread only.
//
// publish_restrictions.cpp holds the document and its questions,
// publish_formats.cpp the format lists and the template bounds,
// publish_filecheck.cpp the check of an existing file.
#pragma once

#include "platform/types.h"
#include "platform/xml/xmldom.h"

// Media kinds: the section a question reads.
#define KVPUBLISH_KIND_AUDIO 0
#define KVPUBLISH_KIND_VIDEO 1
// Format lists.
#define KVPUBLISH_LIST_ENABLED 0
#define KVPUBLISH_LIST_DISABLED 1
// Which class of a listed plug-in a candidate is compared with.
#define KVPUBLISH_ID_READER 0
#define KVPUBLISH_ID_RENDERER 1

// Rates in the text are kbps; the program works in bits per second.
constexpr LONGLONG kPublishBitsPerKbps = 1024;
// Room for an element's text; numbers read at most 259 characters of it.
constexpr int kPublishTextChars = 260;

// A format entry that names a candidate: its plug-in id and its bounds (kbps).
struct tKVPUBLISHFORMATENTRY {
  GUID id;
  LONG maxBitrate;
  LONG minBitrate;
};

// Asks the publishing component for the text and makes the document from
// it; the component's failure is returned and leaves no document. A text
// that does not parse is no failure: nothing is restricted.
HRESULT PublishRestrictions_Load();
// The document from these bytes, replacing any; none when they do not parse.
void PublishRestrictions_Parse(const void* bytes, DWORD size);
void PublishRestrictions_Free();
BOOL PublishRestrictions_HasDocument();

// In debug builds, writes the bytes to the file that WIN.INI's section
// "debug" names under `keyName`, taken by its name alone and put in the
// log folder; S_OK doing nothing when the key is unset, the bytes are
// missing or the build is not a debug build. E_INVALIDARG without a key.
HRESULT PublishRestrictions_DumpToFile(const void* buffer, DWORD count, LPCWSTR keyName);
// The writing half: `name`'s file-name part in `folder`, created hidden and
// anew. S_OK when it cannot be created (the dump is an aid only), else
// KVERR_FILEWRITE when the bytes were not all written.
HRESULT PublishRestrictions_WriteDump(LPCWSTR folder, LPCWSTR name, const void* buffer, DWORD count);

// The element named `name` below `start` (null: the whole document), depth
// first: the first match in document order, but a matching node met later
// on the way back up (a later sibling of the match or of one of its
// ancestors below `start`) takes its place. S_OK, with null when none.
HRESULT PublishRestrictions_FindElement(LPCWSTR name, const PlatXmlNode* start, const PlatXmlNode** out);
// The element's own text (its first text child), cut to kPublishTextChars
// - 1 characters; S_FALSE with an empty text when it has none.
HRESULT PublishRestrictions_ElementText(const PlatXmlNode* element, LPWSTR text);

// Section questions (kind: KVPUBLISH_KIND_*).
LONGLONG PublishRestrictions_MaxDuration(LONG kind);  // 100 ns; 0 none
LONGLONG PublishRestrictions_MaxFileSize(LONG kind);  // bytes; 0 none
// The plug-in the site prefers; the GUID is written only when the section
// and its "id" exist. S_FALSE when they do not.
HRESULT PublishRestrictions_MediaId(LONG kind, GUID* out);
LONG PublishRestrictions_MediaBitrate(LONG kind);     // kbps; 0 none
LONG PublishRestrictions_MediaMinBitrate(LONG kind);  // kbps; 0 none
LONG PublishRestrictions_MediaMaxBitrate(LONG kind);  // kbps; 0 none

// Format lists (list: KVPUBLISH_LIST_*): the first entry, then the next
// sibling of each (null after the last).
HRESULT PublishRestrictions_FirstFormat(LONG list, const PlatXmlNode** out);
HRESULT PublishRestrictions_NextFormat(const PlatXmlNode** node);
// The entry's plug-in id, written only when the entry has an "id".
HRESULT PublishRestrictions_FormatId(const PlatXmlNode* entry, GUID* out);
LONG PublishRestrictions_FormatMaxBitrate(const PlatXmlNode* entry);  // kbps
LONG PublishRestrictions_FormatMinBitrate(const PlatXmlNode* entry);  // kbps

// The reader or renderer class of a file-format plug-in, through the file
// I/O manager's plug-in descriptions.
HRESULT PublishFormat_GetReaderClassId(const GUID* pluginId, GUID* out);
HRESULT PublishFormat_GetRendererClassId(const GUID* pluginId, GUID* out);

// 1 with the entry filled when "enabledformats" lists the candidate;
// E_ABORT when the list has entries and none is the candidate; S_OK when
// there is no list to ask. Class ids compare by their first 10 bytes.
HRESULT PublishRestrictions_IsEnabledFormat(const GUID* candidate, LONG identifier, tKVPUBLISHFORMATENTRY* entry);
// Negative when "disabledformats" lists the candidate, else S_OK.
HRESULT PublishRestrictions_IsDisabledFormat(const GUID* candidate, LONG identifier);
// Both lists asked as a caller does: TRUE when the class is accepted, with
// the entry that listed it (zeroed when none did).
BOOL PublishRestrictions_AcceptsClass(const GUID* candidate, LONG identifier, tKVPUBLISHFORMATENTRY* entry);
// The bitrate bounds (bits per second) of a renderer class for the wizard's
// template list, media kind `kind`; FALSE when the lists refuse the class.
BOOL PublishRestrictions_TemplateBounds(const GUID* rendererClass, LONG kind, LONGLONG* maxBits, LONGLONG* minBits);

// First 10 bytes of two class ids (Data1 to the first two bytes of Data4).
BOOL Publish_SameClass(const GUID& a, const GUID& b);
