#include "base/http_parse.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(HttpParse, HeadLimitsAndTransferCodings) {
  const std::string big(65534, 'a');  // a field value Beast's own field store refused by throwing
  struct Case {
    const char* name;
    std::string head;
    int status;
  } cases[] = {
      {"plain GET", "GET /v1/info?x=1 HTTP/1.1\r\nHost: x\r\n\r\n", 0},
      {"value of 60000 bytes", "GET / HTTP/1.1\r\nX-A: " + std::string(60000, 'a') + "\r\n\r\n", 0},
      {"value of 65534 bytes", "GET / HTTP/1.1\r\nX-A: " + big + "\r\n\r\n", 431},
      {"name of 65534 bytes", "GET / HTTP/1.1\r\n" + big + ": 1\r\n\r\n", 431},
      {"key of 100000 bytes", "GET / HTTP/1.1\r\nX-OmbriPrint-Key: " + std::string(100000, 'k') + "\r\n\r\n", 431},
      {"cookie of 900000 bytes", "GET / HTTP/1.1\r\nCookie: " + std::string(900000, 'c') + "\r\n\r\n", 431},
      {"head over 1 MiB", "GET / HTTP/1.1\r\n" + [] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "X-" + std::to_string(i) + ": " + std::string(30000, 'v') + "\r\n";
         return s;
       }() + "\r\n", 431},
      {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 0},
      {"chunked, other case", "POST / HTTP/1.1\r\nTransfer-Encoding:  Chunked \r\n\r\n", 0},
      {"gzip", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
      {"gzip, chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 400},
      {"identity", "POST / HTTP/1.1\r\nTransfer-Encoding: identity\r\nContent-Length: 3\r\n\r\n", 400},
      {"chunked and a length", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", 400},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", 400},
      {"garbage", "GARBAGE\r\n\r\n", 400},
      {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\n", 400},
      {"blank in a name", "GET / HTTP/1.1\r\nX A: 1\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    RequestParser p;
    EXPECT_EQ(p.ParseHead(c.head), c.status) << c.name;
  }
}

TEST(HttpParse, FieldsAsParsedAndAsSent) {
  RequestParser p;
  ASSERT_EQ(p.ParseHead("POST /v1/print?printer=A HTTP/1.1\r\nHost: h\r\n"
                        "x-ombriprint-key: s3cret \t\r\nX-Empty:   \r\nExpect: 100-Continue\r\n"
                        "X-OmbriPrint-Key: second\r\nContent-Length: 0\r\n\r\n"),
            0);
  EXPECT_EQ(p.Method(), "POST");
  EXPECT_EQ(p.Target(), "/v1/print?printer=A");
  EXPECT_TRUE(p.KeepAlive());
  EXPECT_TRUE(p.ExpectContinue());
  ASSERT_NE(p.Field("X-OmbriPrint-Key"), nullptr);
  EXPECT_EQ(*p.Field("X-OmbriPrint-Key"), "s3cret");  // the first one, trimmed
  EXPECT_EQ(p.RawField("X-OMBRIPRINT-KEY"), "s3cret \t");
  EXPECT_EQ(p.RawField("X-Empty"), "");
  EXPECT_EQ(p.Field("X-Missing"), nullptr);
  EXPECT_EQ(p.RawField("X-Missing"), "");
  EXPECT_TRUE(p.BodyDone());

  RequestParser old;
  ASSERT_EQ(old.ParseHead("GET / HTTP/1.0\r\n\r\n"), 0);
  EXPECT_FALSE(old.KeepAlive());
}

TEST(HttpParse, BlankLinesAndHeadEnd) {
  EXPECT_EQ(BlankLinesBefore("\r\n\r\nGET"), 4u);
  EXPECT_EQ(BlankLinesBefore("\r\nGET"), 2u);
  EXPECT_EQ(BlankLinesBefore("\rGET"), 0u);
  EXPECT_EQ(BlankLinesBefore("GET"), 0u);
  std::string head = "GET / HTTP/1.1\r\nA: b\r\n\r\nBODY";
  EXPECT_EQ(HeadEnd(head), head.size() - 4);
  // A scan resumed over a growing buffer still finds an end split across reads.
  EXPECT_EQ(HeadEnd(head, 23), head.size() - 4);
  EXPECT_EQ(HeadEnd("GET / HTTP/1.1\r\nA: b\r\n"), 0u);
}

// Decodes a body fed in pieces of `piece` bytes into an output of `out`
// bytes at a time, as the server does with what it has read so far.
struct Decoded {
  std::string body;
  std::optional<Error> error;
};
Decoded Decode(const std::string& head, const std::string& wire, size_t piece, size_t out,
               bool eof) {
  RequestParser p;
  EXPECT_EQ(p.ParseHead(head), 0);
  Decoded d;
  std::string pending;
  size_t fed = 0;
  std::string buf(out, '\0');
  while (!p.BodyDone()) {
    size_t produced = 0;
    auto used = p.PutBody(pending, buf.data(), buf.size(), produced);
    if (!used) {
      d.error = used.error();
      return d;
    }
    pending.erase(0, *used);
    d.body.append(buf.data(), produced);
    if (*used == 0 && produced == 0) {
      if (fed == wire.size()) {
        if (!eof) return d;
        if (auto st = p.PutEOF(); !st) d.error = st.error();
        return d;
      }
      size_t k = std::min(piece, wire.size() - fed);
      pending.append(wire, fed, k);
      fed += k;
    }
  }
  return d;
}

TEST(HttpParse, Bodies) {
  const std::string cl = "POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n";
  const std::string ch = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string chunks = "5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n";
  struct Case {
    const char* name;
    const std::string& head;
    std::string wire;
    std::string body;
    const char* error;  // "" = none
  } cases[] = {
      {"length", cl, "hello world", "hello world", ""},
      {"chunked", ch, chunks, "hello world", ""},
      {"chunked, no trailer", ch, "b\r\nhello world\r\n0\r\n\r\n", "hello world", ""},
      {"trailer of 64 KiB", ch, "5\r\nhello\r\n0\r\nX-T: " + std::string(65536, 't') + "\r\n\r\n", "hello",
       "请求尾部字段过长"},
      {"many trailer fields", ch, [] {
         std::string s = "5\r\nhello\r\n0\r\n";
         for (int i = 0; i < 5000; ++i) s += "X-" + std::to_string(i) + ": 1234567890\r\n";
         return s + "\r\n";
       }(), "hello", "请求尾部字段过长"},
      {"chunk-size line of 64 KiB", ch, "5;" + std::string(65536, 'e') + "\r\nhello\r\n0\r\n\r\n", "",
       "分块长度行过长"},
      {"bad chunk size", ch, "zz\r\nhello\r\n0\r\n\r\n", "", "分块格式不对"},
      {"length cut off", cl, "hello", "hello", "连接提前断开"},
      {"chunked cut off", ch, "5\r\nhello\r\n", "hello", "连接提前断开"},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{1} << 20}) {
      for (size_t out : {size_t{1}, size_t{4096}}) {
        if (piece == 1 && c.wire.size() > 10000) continue;  // slow and no different
        auto d = Decode(c.head, c.wire, piece, out, true);
        std::string where = std::string(c.name) + " piece " + std::to_string(piece) + " out " +
                            std::to_string(out);
        EXPECT_EQ(d.body, c.body) << where;
        if (*c.error) {
          ASSERT_TRUE(d.error) << where;
          EXPECT_EQ(d.error->text(), c.error) << where;
        } else {
          EXPECT_FALSE(d.error) << where << ": " << d.error->text();
        }
      }
    }
  }
  auto cut = Decode(cl, "hello", 100, 100, true);
  ASSERT_TRUE(cut.error);
  EXPECT_EQ(cut.error->kind(), ErrKind::kUnexpectedEOF);
}

}  // namespace
}  // namespace base
