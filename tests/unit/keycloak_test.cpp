// The identity layer against a scripted transport and a settable clock: records and their
// validity, configuration look-up, form encoding, each manager flow and the facade's login
// operations.

#include <gtest/gtest.h>

#include <velora/core/Orvane.hpp>

#include "Fakes.hpp"

namespace velora {
namespace {

using testing::FakePlatform;
using Reply = testing::FakeTransport::Reply;
using namespace std::chrono_literals;

constexpr const char* kDiscovery = "http://idp.test/realms/velora/.well-known/openid-configuration";
constexpr const char* kTokenEndpoint = "http://idp.test/realms/velora/protocol/openid-connect/token";

const char* kDiscoveryDocument = R"({
  "issuer":"http://idp.test/realms/velora",
  "authorization_endpoint":"http://idp.test/realms/velora/protocol/openid-connect/auth",
  "token_endpoint":"http://idp.test/realms/velora/protocol/openid-connect/token",
  "userinfo_endpoint":"http://idp.test/realms/velora/protocol/openid-connect/userinfo",
  "end_session_endpoint":"http://idp.test/realms/velora/protocol/openid-connect/logout",
  "grant_types_supported":["authorization_code","urn:ietf:params:oauth:grant-type:token-exchange","refresh_token"],
  "id_token_signing_alg_values_supported":["PS384","EdDSA","RSA-OAEP"],
  "response_modes_supported":["query","form_post.jwt","web_message"],
  "scopes_supported":["openid","microprofile-jwt","web-origins","organization"],
  "subject_types_supported":["public","pairwise"],
  "code_challenge_methods_supported":["plain","S256"],
  "frontchannel_logout_supported":true,
  "acr_values_supported":null,
  "mtls_endpoint_aliases":{"token_endpoint":"https://mtls.idp.test/token"}
})";

std::string tokenReply(const std::string& access, double expiresIn = 300, double refreshIn = 1800) {
  return R"({"access_token":")" + access + R"(","expires_in":)" + std::to_string(expiresIn) + R"(,"refresh_expires_in":)" +
         std::to_string(refreshIn) + R"(,"refresh_token":"r-)" + access + R"(","token_type":"Bearer","scope":"email openid"})";
}

/// The value of `key` in a form body.
std::optional<std::string> formValue(const std::string& body, const std::string& key) {
  for (std::size_t at = 0; at <= body.size();) {
    const auto end = body.find('&', at);
    const std::string pair = body.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return std::nullopt;
}

class KeycloakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KeycloakEnvironment keycloak{KeycloakAuthenticationMethod::APPLE, KeycloakLoginMode::GUEST, "velora-app", "velora-guest",
                                 "guest-secret", "http://127.0.0.1:8765/callback", kDiscovery};
    fakes.transport->responder = [this](const HttpRequest& r) { return respond(r); };
    Orvane::setupSDK(EnvironmentModel("http://platform.test", 30, keycloak), fakes.platform());
    facade = Orvane::make(fakes.platform());
  }

  Reply respond(const HttpRequest& r) {
    if (r.url == kDiscovery) return {200, kDiscoveryDocument};
    if (r.url == kTokenEndpoint) {
      const auto grant = formValue(r.body.text(), "grant_type").value_or("");
      if (grant == "password" && formValue(r.body.text(), "password") != "pw") {
        return {401, R"({"error":"invalid_grant","error_description":"Invalid user credentials"})"};
      }
      return {200, tokenReply("t" + std::to_string(++issued) + "-" + grant)};
    }
    return {200, R"({"code":0,"message":"ok"})"};
  }

  std::vector<HttpRequest> sent(const std::string& url) {
    std::vector<HttpRequest> out;
    for (auto& r : fakes.transport->requests()) {
      if (r.url.rfind(url, 0) == 0) out.push_back(r);
    }
    return out;
  }

  std::shared_ptr<KeycloakManager> setUpManager(KeycloakLoginMode mode) {
    KeyCloakParameterArguments a;
    a.authorization_endpoint = "http://idp.test/realms/velora/protocol/openid-connect/auth";
    a.token_endpoint = kTokenEndpoint;
    a.end_session_endpoint = "http://idp.test/realms/velora/protocol/openid-connect/logout";
    a.loginMode = mode;
    facade->setupKeycloak(makeKeyCloakParameters(*facade, a));
    return facade->keycloakManager();
  }

  /// Runs a manager flow; with the fake transport its completion is queued on the main queue by
  /// the time the flow returns, and reaches the test only there.
  std::pair<std::optional<KeyCloakAuthResponse>, std::optional<PlatformError>> run(
      const std::function<void(KeycloakManager::TokenCompletion)>& flow) {
    return run(flow, *fakes.queue);
  }
  std::pair<std::optional<KeyCloakAuthResponse>, std::optional<PlatformError>> run(
      const std::function<void(KeycloakManager::TokenCompletion)>& flow, testing::ManualQueue& queue) {
    std::pair<std::optional<KeyCloakAuthResponse>, std::optional<PlatformError>> result;
    int calls = 0;
    flow([&](auto token, auto error) {
      EXPECT_TRUE(queue.isCurrent());
      ++calls;
      result = {token, error};
    });
    EXPECT_EQ(calls, 0);
    queue.drain();
    EXPECT_EQ(calls, 1);
    return result;
  }

  FakePlatform fakes;
  std::shared_ptr<Orvane> facade;
  int issued = 0;
};

TEST(KeycloakRecords, DiscoveryDocumentToleratesUnknownValues) {
  auto doc = decodeJSON<KeyCloakRemoteConfiguration>(kDiscoveryDocument);
  EXPECT_EQ(doc.grant_types_supported, (std::vector{KeycloakGrantType::authorization_code, KeycloakGrantType::unknown,
                                                    KeycloakGrantType::refresh_token}));
  EXPECT_FALSE(doc.acr_values_supported);
  EXPECT_EQ(doc.mtls_endpoint_aliases->token_endpoint, "https://mtls.idp.test/token");
  EXPECT_EQ(decodeJSON<KeyCloakRemoteConfiguration>(encodeJSON(doc)), doc);
}

TEST(KeycloakRecords, TokenValidityHasAFixedSixtySecondMargin) {
  const Date t = dateFromReferenceSeconds(800000000);
  KeyCloakAuthResponse token;
  {
    detail::ScopedDecodingTime stamp(t);
    token = decodeJSON<KeyCloakAuthResponse>(R"({"access_token":"a","expires_in":300,"refresh_expires_in":60})");
  }
  EXPECT_EQ(token.storingDate, t);
  struct Case {
    std::chrono::seconds after;
    bool access;
  };
  for (const Case& c : {Case{239s, true}, Case{240s, false}}) {
    EXPECT_EQ(token.accessTokenValid(t + c.after), c.access) << c.after.count();
  }
  EXPECT_FALSE(token.refreshTokenValid(t));  // a lifetime of 60 s or less is never valid
  // The receipt time survives a store round trip even when decoded later.
  detail::ScopedDecodingTime later(t + 1000s);
  EXPECT_EQ(decodeJSON<KeyCloakAuthResponse>(encodeJSON(token)).storingDate, t);
  KeyCloakAuthResponse undated = token;
  undated.storingDate.reset();
  EXPECT_FALSE(undated.accessTokenValid(t));
}

TEST_F(KeycloakTest, ParametersComeFromTheEnvironmentThenTheInformationDictionary) {
  FakePlatform bare;
  bare.info = AnyCodable::object({{"VeloraSDK", AnyCodable::object({{"KeycloakConfig",
      AnyCodable::object({{"clientId", "plist-client"}, {"loginMode", "user"}, {"redirectURI", "myapp://callback"}})}})}});
  Orvane::setupSDK(EnvironmentModel("http://p.test"), bare.platform());
  auto plain = Orvane::make(bare.platform());
  auto p = makeKeyCloakParameters(*plain);
  EXPECT_EQ(p.clientId, "plist-client");
  EXPECT_EQ(p.loginMode, KeycloakLoginMode::BACKGROUND);  // no case-insensitive match: the last case
  EXPECT_FALSE(p.guestSecretKey);
  EXPECT_EQ(KeycloakManager::getRedirectSchema(*plain), "myapp://");

  FakePlatform unconfigured;
  Orvane::setupSDK(EnvironmentModel("http://p.test"), unconfigured.platform());
  EXPECT_EQ(makeKeyCloakParameters(*Orvane::make(unconfigured.platform())).loginMode, KeycloakLoginMode::USER);

  auto fromEnvironment = makeKeyCloakParameters(*facade);
  EXPECT_EQ(fromEnvironment.clientId, "velora-app");
  EXPECT_EQ(fromEnvironment.loginMode, KeycloakLoginMode::GUEST);
  EXPECT_EQ(KeycloakManager::getRedirectSchema(*facade), "http://");
}

TEST(KeycloakManagerText, FormBodiesAndCallbackCodes) {
  EXPECT_EQ(KeycloakManager::formBody({{"redirect_uri", "myapp://cb/x?y=1&z"}, {"name", "a b+c@d!e'f~g"}}),
            "redirect_uri=myapp%3A//cb/x?y%3D1%26z&name=a%20b%2Bc%40d%21e%27f~g");
  struct Case {
    const char* url;
    const char* code;
  };
  for (const Case& c : {Case{"app://cb?state=STATE&session_state=x&code=abc", "abc"},
                        Case{"app://cb?code=abc&state=STATE", "abc&state=STATE"},
                        Case{"http://127.0.0.1:8765/callback?state=S&code=k/q", "q"},
                        Case{"velora://callback?state=S&session_state=x", "callback?state=S&session_state=x"},
                        Case{"velora://callback?code=abc/", ""}}) {
    EXPECT_EQ(KeycloakManager::codeFromCallbackURL(c.url), c.code) << c.url;
  }
}

TEST_F(KeycloakTest, GuestLoginStoresTheTokenAndRebuildsTheSession) {
  EXPECT_EQ(facade->authStatus(), AuthenticationStatus::unknown);
  auto token = facade->keycloakGuestLogin().get();
  EXPECT_EQ(token.access_token, "t1-client_credentials");
  EXPECT_EQ(facade->authStatus(), AuthenticationStatus::authenticated);
  const auto posted = sent(kTokenEndpoint);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].body, "client_id=velora-guest&grant_type=client_credentials&client_secret=guest-secret");
  EXPECT_EQ(posted[0].headers.get("Content-Type"), "application/x-www-form-urlencoded;charset=utf-8");
  EXPECT_EQ(facade->session()->additionalHeaders().get("Authorization"), "Bearer t1-client_credentials");
  EXPECT_EQ(facade->keychain().readItem<KeyCloakAuthResponse>(), token);
  fakes.clock->now_ += 240s;  // the status follows the token's validity
  EXPECT_EQ(facade->authStatus(), AuthenticationStatus::notAuthenticated);
}

TEST_F(KeycloakTest, TokenReuseAvoidsTheBrowser) {
  auto manager = setUpManager(KeycloakLoginMode::USER);
  fakes.browser->answer = [](const std::string&) { return "http://127.0.0.1:8765/callback?state=STATE&session_state=s&code=c0de"; };
  auto first = run([&](auto done) { manager->performAuth(std::nullopt, done); });
  ASSERT_TRUE(first.first) << first.second->domain;
  ASSERT_EQ(fakes.browser->opened.size(), 1u);
  EXPECT_EQ(fakes.browser->opened[0],
            "http://idp.test/realms/velora/protocol/openid-connect/auth?client_id=velora-app&response_type=code"
            "&scope=email+openid+phone+profile&state=STATE&redirect_uri=http:%2F%2F127.0.0.1:8765%2Fcallback");
  EXPECT_EQ(sent(kTokenEndpoint).back().body,
            "grant_type=authorization_code&client_id=velora-app&code=c0de&redirect_uri=http%3A//127.0.0.1%3A8765/callback");
  // Still valid: handed back without traffic.
  auto again = run([&](auto done) { manager->performAuth(std::nullopt, done); });
  EXPECT_EQ(again.first, first.first);
  EXPECT_EQ(sent(kTokenEndpoint).size(), 1u);
  // Access token expired, refresh token alive: one refresh grant, still no browser.
  fakes.clock->now_ += 300s;
  auto renewed = run([&](auto done) { manager->performAuth(std::nullopt, done); });
  EXPECT_EQ(renewed.first->access_token, "t2-refresh_token");
  EXPECT_EQ(formValue(sent(kTokenEndpoint).back().body.text(), "refresh_token"), "r-t1-authorization_code");
  EXPECT_EQ(fakes.browser->opened.size(), 1u);
}

TEST_F(KeycloakTest, FlowErrorsCarryTheirCodesAndKeepTheToken) {
  auto manager = setUpManager(KeycloakLoginMode::GUEST);
  struct Case {
    const char* name;
    std::function<void(KeycloakManager&, KeycloakManager::TokenCompletion)> flow;
    Reply reply;
    std::int64_t code;
    std::string domain;
    std::size_t requests;
  };
  auto params = *manager->parameters();
  auto noSecret = params;
  noSecret.guestSecretKey.reset();
  const KeyCloakAuthResponse live{std::nullopt, std::nullopt, "a", 300.0, 1800.0, "r"};
  const Case cases[] = {
      {"server refuses", [](auto& m, auto d) { m.performGuestAuth(std::nullopt, d); },
       {400, R"({"error":"invalid_grant","error_description":"Invalid user credentials"})"}, -23005, "Invalid user credentials", 1},
      {"not a token reply", [](auto& m, auto d) { m.performGuestAuth(std::nullopt, d); }, {502, "<html>bad gateway</html>"}, -23006,
       "Invalid auth response", 1},
      {"guest transport error", [](auto& m, auto d) { m.performGuestAuth(std::nullopt, d); }, {0, "", TransportError{-1004, "down"}},
       -23000, "Unknown Error Occurred (performGuestAuth)", 1},
      {"refresh transport error", [&](auto& m, auto d) { m.refreshToken(live, std::nullopt, d); }, {0, "", TransportError{-1001, "slow"}},
       -23001, "Unknown Error Occurred (refreshToken)", 1},
      {"refresh without payload", [](auto& m, auto d) { m.refreshToken(std::nullopt, std::nullopt, d); }, {}, -23006,
       "KeycloakManager (refreshToken) Missing payload KeyCloakAuthResponse.", 0},
      {"guest refresh without secret", [&](auto& m, auto d) { m.refreshToken(live, noSecret, d); }, {}, -23004,
       "KeycloakManager (refreshToken) Guest refresh specified, but missing secretKey parameters.", 0},
      {"background without credentials", [](auto& m, auto d) { m.performBackgroundAuth(std::nullopt, d); }, {}, -23022,
       "Credentials expired or invalid.", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform local;
    local.transport->responder = [&](const HttpRequest&) { return c.reply; };
    Orvane::setupSDK(*facade->environment, local.platform());
    auto f = Orvane::make(local.platform());
    f->setupKeycloak(params);
    // A session that can no longer be renewed, so every flow goes to the server.
    KeyCloakAuthResponse stale = live;
    stale.storingDate = local.clock->now() - std::chrono::hours(1);
    f->keycloakManager()->setCurrentTokenPayload(stale);
    auto result = run([&](auto done) { c.flow(*f->keycloakManager(), done); }, *local.queue);
    ASSERT_TRUE(result.second);
    EXPECT_EQ(result.second->code, c.code);
    EXPECT_EQ(result.second->domain, c.domain);
    EXPECT_EQ(local.transport->requests().size(), c.requests);
    EXPECT_EQ(f->keycloakManager()->currentTokenPayload(), stale);
    EXPECT_EQ(f->keychain().readItem<KeyCloakAuthResponse>(), stale);
  }
}

TEST_F(KeycloakTest, BackgroundLoginUsesStoredCredentialsUnlessExpired) {
  EXPECT_EQ(testing::failureOf(facade->backgroundLogin(std::nullopt, std::nullopt, -1)).message,
            "keycloakLogin - Missing credentials.");
  auto token = facade->backgroundLogin("demo", "pw", -1).get();
  EXPECT_EQ(token.access_token, "t1-password");
  EXPECT_EQ(sent(kTokenEndpoint)[0].body, "username=demo&grant_type=password&password=pw&client_id=velora-app");
  // Expiration other than -1 without a date is always expired: refused before any request.
  try {
    facade->keycloakManager()->setCurrentTokenPayload(std::nullopt);
    facade->backgroundLogin("demo", "pw", 0).get();
    ADD_FAILURE();
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code, -23022);
  }
  EXPECT_EQ(sent(kTokenEndpoint).size(), 1u);
}

TEST_F(KeycloakTest, LogoutPassesTransportErrorsOnAndClearsTheStoredTokenOnSuccess) {
  auto manager = setUpManager(KeycloakLoginMode::BACKGROUND);
  BackgroundLoginParameters{"demo", "pw", -1, std::nullopt}.storeToKeychain(facade->keychain());
  ASSERT_TRUE(run([&](auto done) { manager->performBackgroundAuth(std::nullopt, done); }).first);
  const auto answer = fakes.transport->responder;
  fakes.transport->responder = [](const HttpRequest&) { return Reply{0, "", TransportError{-1001, "The request timed out."}}; };
  try {
    facade->logout().get();
    ADD_FAILURE();
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code, -1001);
    EXPECT_EQ(e.domain, "The request timed out.");
  }
  EXPECT_TRUE(manager->currentTokenPayload());
  fakes.transport->responder = answer;
  facade->logout().get();
  EXPECT_FALSE(manager->currentTokenPayload());
  EXPECT_EQ(sent("http://idp.test/realms/velora/protocol/openid-connect/logout").back().url,
            "http://idp.test/realms/velora/protocol/openid-connect/logout?client_id=velora-app&post_logout_redirect_uri="
            "http://127.0.0.1:8765/callback");
  auto stored = facade->keychain().read("keycloak", "access-token");
  EXPECT_EQ(std::string(stored->begin(), stored->end()), "null");
  EXPECT_EQ(facade->session()->additionalHeaders().get("Authorization"), std::nullopt);
}

TEST(BackgroundCredentials, RemovingWhenNothingIsStoredIsQuietAndKeepsOtherItems) {
  FakePlatform fakes;
  const Platform platform = fakes.platform();
  KeychainHelper keychain(platform.secureStore, platform.console);
  keychain.saveItem(std::string("token"));
  EXPECT_TRUE(BackgroundLoginParameters::removeFromKeychain(keychain));
  EXPECT_TRUE(fakes.consoleLines.empty());
  EXPECT_EQ(keychain.readItem<std::string>(), "token");
  ASSERT_TRUE((BackgroundLoginParameters{"demo", "pw", -1, std::nullopt}.storeToKeychain(keychain)));
  EXPECT_TRUE(BackgroundLoginParameters::removeFromKeychain(keychain));
  EXPECT_FALSE(BackgroundLoginParameters::readFromKeychain(keychain));
  EXPECT_EQ(keychain.readItem<std::string>(), "token");
}

TEST_F(KeycloakTest, ANewManagerResumesAStoredSessionWhileItCanBeRefreshed) {
  facade->keycloakGuestLogin().get();
  for (auto [elapsed, resumed] : {std::pair{1000s, true}, std::pair{1800s, false}}) {
    FakePlatform next;
    next.secureStore = fakes.secureStore;
    next.clock->now_ = fakes.clock->now_ + elapsed;
    Orvane::setupSDK(*facade->environment, next.platform());
    auto restarted = Orvane::make(next.platform());
    restarted->setupKeycloak(makeKeyCloakParameters(*restarted));
    EXPECT_EQ(restarted->keycloakManager()->currentTokenPayload().has_value(), resumed) << elapsed.count();
  }
}

TEST_F(KeycloakTest, CaptiveRenewalWithoutConfigurationLeavesTheSemaphoreFree) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(testing::failureOf(facade->captiveReauth()), ResponseMessage(-27000, "Keycloak not configured"));
  }
  EXPECT_EQ(facade->resumeAsyncSessionSemaphore.value(), 2);
  EXPECT_EQ(facade->resumeAsyncCaptiveReauthSemaphore.value(), 1);
}

TEST_F(KeycloakTest, ExpiredSessionIsRenewedOnceBeforeTheRequestInBothForms) {
  facade->keycloakGuestLogin().get();
  for (bool awaited : {false, true}) {
    fakes.clock->now_ += 300s;  // access token expired, refresh token alive
    const std::size_t before = sent(kTokenEndpoint).size();
    auto request = *facade->makeRequest("/api/v1/public/diagnostic/check");
    if (awaited) {
      facade->resumeAsyncSession<ResponseMessage>(request).get();
    } else {
      int calls = 0;
      facade->resumeSession(request, ResponseMessage{}, [&](const ResponseMessage& m) {
        EXPECT_EQ(m.code, 200);
        ++calls;
      });
      fakes.queue->drain();
      EXPECT_EQ(calls, 1);
    }
    EXPECT_EQ(sent(kTokenEndpoint).size(), before + 1);
    const auto checks = sent("http://platform.test/api/v1/public/diagnostic/check");
    EXPECT_EQ(checks.back().headers.get("Authorization"), "Bearer " + *facade->keycloakManager()->currentTokenPayload()->access_token);
  }
  EXPECT_EQ(sent("http://platform.test/api/v1/public/diagnostic/check").size(), 2u);
}

TEST_F(KeycloakTest, TwoMainThreadRequestsWithAnExpiredUserSessionShareOneBrowserLogin) {
  KeycloakEnvironment keycloak{KeycloakAuthenticationMethod::APPLE, KeycloakLoginMode::USER, "velora-app", std::nullopt,
                               std::nullopt, "http://127.0.0.1:8765/callback", kDiscovery};
  Orvane::setupSDK(EnvironmentModel("http://platform.test", 30, keycloak), fakes.platform());
  facade = Orvane::make(fakes.platform());
  setUpManager(KeycloakLoginMode::USER);
  fakes.browser->answer = [](const std::string&) { return std::optional<std::string>("http://127.0.0.1:8765/callback?state=STATE&code=c1"); };
  int answers = 0;
  // Both requests start on the main thread, which also has to show the browser: neither may
  // wait there for the renewal.
  fakes.queue->post([&] {
    for (int i = 0; i < 2; ++i) {
      facade->checkConnection([&](const ResponseMessage& m) {
        EXPECT_EQ(m.code, 200);
        ++answers;
      });
    }
  });
  fakes.queue->drain();
  EXPECT_EQ(answers, 2);
  EXPECT_EQ(fakes.browser->opened.size(), 1u);
  EXPECT_EQ(sent(kTokenEndpoint).size(), 1u);
  for (const auto& check : sent("http://platform.test/api/v1/public/diagnostic/check")) {
    EXPECT_EQ(check.headers.get("Authorization"), "Bearer t1-authorization_code");
  }
}

}  // namespace
}  // namespace velora
