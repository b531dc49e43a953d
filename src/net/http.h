#pragma once

#include <functional>
#include <string>
#include <vector>

#include "net/tcpip.h"
#include "util/secret_mask.h"

class T_HTTP;
// Host and path of the page whose body is about to be read.
using THttpEvent =
    std::function<void(T_HTTP& Sender, const std::string& Host, const std::string& Path)>;
// A block of a GET's body just read: Count bytes at Bufer (Count 0 when the read gave none).
using THttpGetDataEvent = std::function<void(T_HTTP& Sender, int Count, const char* Bufer)>;
// Every block of an answer's body, for a caller that stores the body itself.
using THttpBodySink = std::function<void(const char* data, std::size_t size)>;

inline constexpr const char* kFormContentType = "application/x-www-form-urlencoded";

// What a request sends.
struct THttpRequest {
  std::string URL;        // normally "http://" + host + path and query
  std::string Proxy;      // "host:port" (any form ParseURL takes); empty: direct
  std::string Sender;     // "From: "
  std::string Reference;  // "Referer: "
  std::string Agent;      // "User-Agent: "
  bool NoCache = false;   // "Pragma: no-cache"
  std::string ContentTypePost = kFormContentType;
  // Kept between requests.
  std::string Authorization;  // never traced in clear
  std::string ExtraHeaders;   // sent as they stand; several lines separated by CR LF
};

// The callbacks of an answer's body.
struct THttpBodyEvents {
  THttpEvent OnBeforeRead;      // after the answer's header, before a GET's body
  THttpGetDataEvent OnGetData;  // after each block of a GET's body
  // When set, the whole body (up to Limits.SavedBodyBytes) goes here as it arrives, and
  // Stream keeps only its first Limits.BodyBytes; THttpAnswer::BodyCut tells that Stream
  // holds less.
  THttpBodySink BodySink;
};

// What the answer told.
struct THttpAnswer {
  int StatusCode = 0;
  std::string StatusText;  // the status line from its fourteenth character on
  // Content-Length of the answer: no more of the body is read.
  int ContentLength = 0;
  std::string ContentType;
  std::vector<std::string> Authenticate;   // every WWW-Authenticate value
  std::vector<std::string> AnswerHeaders;  // every header line as read
  bool BodyCut = false;                    // Stream holds less of the body than BodySink was given
};

// HTTP/1.0 client: one request per connection, GET or POST, directly or through an HTTP
// proxy; an "https://" URL goes over TLS (through a proxy in a CONNECT tunnel), and a plain
// call that the server redirects to "https://" on the same host is made again there. The body of
// the answer lands in Stream and its header lines in Answer.AnswerHeaders; an error status does not
// raise, the caller looks at Answer.StatusCode, Answer.StatusText and the body.
class T_HTTP : public T_TcpIp {
 public:
  T_HTTP();

  // The request, set by the caller.
  THttpRequest Request;
  // What the caller is told of the body as it is read.
  THttpBodyEvents BodyEvents;

  // Set per request.
  std::string Path;        // path and query; through a proxy the whole URL
  std::string HostHeader;  // the URL's host, with its port when the URL names one
  // Set from the answer.
  THttpAnswer Answer;

  // GET URL; the body lands in Stream.
  void Action() override;
  // POST the contents of Stream to URL; the answer's body replaces them.
  void Post();
  void GetBody();
  void SendRequest(const std::string& method, const std::string& version);
  // Reads the answer's header lines from the connection.
  void GetAnswer();
  // The same reading with the lines taken from nextLine (which behaves as read_line: an empty
  // line when the answer ends), so the interpretation can be driven from memory.
  void GetAnswerFrom(const std::function<std::string()>& nextLine);

 private:
  bool ThroughProxy() const { return !Request.Proxy.empty(); }
  // The connection for the request: to the server or the proxy, with TLS where asked.
  void Connect();
  void OpenTunnel();
  void PostOnce();
  // True (and URL changed) when the answer moves the plain call to TLS on the same host.
  bool FollowTlsRedirect();
  // Status, header fields and header lines as before any answer.
  void ResetAnswer();
  // Hostname, ConnectPort, Path and HostHeader for URL and Proxy.
  void SetTarget();
  // False once the line ends the header reading.
  bool TakeAnswerLine(const std::string& line);
  // One request line: on the wire in Windows-1250 with CR LF, in the trace with the
  // passwords masked.
  void SendLine(const std::string& line);
  void ReadBodyToStream(bool reportBlocks, const char* abortTrace);
  // The part of the block just read that still fits the head kept in Stream.
  void KeepBodyHead(int count);

  bool lengthAnnounced_ = false;  // the answer's header held a Content-Length
  bool secure_ = false;           // the URL is "https://"
  std::string tlsHost_;           // the server the certificate must belong to
  std::string tunnelTarget_;      // "host:port" a proxy is asked to connect to
  std::string location_;          // the answer's Location
};

// The lines read_line would return for these bytes, in order, the last one empty when the
// bytes end without a line feed (as a connection that closes does).
std::vector<std::string> AnswerLinesOf(const std::string& bytes);
