#include "log/date_time_text.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

namespace {

// The user's time locale, when it produces UTF-8 (or plain ASCII) text; the program's text is
// UTF-8 throughout, so a locale in another encoding falls back to the neutral "C" formats.
locale_t UserTimeLocale() {
  static locale_t loc = [] {
    locale_t user = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user != static_cast<locale_t>(0)) {
      const char* codeset = nl_langinfo_l(CODESET, user);
      if (codeset != nullptr &&
          (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0))
        return user;
      freelocale(user);
    }
    return newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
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
