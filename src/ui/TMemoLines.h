#pragma once

#include <QPlainTextEdit>
#include <QString>

#include "log/my_log.h"

// The exchange log's visible copy: the lines of the main window's "Log" page, shown as a browser
// shows the log file (emphasis, colours, line breaks, a page answer's text) and not as tags. A long
// run would fill the page without end: it keeps the last kLogPageLines lines; the log file keeps
// everything.
class TMemoLines : public TLogLines {
 public:
  static constexpr int kLogPageLines = 2000;

  explicit TMemoLines(QPlainTextEdit& memo);
  void Add(const std::string& line) override;
  void Clear() override { memo_.clear(); }

  // What the page shows of one log line: its HTML without the line break that ends it.
  static QString PageHtml(const std::string& line);

 private:
  QPlainTextEdit& memo_;
};
