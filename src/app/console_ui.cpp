#include "app/console_ui.h"

#include "util/text.h"

UiHost::Answer ConsoleUi::MessageBox(const std::string& text, const std::string& caption,
                                     Buttons buttons, Icon icon) {
  return MessageBoxWithDefault(text, caption, buttons, icon, DefaultAnswer(buttons));
}

UiHost::Answer ConsoleUi::MessageBoxWithDefault(const std::string& text, const std::string& caption,
                                                Buttons buttons, Icon icon, Answer defaultButton) {
  (void)buttons, (void)icon;
  // Nobody answers at a console: the question is shown so that the answer taken can be read.
  WriteLine(caption.empty() ? text : caption + ": " + text);
  return defaultButton;
}

void ConsoleUi::SetStatusText(const std::string& text) {
  if (!text.empty()) WriteLine(text);
}

void ConsoleUi::ShowProgressText(const std::string& text) {
  if (!text.empty()) WriteLine(text);
}

void ConsoleUi::WriteLine(const std::string& text) {
  // Messages carry Windows line ends; a terminal wants plain ones.
  const std::string line = Replace(text, "\r\n", "\n");
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}
