/*
 * Turns a connection state's number into its English or Czech text by searching one table from the
 * top.
 */
#include "dialup/state_text.h"

namespace {

struct TStateName {
  unsigned State;
  const char* English;
  const char* Czech;
};

const TStateName kStateNames[] = {
    {0, "Opening port", "Otevírá se port"},
    {1, "Port opened", "Port otevřen"},
    {2, "Connecting device", "Vytáčení..."},
    {3, "Device connected", "Navázáno spojení se zařízením"},
    {4, "All devices connected", "Všechna zařízení připojena"},
    {5, "Start authenticating", "Ověřování uživatele"},
    {6, "Authentication: notify", "Ověření: oznámení"},
    {7, "Authentication: retry", "Ověření: opakování"},
    {8, "Authentication: callback", "Ověření: zpětné volání"},
    {9, "Authentication: change password", "Ověření: změna hesla"},
    {10, "Authentication: projecting", "Ověření: návrh"},
    {11, "Authentication: link speed", "Ověření: spojovací rychlost"},
    {12, "Authentication: acknowledge", "Ověření: potvrzení"},
    {13, "Authentication: reauthenticate", "Ověření: znovuověření"},
    {14, "Authenticated", "Ověřeno"},
    {15, "Preparing for callback", "Příprava na zpětné volání"},
    {16, "Waiting for modem reset", "Čeká se na reset modemu"},
    {17, "Waiting for callback", "Čeká se na zpětné volání"},
    {18, "Projected", "Navrhnuto"},
    {19, "Start authentication", "Ověřování uživatelských informací"},
    {20, "Callback complete", "Zpětné volání hotovo"},
    {21, "Logging on network", "Připojuje se na síť"},
    {4096, "Interactive", "Interakce"},
    {4097, "Retry Authentication", "Opakování oveření"},
    {4098, "Callback set by caller", "Zpětné volání zvoleno uživatelem"},
    {4099, "Password expired", "Platnost hesla vypršela"},
    {8192, "Connected", "Spojeno"},
    {8193, "Disconnected", "Rozpojeno"},
};

}  // namespace

std::string RasStateName(unsigned state, TLanguage language) {
  for (const TStateName& name : kStateNames) {
    // A language other than Czech gets the English text: 14 gives Ověřeno or Authenticated.
    if (name.State == state) return language == TLanguage::Czech ? name.Czech : name.English;
  }
  // No row matched, as for 22; the caller gets an empty string and no error.
  return {};
}
