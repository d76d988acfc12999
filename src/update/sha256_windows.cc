#include <windows.h>
#include <bcrypt.h>

#include "update/sha256.h"

namespace update {

// Bcrypt's provider handle is opened once for the process (the per-call
// pseudo handles need Windows 10); hash objects are cheap.
struct Sha256::state {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace {

BCRYPT_ALG_HANDLE provider() {
  static BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE a = nullptr;
    if (BCryptOpenAlgorithmProvider(&a, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) a = nullptr;
    return a;
  }();
  return alg;
}

}  // namespace

Sha256::Sha256() : s_(new state) {
  if (BCRYPT_ALG_HANDLE alg = provider())
    if (BCryptCreateHash(alg, &s_->hash, nullptr, 0, nullptr, 0, 0) < 0) s_->hash = nullptr;
}

Sha256::~Sha256() {
  if (s_->hash) BCryptDestroyHash(s_->hash);
}

void Sha256::Update(std::string_view data) {
  if (!s_->hash) return;
  while (!data.empty()) {
    ULONG n = data.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(data.size());
    BCryptHashData(s_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), n, 0);
    data.remove_prefix(n);
  }
}

std::string Sha256::HexDigest() {
  unsigned char md[32];
  // Without a provider no digest can match: an empty text never equals a
  // manifest's 64 digits.
  if (!s_->hash || BCryptFinishHash(s_->hash, md, sizeof md, 0) < 0) return "";
  return hexLower(md, sizeof md);
}

}  // namespace update
