/*
 * Checks which tokens verify accepts, which kind of error it gives for the others, and when it
 * asks for the key set. Each test gets its own fake account service from the fixture, builds
 * tokens or key sets, runs verify through fakes::run and inspects the result. Three kinds of
 * refusal are told apart: Verify when no key can be picked for the token, F1Api when the key set
 * cannot be fetched or read, and Invalid when the token or the chosen key fails the check.
 */
#include "data/f1/auth.hpp"

#include <openssl/hmac.h>

#include <gtest/gtest.h>

#include "auth_tokens.hpp"
#include "fakes/run.hpp"

namespace {

using namespace auth_test;
using data::auth::Error;
using data::f1::auth::SubscriptionPlan;
using data::f1::auth::verify;
using Kind = data::auth::Error::Kind;
using fakes::Reply;

class AuthVerify : public testing::Test {
 protected:
  AccountService account;
};

TEST_F(AuthVerify, GoodTokenGivesItsClaimsAfterOneKeySetRequest) {
  auto got = fakes::run(verify(token()));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->SubscribedProduct, SubscriptionPlan::ProAnnual);
  // The three entries are a string, a number and an object, so entries need not share one type.
  EXPECT_EQ(got->ents.size(), 3u);
  EXPECT_EQ(got->jti, "id-1");

  auto requests = account.server.requests();
  // An assertion rather than an expectation, because requests[0] is read next.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/static/jwks.json");
  EXPECT_EQ(requests[0].header("user-agent"), "corvane");
  EXPECT_EQ(requests[0].header("accept"), "*/*");
}

// The claim is removed before signing, so the signature is good and a refusal comes from the
// claims check. The same holds for with().
std::string without(const char* claim) {
  auto payload = claims();
  payload.erase(claim);
  return token(payload);
}

// Replaces the claim if claims() has it and adds it otherwise, as with "aud" and "nbf".
std::string with(const char* claim, nlohmann::json value) {
  auto payload = claims();
  payload[claim] = std::move(value);
  return token(payload);
}

TEST_F(AuthVerify, RefusedTokens) {
  auto header = [](nlohmann::json h) { return segment(base::json::write(h)); };
  std::string good = token();
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_size = 0;
  // HS256 keyed with the public modulus: the classic confusion of algorithms.
  std::string hs_text = header({{"alg", "HS256"}, {"kid", "a"}}) + "." +
                        segment(base::json::write(claims()));
  // The MAC key is the base64url text of the modulus as the key set carries it, not the decoded
  // bytes.
  HMAC(EVP_sha256(), key_a().n.data(), static_cast<int>(key_a().n.size()),
       reinterpret_cast<const unsigned char*>(hs_text.data()), hs_text.size(), mac, &mac_size);
  std::string hs256 =
      hs_text + "." + segment(std::string(reinterpret_cast<char*>(mac), mac_size));
  auto tampered_claims = claims();
  tampered_claims["FirstName"] = "Eve";
  std::string tampered = header({{"alg", "RS256"}, {"kid", "a"}}) + "." +
                         segment(base::json::write(tampered_claims)) +
                         good.substr(good.rfind('.'));

  // The requests field tells how far verify got: 0 means the token was refused on its header
  // alone, 1 means the key set was fetched first. An unknown kid costs a request, since only the
  // set can show that it is unknown; a missing kid does not.
  struct Case {
    const char* name;
    std::string token;
    Kind kind;
    std::size_t requests;
  } cases[] = {
      {"one dot", "abc.def", Kind::Invalid, 0},
      {"header not base64url", "a+b.cd.ef", Kind::Invalid, 0},
      {"header not an object", segment("[1]") + ".e30.x", Kind::Invalid, 0},
      {"no kid", rs256(key_a(), {{"alg", "RS256"}}, base::json::write(claims())), Kind::Verify, 0},
      {"unknown kid", token(claims(), "zz"), Kind::Verify, 1},
      {"kid of another case", token(claims(), "A"), Kind::Verify, 1},
      {"signed with another key", token(claims(), "a", key_b()), Kind::Invalid, 1},
      {"tampered payload", tampered, Kind::Invalid, 1},
      {"HS256", hs256, Kind::Invalid, 1},
      {"alg none", header({{"alg", "none"}, {"kid", "a"}}) + "." +
                       segment(base::json::write(claims())) + ".",
       Kind::Invalid, 1},
      {"no exp", without("exp"), Kind::Invalid, 1},
      {"no jti", without("jti"), Kind::Invalid, 1},
      {"float exp", with("exp", 1.7e9), Kind::Invalid, 1},
      {"aud string", with("aud", "f1"), Kind::Invalid, 1},
      {"aud list", with("aud", nlohmann::json::array({"f1"})), Kind::Invalid, 1},
      {"plan in lower case", with("SubscribedProduct", "f1 tv pro annual"), Kind::Invalid, 1},
      {"ents not a list", with("ents", "x"), Kind::Invalid, 1},
  };
  for (const auto& c : cases) {
    // All rows share one server, so each row is judged by how much the count grew.
    std::size_t before = account.requests();
    auto got = fakes::run(verify(c.token));
    // Stops the whole test if a token is accepted, since the lines below read got.error().
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().kind, c.kind) << c.name << ": " << got.error().display();
    EXPECT_EQ(account.requests() - before, c.requests) << c.name;
  }
}

// Pins what verify lets through: an empty "aud" list passes although a filled one is refused
// above, an empty plan name is a valid plan, and "nbf" is not enforced even when it lies 9999 s
// ahead.
TEST_F(AuthVerify, AcceptedVariants) {
  struct Case {
    const char* name;
    std::string token;
  } cases[] = {
      {"empty aud list", with("aud", nlohmann::json::array())},
      {"unnamed plan", with("SubscribedProduct", "")},
      {"extra claim", with("nbf", now() + 9999)},
  };
  for (const auto& c : cases) {
    auto got = fakes::run(verify(c.token));
    EXPECT_TRUE(got) << c.name << ": " << got.error().display();
  }
}

// The leeway is 60 s, judged by the clock the check is given.
TEST_F(AuthVerify, ExpiryLeewayIsSixtySeconds) {
  const std::int64_t start = now();
  base::time::FakeClock clock(*base::time::UtcDateTime::from_unix(start));
  // With exp = start - 60 the clock stands exactly at the end of the leeway and the token still
  // passes; one second more and it fails.
  for (auto [ago, passes] : {std::pair{60, true}, std::pair{61, false}}) {
    auto got = fakes::run(verify(with("exp", start - ago), clock));
    EXPECT_EQ(bool(got), passes) << ago;
    if (!got) {
      EXPECT_EQ(got.error().kind, Kind::Invalid);
      EXPECT_EQ(got.error().display(), "invalid jwt error: ExpiredSignature");
    }
  }
  // The same token an hour later by the clock has expired.
  clock.advance(base::time::Duration::seconds(3600));
  // An exp equal to start would pass at start, so it is the clock's advance of 3600 s, far beyond
  // the leeway, that makes this fail.
  EXPECT_FALSE(fakes::run(verify(with("exp", start), clock)));
}

TEST_F(AuthVerify, FirstKeyOfADuplicateKidIsUsed) {
  // The token is signed with key_a, which stands second under the same kid. The refusal shows that
  // verify stops at the first match and does not try the next key.
  account.server.route("GET", "/static/jwks.json",
                       Reply::json(jwks({jwk("a", key_b()), jwk("a", key_a())})));
  auto got = fakes::run(verify(token()));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::Invalid);

  // Here the first entry has another kid, so the search passes over it and reaches the right key.
  account.server.route("GET", "/static/jwks.json",
                       Reply::json(jwks({jwk("b", key_b()), jwk("a", key_a())}), 500));
  EXPECT_TRUE(fakes::run(verify(token()))) << "a 500 reply with a key set is used";
}

TEST_F(AuthVerify, KeySetFaults) {
  auto bad_n = jwk("a", key_a());
  // '+' belongs to plain base64 but not to the URL-safe alphabet. The set still parses, so the
  // fault shows up when the key is used and gives Invalid, not F1Api.
  bad_n["n"] = "a+b";
  struct Case {
    const char* name;
    std::string body;
    Kind kind;
  } cases[] = {
      {"not JSON", "<html>", Kind::F1Api},
      {"no keys member", R"({"k":[]})", Kind::F1Api},
      {"key without e", R"({"keys":[{"kid":"a","n":"AQAB"}]})", Kind::F1Api},
      {"empty keys", R"({"keys":[]})", Kind::Verify},
      {"modulus not base64url", jwks({bad_n}), Kind::Invalid},
  };
  for (const auto& c : cases) {
    // Each row serves a new body to the same good token, so the expected results hold only if
    // verify fetches the set anew on each call.
    account.server.route("GET", "/static/jwks.json", Reply::json(c.body));
    auto got = fakes::run(verify(token()));
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().kind, c.kind) << c.name << ": " << got.error().display();
  }

  // Comes last because the rows above need a running server. A failed connection gives the same
  // kind as an unreadable body.
  account.server.stop();
  auto unreachable = fakes::run(verify(token()));
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind, Kind::F1Api);
}

}  // namespace
