/*
 * Routes a command to the handler stored for its kind; when there is none, it logs a line with the
 * kind's number and any known name and returns Failed instead of throwing.
 */
#include "script/dispatcher.h"

#include "script/command_table.h"
#include "util/text.h"

bool TCommandHandlers::IsExternalKind(int kind) {
  return KindIsExternal(kind);
}

bool TCommandHandlers::Register(int kind, TCommandHandler handler) {
  if (!IsExternalKind(kind)) return false;
  table_[kind] = std::move(handler);
  return true;
}

bool TCommandHandlers::Has(int kind) const {
  // The kind check must come first: indexing table_ is unchecked, and an empty slot tests false.
  return IsExternalKind(kind) && static_cast<bool>(table_[kind]);
}

TCommandOutcome TCommandHandlers::Call(int kind, const TPrikaz& command,
                                       TCommandContext& context) const {
  if (Has(kind)) return table_[kind](command, context);
  std::string name = KindLogName(kind);
  if (name.empty()) name = KindEditorName(kind);
  if (!name.empty()) name = " (" + name + ")";
  context.LogLine("Neúspěšně. Příkaz typu " + IntToStr(kind) + name +
                  " tento program zatím neumí provést.");
  return TCommandOutcome::Failed;
}
