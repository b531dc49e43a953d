/*
 * Sorts the command line into the program's own options and the words left for the script and the
 * pages, and settles what can be answered before anything starts. TakeProgramOptions does the
 * sorting and rewrites the list it is given; AnswerBeforeStart runs it on a copy, prints help, the
 * version or a refusal, and returns an exit status or -1. The two texts at the end are written by
 * hand and have to follow the option words and exit statuses used in the code.
 */
#include "app/program_options.h"

#include <cstdio>

#include "app/program_info.h"
#include "app/run_summary.h"

namespace {

// A lone "-" and an empty word are not options and stay ordinary words; "/EDIT" stays one too,
// because it starts with a slash.
bool LooksLikeOption(const std::string& word) {
  return word.size() > 1 && word[0] == '-';
}

}  // namespace

TProgramOptions TakeProgramOptions(std::vector<std::string>& args) {
  TProgramOptions options;
  std::vector<std::string> after;
  // Only the first "--" divides the line, since the loop ends there; a second one is kept among
  // the words behind it.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--") continue;
    // Copied before the resize below destroys these words. The + 1 skips "--" itself; when "--" is
    // the last word, nothing is copied.
    after.assign(args.begin() + static_cast<long>(i) + 1, args.end());
    args.resize(i);
    break;
  }
  // Has to come before the loop, which would put "--summary" among the unknown options and its
  // file among the script's words. The words after "--" are already cut off, so a "--summary"
  // there is not taken.
  options.Summary = TakeSummaryOption(args);
  std::vector<std::string> kept;
  for (const std::string& word : args) {
    // Words are compared whole: "-qh" is not split into two options but ends up in Unknown.
    // Repeating an option only sets the same flag again.
    if (word == "-h" || word == "--help")
      options.Help = true;
    else if (word == "--version")
      options.Version = true;
    else if (word == "-q" || word == "--quiet")
      options.Quiet = true;
    else if (word == "--check")
      options.Check = true;
    else if (word == "--edit")
      options.Edit = true;
    else if (LooksLikeOption(word))
      options.Unknown.push_back(word);  // also "--summary" without its file
    else
      kept.push_back(word);
  }
  // These words skip the option test and go behind the kept ones, so the order holds: "-q a.osf --
  // -x" sets Quiet and leaves "a.osf" and "-x".
  kept.insert(kept.end(), after.begin(), after.end());
  args = std::move(kept);
  return options;
}

int AnswerBeforeStart(const std::vector<std::string>& commandLine) {
  // Sorting removes the options from the list it gets, so it works on a copy and the caller's list
  // stays whole.
  std::vector<std::string> args = commandLine;
  const TProgramOptions options = TakeProgramOptions(args);
  // Asked about the program, it answers wherever the word stands: no script can be called by
  // these words.
  if (options.Help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (options.Version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  // Reached only without --help and --version, so "--help --bogus" still prints the help and
  // returns 0. Only the first unknown word is named, however many there are.
  if (!options.Unknown.empty()) {
    std::fprintf(stderr, "tranzo: neznámá volba %s\n%s", options.Unknown.front().c_str(),
                 UsageText().c_str());
    return 2;
  }
  // Nothing to run: no words at all, or options alone ("tranzo -q"). The editor needs none.
  if (args.empty() && !options.Edit) {
    // Only words are left in args by now, so "tranzo -q" and "tranzo --" both end here, and so
    // does --check alone. The command line must come without the program's own name, or the list
    // would not be empty.
    std::fputs(UsageText().c_str(), stderr);
    return 2;
  }
  // Lies outside the exit statuses 0 to 4, so the caller can tell "go on and start" from an answer
  // already given.
  return -1;
}

// Both refusals in AnswerBeforeStart print this last, so it ends with its own line break.
std::string UsageText() {
  return "Použití: tranzo [-q] [--summary SOUBOR] skript.osf SHOPID=id | SHOPDIR=složka\n"
         "                [STOPAT=jméno] [CONTINUEFROM=jméno] [slova pro stránky ...]\n"
         "        tranzo --check skript.osf SHOPID=id | SHOPDIR=složka\n"
         "        tranzo --edit [skript.osf] [SHOPID=id | SHOPDIR=složka]\n"
         "Všechny volby a proměnné prostředí: tranzo --help\n";
}

// The options tested in TakeProgramOptions are described here, and the exit statuses repeat the
// values of TRunOutcome, so a change in either needs one here. The pieces form a single literal:
// each line carries its own \n, and the doubled backslash in the SHOPID line prints as one.
std::string HelpText() {
  return "Použití: tranzo [volby] skript.osf SHOPID=id | SHOPKEY=id | SHOPDIR=složka\n"
         "               [STOPAT=jméno] [CONTINUEFROM=jméno] [další slova ...]\n"
         "        tranzo [volby] /EDIT [skript.osf] [SHOPID=id | SHOPDIR=složka]\n"
         "        tranzo --edit [skript.osf] [SHOPID=id | SHOPDIR=složka]\n"
         "        tranzo --check skript.osf SHOPID=id | SHOPDIR=složka\n"
         "\n"
         "Slova:\n"
         "  skript.osf          příkazový soubor, který se má provést (první neznámé slovo;\n"
         "                      může obsahovat <workspace>; hledá se v aktuální složce,\n"
         "                      pak ve složce programu)\n"
         "  SHOPID=id           prodejna ve složce Workspaces\\id pod WorkspacesRoot\n"
         "  SHOPKEY=id          totéž jako SHOPID\n"
         "  SHOPDIR=složka      složka prodejny (relativní vůči složce programu)\n"
         "  STOPAT=jméno        příkaz, u kterého se provádění zastaví\n"
         "  CONTINUEFROM=jméno  příkaz, od kterého se provádění začne\n"
         "  /EDIT               režim úprav skriptů; bez prodejny ohlásí, že chybí\n"
         "\n"
         "Slova se prohledávají od konce; /EDIT, SHOPID, SHOPKEY a SHOPDIR prohledávání\n"
         "ukončí. Ostatní slova lze předat volaným stránkám.\n"
         "\n"
         "Volby (kdekoli před --):\n"
         "  -q, --quiet         vypíše jen selhání a poslední řádek s výsledkem\n"
         "  --summary SOUBOR    zapíše souhrn běhu ve formátu JSON (pro dohled)\n"
         "  --check             ověří nastavení, prodejnu, skript a cesty, které skript\n"
         "                      jmenuje, přihlásí se k serveru FTP/SFTP a zkusí webový\n"
         "                      server; nic nepřenáší. Každý bod vypíše jako ok nebo\n"
         "                      selhalo s příčinou (stav 0 nebo 3)\n"
         "  --edit              editor skriptů; bez prodejny a skriptu otevře nový skript\n"
         "                      bez hlášení o chybějící prodejně (spouštění z nabídky)\n"
         "  -h, --help          tento přehled\n"
         "  --version           verze programu\n"
         "  --                  další slova nejsou volby (skript, jehož jméno začíná -)\n"
         "Jiné slovo začínající - program odmítne (stav 2).\n"
         "\n"
         "Bez /EDIT a --edit proběhne výměna bez obsluhy a program pak sám skončí.\n"
         "S displejem ukazuje okna, jinak píše průběh na standardní chybový výstup.\n"
         "Poslední vypsaný řádek uvádí výsledek. Ve složce programu probíhá vždy jen\n"
         "jedna výměna; další čeká a jednou oznámí, na který proces čeká.\n"
         "\n"
         "Proměnné prostředí:\n"
         "  TRANZO_HOME         složka programu (nastavení, logy, zámek Tranzo.lock);\n"
         "                      bez ní složka s programem, je-li zapisovatelná, jinak\n"
         "                      $XDG_DATA_HOME/tranzo\n"
         "  XDG_DATA_HOME, HOME kde leží složka programu nainstalovaného programu\n"
         "                      ($HOME/.local/share/tranzo bez XDG_DATA_HOME)\n"
         "  TRANZO_REGISTRY     soubor s hodnotou WorkspacesRoot (jinak\n"
         "                      /etc/tranzo/registry.ini)\n"
         "  TRANZO_SUMMARY      soubor souhrnu běhu, není-li dána volba --summary\n"
         "  TRANZO_LOCK_SECONDS jak dlouho čekat na jinou výměnu ve složce programu\n"
         "                      (sekundy, výchozí 3600)\n"
         "  TRANZO_PROGRESS_SNAPSHOT  soubor PNG, do kterého se uloží okno průběhu\n"
         "  TRANZO_LOGS_KEEP    kolik starších logů výměny a ladicích logů ponechat\n"
         "                      (s datem v názvu), nemá-li Tranzo.ini [Logs] Keep\n"
         "  TRANZO_CORE_DUMPS   1: pád smí zapsat výpis paměti (jinak jej program\n"
         "                      nedovolí, aby v něm nezůstala hesla)\n"
         "  STATE_DIRECTORY     stavová složka jednotky systemd; složka programu v ní\n"
         "                      dostane při prvním běhu záznam nastavení se zapnutým logem\n"
         "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM  displej pro okna; bez nich běží\n"
         "                      výměna bez oken\n"
         "  SSH_AUTH_SOCK       agent SSH pro přihlášení k serveru SFTP\n"
         "  SSL_CERT_FILE, SSL_CERT_DIR  certifikační autority mimo systémové\n"
         "  TMPDIR              složka dočasných souborů (jinak /tmp)\n"
         "  LC_ALL, LC_NUMERIC, LANG  desetinný oddělovač čísel ukládaných do skriptu\n"
         "  PATH                kde se hledá nmcli (vytáčení přes NetworkManager); bez\n"
         "                      nmcli nebo bez běžícího NetworkManageru nemá počítač\n"
         "                      vytáčené připojení a výměna běží bez vytáčení\n"
         "\n"
         "Návratové kódy:\n"
         "  0  výměna skončila a žádná skupina akcí neselhala (také po zavření editoru;\n"
         "     --check: vše v pořádku)\n"
         "  1  příkazový soubor chybí nebo ho nelze načíst; nic neproběhlo\n"
         "  2  chyba při spouštění (chybí prodejna nebo její složka, neznámá volba, žádná\n"
         "     slova, nepoužitelný zámek), nebo editor bez displeje\n"
         "  3  výměna skončila, ale některá skupina akcí selhala; bez skupin: selhal\n"
         "     přenos, odkaz nebo vytáčení a skript výsledek hned netestoval; nebo nešlo\n"
         "     zapsat log výměny (--check: některý bod selhal)\n"
         "  4  výměna byla přerušena: obsluhou, spojením, které nešlo obnovit,\n"
         "     nenavázaným vytáčeným spojením, odmítnutou bezpečnou komunikací, nebo\n"
         "     jiná výměna ve složce programu neskončila včas\n";
}
