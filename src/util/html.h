#pragma once

#include <string>

// Plain text of an HTML answer: line-breaking tags become CR LF, table cells tabs, the head
// section, comments and all other tags disappear, runs of spaces shrink to one, "&nbsp;" becomes
// a space. Never fails; an unclosed tag or comment stays in the text.
std::string HtmlToText(const std::string& text);
