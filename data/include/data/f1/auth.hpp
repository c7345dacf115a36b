#pragma once
// The streaming service's account: the login that turns an e-mail and a password into a
// subscription token, and the RS256 check of a token against the account service's key set.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"
#include "base/record.hpp"
#include "base/time.hpp"
#include "data/auth.hpp"

namespace data::f1::auth {

enum class SubscriptionPlan {
  Ops, Vip, VipAnnual, VipMonthly, PremiumAnnual, PremiumMonthly,
  ProAnnual, ProMonthly, AccessAnnual, AccessMonthly, Unnamed,
};
constexpr auto describe(base::record::Tag<SubscriptionPlan>) {
  using base::record::variant;
  using P = SubscriptionPlan;
  return base::record::enumeration(
      "SubscriptionPlan", variant("F1 TV OPS", P::Ops), variant("F1 TV VIP", P::Vip),
      variant("F1 TV VIP Annual", P::VipAnnual), variant("F1 TV VIP Monthly", P::VipMonthly),
      variant("F1 TV Premium Annual", P::PremiumAnnual),
      variant("F1 TV Premium Monthly", P::PremiumMonthly),
      variant("F1 TV Pro Annual", P::ProAnnual), variant("F1 TV Pro Monthly", P::ProMonthly),
      variant("F1 TV Access Annual", P::AccessAnnual),
      variant("F1 TV Access Monthly", P::AccessMonthly), variant("", P::Unnamed));
}

// The payload of a verified subscription token; every member is required.
struct Claims {
  std::string ExternalAuthorizationsContextData;
  std::string SubscriptionStatus;
  std::string SubscriberId;
  std::string FirstName;
  std::string LastName;
  SubscriptionPlan SubscribedProduct = SubscriptionPlan::Unnamed;
  std::string SessionId;
  std::string hashedSubscriberId;
  std::vector<nlohmann::json> ents;
  std::int64_t iat = 0;
  std::int64_t exp = 0;
  std::string jti;
  bool operator==(const Claims&) const = default;
};
constexpr auto describe(base::record::Tag<Claims>) {
  using base::record::field;
  return base::record::fields(
      "Claims",
      field("ExternalAuthorizationsContextData", &Claims::ExternalAuthorizationsContextData),
      field("SubscriptionStatus", &Claims::SubscriptionStatus),
      field("SubscriberId", &Claims::SubscriberId), field("FirstName", &Claims::FirstName),
      field("LastName", &Claims::LastName), field("SubscribedProduct", &Claims::SubscribedProduct),
      field("SessionId", &Claims::SessionId),
      field("hashedSubscriberId", &Claims::hashedSubscriberId), field("ents", &Claims::ents),
      field("iat", &Claims::iat), field("exp", &Claims::exp), field("jti", &Claims::jti));
}

// One published key: RSA modulus and exponent in base64url without padding.
struct Jwk {
  std::string kid;
  std::string n;
  std::string e;
};
constexpr auto describe(base::record::Tag<Jwk>) {
  using base::record::field;
  return base::record::fields("Jwk", field("kid", &Jwk::kid), field("n", &Jwk::n),
                              field("e", &Jwk::e));
}

// The account service's key set, in document order.
struct Jwks {
  std::vector<Jwk> keys;
};
constexpr auto describe(base::record::Tag<Jwks>) {
  return base::record::fields("Jwks", base::record::field("keys", &Jwks::keys));
}

// The fixed identifiers the login sends, each a setting:
// CORVANE_CLIENT_SYSTEM_ID ("cd-systemid"), CORVANE_DISTRIBUTION_CHANNEL
// ("cd-distributionchannel") and CORVANE_ACCOUNT_API_KEY ("apikey").
std::string client_system_id();
std::string distribution_channel();
std::string account_api_key();

// A successful login: the token exactly as received and its claims.
struct Login {
  std::string token;
  Claims claims;
};

// Opens a subscriber session with the e-mail and password (sent unchanged), asks the
// account service for the subscription token under it and verifies the token. At most
// three requests, each after the one before succeeded; a fresh client per call.
boost::asio::awaitable<base::expected<Login, data::auth::Error>> login(std::string email,
                                                                       std::string password);

// Checks the token's RS256 signature against the key of the header's `kid` in the account
// service's key set (fetched afresh), its expiry (60 s leeway) and the absence of an
// audience, and reads its claims. The header's algorithm must be RS256: nothing else is
// ever accepted. No `kid`: `Verify`, without a request. `clock` judges the expiry; it must
// outlive the check.
boost::asio::awaitable<base::expected<Claims, data::auth::Error>> verify(
    std::string token, const base::time::Clock& clock = base::time::system_clock());

// The checks of `verify` against `key_set`, the text of a key set as the service sends it,
// at `now` (Unix seconds).
base::expected<Claims, data::auth::Error> check_with_key_set(std::string_view token,
                                                             std::string_view key_set,
                                                             std::int64_t now);

}  // namespace data::f1::auth
