#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "script/param_array.h"

// Command kinds by the number a script file stores. Numbers outside the table are kept as they
// are: they load, save and list, and do nothing when run.
enum TPrikazKind : int {
  pk_Note = 0,
  pk_Download = 1,
  pk_Upload = 2,
  pk_Link = 3,
  pk_Pause = 4,
  pk_Condition = 5,
  pk_EndCondition = 6,
  pk_Loop = 7,
  pk_EndLoop = 8,
  pk_Dial = 9,
  pk_HangUp = 10,
  pk_IniWrite = 11,
  pk_DeleteFile = 12,
  pk_BatchUpload = 13,
  pk_RemoteDelete = 14,
  pk_BatchDownload = 15,
};
constexpr int kKindCount = 16;
// The editor's combo box offers kinds kFirstEditorKind..kLastEditorKind at item Kind - 1.
constexpr int kFirstEditorKind = 1;
constexpr int kLastEditorKind = 13;

// The names of the kinds, read from the table of kinds (command_table.cpp).
// Name of the kind in the command editor; "" for kinds the editor does not offer.
const std::string& KindEditorName(int kind);
// Name of the kind in the exchange log; "" for kinds without one.
const std::string& KindLogName(int kind);

// One command of a script. Every kind has the same fields; the kind decides which parameters
// mean something. A new command has every field zero, empty or false. A script may hold
// hundreds of thousands of commands, so the parameters a command leaves at zero or empty take
// no memory (TParamArray), and the small fields sit together.
class TPrikaz {
 public:
  static constexpr int kParams = 5;

  int Kind = 0;
  bool Enabled = false;
  std::array<bool, kParams> Flags{};
  std::string Description;
  std::string Name;  // from the command's key in the script file
  TParamArray<std::string, kParams> Strings;
  TParamArray<int, kParams> Ints;
  TParamArray<long double, kParams> Floats;  // kept and copied, used by no kind

  // Kind 0, no description, enabled, every parameter zero; Name stays.
  void Clear();
  void Assign(const TPrikaz& other);

  // The 23 ";"-separated fields of a script line's value (no key).
  std::string ToLine() const;
  // A whole script line, key included ("Prikaz3=4;Pauza;1;..."): the name comes from the key.
  // A first field that is not an integer raises EConvertError; bad later numbers read as 0.
  // Parameters after the end of a short line keep their values.
  void FromLine(const std::string& line);
};

// "Prikaz12" -> "12", "PRIKAZ_Odeslani" -> "Odeslani".
std::string CommandNameFromKey(const std::string& key);

// Owning, ordered list of commands. Commands keep their address while they are in the list.
class TPrikazList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // The command at index, nullptr when index is outside the list.
  TPrikaz* Items(int index) const;
  // Unchecked access for indexes known to be valid.
  TPrikaz& operator[](int index) const { return *items_[index]; }

  TPrikaz& Add(const TPrikaz& command);  // a copy at the end
  TPrikaz& Add(std::unique_ptr<TPrikaz> command);
  TPrikaz& Insert(int index, const TPrikaz& command);  // a copy before index (Count() appends)
  void Overwrite(int index, const TPrikaz& command);   // Assign onto the command at index
  void Delete(int index);
  void Clear();

  // Kind of the command at index, 0 when there is none.
  int KindAt(int index) const;
  bool IsCondition(int index) const { return KindAt(index) == pk_Condition; }
  bool IsEndCondition(int index) const { return KindAt(index) == pk_EndCondition; }
  bool IsLoop(int index) const { return KindAt(index) == pk_Loop; }
  bool IsEndLoop(int index) const { return KindAt(index) == pk_EndLoop; }

  // First command whose Name equals name exactly (letter case matters, as for STOPAT); -1.
  int IndexOfName(const std::string& name) const;

 private:
  std::vector<std::unique_ptr<TPrikaz>> items_;
};
