#include "script/script_file.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/pending_file.h"
#include "script/script_lines.h"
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

// The connection keys as the editor writes them (read ignoring letter case), with the field
// each fills in the script's settings and in what the file itself holds.
struct TConnectionKey {
  const char* written;
  std::string TSoubor::*field;
  std::string TScriptConnection::*own;
};
constexpr TConnectionKey kConnectionKeys[] = {
    {"Server", &TSoubor::Server, &TScriptConnection::Server},
    {"FTPServer", &TSoubor::FTPServer, &TScriptConnection::FTPServer},
    {"Lokalni cesta", &TSoubor::LocalPath, &TScriptConnection::LocalPath},
    {"Vzdalena cesta", &TSoubor::RemotePath, &TScriptConnection::RemotePath},
    {"FTP Vzdalena cesta", &TSoubor::FTPRemotePath, &TScriptConnection::FTPRemotePath},
    {"Jmeno", &TSoubor::UserName, &TScriptConnection::UserName},
    {"Heslo", &TSoubor::Password, &TScriptConnection::Password},
    {"Proxy", &TSoubor::Proxy, &TScriptConnection::Proxy},
    {"FTPPort", &TSoubor::FTPPort, &TScriptConnection::FTPPort},
    {"HTTPPort", &TSoubor::HTTPPort, &TScriptConnection::HTTPPort},
};

// The connection a save writes: the shop's values never go into the script.
TScriptConnection ConnectionToSave(const TSoubor& s) {
  if (s.AccessLoaded) return s.ScriptOwn;
  TScriptConnection c;
  for (const TConnectionKey& k : kConnectionKeys) c.*k.own = s.*k.field;
  c.UseProxy = s.UseProxy;
  c.Passive = s.Passive;
  return c;
}

// Takes a UTF-8 byte-order mark off the front of a file's first line; true when there was one.
bool DropUtf8Mark(std::string& line) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  if (std::string_view(line).substr(0, kUtf8Mark.size()) != kUtf8Mark) return false;
  line.erase(0, kUtf8Mark.size());
  return true;
}

bool HasHighByte(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

EScriptFileError TooLarge(const std::string& path) {
  return EScriptFileError("Soubor " + path + " je příliš velký na příkazový soubor (více než " +
                          IntToStr(static_cast<int>(TScriptFile::kMaxScriptBytes / (1024 * 1024))) +
                          " MiB).");
}

// Why the reading of a script's lines ended before the end of the file, if it did.
void EndOfLines(const TFileLines& lines, const std::string& path) {
  if (lines.PastLimit()) throw TooLarge(path);
  if (lines.LineTooLong())
    throw EScriptFileError("Soubor " + path + " není příkazový soubor (řádek " +
                           IntToStr(lines.LineNumber()) + " je delší než " +
                           IntToStr(static_cast<long long>(TScriptFile::kMaxLineBytes >> 20)) +
                           " MiB).");
}

// Copies the file to its backup name, block by block (the old file may be anything). The backup
// may hold a password, so it stays its owner's.
void KeepBackupOf(const std::string& path) {
  std::ifstream in(NativePath(path), std::ios::binary);
  if (!in) throw EFileError("Cannot open file " + path);
  TPendingFile backup(BackupFileName(path));
  backup.AllowedMode = 0600;
  std::vector<char> block(64 * 1024);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (in.gcount() > 0) backup.Append(block.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw EFileError("Read error on file " + path);
  backup.Commit();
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
  if (FileSizeOf(path) > kMaxScriptBytes) throw TooLarge(path);
  // Two passes over the file, neither holding it whole: the first finds its code page (and
  // refuses a file that is not text) before anything of the script is replaced.
  const bool utf8 = ReadsAsUtf8(path);
  commands_.Clear();
  soubor_.ScriptOwn = {};

  bool titleRead = false;
  TFileLines lines(path, kMaxScriptBytes, kMaxLineBytes);
  std::string line;
  for (bool first = true; lines.Next(line); first = false) {
    if (first) DropUtf8Mark(line);
    ReadLine(utf8 ? line : Cp1250ToUtf8(line), titleRead);
  }
  EndOfLines(lines, path);

  // A titled script is saved back to its file too; only the caption is the title's.
  if (fileName != kDefaultScriptName) soubor_.FileName = fileName;
  if (!titleRead && fileName != kDefaultScriptName)
    ui_.SetCaption(std::string(kCaption) + " - [" + ExtractFileName(fileName) + "]");
  return true;
}

// Whether a script file is read as UTF-8. Scripts are Windows-1250; an editor of today's
// systems may have saved one as UTF-8, behind a byte-order mark or without one, which is then
// read as UTF-8. UTF-16 and binary files hold NUL bytes, which no script line can: read as
// Windows-1250 they would run part of the script, or nothing, without a word, so they are
// refused. Line ends are ASCII and never inside a UTF-8 sequence, so the file is well-formed
// UTF-8 exactly when each of its lines is.
bool TScriptFile::ReadsAsUtf8(const std::string& path) const {
  TFileLines lines(path, kMaxScriptBytes, kMaxLineBytes);
  std::string line;
  bool marked = false, high = false, valid = true;
  for (bool first = true; lines.Next(line); first = false) {
    if (line.find('\0') != std::string::npos)
      throw EScriptFileError("Soubor " + path +
                             " není textový soubor v kódování Windows-1250 (obsahuje nulové "
                             "bajty; UTF-16 nebo binární soubor).");
    if (first) marked = DropUtf8Mark(line);
    if (!valid || !HasHighByte(line)) continue;
    high = true;
    valid = IsValidUtf8(line);
  }
  EndOfLines(lines, path);
  const bool utf8 = valid && (marked || high);
  if (utf8 && OnDebugLine)
    OnDebugLine("Skript " + path + " je v kódování UTF-8" +
                (marked ? " (značka BOM)" : " (platné vícebajtové znaky)") +
                ", čte se jako UTF-8.");
  return utf8;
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
  // What the file says is kept either way; while the shop's own files supplied the connection
  // the script's keys must not override them.
  TScriptConnection& own = soubor_.ScriptOwn;
  const bool apply = !soubor_.AccessLoaded;
  for (const TConnectionKey& k : kConnectionKeys) {
    if (upperKey != UpperCase(k.written)) continue;
    own.*k.own = value;
    if (apply) soubor_.*k.field = value;
    if (apply && k.field == &TSoubor::Server) ui_.SetServerLabel(value);
  }
  if (upperKey == "POUZIT PROXY") {
    own.UseProxy = value != "0";
    if (apply) soubor_.UseProxy = own.UseProxy;
  } else if (upperKey == "PASIVNIMOD") {
    own.Passive = value == "1";
    if (apply) soubor_.Passive = own.Passive;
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

void TScriptFile::ForEachLine(const std::function<void(const std::string&)>& out) const {
  const TSoubor& s = soubor_;
  const TScriptConnection c = ConnectionToSave(s);
  std::string text;
  auto line = [&text, &out](const std::string& l) {
    text.assign(l).append("\r\n");
    out(text);
  };
  if (!s.Title.empty()) line("Titul=" + s.Title);
  for (const TConnectionKey& k : kConnectionKeys) {
    line(std::string(k.written) + "=" + c.*k.own);
    // Only when on: a file of the old editor, which never wrote it, saves back as it was.
    if (k.own == &TScriptConnection::Proxy && c.UseProxy) line("Pouzit proxy=1");
  }
  line(c.Passive ? "PasivniMod=1" : "PasivniMod=0");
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
}

// The code page maps character by character and every line ends in ASCII, so the lines may be
// converted one by one.
void TScriptFile::WriteBytes(const std::function<void(std::string_view)>& out) const {
  constexpr std::size_t kPieceBytes = 64 * 1024;
  std::string piece;
  ForEachLine([&piece, &out](const std::string& line) {
    piece += Utf8ToCp1250(line);
    if (piece.size() < kPieceBytes) return;
    out(piece);
    piece.clear();
  });
  if (!piece.empty()) out(piece);
}

std::string TScriptFile::ScriptBytes() const {
  std::string bytes;
  WriteBytes([&bytes](std::string_view piece) { bytes += piece; });
  return bytes;
}

bool TScriptFile::FitsCodePage() const {
  bool fits = true;
  ForEachLine([&fits](const std::string& line) { fits = fits && FitsCp1250(line); });
  return fits;
}

void TScriptFile::SaveScript(const std::string& fileName) const {
  const std::string path = ExpandToProgramFolder(fileName);
  TPendingFile file(path);
  if (!ConnectionToSave(soubor_).Password.empty()) file.AllowedMode = 0600;
  WriteBytes([&file](std::string_view piece) { file.Append(piece.data(), piece.size()); });
  // The file replaced stays under its backup name, so a save over the wrong script loses
  // nothing. It is copied, not moved: until the new file takes its name, the old one keeps it.
  if (FileExists(path)) KeepBackupOf(path);
  file.Commit();
}

void TScriptFile::NewScript() {
  commands_.Clear();
  TSoubor& s = soubor_;
  for (std::string* field :
       {&s.UserName, &s.Password, &s.LocalPath, &s.RemotePath, &s.Server, &s.FTPServer, &s.Proxy,
        &s.HTTPPort, &s.FTPPort, &s.DialUpPassword, &s.DialUpUserName, &s.DialUpName})
    field->clear();
  s.ScriptOwn = {};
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
