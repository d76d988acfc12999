#include "base/netutil.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>

namespace base {

namespace {

// The words users see for the network failures they meet most; anything
// else keeps the system's own text.
struct NetWords {
  const char* text;
  ErrKind kind;
};

std::optional<NetWords> WordsFor(const boost::system::error_code& ec) {
  namespace ae = boost::asio::error;
  namespace be = boost::beast;
  if (ec == ae::eof || ec == be::http::error::end_of_stream)
    return NetWords{"连接已被对方关闭", ErrKind::kEOF};
  if (ec == be::http::error::partial_message) return NetWords{"连接提前断开", ErrKind::kUnexpectedEOF};
  if (ec == be::error::timeout || ec == ae::timed_out) return NetWords{"连接超时", ErrKind::kTimeout};
  if (ec == ae::operation_aborted) return NetWords{"操作已取消", ErrKind::kCanceled};
  if (ec == ae::connection_reset) return NetWords{"连接被对方重置", ErrKind::kPlain};
  if (ec == ae::connection_aborted) return NetWords{"连接被中止", ErrKind::kPlain};
  if (ec == ae::broken_pipe) return NetWords{"连接已断开", ErrKind::kPlain};
  if (ec == ae::not_connected || ec == ae::bad_descriptor || ec == ae::shut_down)
    return NetWords{"连接已关闭", ErrKind::kClosed};
  if (ec == ae::connection_refused) return NetWords{"对方拒绝连接", ErrKind::kPlain};
  if (ec == ae::host_unreachable) return NetWords{"无法到达对方主机", ErrKind::kPlain};
  if (ec == ae::network_unreachable) return NetWords{"网络不可达", ErrKind::kPlain};
  if (ec == ae::network_down) return NetWords{"网络已断开", ErrKind::kPlain};
  if (ec == ae::network_reset) return NetWords{"网络连接已重置", ErrKind::kPlain};
  if (ec == ae::host_not_found || ec == ae::host_not_found_try_again)
    return NetWords{"找不到主机", ErrKind::kPlain};
  if (ec == ae::address_in_use) return NetWords{"地址已被占用", ErrKind::kPlain};
  if (ec == ae::access_denied) return NetWords{"没有权限", ErrKind::kPlain};
  if (ec == ae::no_descriptors) return NetWords{"打开的文件或连接太多", ErrKind::kPlain};
  if (ec == ae::no_buffer_space || ec == ae::no_memory) return NetWords{"系统资源不足", ErrKind::kPlain};
  return std::nullopt;
}

}  // namespace

Error FromAsio(const boost::system::error_code& ec) {
  if (auto w = WordsFor(ec)) return Error(w->text, w->kind, ec.value());
  std::string text = ec.category() == boost::system::system_category()
                         ? SysErrorText(ec.value())
                         : ec.message();
  return Error(text, ErrKind::kPlain, ec.value());
}

std::string EndpointText(const boost::asio::ip::address& a, uint16_t port) {
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6()).to_string() +
           ":" + std::to_string(port);
  if (a.is_v6()) return "[" + a.to_string() + "]:" + std::to_string(port);
  return a.to_string() + ":" + std::to_string(port);
}

bool SplitHostPort(const std::string& hp, std::string& host, std::string& port) {
  auto colon = hp.rfind(':');
  if (colon == std::string::npos) return false;
  host = hp.substr(0, colon);
  port = hp.substr(colon + 1);
  if (!host.empty() && host.front() == '[') {
    if (host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;  // an IPv6 literal must be in brackets
  }
  return true;
}

std::optional<boost::asio::ip::address> ParseIP(const std::string& s) {
  if (s.find('%') != std::string::npos) return std::nullopt;
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address(s, ec);
  if (ec) return std::nullopt;
  return a;
}

}  // namespace base
