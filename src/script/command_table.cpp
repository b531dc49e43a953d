/*
 * Turns a script command's kind number into its names and traits, and its generic slots of texts,
 * flags and integers into typed parameters and back. The kind number is the index into one
 * constant table, which the name and trait lookups share and which also decides which kinds may
 * have a registered handler. Each From reads the slots its kind uses, and a StoreIn must write the
 * same slots with the same meaning, or a stored command reads back changed. Calling a handler
 * yields a result, while events of the run are passed on by type to the exchange log or the user
 * interface.
 */
#include "script/command_table.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "log/log_writers.h"
#include "log/my_log.h"
#include "util/html_sanitizer.h"
#include "util/text.h"

namespace {

// One row per kind, by the number a script file stores.
struct TKindRow {
  const char* editor;  // the command editor's name; "" for kinds it does not offer
  const char* log;     // the exchange log's name; "" for kinds without one
  bool external;       // its code lives outside the interpreter (a registered handler)
  bool failureCounts;  // it moves data or makes a connection: its failure fails the run
};

// The position of a row is its kind number, so rows must not be reordered or removed: kind 9 is
// the dial-up row because it stands tenth. A row left out at the end would hold null names, which
// RowText cannot turn into strings.
const std::array<TKindRow, kKindCount> kKinds = {{
    {"", "Poznámka", false, false},
    {"Kopírovat soubor ze serveru", "Download souboru", true, true},
    {"Kopírovat soubor na server", "Upload souboru", true, true},
    {"Vyvolat odkaz", "Odkaz", true, true},
    {"Pauza", "Pauza", false, false},
    {"Podmínka", "Při podmínce", false, false},
    {"Konec podmínky", "Konec podmínky", false, false},
    {"Cyklus dokud je splněna podmínka", "Cyklus", false, false},
    {"Konec cyklu", "Konec cyklu", false, false},
    {"Připojit modemem", "", true, true},
    {"Zavěsit modem", "", true, false},
    {"Zapsat do INI souboru", "Zápis do INI", false, false},
    {"Odstranit soubor", "Vymazat soubor", false, false},
    {"Kopírovat na server soubory podle seznamu", "Upload souborů podle seznamu", true, true},
    {"", "", true, true},
    {"", "", true, true},
}};

// The texts are built once, on the first call, and live until the program ends, so the references
// handed out stay valid. A kind outside the table gets the shared empty string.
const std::string& RowText(int kind, bool editor) {
  static const auto texts = [] {
    std::array<std::array<std::string, 2>, kKindCount> t;
    for (int i = 0; i < kKindCount; ++i) t[i] = {kKinds[i].editor, kKinds[i].log};
    return t;
  }();
  static const std::string empty;
  if (kind < 0 || kind >= kKindCount) return empty;
  return texts[kind][editor ? 0 : 1];
}

}  // namespace

const std::string& KindEditorName(int kind) {
  return RowText(kind, true);
}

const std::string& KindLogName(int kind) {
  return RowText(kind, false);
}

// The range is tested before the table is indexed, so any number may be asked about; an unknown
// kind is not external.
bool KindIsExternal(int kind) {
  return kind >= 0 && kind < kKindCount && kKinds[kind].external;
}

bool KindFailureCounts(int kind) {
  return kind >= 0 && kind < kKindCount && kKinds[kind].failureCounts;
}

TFileParams TFileParams::From(const TPrikaz& c) {
  return {c.Strings[0], c.Strings[1], c.Flags[0]};
}

TLinkParams TLinkParams::From(const TPrikaz& c) {
  return {c.Strings[0], c.Strings[1], c.Strings[2]};
}

// Widened before the sign is dropped, because the lowest int has no positive int: -2147483648
// becomes 2147483648 here.
TPauseParams TPauseParams::From(const TPrikaz& c) {
  return {std::llabs(static_cast<long long>(c.Ints[0]))};
}

// A condition names its file in Src, a loop in Dst.
TConditionParams TConditionParams::From(const TPrikaz& c) {
  const bool loop = c.Kind == pk_Loop;
  return {c.Ints[1], loop ? c.Strings[1] : c.Strings[0], c.Flags[0],
          std::llabs(static_cast<long long>(c.Ints[0]))};
}

// The sign is dropped and the count capped at 1 << 30 so that it fits an int: -5 gives 5, and
// -2147483648 gives 1073741824.
TDialParams TDialParams::From(const TPrikaz& c) {
  const long long attempts = std::llabs(static_cast<long long>(c.Ints[0]));
  return {c.Strings[0], static_cast<int>(std::min<long long>(attempts, 1 << 30))};
}

TIniWriteParams TIniWriteParams::From(const TPrikaz& c) {
  return {c.Strings[0], c.Strings[1], c.Strings[2], c.Strings[3], c.Strings[4],
          c.Flags[0],   c.Flags[1],   c.Flags[2],   c.Ints[1]};
}

TDeleteFileParams TDeleteFileParams::From(const TPrikaz& c) {
  return {c.Strings[0]};
}

// The first flag is stored inverted: a cleared flag reads as RewriteList true. StoreIn inverts it
// again.
TListParams TListParams::From(const TPrikaz& c) {
  return {c.Strings[0], c.Strings[1], !c.Flags[0], c.Flags[1]};
}

// The path is taken from the second text, the slot where TFileParams keeps its target; the first
// is not read.
TRemoteDeleteParams TRemoteDeleteParams::From(const TPrikaz& c) {
  return {c.Strings[1]};
}

void TFileParams::StoreIn(TPrikaz& c) const {
  c.Strings[0] = Source;
  c.Strings[1] = Target;
  c.Flags[0] = Flag;
}

void TLinkParams::StoreIn(TPrikaz& c) const {
  c.Strings[0] = Address;
  c.Strings[1] = FormData;
  c.Strings[2] = SaveAs;
}

// The record's Kind must be set beforehand, since it selects the slot for the path. For a
// condition the other text and Ints[0] keep what they held; a loop's pass count is capped to fit
// an int.
void TConditionParams::StoreIn(TPrikaz& c) const {
  const bool loop = c.Kind == pk_Loop;
  c.Ints[1] = ConditionKind;
  (loop ? c.Strings[1] : c.Strings[0]) = Path;
  c.Flags[0] = Negated;
  if (loop) c.Ints[0] = static_cast<int>(std::min<long long>(MaxPasses, 1 << 30));
}

void TDialParams::StoreIn(TPrikaz& c) const {
  c.Strings[0] = Profile;
  c.Ints[0] = Attempts;
}

// Replaces all texts but only three flags and Ints[1]; Ints[0] keeps its value.
void TIniWriteParams::StoreIn(TPrikaz& c) const {
  // Every text of the record is the kind's.
  c.Strings = {File, Section, Key, Value, ConditionPath};
  for (const auto& [flag, value] : {std::pair{0, UseTime}, {1, Conditional}, {2, Negated}})
    c.Flags[flag] = value;
  c.Ints[1] = ConditionKind;
}

void TDeleteFileParams::StoreIn(TPrikaz& c) const {
  c.Strings[0] = Path;
}

void TListParams::StoreIn(TPrikaz& c) const {
  c.Strings[0] = ListFile;
  c.Strings[1] = DoneFile;
  c.Flags[0] = !RewriteList;
  c.Flags[1] = Encrypt;
}

// A result built from a single transfer takes its cause from it and counts it among its transfers.
TCommandResult::TCommandResult(TCommandOutcome outcome, const TTransferOutcome& transfer)
    : Outcome(outcome), Cause(transfer.Cause()) {
  Transfers.Add(transfer);
}

bool TCommandHandlers::IsExternalKind(int kind) {
  return KindIsExternal(kind);
}

// A later registration for the same kind replaces the earlier one. The kind check also keeps the
// index within range.
bool TCommandHandlers::Register(int kind, TCommandHandler handler) {
  if (!IsExternalKind(kind)) return false;
  table_[kind] = std::move(handler);
  return true;
}

bool TCommandHandlers::Has(int kind) const {
  return IsExternalKind(kind) && static_cast<bool>(table_[kind]);
}

// Without a handler the command fails with a logged cause instead of being skipped. The name in it
// falls back from the log's to the editor's: kind 9 has only the latter, and kind 14 has neither,
// so its parentheses are left out.
TCommandResult TCommandHandlers::Call(int kind, const TPrikaz& command,
                                      TCommandContext& context) const {
  if (Has(kind)) return table_[kind](command, context);
  std::string name = KindLogName(kind);
  if (name.empty()) name = KindEditorName(kind);
  if (!name.empty()) name = " (" + name + ")";
  const std::string cause =
      "Příkaz typu " + IntToStr(kind) + name + " tento program zatím neumí provést.";
  context.LogLine("Neúspěšně. " + cause);
  return {TCommandOutcome::Failed, cause};
}

void TCommandContext::Publish(const TRunEvent& event) {
  WriteToRun(*this, event);
}

void WriteToRun(TCommandContext& context, const TRunEvent& event) {
  WriteToRun(context.Log(), context.Ui(), event);
}

// Progress, moved bytes, questions and answers match no branch and are dropped here. Plain text
// that runs on is escaped before it is added, whereas HTML goes in unchanged, so the event's type
// must be right.
void WriteToRun(TMyLog& log, UiHost& ui, const TRunEvent& event) {
  if (const auto* line = std::get_if<TRunLogLine>(&event)) {
    if (line->LineBreak)
      ::LogLine(log, line->Text);
    else
      log.Add(EscapeHtml(line->Text));
  } else if (const auto* html = std::get_if<TRunLogHtml>(&event)) {
    log.Add(html->Html);
  } else if (const auto* status = std::get_if<TRunStatus>(&event)) {
    ui.SetStatusText(status->Text);
  } else if (const auto* start = std::get_if<TRunCommandStart>(&event)) {
    LogCommandHeader(log, start->Description, start->Kind, start->KindLogName, start->Source,
                     start->Target);
  } else if (const auto* failure = std::get_if<TRunFailure>(&event)) {
    ui.ReportFailure(failure->Text);
  }
}
