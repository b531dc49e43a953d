#include "script/script_file.h"

#include <climits>

#include "platform/files.h"
#include "platform/pending_file.h"
#include "util/cp1250.h"
#include "util/text.h"

namespace {

const char* const kCaption = "Výměna dat s www serverem";

// Refills the editor's command list however the load ends.
class RefillOnExit {
 public:
  explicit RefillOnExit(UiHost& ui) : ui_(ui) {}
  ~RefillOnExit() { ui_.RefillCommandList(); }
  RefillOnExit(const RefillOnExit&) = delete;
  RefillOnExit& operator=(const RefillOnExit&) = delete;

 private:
  UiHost& ui_;
};

TActionGroup GroupFromValue(const std::string& value, int firstCommand) {
  TActionGroup group;
  group.FirstCommand = firstCommand;
  const auto semicolon = value.find(';');
  group.Description = value.substr(0, semicolon);
  if (semicolon != std::string::npos) {
    std::vector<std::string> pieces;
    SplitToList(value.substr(semicolon + 1), ",", pieces);
    for (const auto& piece : pieces) group.Names.push_back(Trim(piece));
  }
  return group;
}

// The text of a script file. Scripts are Windows-1250; an editor of today's systems may have
// saved one as UTF-8 behind a byte-order mark, which is then read as UTF-8. UTF-16 and binary
// files hold NUL bytes, which no script line can: read as Windows-1250 they would run part of
// the script, or nothing, without a word, so they are refused.
std::string ScriptText(const std::string& bytes, const std::string& path) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  if (bytes.find('\0') != std::string::npos)
    throw EScriptFileError("Soubor " + path +
                           " není textový soubor v kódování Windows-1250 (obsahuje nulové bajty; "
                           "UTF-16 nebo binární soubor).");
  if (std::string_view(bytes).substr(0, kUtf8Mark.size()) == kUtf8Mark) {
    const std::string_view rest = std::string_view(bytes).substr(kUtf8Mark.size());
    return IsValidUtf8(rest) ? std::string(rest) : Cp1250ToUtf8(rest);
  }
  return Cp1250ToUtf8(bytes);
}

}  // namespace

bool TScriptFile::LoadScript(const std::string& fileName) {
  RefillOnExit refill(ui_);
  soubor_.HasGroups = false;
  soubor_.Passive = false;
  groups_.clear();
  if (OnReadAccess) OnReadAccess();

  const std::string path = ExpandToProgramFolder(fileName);
  if (!FileExists(path)) return false;
  const std::string text = ScriptText(ReadFileBytes(path), path);
  commands_.Clear();

  bool titleRead = false;
  // CR LF, LF and a lone CR all end a line, as Windows editors take them.
  for (const std::string& line : TextLines(text)) ReadLine(line, titleRead);

  if (!titleRead && fileName != kDefaultScriptName) {
    soubor_.FileName = fileName;
    ui_.SetCaption(std::string(kCaption) + " - [" + ExtractFileName(fileName) + "]");
  }
  return true;
}

void TScriptFile::ReadLine(const std::string& line, bool& titleRead) {
  std::string key, value;
  SplitNameValue(line, key, value);
  if (UpperCase(LeftStr(key, 7)) == "ACTION_") {
    soubor_.HasGroups = true;
    groups_.push_back(GroupFromValue(value, commands_.Count()));
  }
  if (UpperCase(LeftStr(key, 6)) == "PRIKAZ") {
    auto command = std::make_unique<TPrikaz>();
    command->FromLine(line);
    commands_.Add(std::move(command));
    return;
  }
  const std::string upperKey = UpperCase(key);
  if (upperKey == "TITUL" || upperKey == "TITLE") {
    soubor_.Title = value;
    ui_.SetCaption(value);
    titleRead = true;
  }
  // The shop's own files supplied the connection: the script's keys must not override them.
  if (soubor_.AccessLoaded) return;
  ApplyConnectionKey(upperKey, value);
}

void TScriptFile::ApplyConnectionKey(const std::string& upperKey, const std::string& value) {
  TSoubor& s = soubor_;
  if (upperKey == "SERVER") {
    s.Server = value;
    ui_.SetServerLabel(value);
  } else if (upperKey == "FTPSERVER") {
    s.FTPServer = value;
  } else if (upperKey == "LOKALNI CESTA") {
    s.LocalPath = value;
  } else if (upperKey == "VZDALENA CESTA") {
    s.RemotePath = value;
  } else if (upperKey == "FTP VZDALENA CESTA") {
    s.FTPRemotePath = value;
  } else if (upperKey == "JMENO") {
    s.UserName = value;
  } else if (upperKey == "HESLO") {
    s.Password = value;
  } else if (upperKey == "PROXY") {
    s.Proxy = value;
  } else if (upperKey == "POUZIT PROXY") {
    s.UseProxy = value != "0";
  } else if (upperKey == "FTPPORT") {
    s.FTPPort = value;
  } else if (upperKey == "HTTPPORT") {
    s.HTTPPort = value;
  } else if (upperKey == "PASIVNIMOD") {
    s.Passive = value == "1";
  }
}

namespace {

// The value of an ACTION_ line as GroupFromValue reads it.
std::string GroupValue(const TActionGroup& group) {
  std::string value = group.Description;
  for (size_t i = 0; i < group.Names.size(); ++i) value += (i ? "," : ";") + group.Names[i];
  return value;
}

// A command keeps the name the groups, STOPAT and CONTINUEFROM know it by; one named after its
// position (or not named) is written as the editor always wrote it.
std::string CommandKey(const TPrikaz& command, int index) {
  if (command.Name.empty() || command.Name == IntToStr(index)) return "Prikaz" + IntToStr(index);
  return "Prikaz_" + command.Name;
}

}  // namespace

std::string TScriptFile::ScriptBytes() const {
  const TSoubor& s = soubor_;
  std::string text;
  auto line = [&text](const std::string& l) { text += l + "\r\n"; };
  if (!s.Title.empty()) line("Titul=" + s.Title);
  line("Server=" + s.Server);
  line("FTPServer=" + s.FTPServer);
  line("Lokalni cesta=" + s.LocalPath);
  line("Vzdalena cesta=" + s.RemotePath);
  line("FTP Vzdalena cesta=" + s.FTPRemotePath);
  line("Jmeno=" + s.UserName);
  line("Heslo=" + s.Password);
  line("Proxy=" + s.Proxy);
  // Only when on: a file of the old editor, which never wrote it, saves back as it was.
  if (s.UseProxy) line("Pouzit proxy=1");
  line("FTPPort=" + s.FTPPort);
  line("HTTPPort=" + s.HTTPPort);
  line(s.Passive ? "PasivniMod=1" : "PasivniMod=0");
  // Each group line goes in front of its first command, where the reader takes it from.
  size_t group = 0;
  auto groupsUpTo = [&](int index) {
    for (; group < groups_.size() && groups_[group].FirstCommand <= index; ++group)
      line("ACTION_" + IntToStr(static_cast<int>(group) + 1) + "=" + GroupValue(groups_[group]));
  };
  for (int i = 0; i < commands_.Count(); ++i) {
    groupsUpTo(i);
    line(CommandKey(commands_[i], i) + "=" + commands_[i].ToLine());
  }
  groupsUpTo(INT_MAX);
  return Utf8ToCp1250(text);
}

void TScriptFile::SaveScript(const std::string& fileName) const {
  TPendingFile file(ExpandToProgramFolder(fileName));
  const std::string bytes = ScriptBytes();
  file.Append(bytes.data(), bytes.size());
  if (!soubor_.Password.empty()) file.AllowedMode = 0600;
  file.Commit();
}

void TScriptFile::NewScript() {
  commands_.Clear();
  TSoubor& s = soubor_;
  for (std::string* field :
       {&s.UserName, &s.Password, &s.LocalPath, &s.RemotePath, &s.Server, &s.FTPServer, &s.Proxy,
        &s.HTTPPort, &s.FTPPort, &s.DialUpPassword, &s.DialUpUserName, &s.DialUpName})
    field->clear();
  ui_.SetServerLabel("");
  // Saved with the script now: a new script must not carry the old one's title.
  s.Title.clear();
  s.AccessLoaded = false;
  s.UseProxy = false;
  s.Passive = false;
  s.DialUpEnabled = false;
  s.Encrypting = false;
  s.AutoDial = true;
  LoadScript(kDefaultScriptName);
  ui_.SetCaption(kCaption);
}
