// The engine services scripted for a test: the record in force is copied,
// the test sets the entries it answers itself and installs the copy, and
// the record in force before goes back when the script ends.
#pragma once

#include "host/engine.h"

namespace host_test {

class ScriptedEngine {
 public:
  ScriptedEngine() : saved_(Host_EngineServices()), scripted_(saved_) {}
  ~ScriptedEngine() { Host_SetEngineServices(&saved_); }
  ScriptedEngine(const ScriptedEngine&) = delete;
  ScriptedEngine& operator=(const ScriptedEngine&) = delete;

  tKVENGINESERVICES& Record() { return scripted_; }
  void Install() { Host_SetEngineServices(&scripted_); }

 private:
  tKVENGINESERVICES saved_;
  tKVENGINESERVICES scripted_;
};

}  // namespace host_test
