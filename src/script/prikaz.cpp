/*
 * Converts script commands to and from the 23-field text of a script line, and keeps them in an
 * owning list. ToLine and FromLine walk the fields in one shared order: kind, description,
 * enabled, then five each of strings, integers, flags and floats. A change to that order in one
 * must be matched in the other, or saved scripts load shifted. List methods given an index that
 * may miss look it up through Items and do nothing, or return a default, on null.
 */
#include "script/prikaz.h"

#include <array>

#include "script/float_text.h"
#include "util/text.h"

namespace {

const char* BoolText(bool b) {
  return b ? "1" : "0";
}

// Takes the next ";"-separated field off the front of rest; the last field is what remains.
std::string TakeField(std::string& rest) {
  // From "a;b" the first call returns "a" and leaves "b"; the second returns "b" and leaves rest
  // empty, which is how FromLine sees that the line has ended.
  const auto p = rest.find(';');
  std::string field;
  if (p == std::string::npos) {
    field.swap(rest);
  } else {
    field = rest.substr(0, p);
    rest.erase(0, p + 1);
  }
  return field;
}

}  // namespace

void TPrikaz::Clear() {
  Kind = 0;
  Description.clear();
  Enabled = true;
  Strings.fill({});
  Ints.fill(0);
  Flags.fill(false);
  Floats.fill(0);
}

void TPrikaz::Assign(const TPrikaz& other) {
  *this = other;
}

std::string TPrikaz::ToLine() const {
  const char separator = LocaleDecimalSeparator();
  std::string line = IntToStr(Kind) + ";" + Description + ";" + BoolText(Enabled);
  for (const auto& s : Strings) line += ";" + s;
  for (int i : Ints) line.append(";").append(IntToStr(i));
  for (bool b : Flags) line.append(";").append(BoolText(b));
  for (long double f : Floats) line.append(";").append(FloatToText(f, separator));
  return line;
}

std::string CommandNameFromKey(const std::string& key) {
  std::string name = key.size() > 6 ? key.substr(6) : std::string();
  if (!name.empty() && name[0] == '_') name.erase(0, 1);
  return Trim(name);
}

void TPrikaz::FromLine(const std::string& line) {
  std::string rest = line;
  Name.clear();
  if (const auto eq = line.find('='); eq != std::string::npos) {
    Name = CommandNameFromKey(line.substr(0, eq));
    rest = line.substr(eq + 1);
  }
  // When this raises, Name has already been replaced while the other fields still hold their old
  // values.
  Kind = StrToInt(TakeField(rest));
  Description = TakeField(rest);
  Enabled = TakeField(rest) == "1";
  // A short line leaves the remaining parameters as they were.
  for (auto& s : Strings)
    if (!rest.empty()) s = TakeField(rest);
  // An empty field inside the line still counts: a rest of ";;5" gives 0, 0, 5, and the integers
  // after it stay unchanged.
  for (int& i : Ints)
    if (!rest.empty()) i = StrToIntDef(TakeField(rest), 0);
  for (bool& b : Flags) {
    if (rest.empty()) continue;
    const std::string field = TakeField(rest);
    b = field == "1" || SameText(field, "TRUE");
  }
  for (long double& f : Floats) {
    if (rest.empty()) continue;
    long double v = 0;
    // A failed conversion stores 0, whatever it left in v.
    f = TextToFloat(TakeField(rest), v) ? v : 0;
  }
}

TPrikaz* TPrikazList::Items(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[index].get();
}

TPrikaz& TPrikazList::Add(const TPrikaz& command) {
  return Add(std::make_unique<TPrikaz>(command));
}

TPrikaz& TPrikazList::Add(std::unique_ptr<TPrikaz> command) {
  items_.push_back(std::move(command));
  return *items_.back();
}

TPrikaz& TPrikazList::Insert(int index, const TPrikaz& command) {
  // Clamped because an iterator outside the vector is undefined: with 4 commands, -3 inserts at
  // the front and 9 appends.
  if (index < 0) index = 0;
  if (index > Count()) index = Count();
  auto it = items_.insert(items_.begin() + index, std::make_unique<TPrikaz>(command));
  return **it;
}

void TPrikazList::Overwrite(int index, const TPrikaz& command) {
  // Assigning in place keeps pointers to this command valid; its Name is replaced too.
  if (TPrikaz* p = Items(index)) p->Assign(command);
}

void TPrikazList::Delete(int index) {
  if (Items(index) != nullptr) items_.erase(items_.begin() + index);
}

void TPrikazList::Clear() {
  items_.clear();
}

int TPrikazList::KindAt(int index) const {
  const TPrikaz* p = Items(index);
  return p ? p->Kind : 0;
}

int TPrikazList::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[i]->Name == name) return i;
  return -1;
}
