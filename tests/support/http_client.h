// A small blocking HTTP client for tests, talking to 127.0.0.1.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct HttpAnswer {
  int status = 0;  // 0: no answer (connection failed or cut)
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string error;
  std::string Header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? "" : it->second;
  }
};

struct HttpCall {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool chunked = false;  // send the body in chunked transfer coding
  // When set, the head goes out first, then this runs, then the body
  // follows: a test can look at what the server did with the head alone,
  // such as a file it made for the body.
  std::function<void()> before_body;
  std::string host = "127.0.0.1";
  std::chrono::milliseconds timeout{20000};
};

HttpAnswer Http(int port, const HttpCall& call);
inline HttpAnswer Get(int port, const std::string& target,
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpCall c;
  c.target = target;
  c.headers = std::move(headers);
  return Http(port, c);
}

// Sends raw bytes on a new connection and returns everything the server
// sent back until it closed the connection or the time limit passed.
// connected, when given, is set once the connection is made; timed_out
// tells whether the time limit ended the exchange.
std::string RawExchange(int port, const std::string& bytes,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10),
                        std::atomic<bool>* connected = nullptr, bool* timed_out = nullptr);

}  // namespace testsupport
