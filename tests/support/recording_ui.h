/*
 * Lets tests run the core without windows, in a program folder and registry of their own.
 * RecordingUi answers message boxes at once and stores what it is shown in public fields for the
 * test to read. ProgramHome builds on TempDir and two ScopedEnv objects: it points the environment
 * at a fresh folder, and its destruction undoes both. Code that reads these variables must run
 * while the ProgramHome exists.
 */
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/user_interface.h"
#include "support/process.h"
#include "util/cp1250.h"

// A window stand-in that remembers what the core showed it.
class RecordingUi : public UiHost {
 public:
  // Text and caption are stored at the same index of their two lists. DefaultAnswer picks the
  // reply from the buttons, so no test waits for a user.
  Answer MessageBox(const std::string& text, const std::string& caption, Buttons buttons,
                    Icon icon = Icon::None) override {
    (void)icon;
    Messages.push_back(text);
    MessageCaptions.push_back(caption);
    return DefaultAnswer(buttons);
  }
  void SetStatusText(const std::string& text) override { StatusTexts.push_back(text); }
  void ShowMainWindow() override { ++MainWindowShown; }
  void SetCaption(const std::string& caption) override { Caption = caption; }
  void SetServerLabel(const std::string& text) override { ServerLabel = text; }
  void RefillCommandList() override { ++Refills; }
  void ProcessMessages() override { ++Pumps; }
  void BuildPanels(const std::vector<std::string>& captions) override { Panels = captions; }
  void SetProgressTitle(const std::string& title) override { ProgressTitle = title; }
  void ShowProgressWindow(bool visible) override { ProgressShown = visible; }

  std::vector<std::string> Messages;
  std::vector<std::string> MessageCaptions;
  std::vector<std::string> StatusTexts;
  std::string Caption;
  int MainWindowShown = 0;
  // Without a value until SetServerLabel is first called, which tells a label never set from one
  // set to empty text.
  std::optional<std::string> ServerLabel;
  int Refills = 0;
  int Pumps = 0;
  std::vector<std::string> Panels;
  std::string ProgressTitle;
  bool ProgressShown = false;
};

// Sets an environment variable for the lifetime of the object and restores it afterwards.
class ScopedEnv {
 public:
  // The old value is copied, since setenv may invalidate the pointer getenv returned. Only the
  // pointer to name is kept, so name must outlive the object, as a string literal does.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  // A copy would restore the variable a second time, possibly over a newer value.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A fresh program folder ($TRANZO_HOME) with its own registry file ($TRANZO_REGISTRY, absent
// until written).
class ProgramHome {
 public:
  ProgramHome()
      : home_("TRANZO_HOME", dir_.Path().string()),
        registry_("TRANZO_REGISTRY", dir_ / "registry.ini") {}

  std::string operator/(const std::string& name) const { return dir_ / name; }
  const std::string Folder() const { return dir_.Path().string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    testing_support::WriteFileBytes(dir_.Path() / name, bytes);
  }
  // Replaces the whole registry file, so values written to it earlier are gone.
  void SetWorkspacesRoot(const std::string& root) const {
    Write("registry.ini",
          "[Software\\Orvan\\Orvan Kvelto\\2.0]\r\nWorkspacesRoot=" + root + "\r\n");
  }

 private:
  // Declared first because the initializers of home_ and registry_ use it. Members are destroyed
  // in reverse order, so the variables are restored before the folder is removed.
  testing_support::TempDir dir_;
  ScopedEnv home_;
  ScopedEnv registry_;
};

// Lines of a script or INI file as the Windows programs write them: Windows-1250, CR LF.
inline std::string WindowsText(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return Utf8ToCp1250(text);
}
