#include "app/command_line.h"

#include <filesystem>

#include "app/access.h"
#include "app/program.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "util/text.h"

namespace {

// Someone who types "tranzo export.osf" in a folder means the script in that folder; only when
// it is not there is the name taken under the program folder, as always.
std::string ScriptInCurrentFolder(const std::string& name) {
  // The workspace marker, in any letter case, cannot be looked up yet: FindWorkspace sets the path
  // after the scan.
  if (name.empty() || IsAbsolutePath(name) ||
      UpperCase(name).find("<WORKSPACE>") != std::string::npos)
    return name;
  // Only this copy gets forward slashes; a name not found here goes back as it was typed.
  std::string native = name;
  for (char& c : native)
    if (c == '\\') c = '/';
  std::error_code error;
  const std::filesystem::path here = std::filesystem::absolute(native, error);
  // The error codes keep a failed lookup from throwing: it counts as not found, and so does a
  // folder of that name.
  if (error || !std::filesystem::is_regular_file(here, error)) return name;
  return here.lexically_normal().string();
}

}  // namespace

TShopChoice ScanCommandLine(TProgram& program) {
  TShopChoice shop;
  auto& words = program.CmdLine;
  // Going down keeps the index valid, since an erase shifts only words already visited. With
  // "a.osf SHOPID=7 STOPAT=x", STOPAT is taken first, SHOPID ends the scan and "a.osf" is left as
  // the script. Words before the one that ends the scan are not looked at.
  for (int i = static_cast<int>(words.size()) - 1; i >= 0; --i) {
    if (UpperCase(words[i]) == "/EDIT") {
      program.EditMode = true;
      words.erase(words.begin() + i);
      break;
    }
    std::string name, value;
    SplitNameValue(words[i], name, value);
    // Only the name is folded; the value keeps its letter case.
    name = UpperCase(name);
    if (name == "SHOPDIR") {
      shop.ShopDir = value;
      words.erase(words.begin() + i);
      break;
    }
    if (name == "SHOPID" || name == "SHOPKEY") {
      shop.ShopId = value;
      words.erase(words.begin() + i);
      break;
    }
    // These two do not end the scan, so of several STOPAT words reached, the one nearest the front
    // wins.
    if (name == "STOPAT") {
      program.StopAt = value;
      words.erase(words.begin() + i);
    } else if (name == "CONTINUEFROM") {
      program.ContinueFrom = value;
      words.erase(words.begin() + i);
    }
  }
  if (!words.empty()) {
    program.ScriptFileName = ScriptInCurrentFolder(words.front());
    words.erase(words.begin());
  } else {
    program.ScriptFileName.clear();
    program.EditMode = true;
  }
  return shop;
}

void FindWorkspace(TProgram& program, const TShopChoice& shop) {
  // An empty value names no shop: "Workspaces\" alone would be every shop's parent folder.
  if (!shop.ShopId.empty()) {
    // Root "C:\Data" and id "7" give "C:\Data\Workspaces\7"; an empty root gives the relative
    // "Workspaces\7".
    program.WorkspacePath =
        WorkspacesRootDir(program.WorkspacesRoot) + "Workspaces\\" + shop.ShopId;
    return;
  }
  if (shop.ShopDir.empty()) {
    program.EditMode = true;
    throw EShopIDNotSpecified(
        "Výměnu dat nelze provést, nebyla určena prodejna ani cesta.\r\n"
        "Je zapotřebí spouštět s parametrem ShopID nebo ShopDir.");
  }
  // Set before the check because ResolvePath reads WorkspacePath; it keeps this value even when
  // the folder is refused.
  program.WorkspacePath = shop.ShopDir;
  bool exists = false;
  try {
    exists = DirectoryExists(ResolvePath(program, shop.ShopDir));
  } catch (const EPathError&) {
    // A drive this machine does not map holds no folder here: the same refusal as a missing
    // folder, and the start must not go on to an unattended run.
  }
  if (!exists) {
    program.EditMode = true;
    throw Exception("Výměnu dat nelze provést, neplatná cesta k adresáři s daty:\r\n" +
                    shop.ShopDir);
  }
}

void RequireShopFolder(TProgram& p, const TShopChoice& shop) {
  if (shop.ShopId.empty()) return;
  std::string folder = p.WorkspacePath;
  bool exists = false;
  try {
    folder = NativePath(ResolvePath(p, p.WorkspacePath));
    exists = DirectoryExists(folder);
  } catch (const EPathError&) {
    // A drive this machine does not map holds no folder here.
  }
  if (exists) return;
  p.EditMode = true;
  throw Exception("Výměnu dat nelze provést, prodejna " + shop.ShopId + " nemá složku s daty:\r\n" +
                  folder);
}
