#pragma once

#include <string>

#include "util/exception.h"

class TProgram;

// Neither a shop identifier nor a shop folder was given for an unattended run.
class EShopIDNotSpecified : public Exception {
 public:
  using Exception::Exception;
};

// The shop named on the command line; empty strings when not given.
struct TShopChoice {
  std::string ShopDir;  // SHOPDIR value as written
  std::string ShopId;   // SHOPID or SHOPKEY value
};

// Scans program.CmdLine from the last word towards the first: takes STOPAT and CONTINUEFROM,
// stops at /EDIT or at the shop word; then the first remaining word is the script (none:
// editor mode). Recognised words leave CmdLine; the rest stay for the link command.
TShopChoice ScanCommandLine(TProgram& program);

// Sets WorkspacePath for the chosen shop. No shop: EShopIDNotSpecified; a shop folder that does
// not exist: Exception. Both also select editor mode.
void FindWorkspace(TProgram& program, const TShopChoice& shop);

// An unattended run for a shop identifier needs the shop's folder: without it the run would
// look for its files in a folder that is not there and report every command as failed. A
// missing one raises Exception and selects editor mode, as a missing shop folder does.
void RequireShopFolder(TProgram& program, const TShopChoice& shop);
