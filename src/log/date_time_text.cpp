#include "log/date_time_text.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The name the C library takes the time locale from: LC_ALL, else LC_TIME, else LANG.
std::string TimeLocaleName() {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  return "";
}

// A name whose codeset is UTF-8 says so ("cs_CZ.UTF-8", "C.utf8"); a run at start-up should not
// load the character tables of the locale only to learn it.
bool NamesUtf8(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find(".utf-8") != std::string::npos || lower.find(".utf8") != std::string::npos;
}

locale_t NeutralLocale() {
  return newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
}

// The user's time locale, when it produces UTF-8 (or plain ASCII) text; the program's text is
// UTF-8 throughout, so a locale in another encoding falls back to the neutral "C" formats.
locale_t UserTimeLocale() {
  static locale_t loc = [] {
    const std::string name = TimeLocaleName();
    if (name.empty() || name == "C" || name == "POSIX") return NeutralLocale();
    if (NamesUtf8(name)) {
      locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
      return user != static_cast<locale_t>(0) ? user : NeutralLocale();
    }
    // Any other name (an alias, a name without its codeset): ask the locale itself.
    locale_t user = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user != static_cast<locale_t>(0)) {
      const char* codeset = nl_langinfo_l(CODESET, user);
      if (codeset != nullptr &&
          (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0))
        return user;
      freelocale(user);
    }
    return NeutralLocale();
  }();
  return loc;
}

}  // namespace

std::string DateTimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[128];
  size_t n = strftime_l(buffer, sizeof buffer, "%x %X", &local, UserTimeLocale());
  return std::string(buffer, n);
}

std::string CurrentDateTimeText() {
  return DateTimeText(std::time(nullptr));
}
