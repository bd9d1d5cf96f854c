// The network below Network Neighborhood (providers, domains, computers and
// their shares, through the multiple-provider network calls) and the
// translation of typed paths into tree paths.
#pragma once

#include <string>
#include <vector>

#include "tarnk/browse/explorer/expstorage.h"

// Message 1 on kinds 4 and 9 to 12.
KVAPI HRESULT KvExpNet_Enumerate(CExpStorageFS* storage, const tKVEXPITEM* parent, const std::u16string& treePath,
                                 tKVLIST* out);
// The shares of "\\computer".
KVAPI HRESULT KvExpNet_ListShares(CExpStorageFS* storage, const std::u16string& computer, tKVLIST* out);
// Message 1029: "provider\domain" under which "\\computer" is listed, or "".
KVAPI std::u16string KvExpNet_FindComputer(const std::u16string& computer);

// A typed path split at its first wildcard: the folder part, and the
// lower-cased patterns after it (split at ';').
KVAPI std::u16string KvExpNs_SplitPatterns(const std::u16string& typed, std::vector<std::u16string>* patterns);

// The tree paths a typed path walks to, in the order to try: a drive path
// under My Computer, a relative path under the current node, a UNC path
// under Network Neighborhood and then (when the network search finds the
// computer) under Entire Network. `splitPatterns` is the storage's
// capability bit 0.
struct tKVEXPTYPEDPATH {
  std::vector<std::u16string> treePaths;
  std::vector<std::u16string> patterns;
  bool refreshFirst = false;  // the drive path names the node already shown
};
KVAPI tKVEXPTYPEDPATH KvExpNs_TranslateTypedPath(const CExpStorageFS* storage, const std::u16string& typed,
                                                 const std::u16string& currentTreePath, bool splitPatterns);
