#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/run_event.h"

class TDirectives;
class TMyLog;

// A line of a page's answer that is a directive for this program: "<** body **>" or
// "<!--** body **-->", exactly so (nothing before or after the markers, markers case-sensitive).
bool IsDirectiveLine(const std::string& line);
// The text between the markers of a directive line, trimmed.
std::string DirectiveBody(const std::string& line);

// Carries out the directives of a page's answer: lines for the directive output file, and
// "SET OUTPUTFILE=name" to choose that file. The answer comes from the network, so a new output
// file is accepted only inside the shop's workspace folder or the program folder; any other is
// refused with a line in the exchange log.
class TAnswerDirectives {
 public:
  // resolvePath turns a name of the scripts' form into a full path ("<workspace>" replaced,
  // relative names under the program folder).
  using TResolvePath = std::function<std::string(const std::string&)>;

  TAnswerDirectives(TDirectives& output, TMyLog& log, TResolvePath resolvePath);

  // Every directive line in order. An output file that cannot be written raises and ends the
  // processing; the remaining lines are not looked at.
  void ProcessDirectives(const std::vector<std::string>& lines);
  void ExecuteDirective(const std::string& body);

  // The folders a directive may write into, native form: the workspace and the program folder.
  std::vector<std::string> AllowedFolders() const;

  // Where a refused directive's line goes (the run's stream); none: into the log directly.
  TRunEventSink* RunEvents = nullptr;

 private:
  void SetOutputFile(const std::string& value);

  TDirectives& output_;
  TMyLog& log_;
  TResolvePath resolvePath_;
};

// True when nativePath names a file inside one of the folders (native form) once every link is
// followed; any ".." component, and a link as the file itself, are refused outright.
bool IsPathInsideFolders(const std::string& nativePath, const std::vector<std::string>& folders);
