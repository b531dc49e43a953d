/*
 * Tries out a shop's set-up without running its script and prints a line for each point, good or
 * bad. Settings, shop folder and script are loaded first into a TProgram, and the later checks run
 * only if shop and script were found, because they read what those steps filled in. They look at
 * the dial-up entry and the local paths, then really log in to the FTP servers and call the web
 * servers, using the clients of a TRunSession as a run would. Failures are counted in one shared
 * counter, which decides between status 0 and 3.
 */
#include "app/shop_check.h"

#include <unistd.h>

#include <filesystem>
#include <set>
#include <utility>

#include "app/access.h"
#include "app/command_line.h"
#include "app/program.h"
#include "app/program_script.h"
#include "app/run_session.h"
#include "app/settings.h"
#include "net/ip_misc.h"
#include "net/tcpip_errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "script/command_table.h"
#include "transfer/ftp_address.h"
#include "transfer/link.h"
#include "util/text.h"

namespace {

// A local path as a command names it, and whether the command reads it (the file should be
// there) or writes it (its folder must be).
struct TNamedPath {
  // The command's Description, used in the printed line and to tell apart commands that name the
  // same path.
  std::string Command;
  std::string Name;
  // False covers deleting as well as writing: in both cases just the folder has to exist.
  bool Read = false;
  bool LinkAnswer = false;  // a saved page answer, taken under the script's local folder
  bool FolderMade = false;  // the command creates the missing folders (a download does)
};

// Why the missing folder cannot be created, empty when it can: the nearest folder above it that
// exists must be one (no file in the way) that this user may add to.
std::string WhyFolderCannotBeMade(const std::filesystem::path& folder) {
  // The error_code overloads keep the file system calls from throwing; a path that cannot be
  // examined counts as missing. With only /a present, /a/b/c climbs to /a, and that folder is
  // judged.
  std::error_code error;
  std::filesystem::path existing = folder;
  // The root has no relative part and is its own parent, so this condition is what ends the climb
  // there.
  while (!std::filesystem::exists(existing, error) && existing.has_relative_path())
    existing = existing.parent_path();
  if (!std::filesystem::is_directory(existing, error))
    return "v cestě je soubor " + existing.string();
  // Adding an entry to a folder takes both write and search permission on it.
  if (::access(existing.c_str(), W_OK | X_OK) != 0)
    return "do složky " + existing.string() + " nelze zapisovat";
  return {};
}

// Holds references only, print_ included, so the program, the session and the print function must
// outlive it. A check reports through Ok or Failed and does not touch the counter itself.
class TShopCheck {
 public:
  TShopCheck(TProgram& program, TRunSession& session,
             const std::function<void(const std::string&)>& print)
      : p_(program), session_(session), print_(print) {}

  int Run(const std::vector<std::string>& args);

 private:
  void Ok(const std::string& what) { print_("ok: " + what); }
  // Line breaks in the cause become spaces, so that a failure stays on one printed line.
  void Failed(const std::string& what, const std::string& cause) {
    ++failures_;
    print_("SELHALO: " + what + ": " + Replace(cause, "\r\n", " "));
  }
  bool CheckShopAndSettings(const std::vector<std::string>& args);
  bool CheckScript();
  void CheckShopFiles();
  void CheckDialUp();
  void CheckPaths();
  void CheckPath(const TNamedPath& path);
  void CheckFtpServers();
  void CheckWebServers();
  std::vector<TNamedPath> NamedPaths() const;

  TProgram& p_;
  TRunSession& session_;
  const std::function<void(const std::string&)>& print_;
  int failures_ = 0;
};

// The && order matters: CheckScript resolves the script's name with the shop that
// CheckShopAndSettings chose, and the remaining checks walk the commands it loaded. After that
// point a failed check does not stop the next one, so one call shows all that can be found.
int TShopCheck::Run(const std::vector<std::string>& args) {
  if (CheckShopAndSettings(args) && CheckScript()) {
    CheckShopFiles();
    CheckDialUp();
    CheckPaths();
    CheckFtpServers();
    CheckWebServers();
  }
  if (failures_ == 0) {
    print_("Kontrola nastavení prodejny: vše v pořádku. (stav 0)");
    return 0;
  }
  print_("Kontrola nastavení prodejny: selhalo bodů: " + std::to_string(failures_) + ". (stav 3)");
  return 3;
}

// A failure in the settings is counted but the check goes on, since the shop can still be looked
// for. Without a shop folder nothing further can be resolved, so that failure returns false.
bool TShopCheck::CheckShopAndSettings(const std::vector<std::string>& args) {
  try {
    // False means defaults are in use, which is reported as a note and not as a failure. In the
    // program's own folder LoadSettings may write the first Tranzo.cfg, and then returns true as
    // well.
    const bool read = LoadSettings(p_);
    // The wait and the limits are handed on so that the later logins and requests run with the
    // values of Tranzo.ini. The log settings are deliberately not applied here.
    p_.SettingsTarget->ApplyWaitForSocket(p_.WaitForSocket);
    p_.SettingsTarget->ApplyPeerLimits(p_.PeerLimits);
    Ok("nastavení programu ve složce " + ProgramFolder() +
       (read ? "" : " (Tranzo.cfg chybí: výchozí hodnoty, log výměny jen v paměti)"));
  } catch (const std::exception& e) {
    Failed("nastavení programu ve složce " + ProgramFolder(), e.what());
  }
  try {
    p_.WorkspacesRoot = ReadWorkspacesRoot();
    // Has to be set before ScanCommandLine, which gets nothing but the program; the choice it
    // returns then guides the next two calls.
    p_.CmdLine = args;
    const TShopChoice shop = ScanCommandLine(p_);
    FindWorkspace(p_, shop);
    RequireShopFolder(p_, shop);
    Ok("složka prodejny " + NativePath(ResolvePath(p_, p_.WorkspacePath)));
  } catch (const std::exception& e) {
    Failed("prodejna", e.what());
    return false;
  }
  return true;
}

bool TShopCheck::CheckScript() {
  if (p_.ScriptFileName.empty()) {
    Failed("skript", "na příkazovém řádku není uveden");
    return false;
  }
  // Starts as the name from the command line, so that the catch below can name the script even
  // when ResolvePath throws.
  std::string script = p_.ScriptFileName;
  try {
    script = ResolvePath(p_, p_.ScriptFileName);
    if (!FileExists(script)) {
      Failed("skript " + script, "soubor neexistuje");
      return false;
    }
    if (!LoadScript(p_, script)) {
      Failed("skript " + script, "nelze načíst");
      return false;
    }
  } catch (const std::exception& e) {
    Failed("skript " + script, e.what());
    return false;
  }
  Ok("skript " + NativePath(script) + " (příkazů: " + std::to_string(p_.Commands.Count()) + ")");
  return true;
}

// Reports only, and cannot add a failure: a missing server.ini means the connection written in the
// script, a missing kvelto2.ini the default values. The network line is left out when no access
// was loaded.
void TShopCheck::CheckShopFiles() {
  const std::string serverIni = NativePath(ResolvePath(p_, p_.WorkspacePath)) + "/server.ini";
  if (p_.Soubor.AccessLoaded)
    Ok("přístup prodejny " + serverIni);
  else
    Ok("přístup prodejny: " + serverIni + " chybí, platí připojení zapsané ve skriptu");
  const std::string shopIni = NativePath(ResolvePath(p_, "kvelto2.ini"));
  if (p_.Soubor.AccessLoaded && !FileExists(shopIni))
    Ok("nastavení sítě: " + shopIni +
       " chybí, platí výchozí hodnoty (vytáčení zapnuto, aktivní FTP)");
  else if (p_.Soubor.AccessLoaded)
    Ok("nastavení sítě " + shopIni + (p_.Soubor.Passive ? " (pasivní FTP)" : " (aktivní FTP)"));
}

// Applies only when dialling is both enabled and automatic. The entry is looked up in the phone
// book by name, and no call is made.
void TShopCheck::CheckDialUp() {
  const TSoubor& s = p_.Soubor;
  if (!s.DialUpEnabled || !s.AutoDial) return;
  // Null means the computer has no dial-up; a run then goes on without it, so this is no failure.
  TDialUp* dialUp = session_.Modem().DialUp();
  if (!dialUp) {
    Ok("vytáčené připojení: počítač ho nemá, výměna poběží bez vytáčení");
    return;
  }
  // Nobody chooses an entry for a run nobody watches: without a known one it ends with 4.
  const std::string what = "vytáčené připojení před výměnou";
  if (s.DialUpName.empty()) {
    Failed(what,
           "kvelto2.ini nejmenuje položku (DialUp_Name) a bez obsluhy ji nikdo nevybere; "
           "vypněte vytáčení (DialUp_Enabled=0) nebo položku uveďte");
    return;
  }
  for (const std::string& entry : dialUp->Entries())
    if (SameText(entry, s.DialUpName)) {
      Ok(what + ": vytočí se „" + entry + "“ (nevytáčí se teď)");
      return;
    }
  Failed(what, "položka „" + s.DialUpName + "“ není v telefonním seznamu");
}

// Collects the local side of each enabled command: the target of a download but the source of an
// upload. A batch gives two paths, its list to read and its done file to write. Empty names are
// dropped, and kinds without a local path add nothing.
std::vector<TNamedPath> TShopCheck::NamedPaths() const {
  std::vector<TNamedPath> paths;
  for (int i = 0; i < p_.Commands.Count(); ++i) {
    const TPrikaz& c = p_.Commands[i];
    if (!c.Enabled) continue;
    const auto add = [&](const std::string& name, bool read, bool link = false,
                         bool folderMade = false) {
      if (!name.empty()) paths.push_back({c.Description, name, read, link, folderMade});
    };
    switch (c.Kind) {
      case pk_Download:
        add(TFileParams::From(c).Target, false, false, true);
        break;
      case pk_Upload:
        add(TFileParams::From(c).Source, true);
        break;
      case pk_Link:
        add(TLinkParams::From(c).SaveAs, false, true);
        break;
      case pk_IniWrite:
        add(TIniWriteParams::From(c).File, false);
        break;
      case pk_DeleteFile:
        add(TDeleteFileParams::From(c).Path, false);
        break;
      case pk_BatchUpload:
      case pk_BatchDownload:
        add(TListParams::From(c).ListFile, true);
        add(TListParams::From(c).DoneFile, false);
        break;
      default:
        break;
    }
  }
  return paths;
}

// The same command and path are checked once, while another command's use of that path gets its
// own line. The line break in the key keeps the pairs apart: "ab" with "c" would otherwise equal
// "a" with "bc".
void TShopCheck::CheckPaths() {
  std::set<std::string> seen;
  for (const TNamedPath& path : NamedPaths())
    if (seen.insert(path.Command + "\n" + path.Name).second) CheckPath(path);
}

// The folder decides the result. If it is missing, a download may still pass when the folder can
// be created, while other commands fail. A missing file to be read is merely noted in the ok line.
void TShopCheck::CheckPath(const TNamedPath& path) {
  const std::string what = "cesta příkazu „" + path.Command + "“ " + path.Name;
  std::string native;
  try {
    // A saved answer is placed under the script's LocalPath, with its slashes turned to
    // backslashes first; other names are resolved against the shop folder.
    native = NativePath(path.LinkAnswer
                            ? ExpandToLocalPath(Replace(path.Name, "/", "\\"), p_.Soubor.LocalPath)
                            : ResolvePath(p_.WorkspacePath, path.Name));
  } catch (const std::exception& e) {
    Failed(what, e.what());
    return;
  }
  std::error_code error;
  const std::filesystem::path file(native);
  const std::string folder = file.parent_path().string();
  if (!std::filesystem::is_directory(folder, error)) {
    // The fixed text is never empty, so a path without FolderMade always takes the failure branch
    // below.
    const std::string why = path.FolderMade ? WhyFolderCannotBeMade(folder) : "neexistuje";
    if (!why.empty()) {
      Failed(what, "složka " + folder + (path.FolderMade ? " nelze vytvořit: " : " ") + why);
      return;
    }
    Ok(what + " → " + native + " (složka " + folder + " teď neexistuje, stažení ji vytvoří)");
    return;
  }
  // A file the shop application writes just before the run need not be there now.
  const bool missing = path.Read && !std::filesystem::exists(file, error);
  Ok(what + " → " + native + (missing ? " (soubor teď neexistuje)" : ""));
}

// Works out the server of each enabled FTP command and logs in once for each pair of host and
// user. Ten downloads from one account therefore cost one login and print one line.
void TShopCheck::CheckFtpServers() {
  TFtpTransfers& transfers = session_.Transfers();
  std::set<std::pair<std::string, std::string>> seen;
  for (int i = 0; i < p_.Commands.Count(); ++i) {
    const TPrikaz& c = p_.Commands[i];
    if (!c.Enabled) continue;
    std::string remote;
    // Batch commands keep this value and the empty remote name, so their address comes from the
    // site's own settings.
    TRemoteNameUse use = TRemoteNameUse::Batch;
    if (c.Kind == pk_Download) {
      remote = TFileParams::From(c).Source;
      use = TRemoteNameUse::Download;
    } else if (c.Kind == pk_Upload) {
      remote = TFileParams::From(c).Target;
      use = TRemoteNameUse::Upload;
    } else if (c.Kind == pk_RemoteDelete) {
      remote = TRemoteDeleteParams::From(c).Target;
      use = TRemoteNameUse::Delete;
    } else if (c.Kind != pk_BatchUpload && c.Kind != pk_BatchDownload) {
      continue;
    }
    const TFtpAddress address = FtpAddressOf(remote, transfers.Site(), use);
    // Noted before the attempt, so a login that failed is not tried again for the next command.
    if (!seen.insert({address.Host, address.UserName}).second) continue;
    const std::string what =
        "přihlášení k serveru " + address.Host + " jako " + FtpLoginName(address.UserName);
    try {
      transfers.ApplyAddress(address);
      // The client is shared by all the logins, so the mode and proxy are set before each of them.
      transfers.Ftp().Account.Passive = p_.Soubor.Passive;
      transfers.Ftp().Account.Proxy = transfers.ProxyString();
      transfers.Client().Login();
      Ok(what);
    } catch (const EProtocolError& e) {
      // The server's own code says what refused: 530 is the account, 421 the server.
      Failed(what, e.Code > 0 ? std::to_string(e.Code) + " " + e.what() : e.what());
    } catch (const std::exception& e) {
      Failed(what, e.what());
    }
    // Outside the try, so that a failed login is cleaned up too before the next address is
    // applied.
    transfers.LogoutClients();
  }
}

// Gathers the addresses of the enabled link commands, reduces each to its server's root and
// requests each root once. An address without a host is passed over silently.
void TShopCheck::CheckWebServers() {
  const TSoubor& s = p_.Soubor;
  std::vector<std::string> addresses;
  for (int i = 0; i < p_.Commands.Count(); ++i) {
    const TPrikaz& c = p_.Commands[i];
    if (c.Enabled && c.Kind == pk_Link)
      addresses.push_back(
          CompleteLinkAddress(TLinkParams::From(c).Address, s.Server, s.RemotePath));
  }
  // The secure session's pages are on the shop's web server.
  if (s.Encrypting && !s.Server.empty()) addresses.push_back("http://" + s.Server + "/");
  std::set<std::string> seen;
  T_HTTP& http = session_.Link().HTTP;
  for (const std::string& address : addresses) {
    // Only protocol, host and port are used below; a user name or password in the address reaches
    // neither the request nor the printed line.
    std::string protocol, user, password, host, port, path;
    ParseURL(address, protocol, user, password, host, port, path);
    if (protocol.empty()) protocol = "http";
    // The server's root page: it proves the server answers without calling any page of the
    // shop, which could import or change something.
    const std::string root =
        LowerCase(protocol) + "://" + host + (port.empty() ? "" : ":" + port) + "/";
    if (host.empty() || !seen.insert(root).second) continue;
    const std::string what = "webový server " + root;
    try {
      // The session's HTTP client keeps its state between calls, so address, pins, proxy, extra
      // headers and stream are set afresh for each server.
      http.Request.URL = root;
      http.Peer.TlsPins = s.TlsPins;
      http.Request.Proxy =
          s.UseProxy && !s.Proxy.empty() ? s.Proxy + ":" + s.HTTPPort : std::string();
      http.Request.ExtraHeaders.clear();
      http.Stream.Clear();
      http.Action();
      // An answer with any status code passes and shows its number; only an exception counts as a
      // failure.
      Ok(what + " (odpověď " + std::to_string(http.Answer.StatusCode) + ")");
    } catch (const std::exception& e) {
      Failed(what, e.what());
    }
  }
}

}  // namespace

int CheckShopSetUp(UiHost& ui, const std::vector<std::string>& args,
                   const std::function<void(const std::string&)>& print) {
  TProgram program(ui);
  // A check writes no log of its own and leaves the run going on in the folder alone.
  program.KeepDebugLog = true;
  // Created after KeepDebugLog is set, because a session deals with the previous debug log as it
  // is constructed. Declared after the program it refers to, it is also destroyed first.
  TRunSession session(program);
  return TShopCheck(program, session, print).Run(args);
}
