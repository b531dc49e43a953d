#include "util/version.h"

TVersion ParseVersion(const std::string& text) {
  TVersion v;
  if (text.empty()) return v;
  const std::size_t dot1 = text.find('.');
  const std::size_t dot2 = dot1 == std::string::npos ? dot1 : text.find('.', dot1 + 1);
  if (dot2 == std::string::npos) throw EConvertError("Chybný formát verze");
  v.Version = StrToInt(text.substr(0, dot1));
  v.Subversion = StrToInt(text.substr(dot1 + 1, dot2 - dot1 - 1));
  const std::string rest = text.substr(dot2 + 1);
  const std::size_t space = rest.find(' ');
  v.Build = StrToInt(rest.substr(0, space));
  if (space != std::string::npos) v.Text = rest.substr(space + 1);
  return v;
}
