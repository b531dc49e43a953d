#include "ui/TMemoLines.h"

#include <QRegularExpression>

TMemoLines::TMemoLines(QPlainTextEdit& memo) : memo_(memo) {
  memo_.setMaximumBlockCount(kLogPageLines);
}

void TMemoLines::Add(const std::string& line) {
  memo_.appendHtml(PageHtml(line));
}

QString TMemoLines::PageHtml(const std::string& line) {
  // Each added line is a paragraph of its own already; the break that ends it in the log file
  // would show as an empty line under it.
  static const QRegularExpression trailingBreaks(R"((\s*<br\s*/?>)*\s*$)",
                                                 QRegularExpression::CaseInsensitiveOption);
  // The log writes texts as they are: a "<workspace>" in a path, or a server's "<" in its
  // answer, is text and not a tag. Only the tags the log itself uses are kept.
  static const QRegularExpression notALogTag(R"(<(?!/?(br|p|font|b|i|u|hr)\b))",
                                             QRegularExpression::CaseInsensitiveOption);
  return QString::fromStdString(line).remove(trailingBreaks).replace(notALogTag, "&lt;");
}
