#include "base/pgzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace base {

namespace {

constexpr size_t kDict = 32 * 1024;  // deflate's window
constexpr size_t kHeader = 10;
constexpr size_t kTrailer = 8;

void PutLE32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

int PoolThreads(int asked) {
  if (asked > 0) return asked;
  unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::min(4u, std::max(1u, cores)));
}

}  // namespace

struct ParallelGzipWriter::Block {
  enum class State { kFree, kQueued, kDone };

  explicit Block(size_t size)
      : in(kDict + size), out(kHeader + deflateBound(nullptr, static_cast<uLong>(size)) + 64) {}

  // Input: the dictionary ends at in[kDict], the data starts there.
  std::vector<char> in;
  size_t dict = 0;
  size_t len = 0;
  bool first = false;  // room for the header is left in front of out
  bool last = false;   // ends the deflate stream

  // Output, filled by a thread.
  std::vector<char> out;
  size_t out_len = 0;
  uint32_t crc = 0;
  std::optional<Error> err;

  State state = State::kFree;  // guarded by mu_
};

ParallelGzipWriter::ParallelGzipWriter(Writer& dst, ParallelGzipOptions opts)
    : dst_(dst),
      level_(opts.level),
      threads_(PoolThreads(opts.threads)),
      block_(std::max(opts.block, kDict)) {
  if (threads_ <= 1) {
    serial_ = std::make_unique<GzipWriter>(dst_, level_);
    return;
  }
  // Until the first block is full, the stream may still be short enough for
  // the serial path: only its buffer exists.
  blocks_.push_back(std::make_unique<Block>(block_));
  blocks_[0]->first = true;
}

ParallelGzipWriter::~ParallelGzipWriter() { Shutdown(); }

Status ParallelGzipWriter::Failed(Error e) {
  if (!err_) err_ = std::move(e);
  Shutdown();
  return Fail(*err_);
}

Status ParallelGzipWriter::Write(const char* p, size_t n) {
  if (err_) return Fail(*err_);
  if (closed_) return Fail("压缩流已经结束");
  if (serial_) return serial_->Write(p, n);
  while (n > 0) {
    Block& b = *blocks_[fill_];
    if (b.len == block_) {
      // More data follows a full block: it is not the last one.
      if (auto st = Submit(false); !st) return st;
      if (serial_) return serial_->Write(p, n);
      continue;
    }
    size_t k = std::min(n, block_ - b.len);
    std::memcpy(b.in.data() + kDict + b.len, p, k);
    b.len += k;
    p += k;
    n -= k;
  }
  return {};
}

Status ParallelGzipWriter::Close() {
  if (closed_) return err_ ? Fail(*err_) : Status{};
  closed_ = true;
  if (err_) return Fail(*err_);
  if (!serial_ && workers_.empty()) {
    // At most one block: threads would only cost time.
    serial_ = std::make_unique<GzipWriter>(dst_, level_);
    Block& b = *blocks_[fill_];
    if (auto st = serial_->Write(b.in.data() + kDict, b.len); !st) return st;
  }
  if (serial_) return serial_->Close();
  if (auto st = Submit(true); !st) return st;
  if (auto st = Flush(0); !st) return st;
  Shutdown();
  return {};
}

Status ParallelGzipWriter::StartPool() {
  // The rest of the ring; the first block is already filled.
  size_t ring = 2 * static_cast<size_t>(threads_);
  try {
    while (blocks_.size() < ring) blocks_.push_back(std::make_unique<Block>(block_));
    for (int i = 0; i < threads_; ++i) workers_.emplace_back([this] { Work(); });
  } catch (const std::bad_alloc&) {
    if (workers_.empty()) blocks_.resize(1);
  } catch (const std::system_error&) {
    // Fewer threads than asked for still work; none at all falls back below.
  }
  if (!workers_.empty()) {
    parallel_ = true;
    return {};
  }
  // No thread could be started: compress on this thread instead.
  serial_ = std::make_unique<GzipWriter>(dst_, level_);
  Block& b = *blocks_[fill_];
  if (auto st = serial_->Write(b.in.data() + kDict, b.len); !st) return st;
  blocks_.clear();
  return {};
}

// Hands the block being filled to the threads and sets up the next one,
// primed with the last 32 KiB of this one.
Status ParallelGzipWriter::Submit(bool last) {
  if (workers_.empty()) {
    if (auto st = StartPool(); !st) return Failed(st.error());
    if (serial_) return {};
  }
  Block& b = *blocks_[fill_];
  b.last = last;
  {
    std::lock_guard<std::mutex> l(mu_);
    b.state = Block::State::kQueued;
    queue_.push_back(&b);
  }
  work_cv_.notify_one();
  ++in_flight_;
  if (last) return {};

  // The next block in the ring must have been written out before it is
  // filled again. Writing may also free b; its input stays untouched until
  // b is filled again, a whole ring later, so the dictionary can be copied
  // from it below (threads only read it meanwhile).
  if (auto st = Flush(blocks_.size() - 1); !st) return st;
  fill_ = (fill_ + 1) % blocks_.size();
  Block& next = *blocks_[fill_];
  next.dict = std::min(kDict, b.len);
  std::memcpy(next.in.data() + kDict - next.dict, b.in.data() + kDict + b.len - next.dict, next.dict);
  next.len = 0;
  next.first = false;
  return {};
}

// Writes compressed blocks in order: waits until at most `most` blocks are
// in flight, and writes every block that is already done.
Status ParallelGzipWriter::Flush(size_t most) {
  while (in_flight_ > 0) {
    Block& h = *blocks_[head_];
    {
      std::unique_lock<std::mutex> l(mu_);
      if (h.state != Block::State::kDone) {
        if (in_flight_ <= most) return {};
        done_cv_.wait(l, [&] { return h.state == Block::State::kDone; });
      }
    }
    if (auto st = Emit(h); !st) return st;
    {
      std::lock_guard<std::mutex> l(mu_);
      h.state = Block::State::kFree;
    }
    head_ = (head_ + 1) % blocks_.size();
    --in_flight_;
  }
  return {};
}

Status ParallelGzipWriter::Emit(Block& b) {
  if (b.err) return Failed(*b.err);
  size_t from = kHeader;
  if (b.first) {
    // No name, no time, the flags of the level, OS unknown: the same bytes
    // on every platform.
    const char xfl = level_ == 9 ? 2 : level_ == 1 ? 4 : 0;
    const char head[kHeader] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, xfl, '\xff'};
    std::memcpy(b.out.data(), head, kHeader);
    from = 0;
  }
  crc_ = static_cast<uint32_t>(crc32_combine(crc_, b.crc, static_cast<z_off_t>(b.len)));
  length_ += static_cast<uint32_t>(b.len);
  size_t end = kHeader + b.out_len;
  if (b.last) {
    if (b.out.size() < end + kTrailer) b.out.resize(end + kTrailer);
    PutLE32(b.out.data() + end, crc_);
    PutLE32(b.out.data() + end + 4, length_);
    end += kTrailer;
  }
  if (auto st = dst_.Write(b.out.data() + from, end - from); !st) return Failed(st.error());
  return {};
}

namespace {

// Compresses one block as raw deflate after kHeader bytes of out; it ends on
// a byte boundary, with the end-of-stream mark only if it is the last.
Status Deflate(z_stream& z, const char* dict, size_t dict_len, const char* data, size_t len,
               bool last, std::vector<char>& out, size_t& out_len) {
  if (deflateReset(&z) != Z_OK) return Fail("压缩失败");
  if (dict_len > 0 &&
      deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dict), static_cast<uInt>(dict_len)) != Z_OK)
    return Fail("压缩失败");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(len);
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  out_len = 0;
  for (;;) {
    if (out.size() - kHeader - out_len < 64) out.resize(out.size() + 64 * 1024);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + kHeader + out_len);
    uInt room = static_cast<uInt>(out.size() - kHeader - out_len);
    z.avail_out = room;
    int rc = deflate(&z, flush);
    out_len += room - z.avail_out;
    if (rc == Z_STREAM_ERROR) return Fail("压缩失败");
    if (last ? rc == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) return {};
  }
}

}  // namespace

void ParallelGzipWriter::Work() {
  z_stream z{};
  bool ok = deflateInit2(&z, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  for (;;) {
    Block* b;
    {
      std::unique_lock<std::mutex> l(mu_);
      work_cv_.wait(l, [&] { return stop_ || !queue_.empty(); });
      if (stop_) break;
      b = queue_.front();
      queue_.pop_front();
    }
    const char* data = b->in.data() + kDict;
    b->crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(b->len)));
    Status st = ok ? Deflate(z, data - b->dict, b->dict, data, b->len, b->last, b->out, b->out_len)
                   : Fail("内存不足");
    if (!st) b->err = st.error();
    {
      std::lock_guard<std::mutex> l(mu_);
      b->state = Block::State::kDone;
    }
    done_cv_.notify_one();
  }
  if (ok) deflateEnd(&z);
}

void ParallelGzipWriter::Shutdown() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
    queue_.clear();
  }
  work_cv_.notify_all();
  for (auto& t : workers_) t.join();
  workers_.clear();
}

}  // namespace base
