// gzip streams compressed on several threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/gzip.h"
#include "base/io.h"

namespace base {

struct ParallelGzipOptions {
  int level = -1;              // zlib level; -1 is zlib's default (6)
  int threads = 0;             // compressing threads; 0: one per core, at most 4
  size_t block = 128 * 1024;   // input bytes per block; raised to 32 KiB if smaller
};

// Compresses into dst as one gzip member (RFC 1952), as GzipWriter does,
// but on a small pool of threads. The input is cut into blocks; each block
// is compressed on its own, primed with the last 32 KiB of the block before
// it, and ends on a byte boundary, so the blocks written one after another
// form one deflate stream. One header, one trailer (the CRC combined from
// the blocks' CRCs and the length mod 2^32). The ratio stays within a small
// fraction of one compressor's.
//
// A stream of at most one block, and every stream when the pool would have
// one thread, goes through GzipWriter on the caller's thread instead.
//
// Write and Close run on the caller's thread and dst is written only from
// there, in the stream's order. Memory is bounded by the blocks in flight
// (2 per thread, each about twice the block size) plus each thread's zlib
// state, whatever the stream's length.
//
// The first error (of dst, or of zlib) stops the threads at once; that
// Write or Close returns it, and so does every later call. Destroying the
// writer without Close stops the threads and drops what they were doing.
class ParallelGzipWriter : public Writer {
 public:
  explicit ParallelGzipWriter(Writer& dst, ParallelGzipOptions opts = {});
  ~ParallelGzipWriter() override;
  ParallelGzipWriter(const ParallelGzipWriter&) = delete;
  ParallelGzipWriter& operator=(const ParallelGzipWriter&) = delete;

  Status Write(const char* p, size_t n) override;
  // Writes the rest and the trailer, then ends the threads.
  Status Close();

  // Whether the stream went to the pool of threads (so far).
  bool Parallel() const { return parallel_; }

 private:
  struct Block;
  Status StartPool();
  Status Submit(bool last);
  Status Flush(size_t most);
  Status Emit(Block& b);
  Status Failed(Error e);
  void Work();
  void Shutdown();

  Writer& dst_;
  const int level_;
  const int threads_;
  const size_t block_;
  std::unique_ptr<GzipWriter> serial_;

  // Blocks form a ring used in order: the caller fills blocks_[fill_],
  // and in_flight_ blocks starting at blocks_[head_] wait for a thread or
  // for their turn to be written.
  std::vector<std::unique_ptr<Block>> blocks_;
  size_t fill_ = 0, head_ = 0, in_flight_ = 0;
  bool header_written_ = false;
  uint32_t crc_ = 0;
  uint32_t length_ = 0;  // mod 2^32
  std::optional<Error> err_;
  bool closed_ = false;
  bool parallel_ = false;

  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable work_cv_;  // a block was queued, or stop_ was set
  std::condition_variable done_cv_;  // a block was compressed
  std::deque<Block*> queue_;         // guarded by mu_
  bool stop_ = false;                // guarded by mu_
  // Each Block's state is guarded by mu_; its buffers belong to the caller
  // while it is free, to one thread from queued to done, and to the caller
  // again once done.
};

}  // namespace base
