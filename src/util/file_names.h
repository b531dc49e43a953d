#pragma once

#include <string>

// Helpers that only look at Windows-form names ("data\x.txt", "c:\shop\x.txt"); nothing here
// touches the disk.

std::string AddBackslash(const std::string& path);
std::string AddSlash(const std::string& path);
// Up to and including the last "\" or "/" (or the ":" of a drive).
std::string ExtractFilePath(const std::string& name);
std::string ExtractFileName(const std::string& name);
// From the last "." of the file name, "" when there is none.
std::string ExtractFileExt(const std::string& name);
std::string ChangeFileExt(const std::string& name, const std::string& ext);
// report.txt -> report.TX~ (no expansion).
std::string BackupFileName(const std::string& name);
