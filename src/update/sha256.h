// SHA-256: OpenSSL libcrypto on Linux, BCrypt on Windows.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace update {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view data);
  // The digest as 64 lower-case hexadecimal digits. Call once, after the
  // last Update.
  std::string HexDigest();

 private:
  struct state;
  std::unique_ptr<state> s_;
};

// The digest of a whole text, 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);

// Bytes as lower-case hexadecimal digits (shared by the platform files).
std::string hexLower(const unsigned char* p, size_t n);

}  // namespace update
