/*
 * Maps the numeric result codes of the crypto component and the secure session to Czech message
 * texts through one lookup table.
 */
#include "secure/crypto_errors.h"

#include <map>

std::string CryptoErrorText(int code) {
  // Built once, on the first call, and only read afterwards.
  static const std::map<int, std::string> texts = {
      {-1, "Chybná funkce."},
      {0, "Žádná chyba"},
      {1, "Soubor nelze otevřít."},
      {2, "Šifrovací knihovnu nelze inicializovat."},
      {3, "Nelze načíst soukromý/veřejný klíč."},
      {4, "Chybná délka klíče pro seanci."},
      {5, "Nedostatek operační paměti."},
      {6, "Chyba při šifrování klíče pro seanci."},
      {7, "Chyba při dešifrování klíče pro seanci."},
      {8, "Nelze zapisovat do souboru."},
      {9, "Chyba při generování klíče pro seanci."},
      {10, "Chyba při šifrování souboru."},
      {11, "Chyba při dešifrování souboru."},
      {12, "Chybí klíč pro seanci."},
      {13, "Nelze číst ze souboru."},
      {14, "Nelze zapisovat do souboru"},
      {101, "Selhala inicializace DLL knihovny."},
      {102, "Neexistující klíč seance."},
      {103, "Server neodpovídá"},
      {104, "Nesouhlasí kontrolní text."},
      {105, "Server odmítnul klíč seance."},
      {106, "Spojení nebylo inicializováno."},
  };
  const auto it = texts.find(code);
  // An unlisted code such as 50 gives an empty string, while 0 has a text of its own, so an empty
  // result means an unknown code, not success.
  return it == texts.end() ? std::string() : it->second;
}
