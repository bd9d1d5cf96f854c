// The manager's kind lists: the reader and renderer enumerators that own
// their lists, the net-reader and editor lists, and the information
// enumerator over all entries.
#pragma once

#include <atomic>

#include "tarnk/media/fileio/fioentry.h"

class CKvFileIOManager;

struct tKVFIOLISTARGS {
  DWORD flags;  // bit 0: the class-id list names the only classes to keep
  const GUID* filter;
  DWORD filterCount;
  DWORD mask;
  tKVLIST* entries;
};

// The class passes the class-id filter (first 10 bytes compared).
bool Fio_PassesFilter(const GUID& clsid, const GUID* filter, DWORD count, bool include);

class CKvFioKindEnum final : public PlatComObject<IKvFioKindEnum> {
 public:
  explicit CKvFioKindEnum(DWORD kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IUnknown** items, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IKvFioKindEnum** out) override;
  HRESULT STDMETHODCALLTYPE Reserved(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override;
  ULONG STDMETHODCALLTYPE GetCount() override;

  // Rebuilds the list from the manager's entries in the kind's order.
  HRESULT Init(CKvFileIOManager* manager, const tKVFIOLISTARGS& args);
  tKVLIST* list() const { return list_; }
  DWORD kind() const { return kind_; }

 private:
  ~CKvFioKindEnum() override;
  DWORD kind_;
  tKVLIST* list_ = nullptr;
  CKvFileIOManager* manager_ = nullptr;
  LONG cursor_ = 0;
};

class CKvFioInfoEnum final : public PlatComObject<IKvFioInfoEnum> {
 public:
  CKvFioInfoEnum(tKVLIST* entries, CKvFileIOManager* manager) : entries_(entries), manager_(manager) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, KVFIOPLUGININFO* records, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IKvFioInfoEnum** out) override;
  HRESULT STDMETHODCALLTYPE FindByClassId(const GUID* clsid, KVFIOPLUGININFO* record) override;
  HRESULT STDMETHODCALLTYPE Reserved(DWORD_PTR) override;
  ULONG STDMETHODCALLTYPE GetCount() override;

 private:
  ~CKvFioInfoEnum() override = default;
  tKVLIST* entries_;
  LONG cursor_ = 0;
  [[maybe_unused]] CKvFileIOManager* manager_;
};

// Builds (creating when missing) the manager-owned net-reader or editor list.
HRESULT Fio_BuildPlainList(tKVLIST** list, DWORD kind, const tKVFIOLISTARGS& args);
