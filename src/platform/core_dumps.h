#pragma once

// A run holds the shop's passwords in memory (the FTP account, the shop password, SFTP keys); a
// core dump would write them to disk for anyone who can read it. So the process is made not
// dumpable and its core size limit 0, unless the environment variable TRANZO_CORE_DUMPS is "1"
// (for debugging a crash). Called first thing by both programs: the setting does not survive
// the exec from one to the other.
void KeepSecretsOutOfCoreDumps();

inline constexpr const char* kCoreDumpsVariable = "TRANZO_CORE_DUMPS";
