#pragma once

#include <string>
#include <vector>

// The program's own options, as a Linux command has them; the described words (the script,
// SHOPID=, SHOPDIR=, STOPAT=, CONTINUEFROM=, /EDIT, words for the pages) are left to the
// command-line scan.
struct TProgramOptions {
  bool Help = false;     // -h, --help
  bool Version = false;  // --version
  bool Quiet = false;    // -q, --quiet: only failures and the outcome line
  bool Check = false;    // --check: the shop's set-up is checked, nothing is transferred
  // --edit: the editor, with the script and the shop when they are named, without the missing
  // shop's error box when they are not (what a desktop entry starts).
  bool Edit = false;
  std::string Summary;               // --summary FILE, else $TRANZO_SUMMARY
  std::vector<std::string> Unknown;  // words that look like options and are none
};

// Takes the options out of args, wherever they stand before "--" (which is taken out too: the
// words after it are the script's and the pages' even when they start with "-").
TProgramOptions TakeProgramOptions(std::vector<std::string>& args);

// What the program answers before it starts anything, on the console: --help and --version
// (status 0), an unknown option and a command line with nothing to run (no words at all, or
// options alone; the usage on standard error, status 2). -1 when the program is to start.
int AnswerBeforeStart(const std::vector<std::string>& args);

// The short usage printed with a refused command line.
std::string UsageText();
// What --help prints: every option, word, environment variable and exit status.
std::string HelpText();
