// A batch whose connection to the server was lost: the question whether to connect again, the
// dial-up connection dialled again, and the logins tried at the described pauses.
#include "log/log_writers.h"
#include "net/login_refused.h"
#include "transfer/batch_transfer.h"
#include "transfer/transfer_session.h"
#include "util/exception.h"
#include "util/text.h"

bool TBatchTransfer::Reconnect(TTransferSession& s, const std::string& message, bool& stopBatch,
                               std::string& why) {
  DebugLog("Error uploading file: " + message);
  bool again = true;
  s.OnMain([&] { again = AskToReconnect(); });
  if (!again) {
    why = "Obnovení spojení odmítnuto.";
    return false;
  }
  DebugLog("Navazovani preruseneho spojeni");
  s.OnMain([&] { stopBatch = !Redial(s); });
  if (stopBatch) {
    why = "Spojeni nelze navazat, koncim";
    return false;
  }

  TRemoteClient& client = s.Client();
  const int tries = s.ConnectionTimeout() / 6;
  for (int j = 1; j <= tries; ++j) {
    s.Pause(s.ReconnectPauseSeconds);
    // A stop request ends the waiting; the batch then stops at the next line.
    if (s.StopRequested()) break;
    ShowProgressText(s, IntToStr(j) + ". pokus o navázání spojení se serverem");
    try {
      client.Login();
      if (client.IsConnected()) {
        reconnectedAt_ = j;
        DebugLog("Přerušené spojení bylo navázáno");
        s.LogLine("Přerušené spojení bylo navázáno");
        return true;
      }
    } catch (...) {
      why = CurrentErrorMessage();
      s.LogLine(IntToStr(j) +
                ". pokus o navázání spojení se serverem neuspěl. Chybové hlášení: " + why);
      ShowProgressText(s, IntToStr(j) + ". pokus o navázání spojení se serverem - neúspěšný");
      // The server refused the login itself: asking again would only get the shop banned.
      if (CurrentErrorIs<ELoginRefused>()) break;
    }
  }
  s.LogLine("Spojení se serverem nelze obnovit, ukoncit.");
  why = "Spojení se serverem nelze obnovit" + (why.empty() ? "." : ": " + why);
  s.OnMain([this] { session_.RequestStop(true); });
  return false;
}

// With several connections a server that went away breaks them all: the user is asked once
// for the batch, and the answer holds for every connection.
bool TBatchTransfer::AskToReconnect() {
  UiHost& ui = session_.Context().Ui();
  ui.ShowProgressText("Přerušeno spojení se serverem");
  if (session_.AutoContinue()) return true;
  if (parallel_ && reconnectAnswer_ != 0) return reconnectAnswer_ > 0;
  const bool again = ui.MessageBox("Spojení se serverem bylo přerušeno. Navázat?", "Orvan Kvelto 3",
                                   UiHost::Buttons::OkCancel) != UiHost::Answer::Cancel;
  if (parallel_) reconnectAnswer_ = again ? 1 : -1;
  return again;
}

// False when a lost dial-up connection could not be dialled again.
bool TBatchTransfer::Redial(TTransferSession& s) {
  const TSoubor& soubor = session_.Soubor();
  if (!soubor.DialUpEnabled || !soubor.AutoDial || session_.DialUpConnected()) return true;
  session_.Context().Ui().ShowProgressText(IntToStr(reconnectedAt_) + ". pokus o navázání spojení");
  std::string profile = soubor.DialUpName;
  bool dialled = false;
  try {
    dialled = session_.Redial(profile, 5);
  } catch (...) {
    dialled = false;
  }
  if (!dialled) s.LogLine("Spojeni nelze navazat, koncim");
  return dialled;
}

void TBatchTransfer::ShowProgressText(TTransferSession& s, const std::string& text) {
  s.OnMain([this, &text] { session_.Context().Ui().ShowProgressText(text); });
}
