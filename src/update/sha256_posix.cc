/*
 * Backs Sha256 with one OpenSSL EVP digest context: the constructor creates and initialises it,
 * Update feeds it, HexDigest finalises it once, and the destructor frees it.
 */
#include <openssl/evp.h>

#include "update/sha256.h"

namespace update {

struct Sha256::state {
  EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : s_(new state) {
  s_->ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(s_->ctx, EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(s_->ctx); }

void Sha256::Update(std::string_view data) { EVP_DigestUpdate(s_->ctx, data.data(), data.size()); }

std::string Sha256::HexDigest() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(s_->ctx, md, &n);
  return hexLower(md, n);
}

}  // namespace update
