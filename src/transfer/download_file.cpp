#include "transfer/download_file.h"

#include "platform/files.h"
#include "util/file_names.h"

TDownloadFile::TDownloadFile(std::string path) : path_(std::move(path)) {
  if (!path_.empty()) sink_.ReceiveIntoFile(path_);
}

void TDownloadFile::Save() {
  ForceDirectories(ExtractFilePath(path_));
  sink_.SaveToFile(path_);
}
