/*
 * Turns the scenario text into a TSimScenario, line by line: each line is split at "|", and its
 * first field decides what is stored. Lines that describe an entry look it up by name, so they
 * take effect only after its "entry" line. Unknown keys and names are passed over silently.
 */
#include "scenario.h"

#include <strings.h>

#include <fstream>
#include <sstream>

namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '|')) fields.push_back(field);
  // getline yields nothing after a final "|", so "a|" would give one field; this adds the empty
  // second one.
  if (!line.empty() && line.back() == '|') fields.push_back("");
  return fields;
}

RasDword Number(const std::vector<std::string>& f, size_t i) {
  // A missing field is 0, but an empty or non-numeric one makes stoul throw, and ReadScenario then
  // skips the line.
  return i < f.size() ? static_cast<RasDword>(std::stoul(f[i])) : 0;
}

std::string Text(const std::vector<std::string>& f, size_t i) {
  return i < f.size() ? f[i] : std::string();
}

void AddLine(TSimScenario& s, const std::vector<std::string>& f) {
  const std::string& key = f[0];
  if (key == "entry") {
    s.Entries.push_back({Text(f, 1), Text(f, 2), Text(f, 3), 0, 0, {}});
    return;
  }
  if (key == "error-text") {
    s.ErrorTexts[Number(f, 1)] = Text(f, 2);
  } else if (key == "enum-error") {
    s.EnumError = Number(f, 1);
  } else if (key == "keep-passwords") {
    s.KeepPasswords = Text(f, 1) != "0";
  } else if (key == "line-down") {
    s.LineDown = Text(f, 1);
  } else if (key == "journal") {
    s.Journal = Text(f, 1);
  } else if (key == "connection") {
    // Handle 0 is replaced by the simulator after reading.
    s.Connections.push_back({0, Text(f, 1), Number(f, 2), Number(f, 3)});
  } else if (TSimEntry* e = s.Find(Text(f, 1))) {
    if (key == "params-error") e->ParamsError = Number(f, 2);
    if (key == "refuse") e->Refuse = Number(f, 2);
    if (key == "step") e->Steps.push_back({Number(f, 2), Number(f, 3), Number(f, 4)});
  }
}

}  // namespace

TSimEntry* TSimScenario::Find(const std::string& name) {
  for (TSimEntry& e : Entries) {
    // Letter case is ignored; the first match wins.
    if (strcasecmp(e.Name.c_str(), name.c_str()) == 0) return &e;
  }
  return nullptr;
}

TSimScenario ReadScenario(const std::string& path) {
  TSimScenario s;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    try {
      AddLine(s, Fields(line));
    } catch (const std::exception&) {
      // A line whose number does not read is left out.
    }
  }
  return s;
}
