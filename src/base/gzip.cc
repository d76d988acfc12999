#include "base/gzip.h"

#include <zlib.h>

#include <cstring>

namespace base {

namespace {
constexpr size_t kBuf = 256 * 1024;

Error ZError(const z_stream& z, int rc) {
  if (rc == Z_DATA_ERROR && z.msg && std::strcmp(z.msg, "incorrect data check") == 0)
    return Error("校验和不对");
  if (rc == Z_DATA_ERROR && z.msg && std::strstr(z.msg, "header"))
    return Error("不是 gzip 格式");
  if (rc == Z_MEM_ERROR) return Error("内存不足");
  return Error(std::string("压缩数据损坏") + (z.msg ? std::string(": ") + z.msg : ""));
}

}  // namespace

struct GzipReader::Z {
  z_stream s{};
  gz_header head{};
  bool init = false;
};

GzipReader::GzipReader(Reader& src) : src_(src), z_(std::make_unique<Z>()), in_(kBuf) {}

GzipReader::~GzipReader() {
  if (z_->init) inflateEnd(&z_->s);
}

Result<size_t> GzipReader::Fill() {
  auto n = src_.Read(in_.data(), in_.size());
  if (!n) return n;
  if (*n == 0) src_eof_ = true;
  z_->s.next_in = reinterpret_cast<Bytef*>(in_.data());
  z_->s.avail_in = static_cast<uInt>(*n);
  return n;
}

Status GzipReader::Open() {
  if (inflateInit2(&z_->s, 16 + MAX_WBITS) != Z_OK) return Fail("内存不足");
  z_->init = true;
  inflateGetHeader(&z_->s, &z_->head);
  pending_.resize(kBuf);
  z_->s.next_out = reinterpret_cast<Bytef*>(pending_.data());
  z_->s.avail_out = static_cast<uInt>(pending_.size());
  bool any = false;
  while (z_->head.done == 0) {
    if (z_->s.avail_in == 0) {
      auto n = Fill();
      if (!n) return Fail(n.error());
      if (*n == 0)
        return Fail(any ? Error("数据意外结束", ErrKind::kUnexpectedEOF)
                        : Error("没有收到数据", ErrKind::kEOF));
      any = true;
    }
    int rc = inflate(&z_->s, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      // Once the header is read, inflate goes on into the data in the same
      // call. A fault there (a damaged block, a checksum that does not
      // match) belongs to the data, not to the header: Read reports it
      // after what came before it, as it does for longer documents.
      // (done is -1 for a stream that is no gzip at all.)
      if (z_->head.done != 1) return Fail(ZError(z_->s, rc));
      data_error_ = ZError(z_->s, rc);
      break;
    }
    if (z_->s.avail_out == 0) break;
  }
  pending_.resize(pending_.size() - z_->s.avail_out);
  return {};
}

Result<size_t> GzipReader::Read(char* p, size_t n) {
  if (pending_at_ < pending_.size()) {
    size_t k = std::min(n, pending_.size() - pending_at_);
    std::memcpy(p, pending_.data() + pending_at_, k);
    pending_at_ += k;
    return k;
  }
  if (n == 0) return size_t{0};
  if (data_error_) return Fail(*data_error_);
  for (;;) {
    if (done_) return size_t{0};
    if (z_->s.avail_in == 0 && !src_eof_) {
      auto r = Fill();
      if (!r) return Fail(r.error());
    }
    z_->s.next_out = reinterpret_cast<Bytef*>(p);
    z_->s.avail_out = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
    int rc = inflate(&z_->s, Z_NO_FLUSH);
    size_t got = std::min<size_t>(n, 1u << 30) - z_->s.avail_out;
    if (rc == Z_STREAM_END) {
      // Another member may follow; anything but the end of the data must be one.
      if (z_->s.avail_in == 0 && !src_eof_) {
        auto r = Fill();
        if (!r) return Fail(r.error());
      }
      if (z_->s.avail_in == 0) done_ = true;
      else inflateReset(&z_->s);
      if (got > 0) return got;
      continue;
    }
    if (rc == Z_BUF_ERROR && z_->s.avail_in == 0 && src_eof_)
      return Fail(Error("数据意外结束", ErrKind::kUnexpectedEOF));
    if (rc != Z_OK && rc != Z_BUF_ERROR) return Fail(ZError(z_->s, rc));
    if (got > 0) return got;
    if (z_->s.avail_in == 0 && src_eof_) return Fail(Error("数据意外结束", ErrKind::kUnexpectedEOF));
  }
  return size_t{0};
}

struct GzipWriter::Z {
  z_stream s{};
  bool init = false;
};

GzipWriter::GzipWriter(Writer& dst, int level) : dst_(dst), z_(std::make_unique<Z>()), out_(kBuf) {
  z_->init = deflateInit2(&z_->s, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipWriter::~GzipWriter() {
  if (z_->init) deflateEnd(&z_->s);
}

Status GzipWriter::Pump(int flush) {
  for (;;) {
    z_->s.next_out = reinterpret_cast<Bytef*>(out_.data());
    z_->s.avail_out = static_cast<uInt>(out_.size());
    int rc = deflate(&z_->s, flush);
    if (rc == Z_STREAM_ERROR) return Fail("压缩失败");
    size_t have = out_.size() - z_->s.avail_out;
    if (have > 0)
      if (auto st = dst_.Write(out_.data(), have); !st) return st;
    if (flush == Z_FINISH) {
      if (rc == Z_STREAM_END) return {};
    } else if (z_->s.avail_out != 0) {
      return {};
    }
  }
}

Status GzipWriter::Write(const char* p, size_t n) {
  if (!z_->init) return Fail("内存不足");
  while (n > 0) {
    size_t k = std::min<size_t>(n, 1u << 30);
    z_->s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
    z_->s.avail_in = static_cast<uInt>(k);
    if (auto st = Pump(Z_NO_FLUSH); !st) return st;
    p += k;
    n -= k;
  }
  return {};
}

Status GzipWriter::Close() {
  if (closed_) return {};
  closed_ = true;
  if (!z_->init) return Fail("内存不足");
  z_->s.next_in = nullptr;
  z_->s.avail_in = 0;
  return Pump(Z_FINISH);
}

}  // namespace base
