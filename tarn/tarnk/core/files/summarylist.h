// Summary lists: numbered text items (title, artist...) stored as one block
// of a stream: header size 8, count, then per item its id, the text size in
// bytes (terminator included, 0 for none) and the UTF-16 text; all numbers
// little-endian. An empty list writes nothing.
#pragma once

#include "platform/com/stream.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

struct tKVSUMMARYITEM {
  DWORD id;
  LPWSTR text;  // a global block of its own, or NULL
};

// Reading refuses counts and sizes a block cannot hold.
#define KVSUMMARY_MAXITEMS 4096
#define KVSUMMARY_MAXTEXTBYTES (64 * 1024)

struct KVAPI _summarylisttag {
  DWORD count;
  tKVSUMMARYITEM* items;  // one global block of count entries

  HRESULT Persist(IStream* stream, BOOL reserved) const;
  // Fills target from the stream. A stream that ends early, or a count or
  // size beyond what a summary holds, gives KVERR_STREAMCORRUPT; the items
  // read before stay in the list.
  static HRESULT Create(IStream* stream, BOOL reserved, _summarylisttag* target);
  // Frees the texts and the entry array and empties the list.
  void Free();
};
