#pragma once

#include <string>

#include "script/prikaz.h"

// What the fields of a stored command mean, kind by kind. The stored record (TPrikaz: Strings,
// Flags, Ints) and the script file stay as they are; each kind that takes parameters reads them
// through its struct below (From), and the editor writes them back through it (StoreIn, which
// sets the fields the kind reads and leaves the rest). The table behind KindEditorName and
// KindLogName (prikaz.h) names the kinds for the editor and the log; the handlers of the kinds
// whose code lives outside the interpreter are registered by kind (dispatcher.h) and convert with
// these.

// Whether the kind's code is a handler registered from outside the interpreter (dispatcher.h).
bool KindIsExternal(int kind);
// Whether a failure of the kind fails a run without action groups (run_failures.h).
bool KindFailureCounts(int kind);

// Kinds 1 (download: Source remote, Target local, the flag Overwrite) and 2 (upload: Source
// local, Target remote, the flag DeleteAfter).
struct TFileParams {
  std::string Source;
  std::string Target;
  bool Flag = false;
  static TFileParams From(const TPrikaz& c);
  void StoreIn(TPrikaz& c) const;
};

struct TLinkParams {
  std::string Address;
  std::string FormData;
  std::string SaveAs;
  static TLinkParams From(const TPrikaz& c);
  void StoreIn(TPrikaz& c) const;
};

struct TPauseParams {
  long long Seconds = 0;
  static TPauseParams From(const TPrikaz& c);
};

// Conditions (kind 5) and loops (kind 7) test the same things; a loop also counts its passes.
struct TConditionParams {
  int ConditionKind = 0;
  std::string Path;
  bool Negated = false;
  long long MaxPasses = 0;  // loops only
  static TConditionParams From(const TPrikaz& c);
  void StoreIn(TPrikaz& c) const;
};

struct TDialParams {
  std::string Profile;  // a copy: the profile the user chooses is not written into the command
  int Attempts = 0;
  static TDialParams From(const TPrikaz& c);
  void StoreIn(TPrikaz& c) const;
};

struct TIniWriteParams {
  std::string File;
  std::string Section;
  std::string Key;
  std::string Value;
  std::string ConditionPath;
  bool UseTime = false;
  bool Conditional = false;
  bool Negated = false;
  int ConditionKind = 0;
  static TIniWriteParams From(const TPrikaz& c);
  void StoreIn(TPrikaz& c) const;
};

struct TDeleteFileParams {
  std::string Path;
  static TDeleteFileParams From(const TPrikaz& c);
  void StoreIn(TPrikaz& c) const;
};

// Kinds 13 (upload) and 15 (download): every line of the list file is one transfer.
struct TListParams {
  std::string ListFile;
  std::string DoneFile;
  bool RewriteList = false;  // stored inverted: the flag says "keep the list as it is"
  bool Encrypt = false;
  static TListParams From(const TPrikaz& c);
  void StoreIn(TPrikaz& c) const;
};

struct TRemoteDeleteParams {
  std::string Target;
  static TRemoteDeleteParams From(const TPrikaz& c);
};
