#pragma once

// What Qt has to say (a missing XDG_RUNTIME_DIR, a font it cannot find) is for whoever reads
// the debug log; standard error belongs to the run's own lines, which a scheduler keeps.
// Until the run has its debug log (after it got its program folder) the messages are kept in
// memory, a bounded number of them; a run that never gets that far drops them.
void CatchQtMessages();

// The run's debug log is ready: the kept messages and every later one go there.
void WriteQtMessagesToDebugLog();
