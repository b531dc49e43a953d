#include "ui/TMemoLines.h"

#include <QRegularExpression>

TMemoLines::TMemoLines(QPlainTextEdit& memo) : memo_(memo) {
  memo_.setMaximumBlockCount(kLogPageLines);
}

void TMemoLines::Add(const std::string& line) {
  memo_.appendHtml(PageHtml(line));
}

// The page shows the log as a browser shows the log file: the log's own emphasis and colours
// and a page answer's markup rendered as its text. What a browser would run or fetch is dropped
// first, whatever reached the log: scripts and styles with their content, and tags that load
// something (an image named by a server could read any file of this machine).
QString TMemoLines::PageHtml(const std::string& line) {
  // Each added line is a paragraph of its own already; the break that ends it in the log file
  // would show as an empty line under it.
  static const QRegularExpression trailingBreaks(R"((\s*<br\s*/?>)*\s*$)",
                                                 QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression activeElements(
      R"(<(script|style)\b.*?(</\1\s*>|$))",
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression loadingTags(
      R"(<(img|image|link|meta|base|iframe|frame|frameset|object|embed|applet|svg|audio|video|source|input)\b[^>]*>?)",
      QRegularExpression::CaseInsensitiveOption);
  // The log writes texts as they are: a "<workspace>" in a path, or a directive "<** ... **>",
  // is text and not a tag. Only tags of the HTML the page can show are taken as tags.
  static const QRegularExpression notATag(
      R"(<(?!!|/?(a|abbr|address|b|big|blockquote|body|br|center|cite|code|dd|dfn|div|dl|dt|em|)"
      R"(font|h[1-6]|head|hr|html|i|kbd|li|nobr|ol|p|pre|q|s|samp|small|span|strike|strong|sub|)"
      R"(sup|table|tbody|td|tfoot|th|thead|title|tr|tt|u|ul|var)\b))",
      QRegularExpression::CaseInsensitiveOption);
  return QString::fromStdString(line)
      .remove(trailingBreaks)
      .remove(activeElements)
      .remove(loadingTags)
      .replace(notATag, "&lt;");
}
