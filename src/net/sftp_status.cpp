#include "net/sftp_status.h"

#include <iterator>

namespace {

struct TStatus {
  int Code;
  const char* Name;
  const char* Cause;
};

constexpr TStatus kStatuses[] = {
    {1, "EOF", "konec souboru"},
    {2, "NO_SUCH_FILE", "soubor nebo složka neexistuje"},
    {3, "PERMISSION_DENIED", "přístup odepřen"},
    {4, "FAILURE", "server operaci neprovedl"},
    {5, "BAD_MESSAGE", "server nerozuměl požadavku"},
    {6, "NO_CONNECTION", "server nemá spojení"},
    {7, "CONNECTION_LOST", "spojení bylo ztraceno"},
    {8, "OP_UNSUPPORTED", "server tuto operaci nepodporuje"},
    {9, "INVALID_HANDLE", "neplatný popisovač souboru"},
    {10, "NO_SUCH_PATH", "cesta neexistuje"},
    {11, "FILE_ALREADY_EXISTS", "soubor již existuje"},
    {12, "WRITE_PROTECT", "médium je chráněno proti zápisu"},
    {13, "NO_MEDIA", "v jednotce serveru není médium"},
    {14, "NO_SPACE_ON_FILESYSTEM", "na disku serveru není místo"},
    {15, "QUOTA_EXCEEDED", "překročena kvóta uživatele"},
    {16, "UNKNOWN_PRINCIPAL", "neznámý uživatel"},
    {17, "LOCK_CONFLICT", "soubor je zamčen"},
    {18, "DIR_NOT_EMPTY", "složka není prázdná"},
    {19, "NOT_A_DIRECTORY", "cesta nevede do složky"},
    {20, "INVALID_FILENAME", "neplatné jméno souboru"},
    {21, "LINK_LOOP", "odkazy tvoří smyčku"},
};

}  // namespace

std::string SftpStatusText(int status) {
  for (const TStatus& s : kStatuses)
    if (s.Code == status)
      return std::string(s.Cause) + " (SFTP " + std::to_string(status) + " " + s.Name + ")";
  return "neznámá chyba (SFTP " + std::to_string(status) + ")";
}
