// A property sink and source of the test's own, standing in for the media
// database component: the sink records what it is handed, the source
// answers from maps.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "docked/cratelog_component.h"

// Records property writes in memory and serves property reads from memory, so a test can check
// both directions of a transfer without a database. The sink keeps the last value written per id,
// tagged with the setter used, and appends each custom property in arrival order. The source
// answers by id from maps the test fills beforehand, and hands out custom properties by index as
// copies. The two classes share no state.
struct CratelogTestValue {
  enum Kind { kText, kLong, kBool, kInt64, kDouble } kind;
  std::u16string text;
  LONGLONG number = 0;
  double real = 0;
  // Kind takes part in the comparison, so 5 written through SetLong differs from 5 written through
  // SetInt64.
  bool operator==(const CratelogTestValue&) const = default;
};

struct CratelogTestProperty {
  std::u16string name;
  std::vector<LONG> words;  // 1 to 4, 5, 6 to 9
  LONG valueType = 0;
  bool flag = false;
  VARTYPE vt = VT_EMPTY;
  std::u16string text;
  double real = 0;
  LONG integer = 0;
};

class CratelogTestSink final : public PlatComObject<ICratelogPropertySink> {
 public:
  std::map<LONG, CratelogTestValue> values;
  std::vector<CratelogTestProperty> custom;

  HRESULT STDMETHODCALLTYPE SetText(LONG id, BSTR text) override {
    // A null string is recorded as empty text; taking the length from SysStringLen keeps embedded
    // nulls.
    values[id] = {CratelogTestValue::kText, text ? std::u16string(text, SysStringLen(text)) : u""};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLong(LONG id, LONG value) override {
    values[id] = {CratelogTestValue::kLong, {}, value};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetBool(LONG id, VARIANT_BOOL value) override {
    // Only VARIANT_TRUE (-1) is recorded as 1; any other value, even 1, becomes 0.
    values[id] = {CratelogTestValue::kBool, {}, value == VARIANT_TRUE ? 1 : 0};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetInt64(LONG id, LONGLONG value) override {
    values[id] = {CratelogTestValue::kInt64, {}, value};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDouble(LONG id, double value) override {
    values[id] = {CratelogTestValue::kDouble, {}, 0, value};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddCustomProperty(const KVCRATELOGPROPERTY* p) override {
    CratelogTestProperty r;
    r.name = p->name ? std::u16string(p->name, SysStringLen(p->name)) : u"";
    // The nine words end up in one vector: indexes 0 to 3, then 4, then 5 to 8.
    r.words.assign(p->words1to4, p->words1to4 + 4);
    r.words.push_back(p->word5);
    r.words.insert(r.words.end(), p->words6to9, p->words6to9 + 4);
    r.valueType = p->valueType;
    r.flag = p->flag == VARIANT_TRUE;
    r.vt = p->value.vt;
    if (p->value.vt == VT_BSTR) r.text.assign(p->value.bstrVal, SysStringLen(p->value.bstrVal));
    // A VT_DATE is itself a double in the same union, so dblVal reads both types.
    if (p->value.vt == VT_R8 || p->value.vt == VT_DATE) r.real = p->value.dblVal;
    if (p->value.vt == VT_I4) r.integer = p->value.lVal;
    if (p->value.vt == VT_I2) r.integer = p->value.iVal;
    // Keeps the raw VARIANT_BOOL, so true reads as -1 here, whereas SetBool stores 1.
    if (p->value.vt == VT_BOOL) r.integer = p->value.boolVal;
    custom.push_back(r);
    return S_OK;
  }
  // The values of one kind, for comparing with a table.
  bool Has(LONG id) const { return values.count(id) != 0; }
  // An id never written gives -999; one written as text gives 0, the field's default.
  LONGLONG Number(LONG id) const { return values.count(id) ? values.at(id).number : -999; }
  double Real(LONG id) const { return values.count(id) ? values.at(id).real : -999; }
  std::u16string Text(LONG id) const { return values.count(id) ? values.at(id).text : u"<none>"; }
};

class CratelogTestSource final : public PlatComObject<ICratelogPropertySource> {
 public:
  std::map<LONG, std::u16string> texts;
  std::map<LONG, LONG> numbers;
  // Descriptors handed out (name and value copied per call).
  std::vector<KVCRATELOGPROPERTY> custom;  // owned: names and values freed at the end

  ~CratelogTestSource() override {
    for (auto& p : custom) {
      SysFreeString(p.name);
      VariantClear(&p.value);
    }
  }
  // An unknown id still succeeds, with a null string and VARIANT_FALSE; a stored empty text gives
  // a non-null BSTR. The caller frees the string.
  HRESULT STDMETHODCALLTYPE GetText(LONG id, BSTR* text, VARIANT_BOOL* present) override {
    *text = nullptr;
    *present = texts.count(id) ? VARIANT_TRUE : VARIANT_FALSE;
    if (texts.count(id)) *text = SysAllocString(texts[id].c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNumber(LONG id, LONG* value, VARIANT_BOOL* present) override {
    *present = numbers.count(id) ? VARIANT_TRUE : VARIANT_FALSE;
    *value = numbers.count(id) ? numbers[id] : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCustomPropertyCount(LONG* count) override {
    *count = static_cast<LONG>(custom.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCustomProperty(LONG index, KVCRATELOGPROPERTY* p) override {
    if (index < 0 || index >= static_cast<LONG>(custom.size())) return E_INVALIDARG;
    *p = custom[static_cast<size_t>(index)];
    // The struct copy above duplicated only pointers. Fresh strings let the caller free its
    // descriptor while the destructor still frees the originals.
    p->name = SysAllocString(custom[static_cast<size_t>(index)].name);
    if (p->value.vt == VT_BSTR) p->value.bstrVal = SysAllocString(custom[static_cast<size_t>(index)].value.bstrVal);
    return S_OK;
  }
};
