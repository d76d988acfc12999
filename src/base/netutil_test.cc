#include "base/netutil.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>

namespace base {
namespace {

TEST(FromAsio, CommonNetworkErrorsInChineseWithKindAndCode) {
  namespace ae = boost::asio::error;
  struct Case {
    boost::system::error_code ec;
    const char* text;
    ErrKind kind;
  } cases[] = {
      {ae::eof, "连接已被对方关闭", ErrKind::kEOF},
      {boost::beast::http::error::partial_message, "连接提前断开", ErrKind::kUnexpectedEOF},
      {boost::beast::error::timeout, "连接超时", ErrKind::kTimeout},
      {ae::timed_out, "连接超时", ErrKind::kTimeout},
      {ae::operation_aborted, "操作已取消", ErrKind::kCanceled},
      {ae::connection_reset, "连接被对方重置", ErrKind::kPlain},
      {ae::connection_aborted, "连接被中止", ErrKind::kPlain},
      {ae::broken_pipe, "连接已断开", ErrKind::kPlain},
      {ae::not_connected, "连接已关闭", ErrKind::kClosed},
      {ae::connection_refused, "对方拒绝连接", ErrKind::kPlain},
      {ae::host_unreachable, "无法到达对方主机", ErrKind::kPlain},
      {ae::network_unreachable, "网络不可达", ErrKind::kPlain},
      {ae::address_in_use, "地址已被占用", ErrKind::kPlain},
      {ae::no_descriptors, "打开的文件或连接太多", ErrKind::kPlain},
  };
  for (const auto& c : cases) {
    Error e = FromAsio(c.ec);
    EXPECT_EQ(e.text(), c.text) << c.ec.message();
    EXPECT_EQ(e.kind(), c.kind) << c.ec.message();
    EXPECT_EQ(e.code(), c.ec.value()) << c.ec.message();
  }
  // Anything else keeps the system's own words.
  Error other = FromAsio(ae::message_size);
  EXPECT_FALSE(other.text().empty());
  EXPECT_EQ(other.code(), boost::system::error_code(ae::message_size).value());
}

}  // namespace
}  // namespace base
