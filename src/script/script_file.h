#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/user_interface.h"
#include "script/action_group.h"
#include "script/prikaz.h"
#include "script/soubor.h"
#include "util/exception.h"

// A script file that is not text in the scripts' code page (UTF-16, binary).
class EScriptFileError : public Exception {
 public:
  using Exception::Exception;
};

// Reads and writes ".osf" script files: Windows-1250 text, CR LF line ends, one key=value entry
// a line. Names are taken under the program folder when relative.
class TScriptFile {
 public:
  TScriptFile(TSoubor& soubor, TPrikazList& commands, TActionGroupList& groups, UiHost& ui)
      : soubor_(soubor), commands_(commands), groups_(groups), ui_(ui) {}

  // Reads the shop's access properties at the start of every load (may be unset).
  std::function<void()> OnReadAccess;
  // A line for the debug log (may be unset): how a file's text was taken.
  std::function<void(const std::string&)> OnDebugLine;

  // A script file larger than this is refused. The file is read a line at a time, but its
  // commands stay in memory (about twice the file's size for short commands); this holds a
  // script of a million commands as the editor writes them.
  static constexpr long long kMaxScriptBytes = 128 * 1024 * 1024;
  // A file with a longer line is refused: each line is held whole while it is read, several
  // times on its way to a command, and no script line comes anywhere near this.
  static constexpr std::size_t kMaxLineBytes = 16 * 1024 * 1024;

  // True when the file existed and was read to its end; false, with the commands untouched,
  // when it does not exist. Read errors and a bad command kind propagate, keeping the commands
  // read before the fault.
  bool LoadScript(const std::string& fileName);
  // Replaces the file with the whole script, keeping the file it replaces under its backup
  // name (a.osf -> a.OS~); an error propagates and leaves the old file.
  void SaveScript(const std::string& fileName) const;
  // Empties the script, resets the connection settings and reads "default.osf".
  void NewScript();

  // The file's bytes as SaveScript writes them.
  std::string ScriptBytes() const;
  // The same bytes handed to out in pieces of about 64 KiB, so that a large script need not be
  // held whole a second time to be saved or compared.
  void WriteBytes(const std::function<void(std::string_view)>& out) const;
  // False when the script holds a character that Windows-1250 has no byte for (it would be
  // saved as "?").
  bool FitsCodePage() const;

 private:
  void ReadLine(const std::string& line, bool& titleRead);
  bool ReadsAsUtf8(const std::string& path) const;
  // Each line of the file as UTF-8 text, its CR LF included.
  void ForEachLine(const std::function<void(const std::string&)>& out) const;

  TSoubor& soubor_;
  TPrikazList& commands_;
  TActionGroupList& groups_;
  UiHost& ui_;
};

// "default.osf" by that exact text: a load under it changes neither caption nor FileName.
inline constexpr const char* kDefaultScriptName = "default.osf";
