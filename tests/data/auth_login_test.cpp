/*
 * Runs login against a fake account server and checks the requests it sends, the token it returns
 * and the errors it gives. The fixture points the session URL at the fake, and each test installs
 * its replies before it logs in. A successful login takes three steps in order: create a session,
 * trade its id for a subscription token, then fetch the key set that verifies the token. The
 * failure tests spoil one step at a time and tell from the error kind, its text or the number of
 * requests how far the login got.
 */
#include "data/f1/auth.hpp"

#include <gtest/gtest.h>

#include "auth_tokens.hpp"
#include "base/log.hpp"
#include "fakes/run.hpp"

namespace {

using namespace auth_test;
using data::f1::auth::login;
using Kind = data::auth::Error::Kind;
using fakes::Reply;

constexpr const char* CREATE = "/Subscriber/CreateSession";
constexpr const char* RETRIEVE = "/v1/account/Subscriber/RetrieveSubscriber";

// Both services on one fake: CreateSession answers `session`, RetrieveSubscriber `token`.
class AuthLogin : public testing::Test {
 protected:
  // Members are initialised in declaration order, so account must stay declared above
  // session_url_: its server has to exist when the address is read here.
  AuthLogin() : session_url_("CORVANE_SUBSCRIBER_SESSION_URL", account.server.url("").c_str()) {}

  // A later call replaces the replies of an earlier one, which the loops below rely on. The token
  // is pasted into the JSON unescaped, so it must hold no quotation mark or backslash.
  void answer(Reply session, const std::string& subscription_token = token()) {
    account.server.route("POST", CREATE, std::move(session));
    account.server.route("POST", RETRIEVE,
                         Reply::json(R"({"data":{"subscriptionToken":")" + subscription_token +
                                     R"(","other":1}})"));
  }

  // The headers this system sets, in arrival order.
  static std::vector<fakes::HttpHeader> ours(const fakes::RecordedRequest& request) {
    std::vector<fakes::HttpHeader> out;
    // Header names are compared in lower case because HTTP ignores their case; values stay as
    // sent. The cast to unsigned char matters, since std::tolower is undefined for negative
    // values. Keeping user-agent makes the exact lists below fail if the client sends one.
    for (const auto& h : request.headers) {
      std::string name = h.name;
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (name.starts_with("cd-") || name == "content-type" || name == "ordersubmitted" ||
          name == "apikey" || name == "user-agent")
        out.push_back({name, h.value});
    }
    return out;
  }

  AccountService account;

 private:
  test_support::ScopedVariable session_url_;
};

TEST_F(AuthLogin, SendsBothRequestsExactlyAndVerifiesTheToken) {
  // The status is 401 on purpose: a body with a session id counts as success whatever the status,
  // and members such as Extra are ignored.
  answer(Reply::json(R"({"SessionId":"abc","Extra":[1]})", 401));
  // The spaces around the address must arrive untrimmed, while the quotation mark and backslash in
  // the password must arrive escaped.
  auto got = fakes::run(login(" fan@example.com ", "p\"w\\ö"));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->token, token());
  EXPECT_EQ(got->claims.FirstName, "Ada");

  auto requests = account.server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, CREATE);
  EXPECT_EQ(requests[0].body, R"({"Login":" fan@example.com ","Password":"p\"w\\ö"})");
  EXPECT_EQ(ours(requests[0]), (std::vector<fakes::HttpHeader>{
                                   {"content-type", "application/json; charset=UTF-8"},
                                   {"cd-devicetype", "2"},
                                   {"cd-language", "en-GB"},
                                   {"cd-systemid", "3f7b2c91-5d8e-4a60-b1c4-9e2d7a5f0c38"},
                                   {"cd-distributionchannel", "b84e1d27-6c3a-49f5-a0d8-2f71c6e9b5a4"},
                               }));
  // Checked on its own because ours() leaves the accept header out.
  EXPECT_EQ(requests[0].header("accept"), "*/*");
  EXPECT_EQ(requests[1].path, RETRIEVE);
  EXPECT_EQ(requests[1].method, "POST");
  // The body is empty although a content type is sent; the session id travels in a header.
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(ours(requests[1]), (std::vector<fakes::HttpHeader>{
                                   {"content-type", "application/json"},
                                   {"ordersubmitted", "true"},
                                   {"cd-language", "en-GB"},
                                   {"cd-systemid", "3f7b2c91-5d8e-4a60-b1c4-9e2d7a5f0c38"},
                                   {"cd-sessionid", "abc"},
                                   {"apikey", "Hq3ZtN7mXw2RbV5kDs9YeJ4pLa8GcT6u"},
                               }));
  EXPECT_EQ(requests[2].path, "/static/jwks.json");
}

TEST_F(AuthLogin, IdentifiersAreSettings) {
  test_support::ScopedVariable system("CORVANE_CLIENT_SYSTEM_ID", "sys");
  test_support::ScopedVariable channel("CORVANE_DISTRIBUTION_CHANNEL", "chan");
  test_support::ScopedVariable key("CORVANE_ACCOUNT_API_KEY", "key");
  // A bare array is accepted too: its first element is taken as the session id.
  answer(Reply::json(R"(["abc"])"));
  ASSERT_TRUE(fakes::run(login("a", "b")));
  auto requests = account.server.requests();
  EXPECT_EQ(requests[0].header("cd-systemid"), "sys");
  EXPECT_EQ(requests[0].header("cd-distributionchannel"), "chan");
  EXPECT_EQ(requests[1].header("cd-systemid"), "sys");
  EXPECT_EQ(requests[1].header("apikey"), "key");
}

TEST_F(AuthLogin, Failures) {
  struct Case {
    const char* name;
    Reply session;
    std::string subscription_token;
    Kind kind;
    // How many requests the login makes before it gives up: 1 stops at the session reply, 2 gets
    // the token but never asks for the key set.
    std::size_t requests;
  } cases[] = {
      {"refusal without a session id", Reply::json(R"({"error":"bad login"})", 401), token(),
       Kind::F1Api, 1},
      {"session id a number", Reply::json(R"({"SessionId":5})"), token(), Kind::F1Api, 1},
      {"not JSON", Reply::text(500, "oops"), token(), Kind::F1Api, 1},
      {"session id not a header value", Reply::json(R"({"SessionId":"a\r\nb"})"), token(),
       Kind::F1Api, 1},
      {"token without kid", Reply::json(R"({"SessionId":"abc"})"),
       rs256(key_a(), {{"alg", "RS256"}}, base::json::write(claims())), Kind::Verify, 2},
  };
  for (auto& c : cases) {
    // The server keeps counting across cases, so only the difference belongs to this login.
    std::size_t before = account.requests();
    answer(c.session, c.subscription_token);
    auto got = fakes::run(login("a", "b"));
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().kind, c.kind) << c.name << ": " << got.error().display();
    // The id with a line break must stop at 1, as it would otherwise end the cd-sessionid header
    // early and begin another line.
    EXPECT_EQ(account.requests() - before, c.requests) << c.name;
  }

  // Here the session is good but data has no subscriptionToken member, which counts as a service
  // error and not as a failed verification.
  account.server.route("POST", RETRIEVE, Reply::json(R"({"data":{"token":"x"}})"));
  account.server.route("POST", CREATE, Reply::json(R"({"SessionId":"abc"})"));
  auto no_token = fakes::run(login("a", "b"));
  ASSERT_FALSE(no_token);
  EXPECT_EQ(no_token.error().kind, Kind::F1Api);
}

// Each of the three account requests answered by a redirect to a plain http server that
// would answer it well: the password, the session id and the key set never travel or come
// in clear, and the login fails with a text that says why.
TEST_F(AuthLogin, ARedirectToPlainHttpIsRefusedOnEveryRequest) {
  fakes::HttpServer plain(fakes::HttpServer::Scheme::Http);
  plain.route("POST", CREATE, Reply::json(R"({"SessionId":"abc"})"));
  plain.route("POST", RETRIEVE, Reply::json(R"({"data":{"subscriptionToken":")" + token() + R"("}})"));
  plain.route("GET", "/static/jwks.json", Reply::json(jwks({jwk("a", key_a())})));
  const std::pair<const char*, const char*> redirected[] = {
      {"POST", CREATE}, {"POST", RETRIEVE}, {"GET", "/static/jwks.json"}};
  for (const auto& [method, path] : redirected) {
    SCOPED_TRACE(path);
    // Each round starts again from three good replies and then spoils one, so the redirect of the
    // previous round does not linger.
    answer(Reply::json(R"({"SessionId":"abc"})"));
    account.server.route("GET", "/static/jwks.json", Reply::json(jwks({jwk("a", key_a())})));
    // A 307 keeps the method and body, so a client that followed it would send the password again,
    // this time in clear.
    Reply hop = Reply::text(307, "");
    hop.headers.push_back({"Location", plain.url(path)});
    account.server.route(method, path, hop);
    auto got = fakes::run(login("fan@example.com", "secret"));
    ASSERT_FALSE(got) << "logged in through a plain server";
    EXPECT_NE(got.error().display().find("refused to follow a redirect from https to http"), std::string::npos)
        << got.error().display();
    EXPECT_TRUE(plain.requests().empty());
  }
}

TEST_F(AuthLogin, SecretsStayOutOfErrorsAndLogs) {
  const std::string email = "secret-mail@example.com";
  const std::string password = "hunter2-password";
  const std::string session = "sess-1a2b3c";
  // The escape ends before the i, which is no hex digit, so the id holds a single control byte.
  // The token paired with it is good, so the login can fail only because of the id.
  const std::string bad_session = "sess\x01id-secret";
  std::string expired_payload = token([] {
    auto c = claims();
    c["exp"] = now() - 3600;
    return c;
  }());
  // Must exist before the first login, or the lines logged by it would be missed.
  base::log::Capture capture;
  std::vector<std::string> texts;
  for (const auto& [session_reply, subscription_token] :
       {std::pair{R"({"SessionId":")" + session + R"("})", expired_payload},
        std::pair{R"({"SessionId":")" + bad_session + R"("})", token()},
        std::pair{R"({"SessionId":")" + session + R"("})", std::string("not.a.token")}}) {
    answer(Reply::json(session_reply), subscription_token);
    auto got = fakes::run(login(email, password));
    ASSERT_FALSE(got);
    texts.push_back(got.error().display());
    // The debug form is searched as well, since it is built separately from the display text.
    texts.push_back(base::debug::compact(got.error()));
  }
  for (const auto& line : capture.lines()) texts.push_back(line);
  for (const auto& text : texts) {
    for (const std::string& secret : {email, password, session, bad_session, expired_payload,
                                      std::string("Hq3ZtN7mXw2RbV5kDs9YeJ4pLa8GcT6u")})
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

}  // namespace
