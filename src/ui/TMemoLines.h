#pragma once

#include <QPlainTextEdit>
#include <QString>

#include "log/my_log.h"

// The exchange log's visible copy: the lines of the main window's "Log" page.
class TMemoLines : public TLogLines {
 public:
  explicit TMemoLines(QPlainTextEdit& memo) : memo_(memo) {}
  void Add(const std::string& line) override {
    memo_.appendPlainText(QString::fromStdString(line));
  }
  void Clear() override { memo_.clear(); }

 private:
  QPlainTextEdit& memo_;
};
