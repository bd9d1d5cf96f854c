// COM connection points: an object (the container) offers one connection
// point per outgoing interface; sinks advise a point and get a cookie back.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"

// Declares the interfaces through which an object sends events to its listeners. A client asks the
// container for the point of one outgoing interface, passes its sink to Advise, and keeps the
// cookie, which is what Unadvise needs to end the connection. The two enumerators list a
// container's points and a point's live connections.
inline constexpr IID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumConnectionPoints = {0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumConnections = {0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// Standard failure codes: no such connection or point, no room for another sink, and a sink that
// lacks the point's outgoing interface.
#define CONNECT_E_NOCONNECTION static_cast<HRESULT>(0x80040200)
#define CONNECT_E_ADVISELIMIT static_cast<HRESULT>(0x80040201)
#define CONNECT_E_CANNOTCONNECT static_cast<HRESULT>(0x80040202)

// Declared ahead because the enumerator of points and the point itself name these types before
// their definitions.
struct IConnectionPoint;
struct IConnectionPointContainer;

// One live connection: the sink and the cookie Advise gave for it. By COM's rules, whoever
// receives it from Next releases pUnk.
struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};

struct IEnumConnections : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, CONNECTDATA* out, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumConnections** out) = 0;
};
PLAT_INTERFACE(IEnumConnections, IID_IEnumConnections, IUnknown);

struct IEnumConnectionPoints : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IConnectionPoint** out, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** out) = 0;
};
PLAT_INTERFACE(IEnumConnectionPoints, IID_IEnumConnectionPoints, IUnknown);

// As in any COM interface, the order of the methods fixes the vtable layout, so reordering them
// breaks callers already built.
struct IConnectionPoint : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) = 0;
};
PLAT_INTERFACE(IConnectionPoint, IID_IConnectionPoint, IUnknown);

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) = 0;
};
PLAT_INTERFACE(IConnectionPointContainer, IID_IConnectionPointContainer, IUnknown);
