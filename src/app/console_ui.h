#pragma once

#include <cstdio>
#include <string>

#include "platform/user_interface.h"

// The user interface when no window can be shown: status lines and messages go to standard
// error, questions are answered with their default button.
class ConsoleUi : public UiHost {
 public:
  explicit ConsoleUi(std::FILE* out = stderr) : out_(out) {}

  Answer MessageBox(const std::string& text, const std::string& caption, Buttons buttons,
                    Icon icon = Icon::None) override;
  Answer MessageBoxWithDefault(const std::string& text, const std::string& caption, Buttons buttons,
                               Icon icon, Answer defaultButton) override;
  void SetStatusText(const std::string& text) override;
  void ShowProgressText(const std::string& text) override;

 private:
  void WriteLine(const std::string& text);
  std::FILE* out_;
};
