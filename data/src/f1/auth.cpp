/*
 * Signs a user in and checks the subscription token that comes back. login posts the credentials
 * for a session id, posts that id for a token, and returns the token only after verify accepts it.
 * verify reads the token's header, downloads the key set and passes both on to check_with_key_set,
 * which finds the key the header names and lets decode test the signature before the claims are
 * read. The inner helpers report failures as plain text, and the functions that call them wrap it
 * into an Error.
 */
#include "data/f1/auth.hpp"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "base/http.hpp"
#include "base/json.hpp"
#include "base/setting.hpp"
#include "base/text.hpp"
#include "data/environment.hpp"

// g++ 12 misreads the frames of the coroutines below as freed by a mismatched delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace data::f1::auth {

namespace {

using data::auth::Error;
using Result = base::expected<Claims, Error>;

// Limits connecting only, for the client of login and for that of verify; neither sets a limit on
// the whole request here.
constexpr auto CONNECT_TIMEOUT = std::chrono::seconds(15);
// Tokens expired by at most this much still pass.
constexpr std::int64_t LEEWAY_SECONDS = 60;

struct Credentials {
  std::string Login;
  std::string Password;
};
constexpr auto describe(base::record::Tag<Credentials>) {
  using base::record::field;
  return base::record::fields("Credentials", field("Login", &Credentials::Login),
                              field("Password", &Credentials::Password));
}

struct Session {
  std::string SessionId;
};
constexpr auto describe(base::record::Tag<Session>) {
  return base::record::fields("Session", base::record::field("SessionId", &Session::SessionId));
}

struct SubscriberData {
  std::string subscriptionToken;
};
constexpr auto describe(base::record::Tag<SubscriberData>) {
  return base::record::fields(
      "SubscriberData", base::record::field("subscriptionToken", &SubscriberData::subscriptionToken));
}

// The token sits one level down in the answer: {"data":{"subscriptionToken":"..."}}.
struct Subscriber {
  SubscriberData data;
};
constexpr auto describe(base::record::Tag<Subscriber>) {
  return base::record::fields("Subscriber", base::record::field("data", &Subscriber::data));
}

// Sends the request and reads the whole body as text, whatever the status.
boost::asio::awaitable<base::expected<std::string, Error>> fetch(const base::http::Client& client,
                                                                 const base::http::Request& request) {
  auto response = co_await client.send(request);
  if (!response) co_return base::unexpected(Error::from_http(response.error()));
  auto body = co_await response->text();
  if (!body) co_return base::unexpected(Error::from_http(body.error()));
  // Since the status is not looked at, an error page also comes back as a body, and it is
  // read_body that refuses it when the record cannot be read from it.
  co_return std::move(*body);
}

// The body read as a `T`; an unreadable body is `F1Api`.
template <class T>
base::expected<T, Error> read_body(const base::expected<std::string, Error>& body) {
  // A failed fetch passes through with its own error, so callers can hand over the result
  // unchecked and test once, after the record is read.
  if (!body) return base::unexpected(body.error());
  auto record = base::record::read<T>(*body);
  if (!record)
    return base::unexpected(Error::f1_api("error decoding response body: " + record.error().text()));
  return std::move(*record);
}

// The three segments of a token and the text the signature covers.
struct Segments {
  // All four are views into the token given to split, so that text must outlive them.
  std::string_view header;
  std::string_view payload;
  std::string_view signature;
  std::string_view signed_text;
};

// Splits from the right. For "a.b.c" last is 3 and middle is 1, which gives header "a", payload
// "b", signature "c" and signed text "a.b". With more than two dots, the extra ones stay in the
// header segment.
std::optional<Segments> split(std::string_view token) {
  std::size_t last = token.rfind('.');
  // A dot at position 0 has to be refused here: last - 1 would wrap round to npos, the second
  // search would find the same dot again, and the payload length would wrap as well.
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  std::size_t middle = token.rfind('.', last - 1);
  if (middle == std::string_view::npos) return std::nullopt;
  // The signature covers the first two segments as they were sent, still encoded and with the dot
  // between them, so the signed text is cut from the token and not rebuilt from decoded values.
  return Segments{token.substr(0, middle), token.substr(middle + 1, last - middle - 1),
                  token.substr(last + 1), token.substr(0, last)};
}

struct Header {
  std::string alg;
  // May be absent at this stage; read_token is where a token without it is turned away.
  std::optional<std::string> kid;
};

// A base64url segment decoded and read as a JSON object.
base::expected<nlohmann::json, std::string> json_segment(std::string_view segment,
                                                         std::string_view what) {
  auto decoded = base::text::base64url_decode(segment);
  if (!decoded) return base::unexpected(std::string(what) + ": " + decoded.error().text());
  if (!base::text::is_utf8(*decoded))
    return base::unexpected(std::string(what) + ": not UTF-8");
  auto value = base::json::parse(*decoded);
  if (!value) return base::unexpected(std::string(what) + ": " + value.error().text());
  // A bare value such as 42 is valid JSON, so it has to be refused here for callers to look up
  // claims by name.
  if (!value->is_object()) return base::unexpected(std::string(what) + ": not a JSON object");
  return std::move(*value);
}

base::expected<Header, std::string> read_header(std::string_view segment) {
  auto value = json_segment(segment, "invalid token header");
  if (!value) return base::unexpected(std::move(value.error()));
  Header header;
  auto alg = value->find("alg");
  if (alg == value->end() || !alg->is_string())
    return base::unexpected(std::string("invalid token header: no algorithm"));
  header.alg = alg->get<std::string>();
  // A null key id counts as absent, while one of another type, such as a number, makes the whole
  // header invalid.
  if (auto kid = value->find("kid"); kid != value->end() && !kid->is_null()) {
    if (!kid->is_string())
      return base::unexpected(std::string("invalid token header: key id is not a string"));
    header.kid = kid->get<std::string>();
  }
  return header;
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Builds a public key from the modulus and exponent of a key set entry. Both are base64url text
// over unsigned big-endian bytes, the order BN_bin2bn reads: the bytes 01 00 01 become 65537.
base::expected<Key, std::string> rsa_key(const Jwk& jwk) {
  auto n = base::text::base64url_decode(jwk.n);
  if (!n) return base::unexpected("invalid RSA modulus: " + n.error().text());
  auto e = base::text::base64url_decode(jwk.e);
  if (!e) return base::unexpected("invalid RSA exponent: " + e.error().text());
  // BN_bin2bn turns zero bytes into the number 0 without an error, so an empty part has to be
  // caught before the conversion.
  if (n->empty() || e->empty()) return base::unexpected(std::string("invalid RSA key: empty"));

  using Number = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
  Number modulus(BN_bin2bn(reinterpret_cast<const unsigned char*>(n->data()),
                           static_cast<int>(n->size()), nullptr),
                 &BN_free);
  Number exponent(BN_bin2bn(reinterpret_cast<const unsigned char*>(e->data()),
                            static_cast<int>(e->size()), nullptr),
                  &BN_free);
  // The builder keeps only references to the two numbers until OSSL_PARAM_BLD_to_param copies
  // them, so modulus and exponent must stay alive up to that call.
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                        &OSSL_PARAM_BLD_free);
  if (!modulus || !exponent || !build ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1) {
    // OpenSSL queues its errors per thread. What is left there could be taken for the failure of a
    // later, unrelated OpenSSL call on the same thread.
    ERR_clear_error();
    return base::unexpected(std::string("invalid RSA key"));
  }
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
      OSSL_PARAM_BLD_to_param(build.get()), &OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), &EVP_PKEY_CTX_free);
  EVP_PKEY* made = nullptr;
  // The null tests come first, so a failed allocation stops the chain before OpenSSL is handed the
  // pointer.
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &made, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    ERR_clear_error();
    return base::unexpected(std::string("invalid RSA key"));
  }
  // EVP_PKEY_fromdata passes ownership to the caller, and Key frees it from here on.
  return Key(made, &EVP_PKEY_free);
}

// RSASSA-PKCS1-v1_5 with SHA-256.
bool signature_holds(EVP_PKEY* key, std::string_view signed_text, std::string_view signature) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Each call must return exactly 1. EVP_DigestVerify gives 0 for a signature that does not match
  // and may give a negative number for other failures, which would count as true in a plain test.
  bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                             signature.size(),
                             reinterpret_cast<const unsigned char*>(signed_text.data()),
                             signed_text.size()) == 1;
  // Cleared on both outcomes, since a mismatch also leaves entries in the thread's error queue.
  ERR_clear_error();
  return ok;
}

// The signature, the expiry with its leeway, the audience, then the claims record.
base::expected<Claims, std::string> decode(const Segments& segments, const Header& header,
                                           EVP_PKEY* key, std::int64_t now) {
  // Only RS256 is ever accepted, whatever the header names.
  if (header.alg != "RS256") return base::unexpected(std::string("InvalidAlgorithm"));
  auto signature = base::text::base64url_decode(segments.signature);
  if (!signature) return base::unexpected("invalid signature: " + signature.error().text());
  // Comes before the payload is even decoded, so no claim of a token with a bad signature is ever
  // looked at.
  if (!signature_holds(key, segments.signed_text, *signature))
    return base::unexpected(std::string("InvalidSignature"));

  auto payload = json_segment(segments.payload, "invalid token payload");
  if (!payload) return base::unexpected(std::move(payload.error()));
  auto exp = payload->find("exp");
  if (exp == payload->end()) return base::unexpected(std::string("missing required claim: exp"));
  if (!exp->is_number_integer()) return base::unexpected(std::string("invalid claim: exp"));
  if (exp->is_number_unsigned() ? false : exp->get<std::int64_t>() < now - LEEWAY_SECONDS)
    return base::unexpected(std::string("ExpiredSignature"));
  // No expected audience is known here, so a token that names one is refused: "aud":"x" and
  // "aud":["x"] both fail, while a missing claim or an empty list passes.
  if (auto aud = payload->find("aud");
      aud != payload->end() && !(aud->is_array() && aud->empty()))
    return base::unexpected(std::string("InvalidAudience"));

  auto claims = base::record::read_value<Claims>(*payload);
  if (!claims) return base::unexpected("invalid claims: " + claims.error().text());
  return std::move(*claims);
}

// The segments and header of a token that names its key.
base::expected<std::pair<Segments, Header>, Error> read_token(std::string_view token) {
  // The error tells the cases apart: a token that cannot be split or whose header cannot be read
  // gives a from_jwt error, and a readable one without a key id gives verify. The returned
  // segments still point into the caller's token, while the header owns its strings.
  auto segments = split(token);
  if (!segments) return base::unexpected(Error::from_jwt("InvalidToken"));
  auto header = read_header(segments->header);
  if (!header) return base::unexpected(Error::from_jwt(std::move(header.error())));
  if (!header->kid) return base::unexpected(Error::verify());
  return std::pair{*segments, std::move(*header)};
}

}  // namespace

std::string client_system_id() {
  return base::setting::text("client_system_id", "3f7b2c91-5d8e-4a60-b1c4-9e2d7a5f0c38");
}

std::string distribution_channel() {
  return base::setting::text("distribution_channel", "b84e1d27-6c3a-49f5-a0d8-2f71c6e9b5a4");
}

std::string account_api_key() {
  return base::setting::text("account_api_key", "Hq3ZtN7mXw2RbV5kDs9YeJ4pLa8GcT6u");
}

// The email and password are taken by value so that the coroutine's frame owns them while it is
// suspended.
boost::asio::awaitable<base::expected<Login, Error>> login(std::string email,
                                                           std::string password) {
  base::http::Options options;
  options.connect_timeout = CONNECT_TIMEOUT;
  auto client = base::http::Client::create(std::move(options));
  if (!client) co_return base::unexpected(Error::from_http(client.error()));

  base::http::Request create;
  create.method = "POST";
  create.url = environment::subscriber_session_url() + "/Subscriber/CreateSession";
  create.headers = {{"content-type", "application/json; charset=UTF-8"},
                    {"cd-devicetype", "2"},
                    {"cd-language", "en-GB"},
                    {"cd-systemid", client_system_id()},
                    {"cd-distributionchannel", distribution_channel()}};
  create.body = base::record::write(Credentials{std::move(email), std::move(password)});
  auto session_body = co_await fetch(*client, create);
  auto session = read_body<Session>(session_body);
  if (!session) co_return base::unexpected(std::move(session.error()));

  base::http::Request retrieve;
  retrieve.method = "POST";
  retrieve.url = environment::account_url() + "/v1/account/Subscriber/RetrieveSubscriber";
  // The session id from the first answer travels as a header and ties this request to that
  // session; the body stays empty. The id is moved out, so session must not be read after this.
  retrieve.headers = {{"content-type", "application/json"},
                      {"ordersubmitted", "true"},
                      {"cd-language", "en-GB"},
                      {"cd-systemid", client_system_id()},
                      {"cd-sessionid", std::move(session->SessionId)},
                      {"apikey", account_api_key()}};
  retrieve.body = std::string();
  auto subscriber_body = co_await fetch(*client, retrieve);
  auto subscriber = read_body<Subscriber>(subscriber_body);
  if (!subscriber) co_return base::unexpected(std::move(subscriber.error()));

  std::string token = std::move(subscriber->data.subscriptionToken);
  // verify takes its token by value, and the original is still needed for the Login returned at
  // the end, so a copy is handed over.
  std::string checked = token;
  auto claims = co_await verify(std::move(checked));
  if (!claims) co_return base::unexpected(std::move(claims.error()));
  co_return Login{std::move(token), std::move(*claims)};
}

// Makes no request and reads no clock: the key set and the time come in as arguments, so a token
// can be checked against fixed ones. It reads the token from the start and does not rely on verify
// having done so.
base::expected<Claims, Error> check_with_key_set(std::string_view token, std::string_view key_set,
                                                std::int64_t now) {
  auto read = read_token(token);
  if (!read) return base::unexpected(std::move(read).error());
  auto& [segments, header] = *read;
  // read_body takes the result of a fetch, so the key set is copied into a string that stands in
  // for a successful one.
  auto jwks = read_body<Jwks>(std::string(key_set));
  if (!jwks) return base::unexpected(std::move(jwks.error()));

  // Points into jwks, which therefore has to stay alive and unchanged until the key is built.
  const Jwk* chosen = nullptr;
  for (const auto& jwk : jwks->keys) {
    // The key id is set, as read_token refuses a token without one. If two entries share an id,
    // the first is taken and the other is not tried, even when the signature then fails.
    if (jwk.kid == *header.kid) {
      chosen = &jwk;
      break;
    }
  }
  // An id that is not in the set gives the same error as a token with no id, whereas an entry that
  // is found but unusable gives a from_jwt error.
  if (!chosen) return base::unexpected(Error::verify());
  auto key = rsa_key(*chosen);
  if (!key) return base::unexpected(Error::from_jwt(std::move(key.error())));

  auto claims = decode(segments, header, key->get(), now);
  if (!claims) return base::unexpected(Error::from_jwt(std::move(claims.error())));
  return std::move(*claims);
}

// The key set is downloaded at each call and not kept. The clock is held by reference while the
// coroutine is suspended, so it must outlive the whole check.
boost::asio::awaitable<base::expected<Claims, Error>> verify(std::string token,
                                                             const base::time::Clock& clock) {
  // A token that fails before its key is needed makes no request.
  if (auto read = read_token(token); !read) co_return base::unexpected(std::move(read).error());

  base::http::Options options;
  options.headers = {{"user-agent", "corvane"}};
  options.connect_timeout = CONNECT_TIMEOUT;
  auto client = base::http::Client::create(std::move(options));
  if (!client) co_return base::unexpected(Error::from_http(client.error()));
  base::http::Request request;
  request.url = environment::account_url() + "/static/jwks.json";
  auto jwks_body = co_await fetch(*client, request);
  if (!jwks_body) co_return base::unexpected(std::move(jwks_body).error());
  // The time is read after the download has ended, so a slow answer does not leave the check with
  // an old time.
  co_return check_with_key_set(token, *jwks_body, clock.now().unix_seconds());
}

}  // namespace data::f1::auth
