#include <windows.h>
// bcrypt.h needs the Windows types first.
#include <bcrypt.h>

#include <new>

#include "core/util/sha256.h"

namespace qor {

struct Sha256::Impl {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~Impl() {
    if (hash != nullptr) {
      BCryptDestroyHash(hash);
    }
    if (algorithm != nullptr) {
      BCryptCloseAlgorithmProvider(algorithm, 0);
    }
  }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  // Only a lack of memory makes these fail; the program cannot go on without it.
  if (BCryptOpenAlgorithmProvider(&impl_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
      BCryptCreateHash(impl_->algorithm, &impl_->hash, nullptr, 0, nullptr, 0, 0) != 0) {
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  // CNG takes at most 4 GiB per call.
  constexpr std::size_t kMaxPiece = 1U << 30;
  while (!bytes.empty()) {
    const auto piece = bytes.substr(0, kMaxPiece);
    BCryptHashData(impl_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(piece.data())),
                   static_cast<ULONG>(piece.size()), 0);
    bytes.remove_prefix(piece.size());
  }
}

std::string Sha256::hex_digest() {
  unsigned char digest[32];
  BCryptFinishHash(impl_->hash, digest, sizeof digest, 0);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0xf];
  }
  return text;
}

}  // namespace qor
