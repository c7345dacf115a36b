/*
 * Builds RS256 tokens and the key sets that check them, from keys generated in the process. Header
 * and payload are serialised, base64url-encoded and joined, and the private key signs that joined
 * text; the modulus and exponent of a key go into a JSON key set. A fake server hands out such a
 * set, with its address in an environment variable. A token built with no arguments is signed by
 * the key the server offers, so both sides match until a test changes the payload, the key id or
 * the key.
 */
#pragma once
// RSA keys, key sets and signed subscription tokens made in the test, and a fake key-set
// server for the account tests.

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "base/text.hpp"
#include "fakes/http_server.hpp"
#include "fakes/test_ca.hpp"
#include "support/environment.hpp"

namespace auth_test {

// Unpadded URL-safe base64, as tokens and key sets carry it.
inline std::string base64url(std::string_view bytes) {
  std::string text = base::text::base64_encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return text;
}

struct RsaKey {
  std::shared_ptr<EVP_PKEY> key;
  std::string n;  // base64url
  std::string e;

  static RsaKey generate() {
    RsaKey made;
    made.key.reset(EVP_RSA_gen(2048), &EVP_PKEY_free);
    // Given a null pointer, EVP_PKEY_get_bn_param allocates the number and the caller owns it, so
    // both are freed below once their text is taken. The key pair itself is freed with the last
    // copy of the shared pointer.
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    EVP_PKEY_get_bn_param(made.key.get(), "n", &n);
    EVP_PKEY_get_bn_param(made.key.get(), "e", &e);
    made.n = encode(n);
    made.e = encode(e);
    BN_free(n);
    BN_free(e);
    return made;
  }

  // Gives the big-endian bytes without leading zeros: 65537 is 01 00 01 and becomes "AQAB".
  static std::string encode(const BIGNUM* number) {
    std::string bytes(static_cast<std::size_t>(BN_num_bytes(number)), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    return base64url(bytes);
  }

  // Returns the raw signature bytes, which rs256 then encodes. The first EVP_DigestSign call has
  // no output buffer and just reports the largest size needed; the second signs and sets size to
  // what it wrote, hence the final resize.
  std::string sign(std::string_view text) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::size_t size = 0;
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get());
    EVP_DigestSign(ctx.get(), nullptr, &size,
                   reinterpret_cast<const unsigned char*>(text.data()), text.size());
    std::string out(size, '\0');
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size,
                   reinterpret_cast<const unsigned char*>(text.data()), text.size());
    out.resize(size);
    return out;
  }
};

// Two keys per process: generating RSA keys is slow.
inline const RsaKey& key_a() {
  static const RsaKey key = RsaKey::generate();
  return key;
}
inline const RsaKey& key_b() {
  static const RsaKey key = RsaKey::generate();
  return key;
}

inline std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The issue time of every test token: read once, so that a token built twice is the same.
inline std::int64_t issued() {
  static const std::int64_t at = now();
  return at;
}

// A complete payload that expires in an hour.
inline nlohmann::json claims() {
  return {{"ExternalAuthorizationsContextData", "ctx"},
          {"SubscriptionStatus", "active"},
          {"SubscriberId", "123"},
          {"FirstName", "Ada"},
          {"LastName", "Lovelace"},
          {"SubscribedProduct", "F1 TV Pro Annual"},
          {"SessionId", "sess"},
          {"hashedSubscriberId", "h"},
          {"ents", nlohmann::json::array({"a", 1, {{"k", true}}})},
          {"iat", issued() - 10},
          {"exp", issued() + 3600},
          {"jti", "id-1"}};
}

inline std::string segment(const std::string& text) { return base64url(text); }

// The signature covers the encoded "header.payload" text, not the JSON, so the very string that
// was signed must be the one sent.
inline std::string rs256(const RsaKey& key, const nlohmann::json& header,
                         const std::string& payload_text) {
  std::string signed_text = segment(base::json::write(header)) + "." + segment(payload_text);
  return signed_text + "." + segment(key.sign(signed_text));
}

// The kid is just a label and does not select the signing key: token(claims(), "a", key_b())
// claims key "a" but carries a signature by the other one.
inline std::string token(const nlohmann::json& payload = claims(), std::string kid = "a",
                         const RsaKey& key = key_a()) {
  return rs256(key, {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", kid}}, base::json::write(payload));
}

inline nlohmann::json jwk(std::string kid, const RsaKey& key) {
  return {{"kty", "RSA"}, {"alg", "RS256"}, {"kid", kid}, {"n", key.n}, {"e", key.e}};
}

inline std::string jwks(std::vector<nlohmann::json> keys) {
  return base::json::write(nlohmann::json{{"keys", keys}});
}

// An https fake whose address is the account service, serving key "a" by default.
class AccountService {
 public:
  AccountService()
      : ca_((fakes::use_test_ca(), 0)),
        account_("CORVANE_ACCOUNT_URL", server.url("").c_str()) {
    server.route("GET", "/static/jwks.json", fakes::Reply::json(jwks({jwk("a", key_a())})));
  }
  std::size_t requests() const { return server.requests().size(); }

  // Must stay declared before account_: members are built in declaration order, and account_ takes
  // its value from this server's url.
  fakes::HttpServer server;

 private:
  // Always 0; its initialiser is there to run use_test_ca() during construction, through the comma
  // operator.
  int ca_;
  test_support::ScopedVariable account_;
};

}  // namespace auth_test
