/*
 * Builds two parallel records from one chain of calls: steps as ready JSON arrays, and the
 * commands expected to arrive. Calls that make the server receive something add to both lists; the
 * others add a step alone. Order of calls is order in both, and Json() only joins what is stored.
 */
#include "support/ftp_script.h"

#include <sstream>

#include "util/json_text.h"

namespace testing_support {

// jsonItems is pasted in unescaped, so callers pass free text through JsonString first; Sleep(2)
// stores ["sleep",2].
FtpScript& FtpScript::Step(const std::string& jsonItems) {
  steps_.push_back("[" + jsonItems + "]");
  return *this;
}

FtpScript& FtpScript::Send(const std::string& lines) {
  return Step("\"send\"," + JsonString(lines));
}

FtpScript& FtpScript::Expect(const std::string& command, const std::string& reply) {
  commands_.push_back(command);
  return Step("\"cmd\"," + JsonString(reply));
}

FtpScript& FtpScript::ExpectPasv(const std::string& address) {
  commands_.push_back("PASV");
  return Step("\"pasv\"," + JsonString(address));
}

FtpScript& FtpScript::ExpectPasvHeld(const std::string& address) {
  commands_.push_back("PASV");
  return Step("\"pasv\"," + JsonString(address) + ",true");
}

FtpScript& FtpScript::SendData(int bytes, const std::string& text) {
  return Step("\"data_send\"," + std::to_string(bytes) + "," + JsonString(text));
}

FtpScript& FtpScript::ReceiveData(long long bytes) {
  // The count goes only into the expected commands, not into the step: ReceiveData(5) expects
  // "DATA 5".
  commands_.push_back("DATA " + std::to_string(bytes));
  return Step("\"data_recv\"");
}

FtpScript& FtpScript::ResetData(int bytes) {
  return Step("\"data_reset\"," + std::to_string(bytes));
}

FtpScript& FtpScript::StallData() {
  return Step("\"data_stall\"");
}

FtpScript& FtpScript::DropData() {
  return Step("\"data_drop\"");
}

FtpScript& FtpScript::Sleep(double seconds) {
  std::ostringstream number;
  number << seconds;
  return Step("\"sleep\"," + number.str());
}

FtpScript& FtpScript::Close() {
  return Step("\"close\"");
}
FtpScript& FtpScript::Reset() {
  return Step("\"reset\"");
}
FtpScript& FtpScript::Accept() {
  return Step("\"accept\"");
}
FtpScript& FtpScript::Silent() {
  return Step("\"silent\"");
}

FtpScript& FtpScript::Then(const FtpScript& more) {
  // Both lists are extended, so Commands() stays in step with Json().
  steps_.insert(steps_.end(), more.steps_.begin(), more.steps_.end());
  commands_.insert(commands_.end(), more.commands_.begin(), more.commands_.end());
  return *this;
}

std::string FtpScript::Json() const {
  std::string json = "[";
  // Only the opening bracket is there before the first step, so it gets no comma; an empty script
  // gives [].
  for (const auto& step : steps_) json += (json.size() > 1 ? "," : "") + step;
  return json + "]";
}

}  // namespace testing_support
