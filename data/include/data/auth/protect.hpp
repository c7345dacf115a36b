#pragma once
// Sealing the token file for the current user: a protector turns bytes into protected
// bytes and back. The real one keeps a random 256-bit key in the desktop Secret Service
// and seals with AES-256-GCM; tests inject their own.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace data::auth::protect {

// Protects and unprotects bytes for the current user. Protected bytes never start with
// "{" or "[", so a plain JSON file is never mistaken for them. Error texts never hold
// the bytes.
class Protector {
 public:
  virtual ~Protector() = default;
  virtual base::expected<std::string, std::string> protect(std::string_view plain) const = 0;
  // Tampered, truncated or foreign bytes fail.
  virtual base::expected<std::string, std::string> unprotect(std::string_view sealed) const = 0;
  // Whether `bytes` carry this protector's mark (they may still fail to unprotect).
  virtual bool recognises(std::string_view bytes) const = 0;
  // Drops whatever the protector keeps for the user (the keyring item); none kept is success.
  virtual base::expected<void, std::string> forget() const = 0;
};

// The sealed form: a mark, "CVTOKEN" and a version byte (1: the Secret Service's key, 2: the
// key file's), a 12-byte nonce, the ciphertext and the 16-byte tag; the mark is
// authenticated with the ciphertext.
inline constexpr std::string_view SEAL_MAGIC = "CVTOKEN\x01";
inline constexpr std::string_view FILE_SEAL_MAGIC = "CVTOKEN\x02";
inline constexpr std::size_t KEY_SIZE = 32;
// The key file, beside auth.json in the per-user folder.
inline constexpr std::string_view KEY_FILE_NAME = "auth.key";

// AES-256-GCM with a fresh random nonce under a 32-byte `key`, behind `magic`.
base::expected<std::string, std::string> seal(std::string_view key, std::string_view plain,
                                              std::string_view magic = SEAL_MAGIC);
base::expected<std::string, std::string> open(std::string_view key, std::string_view sealed,
                                              std::string_view magic = SEAL_MAGIC);
// Whether `bytes` carry the Secret Service key's mark.
bool is_sealed(std::string_view bytes);

// The Secret Service protector: the key is looked up by the attributes application
// "corvane" and purpose "auth.json", and created on the first protect. Where no Secret
// Service answers on the session bus, protect falls back to a random key of its own in
// auth.key beside auth.json (0600, the folder made owner-only), with one WARN that names the
// weaker protection; a Secret Service that answers and refuses fails as before. A file opens
// with the key its mark names, whatever answers by then. `forget` removes the item and the
// key file.
const Protector& keyring();

}  // namespace data::auth::protect
