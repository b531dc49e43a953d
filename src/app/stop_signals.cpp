#include "app/stop_signals.h"

#include <signal.h>

#include <csignal>

#include "app/program.h"

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // The waits of the network clients go on until they see the stop flag.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// The first stop signal only raises the flag; with the defaults back, a second one of either
// kind ends the process at once.
extern "C" void OnStopSignal(int) {
  stopSignal = 1;
  Handle(SIGTERM, SIG_DFL);
  Handle(SIGINT, SIG_DFL);
}

}  // namespace

void InstallStopSignals() {
  Handle(SIGTERM, OnStopSignal);
  Handle(SIGINT, OnStopSignal);
}

bool StopSignalReceived() {
  return stopSignal != 0;
}

void ForwardStopSignal(TProgram& program) {
  // Asked again at every pass: the start of a run clears its stop request, and a signal that
  // came during start-up must still stop the run that follows.
  if (StopSignalReceived() && program.Run) program.Run->StopRun();
}
