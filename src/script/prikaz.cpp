#include "script/prikaz.h"

#include <array>
#include <string_view>

#include "script/float_text.h"
#include "util/text.h"

namespace {

const char* BoolText(bool b) {
  return b ? "1" : "0";
}

// Takes the next ";"-separated field off the front of rest; the last field is what remains.
std::string_view TakeField(std::string_view& rest) {
  const auto p = rest.find(';');
  const std::string_view field = rest.substr(0, p);
  rest = p == std::string_view::npos ? std::string_view() : rest.substr(p + 1);
  return field;
}

}  // namespace

void TPrikaz::Clear() {
  Kind = 0;
  Description.clear();
  Enabled = true;
  Strings.Reset();
  Ints.Reset();
  Flags.fill(false);
  Floats.Reset();
}

void TPrikaz::Assign(const TPrikaz& other) {
  *this = other;
}

std::string TPrikaz::ToLine() const {
  // Asking the locale costs more than writing the whole line; zeros are written without it.
  const char separator = Floats.Allocated() ? LocaleDecimalSeparator() : '.';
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
  std::string_view rest = line;
  Name.clear();
  if (const auto eq = line.find('='); eq != std::string::npos) {
    Name = CommandNameFromKey(line.substr(0, eq));
    rest.remove_prefix(eq + 1);
  }
  Kind = StrToInt(std::string(TakeField(rest)));
  Description.assign(TakeField(rest));
  Enabled = TakeField(rest) == "1";
  // A short line leaves the remaining parameters as they were. Empty texts and zeros are
  // stored without making the parameter arrays.
  for (std::size_t i = 0; i < Strings.size() && !rest.empty(); ++i) Strings.Set(i, TakeField(rest));
  for (std::size_t i = 0; i < Ints.size() && !rest.empty(); ++i)
    Ints.Set(i, StrToIntDef(std::string(TakeField(rest)), 0));
  for (bool& b : Flags) {
    if (rest.empty()) continue;
    const std::string field(TakeField(rest));
    b = field == "1" || SameText(field, "TRUE");
  }
  for (std::size_t i = 0; i < Floats.size() && !rest.empty(); ++i) {
    long double v = 0;
    Floats.Set(i, TextToFloat(std::string(TakeField(rest)), v) ? v : 0.0L);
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
