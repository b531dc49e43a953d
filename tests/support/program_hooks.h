#pragma once

#include <functional>
#include <string>

#include "app/program.h"

namespace testing_support {

// The program's run and the target of its settings as hooks a test sets one by one; an unset
// hook does nothing (and a run that was never run ended well).
class ProgramHooks : public TProgramRun, public TProgramSettingsTarget {
 public:
  std::function<void()> RunScriptHook;
  std::function<void()> StopRunHook;
  std::function<TRunEndState()> LastRunEndHook;
  std::function<void(const std::string&)> DebugTraceHook;
  std::function<void(const std::string& logFile, bool saveToFile)> ApplyLogSettingsHook;
  std::function<void(bool)> ApplyWaitForSocketHook;
  std::function<void(const TTcpIpLimits&)> ApplyPeerLimitsHook;

  void AttachTo(TProgram& program) {
    program.Run = this;
    program.SettingsTarget = this;
  }

  void RunScript() override {
    if (RunScriptHook) RunScriptHook();
  }
  void StopRun() override {
    if (StopRunHook) StopRunHook();
  }
  TRunEndState LastRunEnd() const override {
    return LastRunEndHook ? LastRunEndHook() : TRunEndState{};
  }
  void DebugTrace(const std::string& line) override {
    if (DebugTraceHook) DebugTraceHook(line);
  }
  void ApplyLogSettings(const std::string& logFile, bool saveToFile) override {
    if (ApplyLogSettingsHook) ApplyLogSettingsHook(logFile, saveToFile);
  }
  void ApplyWaitForSocket(bool waitForSocket) override {
    if (ApplyWaitForSocketHook) ApplyWaitForSocketHook(waitForSocket);
  }
  void ApplyPeerLimits(const TTcpIpLimits& limits) override {
    if (ApplyPeerLimitsHook) ApplyPeerLimitsHook(limits);
  }
};

}  // namespace testing_support
