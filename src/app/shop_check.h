#pragma once

#include <functional>
#include <string>
#include <vector>

class UiHost;

// --check: what an administrator runs after setting a shop up. Reads the program settings, the
// shop (its folder, server.ini, kvelto2.ini) and the script, resolves every local path the
// script names, logs in to each FTP or SFTP server the transfers use and asks the root page of
// each web server the pages are called on, and transfers nothing: no file moves, no page of
// the shop is called, no setting or log is replaced.
//
// Each point is one line given to print: "ok: what" or "SELHALO: what: cause". The last line
// sums them up. Returns 0 when every point is ok, 3 when one failed.
int CheckShopSetUp(UiHost& ui, const std::vector<std::string>& args,
                   const std::function<void(const std::string&)>& print);
