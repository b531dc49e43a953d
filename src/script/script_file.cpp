#include "script/script_file.h"

#include "platform/files.h"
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

}  // namespace

bool TScriptFile::LoadScript(const std::string& fileName) {
  RefillOnExit refill(ui_);
  soubor_.HasGroups = false;
  soubor_.Passive = false;
  groups_.clear();
  if (OnReadAccess) OnReadAccess();

  const std::string path = ExpandToProgramFolder(fileName);
  if (!FileExists(path)) return false;
  const std::string text = Cp1250ToUtf8(ReadFileBytes(path));
  commands_.Clear();

  bool titleRead = false;
  size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ReadLine(line, titleRead);
    start = end + 1;
  }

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

std::string TScriptFile::ScriptBytes() const {
  const TSoubor& s = soubor_;
  std::string text;
  auto line = [&text](const std::string& l) { text += l + "\r\n"; };
  line("Server=" + s.Server);
  line("FTPServer=" + s.FTPServer);
  line("Lokalni cesta=" + s.LocalPath);
  line("Vzdalena cesta=" + s.RemotePath);
  line("FTP Vzdalena cesta=" + s.FTPRemotePath);
  line("Jmeno=" + s.UserName);
  line("Heslo=" + s.Password);
  line("Proxy=" + s.Proxy);
  line("FTPPort=" + s.FTPPort);
  line("HTTPPort=" + s.HTTPPort);
  line(s.Passive ? "PasivniMod=1" : "PasivniMod=0");
  for (int i = 0; i < commands_.Count(); ++i)
    line("Prikaz" + IntToStr(i) + "=" + commands_[i].ToLine());
  return Utf8ToCp1250(text);
}

void TScriptFile::SaveScript(const std::string& fileName) const {
  WriteFileAtomic(ExpandToProgramFolder(fileName), ScriptBytes());
}

void TScriptFile::NewScript() {
  commands_.Clear();
  TSoubor& s = soubor_;
  for (std::string* field :
       {&s.UserName, &s.Password, &s.LocalPath, &s.RemotePath, &s.Server, &s.FTPServer, &s.Proxy,
        &s.HTTPPort, &s.FTPPort, &s.DialUpPassword, &s.DialUpUserName, &s.DialUpName})
    field->clear();
  ui_.SetServerLabel("");
  s.AccessLoaded = false;
  s.UseProxy = false;
  s.Passive = false;
  s.DialUpEnabled = false;
  s.Encrypting = false;
  s.AutoDial = true;
  LoadScript(kDefaultScriptName);
  ui_.SetCaption(kCaption);
}
