/*
 * Turns the command line into program state in two steps. ScanCommandLine takes the settings and
 * the script name out of the word list and returns the shop choice; FindWorkspace then makes the
 * workspace path from that choice, so it has to run second. Both can switch the program to editor
 * mode, and FindWorkspace does so before it throws. The help text describes the same words and has
 * to change along with the scan.
 */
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

std::string CommandLineHelp() {
  // ScanCommandLine has no branch for -h, --help or --version and would treat them as ordinary
  // words.
  return "Použití: tranzo [skript.osf] [SHOPID=id | SHOPKEY=id | SHOPDIR=složka]\n"
         "               [STOPAT=jméno] [CONTINUEFROM=jméno] [/EDIT] [další slova ...]\n"
         "\n"
         "  skript.osf          příkazový soubor, který se má provést (první neznámé slovo;\n"
         "                      může obsahovat <workspace>)\n"
         "  SHOPID=id           prodejna ve složce Workspaces\\id pod WorkspacesRoot\n"
         "  SHOPKEY=id          totéž jako SHOPID\n"
         "  SHOPDIR=složka      složka prodejny (relativní vůči složce programu)\n"
         "  STOPAT=jméno        příkaz, u kterého se provádění zastaví\n"
         "  CONTINUEFROM=jméno  příkaz, od kterého se provádění začne\n"
         "  /EDIT               režim úprav skriptů\n"
         "  -h, --help          tento přehled\n"
         "  --version           verze programu\n"
         "\n"
         "Slova se prohledávají od konce; /EDIT, SHOPID, SHOPKEY a SHOPDIR prohledávání\n"
         "ukončí. Ostatní slova lze předat volaným stránkám.\n"
         "\n"
         "Bez /EDIT proběhne výměna bez obsluhy a program pak sám skončí. S displejem\n"
         "(DISPLAY, WAYLAND_DISPLAY nebo QT_QPA_PLATFORM) ukazuje okna, jinak píše průběh\n"
         "na standardní chybový výstup. Poslední vypsaný řádek uvádí výsledek.\n"
         "\n"
         "Návratové kódy:\n"
         "  0  výměna skončila a žádná skupina akcí neselhala (také po zavření editoru)\n"
         "  1  příkazový soubor chybí nebo ho nelze načíst; nic neproběhlo\n"
         "  2  chyba při spouštění (např. chybí prodejna), nebo editor bez displeje\n"
         "  3  výměna skončila, ale některá skupina akcí selhala; bez skupin: selhal\n"
         "     přenos, odkaz nebo vytáčení a skript výsledek hned netestoval\n"
         "  4  výměna byla přerušena: obsluhou, spojením, které nešlo obnovit,\n"
         "     nenavázaným vytáčeným spojením nebo odmítnutou bezpečnou komunikací\n";
}
