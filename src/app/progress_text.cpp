#include "app/progress_text.h"

#include "util/file_names.h"
#include "util/text.h"

namespace {

std::string ShortName(const std::string& fileName) {
  return ExtractFileName(Replace(fileName, "/", "\\"));
}

}  // namespace

std::string ProgressText(const TProgressReport& r) {
  const std::string name = ShortName(r.FileName);
  switch (r.Kind) {
    case 0:
      // The first block of an upload is not worth a line of its own.
      if (r.Value <= 1024) return {};
      return "Soubor \"" + name + "\", odesláno " + IntToStr(r.Value) + " bytů z " +
             IntToStr(r.FileSize) + ".";
    case 1:
      return "Soubor \"" + name + "\", přijato " + IntToStr(r.Value) + " bytů z " +
             IntToStr(r.FileSize) + ".";
    case 2:
      return "Odesílá se " + IntToStr(r.Value) + ". soubor z " + IntToStr(r.BatchCount) + " - '" +
             name + "'";
    default:
      return r.StatusLine;
  }
}

UiHost::TransferProgress TransferProgressOf(const TProgressReport& r) {
  UiHost::TransferProgress p;
  p.value = r.Value;
  p.fileName = ShortName(r.FileName);
  switch (r.Kind) {
    case 0:
      p.kind = UiHost::TransferProgress::Kind::Upload;
      p.total = r.FileSize;
      break;
    case 1:
      p.kind = UiHost::TransferProgress::Kind::Download;
      p.total = r.FileSize;
      break;
    default:
      p.kind = UiHost::TransferProgress::Kind::BatchLine;
      p.total = r.BatchCount;
      break;
  }
  return p;
}
