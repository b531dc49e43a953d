#pragma once

class TProgram;

// SIGTERM and SIGINT (a scheduler ending the job, Ctrl+C) as the stop button: the first asks the
// run to stop, so that it still ends its secure session, hangs up, writes its log and prints
// its outcome (status 4). A second one ends the process at once, as it would have without this.
void InstallStopSignals();

// A stop signal arrived. It stays set: a run that starts after it is stopped as well.
bool StopSignalReceived();

// Passes a received stop signal on to the program's run; call it at every message pass.
void ForwardStopSignal(TProgram& program);
