#include "base/zip.h"

#include <zlib.h>

#include <optional>
#include <vector>

namespace base {
namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kDescriptorSig = 0x08074b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kLocator64Sig = 0x07064b50;
constexpr uint32_t kEndSig = 0x06054b50;

constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kVersion20 = 20;  // Deflate, folders
constexpr uint16_t kVersion45 = 45;  // ZIP64
constexpr uint16_t kStore = 0, kDeflate = 8;
constexpr uint32_t kDosDirectory = 0x10;

constexpr size_t kOutBuffer = 64 * 1024;

// Little-endian record builder.
struct Bytes {
  std::string b;
  void u16(uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v & 0xFFFF));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v & 0xFFFFFFFF));
    u32(static_cast<uint32_t>(v >> 32));
  }
  void str(const std::string& s) { b += s; }
};

struct Entry {
  std::string name;
  bool folder = false;
  uint32_t crc = 0;
  uint64_t size = 0;        // uncompressed
  uint64_t compressed = 0;
  uint64_t offset = 0;      // of the local header
};

}  // namespace

struct ZipWriter::State {
  Writer& out;
  ZipLimits limits;
  uint64_t written = 0;
  std::vector<Entry> entries;
  bool open = false;  // an entry has begun and not ended
  bool finished = false;
  std::optional<Error> err;
  z_stream z{};
  bool zReady = false;
  std::vector<unsigned char> buf = std::vector<unsigned char>(kOutBuffer);

  State(Writer& w, ZipLimits l) : out(w), limits(l) {}
  ~State() {
    if (zReady) deflateEnd(&z);
  }

  Status fail(Error e) {
    err = std::move(e);
    return Fail(*err);
  }

  Status emit(const char* p, size_t n) {
    if (auto st = out.Write(p, n); !st) return fail(st.error());
    written += n;
    return {};
  }
  Status emit(const std::string& s) { return emit(s.data(), s.size()); }

  // Runs deflate over the pending input and sends what it produces. The
  // counts are kept here: zlib's totals are 32 bits wide on Windows.
  Status pump(int flush) {
    Entry& e = entries.back();
    for (;;) {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) return fail(Error("压缩数据失败"));
      size_t got = buf.size() - z.avail_out;
      if (got > 0) {
        if (auto st = emit(reinterpret_cast<const char*>(buf.data()), got); !st) return st;
        e.compressed += got;
      }
      if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0))
        return {};
    }
  }

  Status endEntry() {
    if (!open) return {};
    open = false;
    Entry& e = entries.back();
    if (e.folder) return {};
    if (auto st = pump(Z_FINISH); !st) return st;
    deflateReset(&z);
    Bytes d;
    d.u32(kDescriptorSig);
    d.u32(e.crc);
    if (e.size >= limits.max32 || e.compressed >= limits.max32) {
      d.u64(e.compressed);
      d.u64(e.size);
    } else {
      d.u32(static_cast<uint32_t>(e.compressed));
      d.u32(static_cast<uint32_t>(e.size));
    }
    return emit(d.b);
  }
};

ZipWriter::ZipWriter(Writer& out, ZipLimits limits)
    : s_(std::make_unique<State>(out, limits)) {}

ZipWriter::~ZipWriter() = default;

uint64_t ZipWriter::written() const { return s_->written; }

Status ZipWriter::Begin(const std::string& name) {
  State& s = *s_;
  if (s.err) return Fail(*s.err);
  if (s.finished) return Fail("压缩包已经结束");
  if (name.empty() || name.size() > 0xFFFF) return Fail("压缩包内的文件名无效: " + name);
  if (auto st = s.endEntry(); !st) return st;

  Entry e;
  e.name = name;
  e.folder = name.back() == '/';
  e.offset = s.written;
  if (!e.folder && !s.zReady) {
    // Raw Deflate (negative window bits): the zip headers replace zlib's.
    if (deflateInit2(&s.z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
      return s.fail(Error("压缩数据失败"));
    s.zReady = true;
  }

  // Sizes and CRC are unknown yet: they follow the data in a descriptor.
  Bytes h;
  h.u32(kLocalSig);
  h.u16(kVersion20);
  h.u16(e.folder ? kFlagUtf8 : kFlagUtf8 | kFlagDescriptor);
  h.u16(e.folder ? kStore : kDeflate);
  h.u16(0);  // time
  h.u16(0);  // date
  h.u32(0);  // crc
  h.u32(0);  // compressed size
  h.u32(0);  // size
  h.u16(static_cast<uint16_t>(name.size()));
  h.u16(0);  // extra
  h.str(name);
  s.entries.push_back(std::move(e));
  s.open = true;
  return s.emit(h.b);
}

Status ZipWriter::Write(const char* p, size_t n) {
  State& s = *s_;
  if (s.err) return Fail(*s.err);
  if (!s.open) return Fail("压缩包内没有打开的文件");
  if (n == 0) return {};
  Entry& e = s.entries.back();
  if (e.folder) return Fail("压缩包内的文件夹不能写入数据: " + e.name);
  while (n > 0) {
    uInt chunk = n > (1u << 30) ? (1u << 30) : static_cast<uInt>(n);
    e.crc = static_cast<uint32_t>(crc32(e.crc, reinterpret_cast<const Bytef*>(p), chunk));
    e.size += chunk;
    s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
    s.z.avail_in = chunk;
    if (auto st = s.pump(Z_NO_FLUSH); !st) return st;
    p += chunk;
    n -= chunk;
  }
  return {};
}

Status ZipWriter::Finish() {
  State& s = *s_;
  if (s.err) return Fail(*s.err);
  if (s.finished) return Fail("压缩包已经结束");
  if (auto st = s.endEntry(); !st) return st;
  s.finished = true;
  const ZipLimits& lim = s.limits;

  uint64_t dirStart = s.written;
  for (const Entry& e : s.entries) {
    // A field that does not fit is written as 0xFFFFFFFF, and its value
    // goes into the ZIP64 extra field, in this order.
    Bytes x;
    auto field = [&](uint64_t v) -> uint32_t {
      if (v < lim.max32) return static_cast<uint32_t>(v);
      x.u64(v);
      return 0xFFFFFFFF;
    };
    uint32_t size = field(e.size);
    uint32_t compressed = field(e.compressed);
    uint32_t offset = field(e.offset);
    std::string extra;
    if (!x.b.empty()) {
      Bytes hdr;
      hdr.u16(0x0001);
      hdr.u16(static_cast<uint16_t>(x.b.size()));
      extra = hdr.b + x.b;
    }
    uint16_t version = extra.empty() ? kVersion20 : kVersion45;

    Bytes c;
    c.u32(kCentralSig);
    c.u16(version);  // made by: MS-DOS attributes, this version
    c.u16(version);  // needed to extract
    c.u16(e.folder ? kFlagUtf8 : kFlagUtf8 | kFlagDescriptor);
    c.u16(e.folder ? kStore : kDeflate);
    c.u16(0);  // time
    c.u16(0);  // date
    c.u32(e.crc);
    c.u32(compressed);
    c.u32(size);
    c.u16(static_cast<uint16_t>(e.name.size()));
    c.u16(static_cast<uint16_t>(extra.size()));
    c.u16(0);  // comment
    c.u16(0);  // disk
    c.u16(0);  // internal attributes
    c.u32(e.folder ? kDosDirectory : 0);
    c.u32(offset);
    c.str(e.name);
    c.str(extra);
    if (auto st = s.emit(c.b); !st) return st;
  }
  uint64_t dirSize = s.written - dirStart;
  uint64_t count = s.entries.size();

  Bytes end;
  if (count >= lim.max16 || dirSize >= lim.max32 || dirStart >= lim.max32) {
    uint64_t end64 = s.written;
    end.u32(kEnd64Sig);
    end.u64(44);  // size of the rest of this record
    end.u16(kVersion45);
    end.u16(kVersion45);
    end.u32(0);  // this disk
    end.u32(0);  // disk with the directory
    end.u64(count);
    end.u64(count);
    end.u64(dirSize);
    end.u64(dirStart);
    end.u32(kLocator64Sig);
    end.u32(0);
    end.u64(end64);
    end.u32(1);  // disks
  }
  end.u32(kEndSig);
  end.u16(0);
  end.u16(0);
  uint16_t count16 = count >= lim.max16 ? 0xFFFF : static_cast<uint16_t>(count);
  end.u16(count16);
  end.u16(count16);
  end.u32(dirSize >= lim.max32 ? 0xFFFFFFFF : static_cast<uint32_t>(dirSize));
  end.u32(dirStart >= lim.max32 ? 0xFFFFFFFF : static_cast<uint32_t>(dirStart));
  end.u16(0);  // comment
  return s.emit(end.b);
}

}  // namespace base
