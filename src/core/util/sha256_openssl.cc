/*
 * Backs Sha256 with an OpenSSL digest context owned by Impl, which frees it with EVP_MD_CTX_free
 * when the object is destroyed. update feeds bytes into the context and hex_digest finalises it.
 */
#include <openssl/evp.h>

#include <new>

#include "core/util/sha256.h"

namespace qor {

struct Sha256::Impl {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free};
};

// make_unique throws on its own if allocation fails; the explicit throw covers a null context or a
// failed digest set-up.
Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  // Only allocation can fail here; the program cannot go on without memory.
  if (!impl_->context || EVP_DigestInit_ex(impl_->context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(impl_->context.get(), bytes.data(), bytes.size());
}

std::string Sha256::hex_digest() {
  // The buffer is sized for any EVP digest. length reports how many bytes were written, 32 for
  // SHA-256, which gives 64 hex digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(impl_->context.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xf];
  }
  return text;
}

}  // namespace qor
