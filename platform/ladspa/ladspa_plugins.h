// The LADSPA plug-ins found in LADSPA_PATH (absolute folders only; by
// default /usr/lib/ladspa), and the filter that runs one of them.
//
// ladspa_scan.cpp finds the plug-ins, ladspa_filter.cpp runs them,
// ladspa_module.cpp is the module's class factory and registration.
#pragma once

#include <ladspa.h>

#include <string>
#include <vector>

#include "platform/com/persist.h"
#include "platform/dshow/dshow.h"

struct LadspaPlugIn {
  const LADSPA_Descriptor* descriptor;
  CLSID clsid;
  std::u16string name;
  std::vector<unsigned long> audioIn;
  std::vector<unsigned long> audioOut;
  std::vector<unsigned long> controlIn;
  std::vector<unsigned long> controlOut;
  std::vector<float> defaults;  // one per control input
};

// Every usable plug-in (as many audio outputs as inputs, at least one);
// scanned once per process.
const std::vector<LadspaPlugIn>& Ladspa_PlugIns();
const LadspaPlugIn* Ladspa_Find(REFCLSID clsid);
// Scans the folders again (plug-ins added or removed since) and makes the
// new set the current one.
const std::vector<LadspaPlugIn>& Ladspa_Rescan();

// A new filter for the plug-in with one reference.
HRESULT Ladspa_CreateFilter(const LadspaPlugIn* plugIn, REFIID iid, void** out);
// Objects alive in the module (filters and factories).
LONG Ladspa_ObjectCount();
void Ladspa_ObjectMade();
void Ladspa_ObjectGone();
