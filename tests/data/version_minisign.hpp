/*
 * Builds what an update check needs to accept or refuse a file: an Ed25519 key pair, its public
 * text, a signature file and a SHA-256 checksum. sign() calls Key::detached twice, and the second
 * signature covers the first, so the order matters.
 */
#pragma once
// Signing keys and minisign signature files made in the test, for the update checks.

#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

#include "base/text.hpp"

namespace version_test {

// A default Key is all zeros; generate() fills it.
struct Key {
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, 8> id{};

  static Key generate() {
    // sodium_init returns 1 when already initialised, so repeated calls are fine and only a
    // negative value is fatal.
    if (sodium_init() < 0) std::abort();
    Key key;
    crypto_sign_keypair(key.public_key.data(), key.secret.data());
    randombytes_buf(key.id.data(), key.id.size());
    return key;
  }

  // minisign's public-key form: base64 of "Ed", the key id and the key.
  std::string public_text() const {
    // 2 + 8 + 32 = 42 bytes, which gives 56 base64 characters.
    std::string raw = "Ed";
    raw.append(id.begin(), id.end());
    raw.append(public_key.begin(), public_key.end());
    return base::text::base64_encode(raw);
  }

  std::string detached(std::string_view message) const {
    // The length output is null because a detached signature has a fixed size.
    std::array<unsigned char, crypto_sign_BYTES> out{};
    crypto_sign_detached(out.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret.data());
    return std::string(out.begin(), out.end());
  }
};

struct SignOptions {
  bool prehashed = true;
  std::string trusted = "timestamp:1700000000\tfile:corvane";
  std::string shown_trusted = {};  // when set, the trusted comment written instead of the signed one
  std::string line_end = "\n";
};

// The whole signature file, base64-encoded as the release record carries it.
inline std::string sign(const Key& key, std::string_view content, const SignOptions& o = {}) {
  std::string signed_bytes(content);
  // In this form the signature covers the 64-byte BLAKE2b hash, not the content itself.
  if (o.prehashed) {
    std::array<unsigned char, 64> hash{};
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                       nullptr, 0);
    signed_bytes.assign(hash.begin(), hash.end());
  }
  std::string signature = key.detached(signed_bytes);
  // The two letters tell a reader which form was signed; they must agree with the branch above.
  std::string line = o.prehashed ? "ED" : "Ed";
  line.append(key.id.begin(), key.id.end());
  line += signature;
  // Covers the raw signature followed by the trusted comment without its prefix. It uses o.trusted
  // even when shown_trusted is written, so a differing shown comment no longer matches this
  // signature.
  std::string global = key.detached(signature + o.trusted);
  const std::string& eol = o.line_end;
  std::string file = "untrusted comment: signature from test key" + eol +
                     base::text::base64_encode(line) + eol + "trusted comment: " +
                     (o.shown_trusted.empty() ? o.trusted : o.shown_trusted) + eol +
                     base::text::base64_encode(global) + eol;
  return base::text::base64_encode(file);
}

inline std::string sha256_hex(std::string_view content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, in lower case: 0xAF becomes "af", and the 32-byte digest 64 characters.
    out += HEX[digest[i] >> 4];
    out += HEX[digest[i] & 0xF];
  }
  return out;
}

}  // namespace version_test
