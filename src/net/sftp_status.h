#pragma once

#include <string>

// The status an SFTP server answers a request with (draft-ietf-secsh-filexfer-02 and later).
inline constexpr int kSftpOk = 0;
inline constexpr int kSftpEof = 1;
inline constexpr int kSftpNoSuchFile = 2;
inline constexpr int kSftpPermissionDenied = 3;
inline constexpr int kSftpFailure = 4;
inline constexpr int kSftpBadMessage = 5;
inline constexpr int kSftpNoSuchPath = 10;

// "soubor nebo složka neexistuje (SFTP 2 NO_SUCH_FILE)": the cause in Czech, then the status
// as the protocol names it, so that an operator can look it up with the server's owner.
std::string SftpStatusText(int status);

// A missing file or folder: what the transfer commands treat as FTP's 550.
inline bool SftpStatusIsMissing(int status) {
  return status == kSftpNoSuchFile || status == kSftpNoSuchPath;
}
