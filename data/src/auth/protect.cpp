#include "data/auth/protect.hpp"

#include <libsecret/secret.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <mutex>
#include <optional>

#include "base/text.hpp"

namespace data::auth::protect {

namespace {

constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string openssl_error(std::string_view what) {
  std::string text(what);
  if (unsigned long code = ERR_get_error(); code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  ERR_clear_error();
  return text;
}

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}
unsigned char* bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

const SecretSchema* schema() {
  static const SecretSchema value = {
      "org.corvane.Token",
      SECRET_SCHEMA_NONE,
      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &value;
}

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "secret service error";
  if (error) g_error_free(error);
  return text;
}

// The key from the Secret Service: none when no item exists yet.
base::expected<std::optional<std::string>, std::string> lookup_key() {
  GError* error = nullptr;
  gchar* stored = secret_password_lookup_sync(schema(), nullptr, &error, "application", "corvane",
                                              "purpose", "auth.json", nullptr);
  if (error) return base::unexpected(take_error(error));
  if (!stored) return std::optional<std::string>{};
  auto key = base::text::base64_decode(stored);
  secret_password_free(stored);
  if (!key || key->size() != KEY_SIZE)
    return base::unexpected(std::string("the keyring holds a malformed token key"));
  return std::optional<std::string>(std::move(*key));
}

base::expected<std::string, std::string> create_key() {
  std::string key(KEY_SIZE, '\0');
  if (RAND_bytes(bytes(key), static_cast<int>(key.size())) != 1)
    return base::unexpected(openssl_error("no random bytes for the token key"));
  std::string encoded = base::text::base64_encode(key);
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, "Corvane token key", encoded.c_str(), nullptr, &error,
      "application", "corvane", "purpose", "auth.json", nullptr);
  OPENSSL_cleanse(encoded.data(), encoded.size());
  if (!stored) return base::unexpected(take_error(error));
  return key;
}

class Keyring final : public Protector {
 public:
  base::expected<std::string, std::string> protect(std::string_view plain) const override {
    // One creator at a time, so two first saves do not store two different keys.
    std::lock_guard lock(mutex_);
    auto found = lookup_key();
    if (!found) return base::unexpected(std::move(found.error()));
    std::string key;
    if (*found) {
      key = std::move(**found);
    } else {
      auto made = create_key();
      if (!made) return base::unexpected(std::move(made.error()));
      key = std::move(*made);
    }
    auto sealed = seal(key, plain);
    OPENSSL_cleanse(key.data(), key.size());
    return sealed;
  }

  base::expected<std::string, std::string> unprotect(std::string_view sealed) const override {
    auto found = lookup_key();
    if (!found) return base::unexpected(std::move(found.error()));
    if (!*found) return base::unexpected(std::string("the keyring holds no token key"));
    auto plain = open(**found, sealed);
    OPENSSL_cleanse((*found)->data(), (*found)->size());
    return plain;
  }

  bool recognises(std::string_view data) const override { return is_sealed(data); }

  base::expected<void, std::string> forget() const override {
    std::lock_guard lock(mutex_);
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "application", "corvane", "purpose", "auth.json",
                               nullptr);
    if (error) return base::unexpected(take_error(error));
    return {};
  }

 private:
  mutable std::mutex mutex_;
};

}  // namespace

bool is_sealed(std::string_view data) { return data.starts_with(SEAL_MAGIC); }

base::expected<std::string, std::string> seal(std::string_view key, std::string_view plain) {
  if (key.size() != KEY_SIZE) return base::unexpected(std::string("token key of the wrong size"));
  std::string out(SEAL_MAGIC);
  std::string nonce(NONCE_SIZE, '\0');
  if (RAND_bytes(bytes(nonce), static_cast<int>(nonce.size())) != 1)
    return base::unexpected(openssl_error("no random bytes for the nonce"));
  out += nonce;

  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0;
  std::string cipher(plain.size(), '\0');
  std::string tag(TAG_SIZE, '\0');
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(SEAL_MAGIC),
                        static_cast<int>(SEAL_MAGIC.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), bytes(cipher), &length, bytes(plain),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), bytes(cipher) + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG_SIZE),
                          tag.data()) != 1)
    return base::unexpected(openssl_error("sealing failed"));
  out += cipher;
  out += tag;
  return out;
}

base::expected<std::string, std::string> open(std::string_view key, std::string_view sealed) {
  if (key.size() != KEY_SIZE) return base::unexpected(std::string("token key of the wrong size"));
  if (!is_sealed(sealed) || sealed.size() < SEAL_MAGIC.size() + NONCE_SIZE + TAG_SIZE)
    return base::unexpected(std::string("not a sealed token file"));
  std::string_view nonce = sealed.substr(SEAL_MAGIC.size(), NONCE_SIZE);
  std::string_view cipher = sealed.substr(SEAL_MAGIC.size() + NONCE_SIZE);
  std::string tag(cipher.substr(cipher.size() - TAG_SIZE));
  cipher.remove_suffix(TAG_SIZE);

  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0;
  std::string plain(cipher.size(), '\0');
  bool ok = ctx &&
            EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) ==
                1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(SEAL_MAGIC),
                              static_cast<int>(SEAL_MAGIC.size())) == 1 &&
            EVP_DecryptUpdate(ctx.get(), bytes(plain), &length, bytes(cipher),
                              static_cast<int>(cipher.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_SIZE),
                                tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + length, &length) == 1;
  ERR_clear_error();
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return base::unexpected(
        std::string("the sealed token file is damaged or was sealed with another key"));
  }
  return plain;
}

const Protector& keyring() {
  static const Keyring value;
  return value;
}

}  // namespace data::auth::protect
