/*
 * Turns a transfer report into a Czech sentence for the panel and into plain figures for displays
 * that format their own line. Both shorten the file name the same way.
 */
#include "app/progress_text.h"

#include "util/file_names.h"
#include "util/text.h"

namespace {

// Slashes become backslashes first, so paths written either way are cut alike.
std::string ShortName(const std::string& fileName) {
  return ExtractFileName(Replace(fileName, "/", "\\"));
}

}  // namespace

std::string ProgressText(const TProgressReport& r) {
  const std::string name = ShortName(r.FileName);
  switch (r.Kind) {
    case TProgressKind::Upload:
      // The first block of an upload is not worth a line of its own.
      if (r.Value <= 1024) return {};
      return "Soubor \"" + name + "\", odesláno " + IntToStr(r.Value) + " bytů z " +
             IntToStr(r.FileSize) + ".";
    case TProgressKind::Download:
      return "Soubor \"" + name + "\", přijato " + IntToStr(r.Value) + " bytů z " +
             IntToStr(r.FileSize) + ".";
    case TProgressKind::BatchLine:
      return "Odesílá se " + IntToStr(r.Value) + ". soubor z " + IntToStr(r.BatchCount) + " - '" +
             name + "'";
  }
  // Reached only by a kind outside the cases above.
  return {};
}

UiHost::TransferProgress TransferProgressOf(const TProgressReport& r) {
  UiHost::TransferProgress p;
  p.value = r.Value;
  p.fileName = ShortName(r.FileName);
  p.kind = r.Kind;
  // The total is in the unit of Value: lines for a batch, bytes otherwise.
  p.total = r.Kind == TProgressKind::BatchLine ? r.BatchCount : r.FileSize;
  return p;
}
