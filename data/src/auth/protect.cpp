/*
 * Seals short texts with AES-256-GCM and looks after the key that does it. A sealed text is a
 * mark, a random nonce, the ciphertext and the tag, in that order. When sealing, the key comes
 * from the Secret Service, or from a key file if no service answers, and is made on first use;
 * when opening, the mark alone decides which of the two keys is fetched. Making and forgetting
 * keys share one mutex, while opening takes no lock and creates nothing.
 */
#include "data/auth/protect.hpp"

#include <libsecret/secret.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/file.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "data/environment.hpp"

namespace data::auth::protect {

namespace {

constexpr std::string_view TARGET = "data::auth";
// This is OpenSSL's default nonce length for GCM, so neither seal nor open sets it on the context.
// Changing it needs that extra call in both, and sealed files already written would no longer
// split correctly.
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Reports the oldest error queued on this thread and clears the rest, so they cannot turn up in a
// later, unrelated message.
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

// The schema name and both attributes identify the stored item. Lookup, store and clear must pass
// the same pairs, and changing one here would leave a key stored earlier unfound. The entry with a
// null name ends the list.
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

// A fault of the Secret Service; `absent` when none answers on the session bus (no bus, or
// no service owns the name), as opposed to one that answers and refuses.
struct KeyringFault {
  std::string text;
  bool absent = false;
};

// Takes ownership of the error and frees it, so the message is copied first. Null is accepted and
// gives a general text that does not count as absent.
KeyringFault take_error(GError* error) {
  KeyringFault fault{error && error->message ? error->message : "secret service error", false};
  if (error) {
    // D-Bus errors, and I/O errors other than a cancellation, count as absent and let protect()
    // fall back to the key file. Errors of other domains, such as libsecret's own, do not.
    fault.absent = error->domain == G_DBUS_ERROR ||
                   (error->domain == G_IO_ERROR && error->code != G_IO_ERROR_CANCELLED);
    g_error_free(error);
  }
  return fault;
}

base::expected<std::string, std::string> random_key() {
  std::string key(KEY_SIZE, '\0');
  if (RAND_bytes(bytes(key), static_cast<int>(key.size())) != 1)
    return base::unexpected(openssl_error("no random bytes for the token key"));
  return key;
}

// The key from the Secret Service: none when no item exists yet.
base::expected<std::optional<std::string>, KeyringFault> lookup_key() {
  GError* error = nullptr;
  gchar* stored = secret_password_lookup_sync(schema(), nullptr, &error, "application", "corvane",
                                              "purpose", "auth.json", nullptr);
  // A null password means either a failure or no item, so the error has to be looked at first.
  if (error) return base::unexpected(take_error(error));
  if (!stored) return std::optional<std::string>{};
  auto key = base::text::base64_decode(stored);
  secret_password_free(stored);
  // A malformed key is a fault that is not absent, so protect() stops here instead of storing a
  // new key over it or turning to the key file.
  if (!key || key->size() != KEY_SIZE)
    return base::unexpected(KeyringFault{"the keyring holds a malformed token key"});
  return std::optional<std::string>(std::move(*key));
}

// Storing under the same attributes replaces the item there, so this is called only after a lookup
// has found none. The key is base64 text in the keyring because libsecret takes a null-terminated
// string, and raw key bytes may contain zeros.
base::expected<std::string, KeyringFault> create_key() {
  auto key = random_key();
  if (!key) return base::unexpected(KeyringFault{std::move(key.error())});
  std::string encoded = base::text::base64_encode(*key);
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, "Corvane token key", encoded.c_str(), nullptr, &error,
      "application", "corvane", "purpose", "auth.json", nullptr);
  // Wiped before the result is checked, so the encoded copy goes on success and failure alike.
  OPENSSL_cleanse(encoded.data(), encoded.size());
  if (!stored) return base::unexpected(take_error(error));
  return std::move(*key);
}

// The key file beside auth.json, for a desktop without a Secret Service.
base::expected<std::filesystem::path, std::string> key_file() {
  auto folder = environment::user_folder();
  if (!folder) return base::unexpected(std::move(folder).error());
  return *folder / KEY_FILE_NAME;
}

// The key file's key: none when there is no file yet.
base::expected<std::optional<std::string>, std::string> read_file_key() {
  auto file = key_file();
  if (!file) return base::unexpected(std::move(file).error());
  // The one byte of room lets a file that is slightly too long be read and then named malformed by
  // the size check below.
  auto content = base::file::read(*file, KEY_SIZE + 1);
  if (!content) {
    // No file is a normal answer, not an error: file_key() then makes a key, while unprotect()
    // reports it missing.
    if (content.error() == std::errc::no_such_file_or_directory) return std::optional<std::string>();
    return base::unexpected("the token key file cannot be read: " + base::file::error_text(content.error(), KEY_SIZE + 1));
  }
  if (content->size() != KEY_SIZE) return base::unexpected(std::string("the token key file is malformed"));
  return std::optional<std::string>(std::move(*content));
}

// The file's key, made on the first use: the file owner-only in a folder made owner-only.
base::expected<std::string, std::string> file_key() {
  auto found = read_file_key();
  // An unreadable or malformed key file ends the call. Writing a new key over it would make every
  // token sealed with the old one impossible to open.
  if (!found) return base::unexpected(std::move(found.error()));
  if (*found) return std::move(**found);
  auto file = key_file();
  if (!file) return base::unexpected(std::move(file).error());
  std::error_code error;
  std::filesystem::create_directories(file->parent_path(), error);
  // Only the group and other bits are removed, so 0755 becomes 0700. A failure to create the
  // folder skips this step and keeps its own error for the check below.
  if (!error)
    std::filesystem::permissions(file->parent_path(), std::filesystem::perms::group_all | std::filesystem::perms::others_all,
                                 std::filesystem::perm_options::remove, error);
  if (error) return base::unexpected(error.message());
  auto key = random_key();
  if (!key) return key;
  // The key must be on disk before it is returned, or a token could be sealed with a key nobody
  // can find again.
  auto written = base::file::replace(*file, *key, {.created = 0600, .kept = 0600});
  if (!written) {
    OPENSSL_cleanse(key->data(), key->size());
    return base::unexpected(base::file::error_text(written.error()));
  }
  return key;
}

// Takes the key by value so that it can wipe it after use, whatever the outcome; callers move
// theirs in.
base::expected<std::string, std::string> seal_with(std::string key, std::string_view plain, std::string_view magic) {
  auto sealed = seal(key, plain, magic);
  OPENSSL_cleanse(key.data(), key.size());
  return sealed;
}

base::expected<std::string, std::string> open_with(std::string key, std::string_view sealed, std::string_view magic) {
  auto plain = open(key, sealed, magic);
  OPENSSL_cleanse(key.data(), key.size());
  return plain;
}

// Seals with the Secret Service's key where one answers, else with the key file's; each
// sealed file names its key by its mark, so it opens with that key whatever answers later.
class Keyring final : public Protector {
 public:
  base::expected<std::string, std::string> protect(std::string_view plain) const override {
    // One creator at a time, so two first saves do not make two different keys.
    std::lock_guard lock(mutex_);
    // Four outcomes follow: a stored key is used; no key yet means one is made and stored; an
    // absent service, at the lookup or at the store, leads to the key file; any other fault ends
    // the call with its text.
    auto found = lookup_key();
    if (found && *found) return seal_with(std::move(**found), plain, SEAL_MAGIC);
    if (found) {
      auto made = create_key();
      if (made) return seal_with(std::move(*made), plain, SEAL_MAGIC);
      if (!made.error().absent) return base::unexpected(std::move(made.error().text));
    } else if (!found.error().absent) {
      return base::unexpected(std::move(found.error().text));
    }
    auto key = file_key();
    if (!key) return base::unexpected(std::move(key.error()));
    // Reached only once a file key is in hand, so a failed attempt does not use up the single
    // warning. The mutex held here also guards the flag.
    if (!warned_) {
      warned_ = true;
      CORVANE_WARN_WITH(TARGET, (base::log::field("file", std::string(KEY_FILE_NAME))),
                        "no Secret Service answers: the token is sealed with a key kept in a file beside "
                        "auth.json, protected only by its owner-only permissions, not by the desktop keyring");
    }
    return seal_with(std::move(*key), plain, FILE_SEAL_MAGIC);
  }

  base::expected<std::string, std::string> unprotect(std::string_view sealed) const override {
    // The mark decides, not which store answers now: a token sealed with the file key still opens
    // from the file after a Secret Service appears.
    if (sealed.starts_with(FILE_SEAL_MAGIC)) {
      auto found = read_file_key();
      if (!found) return base::unexpected(std::move(found.error()));
      if (!*found) return base::unexpected(std::string("the token key file is missing"));
      return open_with(std::move(**found), sealed, FILE_SEAL_MAGIC);
    }
    auto found = lookup_key();
    // Even an absent service is an error here. The key file is not tried, since its key is a
    // different one and could not open this text.
    if (!found) return base::unexpected(std::move(found.error().text));
    if (!*found) return base::unexpected(std::string("the keyring holds no token key"));
    return open_with(std::move(**found), sealed, SEAL_MAGIC);
  }

  // Looks at the mark alone, so a damaged sealed file is still recognised and fails in unprotect()
  // instead of being read as a plain record.
  bool recognises(std::string_view data) const override {
    return is_sealed(data) || data.starts_with(FILE_SEAL_MAGIC);
  }

  // Both keys go; a Secret Service that is absent keeps nothing to drop.
  base::expected<void, std::string> forget() const override {
    std::lock_guard lock(mutex_);
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "application", "corvane", "purpose", "auth.json",
                               nullptr);
    // Kept for later rather than returned at once, so the key file is removed even when the
    // service fails.
    std::optional<KeyringFault> fault;
    if (error) fault = take_error(error);
    if (auto file = key_file(); file && ::unlink(file->c_str()) != 0 && errno != ENOENT)
      return base::unexpected(base::file::error_text({errno, std::system_category()}));
    if (fault && !fault->absent) return base::unexpected(std::move(fault->text));
    return {};
  }

 private:
  // Mutable because the Protector methods are const. It keeps lookup and creation together as one
  // step, and keeps forget() from running in between.
  mutable std::mutex mutex_;
  mutable bool warned_ = false;  // the fallback's warning, once a run
};

}  // namespace

bool is_sealed(std::string_view data) { return data.starts_with(SEAL_MAGIC); }

// The result is longer than the text by the mark, 12 bytes of nonce and 16 of tag: 100 bytes of
// text give the mark plus 128 bytes.
base::expected<std::string, std::string> seal(std::string_view key, std::string_view plain, std::string_view magic) {
  if (key.size() != KEY_SIZE) return base::unexpected(std::string("token key of the wrong size"));
  std::string out(magic);
  std::string nonce(NONCE_SIZE, '\0');
  // A fresh nonce for each call: using one twice with the same key would break GCM's secrecy and
  // its tag.
  if (RAND_bytes(bytes(nonce), static_cast<int>(nonce.size())) != 1)
    return base::unexpected(openssl_error("no random bytes for the nonce"));
  out += nonce;

  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0;
  std::string cipher(plain.size(), '\0');
  std::string tag(TAG_SIZE, '\0');
  // The order matters. The update without an output buffer feeds in the mark as additional data,
  // which is authenticated but not encrypted, so a text whose mark was swapped does not open. The
  // next update encrypts, and the tag can be read only after the final call.
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(magic), static_cast<int>(magic.size())) != 1 ||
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

base::expected<std::string, std::string> open(std::string_view key, std::string_view sealed, std::string_view magic) {
  if (key.size() != KEY_SIZE) return base::unexpected(std::string("token key of the wrong size"));
  // The length check keeps the cuts below in range. The shortest text accepted holds a mark, nonce
  // and tag around an empty ciphertext.
  if (!sealed.starts_with(magic) || sealed.size() < magic.size() + NONCE_SIZE + TAG_SIZE)
    return base::unexpected(std::string("not a sealed token file"));
  std::string_view nonce = sealed.substr(magic.size(), NONCE_SIZE);
  std::string_view cipher = sealed.substr(magic.size() + NONCE_SIZE);
  // The tag is the last 16 bytes: of 128 bytes after the mark, 12 are nonce, 100 ciphertext and 16
  // tag.
  std::string tag(cipher.substr(cipher.size() - TAG_SIZE));
  cipher.remove_suffix(TAG_SIZE);

  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0;
  std::string plain(cipher.size(), '\0');
  // Mirrors seal(), with the expected tag set before the final call, which compares it. Until that
  // call succeeds, the decrypted bytes are unverified.
  bool ok = ctx &&
            EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) ==
                1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(magic), static_cast<int>(magic.size())) == 1 &&
            EVP_DecryptUpdate(ctx.get(), bytes(plain), &length, bytes(cipher),
                              static_cast<int>(cipher.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_SIZE),
                                tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + length, &length) == 1;
  // The message below is fixed, so OpenSSL's queued errors are dropped here rather than left for a
  // later openssl_error().
  ERR_clear_error();
  if (!ok) {
    // Decryption fills the buffer before the tag is checked, so a rejected text is wiped and never
    // returned.
    OPENSSL_cleanse(plain.data(), plain.size());
    return base::unexpected(
        std::string("the sealed token file is damaged or was sealed with another key"));
  }
  return plain;
}

// One instance for the whole process, so all callers share its mutex and its warning flag, and a
// job that outlasts its caller can go on using the reference.
const Protector& keyring() {
  static const Keyring value;
  return value;
}

}  // namespace data::auth::protect
