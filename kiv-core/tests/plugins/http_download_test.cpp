// Downloads through the fake HTTP(S) server: statuses, retries and their waits, time-outs, the
// slowest body kept, redirects, the headers GitHub alone gets, certificates, and local files.
#include <gtest/gtest.h>

#include <chrono>

#include "kiv-core/src/plugins/github_api.h"
#include "kiv-core/src/plugins/http_download.h"
#include "kiv-core/tests/temp_folder.h"
#include "lib/digest/sha256.h"
#include "tests/support/fake_http.h"
#include "tests/support/network_environment.h"

namespace kiv::testing {
namespace {

using std::chrono::milliseconds;

// The end of the message when the last of three tries has failed. Comparing a whole message
// without it, as many tests below do, therefore also shows that the failure was final at the first
// try. The pieces are joined into one string, so where they are split has no meaning.
constexpr std::string_view gave_up_advice =
    " (after 3 tries). If the network is slow, raise the timeout with KIV_HTTP_TIMEOUT or `flags: "
    "http_timeout:` "
    "in kiv_project.yml (seconds, default 60); to run without downloading, install plugins ahead of time "
    "with "
    "`kiv deps` or point KIV_PLUGINS_DIR at installed ones";

// Sun, 06 Nov 1994 08:49:37.123456789 GMT: the nanoseconds end in 789, so the first wait of the
// back-off is 750 + 789 / 2 = 1144 ms.
const auto fixed_now =
    std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::nanoseconds(784111777123456789)));

// Records the waits instead of waiting.
struct RecordedWaits {
    // One entry for each wait between two tries, in order. Three failed tries leave two entries,
    // and a download settled at the first try leaves none.
    std::vector<milliseconds> waits;

    // The first function keeps a pointer to this object, so the object must outlive the clock and
    // stay where it is. The second gives the same moment at each call. Time-outs can't be measured
    // with such a clock, so the tests of slow servers take real seconds.
    DownloadClock clock() {
        return DownloadClock{[this](milliseconds wait) { waits.push_back(wait); }, [] { return fixed_now; }};
    }
};

class HttpDownload : public ::testing::Test {
  protected:
    // Uses the fixture's recorder, so the waits of several downloads in one test add up in
    // `recorded`. A test that needs a size limit or a recorder of its own calls `http_download`
    // directly.
    base::Result<std::string> download(std::string_view address) {
        return http_download(address, recorded.clock());
    }

    NetworkEnvironment environment;
    RecordedWaits recorded;
};

TEST_F(HttpDownload, ASuccessIsTheBodyAndAnEmptyBodyIsOne) {
    // The different ending after 200000 equal bytes makes a body that is cut short or put together
    // in the wrong order show up in the comparison.
    FakeHttpServer server(
        {{"/empty", {{.body = ""}}}, {"/data", {{.body = std::string(200000, 'x') + "end"}}}});
    auto empty = download(server.url("/empty"));
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_EQ(*empty, "");
    auto data = download(server.url("/data"));
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_EQ(*data, std::string(200000, 'x') + "end");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/empty");
    EXPECT_EQ(requests[0].header("User-Agent"), "kiv");
    // An address that isn't GitHub's gets the general `Accept` and no credentials.
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[0].header("Accept"), "*/*");
    EXPECT_TRUE(recorded.waits.empty());
}

TEST_F(HttpDownload, AClientErrorIsFinalAtOnce) {
    // `/gone` has a good second reply waiting. A second try would return `late` and make the
    // download succeed, so the failure below proves there was none.
    FakeHttpServer server({{"/missing", {{.status = 404}}}, {"/gone", {{.status = 410}, {.body = "late"}}}});
    auto missing = download(server.url("/missing"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "can't download " + server.url("/missing") + ": HTTP 404");
    EXPECT_FALSE(download(server.url("/gone")));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(recorded.waits.empty());
}

TEST_F(HttpDownload, ABusyServerIsTriedThreeTimesWithGrowingWaits) {
    // The one reply listed serves all three requests; a route whose list has run out goes on with
    // its last reply.
    FakeHttpServer server({{"/busy", {{.status = 503, .body = "down"}}}});
    auto busy = download(server.url("/busy"));
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().message,
              "can't download " + server.url("/busy") + ": HTTP 503" + std::string(gave_up_advice));
    EXPECT_EQ(server.requests().size(), 3u);
    // The second wait is four times the first: 4 * 1144 = 4576 ms. There is no third, because
    // nothing follows the last try.
    EXPECT_EQ(recorded.waits, (std::vector<milliseconds>{milliseconds(1144), milliseconds(4576)}));
}

TEST_F(HttpDownload, RetryAfterSetsTheWait) {
    struct Case {
        int status;
        std::string retry_after;
        milliseconds wait;
    };
    // The value may have spaces around it and a plus sign, and 500 seconds are cut to the longest
    // wait of 120. A date is measured from `fixed_now` in whole seconds: 08:50:07 less 08:49:37 is
    // 30 s, without taking off the fraction .123. A date already past gives 0 and not a negative
    // wait.
    const Case cases[] = {
        {429, "0", milliseconds(0)},
        {503, "2", milliseconds(2000)},
        {500, " +7 ", milliseconds(7000)},
        {429, "500", milliseconds(120000)},
        {503, "Sun, 06 Nov 1994 08:50:07 GMT", milliseconds(30000)},
        {503, "Sun, 06 Nov 1994 08:00:00 GMT", milliseconds(0)},
        // Neither seconds nor a date: the back-off.
        {503, "soon", milliseconds(1144)},
    };
    for (const Case& c : cases) {
        // A new server for each case starts again at the first reply, the failure. A new recorder
        // lets the check below expect exactly one wait, which is recorded even when it is 0.
        FakeHttpServer server(
            {{"/later",
              {{.status = c.status, .headers = {{"Retry-After", c.retry_after}}}, {.body = "now"}}}});
        RecordedWaits waits;
        auto later = http_download(server.url("/later"), waits.clock());
        ASSERT_TRUE(later) << later.error().message;
        EXPECT_EQ(*later, "now");
        EXPECT_EQ(waits.waits, std::vector<milliseconds>{c.wait}) << c.retry_after;
    }
}

TEST_F(HttpDownload, AServerThatDoesntAnswerInTimeIsTriedAgain) {
    environment.set("KIV_HTTP_TIMEOUT", "1");
    // The first reply comes after 3 s, well past the time-out of 1 s. The second route stops after
    // 4 of its 10 bytes and has a complete reply for the next try.
    FakeHttpServer server({{"/slow", {{.body = "late", .delay = 3}}},
                           {"/stall", {{.body = "0123456789", .stall_after = 4}, {.body = "whole body"}}}});
    auto slow = download(server.url("/slow"));
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().message,
              "can't download " + server.url("/slow") + ": no answer for 1s" + std::string(gave_up_advice));
    // A body that stops is given up, and the next attempt starts from nothing.
    auto stalled = download(server.url("/stall"));
    ASSERT_TRUE(stalled) << stalled.error().message;
    // Had the 4 bytes of the first try been kept, this would read `0123whole body`.
    EXPECT_EQ(*stalled, "whole body");
    // Two waits for the three tries of `/slow`, and one before the second try of `/stall`.
    EXPECT_EQ(recorded.waits.size(), 3u);
}

TEST_F(HttpDownload, ABodyThatKeepsStoppingGivesUpAfterThreeTries) {
    environment.set("KIV_HTTP_TIMEOUT", "1");
    FakeHttpServer server({{"/stall", {{.body = "0123456789", .stall_after = 4}}}});
    auto stalled = download(server.url("/stall"));
    ASSERT_FALSE(stalled);
    // The wording differs from `no answer`, which is for a server that hasn't replied at all; here
    // the reply had begun.
    EXPECT_EQ(stalled.error().message,
              "can't download " + server.url("/stall") + ": no data for 1s" + std::string(gave_up_advice));
}

// A body that never falls silent yet comes slower than the floor over a stretch of the time-out is
// given up like one that stops; one that keeps above it completes however long it takes.
TEST_F(HttpDownload, ABodyThatTricklesIsGivenUpAfterThreeTries) {
    environment.set("KIV_HTTP_TIMEOUT", "1");
    // The whole of `/trickle` is 100 bytes, far below the 1024 that one second requires, though no
    // pause is longer than 0.2 s. `/steady` sends 2048 bytes every 0.25 s, about 8 KiB/s, and its
    // six pieces take longer than the time-out of 1 s. The time-out thus limits a slow stretch,
    // not the length of the download.
    FakeHttpServer server(
        {{"/trickle", {{.body = std::string(100, 'x'), .trickle = 0.2}}},
         {"/steady", {{.body = std::string(6 * 2048, 'x'), .trickle = 0.25, .trickle_bytes = 2048}}}});
    auto trickled = download(server.url("/trickle"));
    ASSERT_FALSE(trickled);
    EXPECT_EQ(trickled.error().message, "can't download " + server.url("/trickle") +
                                            ": slower than 1 KiB/s for 1s from 127.0.0.1" +
                                            std::string(gave_up_advice));
    auto steady = download(server.url("/steady"));
    ASSERT_TRUE(steady) << steady.error().message;
    EXPECT_EQ(steady->size(), 6u * 2048);
}

TEST_F(HttpDownload, TenRedirectsAreFollowedAndAnEleventhIsRefused) {
    FakeRoutes routes;
    // Makes a chain from `/r0` to `/r11`, so the starting point sets the number of redirects: from
    // `/r1` there are 10, from `/r0` there are 11.
    for (int hop = 0; hop < 11; ++hop)
        routes["/r" + std::to_string(hop)] = {{.redirect = "/r" + std::to_string(hop + 1)}};
    routes["/r11"] = {{.body = "arrived"}};
    // An absolute address, with the server's own origin put in for `{origin}`. This hop and the 9
    // from `/r2` to `/r11` make 10, just within the limit.
    routes["/moved"] = {{.status = 301, .redirect = "{origin}/r2"}};
    FakeHttpServer server(routes);

    auto ten = download(server.url("/r1"));
    ASSERT_TRUE(ten) << ten.error().message;
    EXPECT_EQ(*ten, "arrived");
    auto absolute = download(server.url("/moved"));
    ASSERT_TRUE(absolute) << absolute.error().message;
    EXPECT_EQ(*absolute, "arrived");
    auto eleven = download(server.url("/r0"));
    ASSERT_FALSE(eleven);
    // The message names the address that was asked for, not the hop where following stopped.
    EXPECT_EQ(eleven.error().message,
              "can't download " + server.url("/r0") + ": too many redirects (more than 10)");
    EXPECT_TRUE(recorded.waits.empty());
}

TEST_F(HttpDownload, CredentialsNeverFollowARedirect) {
    // The storage route is on the same server as the API, so these checks show that credentials
    // are dropped even when the redirect stays on one host.
    FakeHttpServer server({{"/api/repos/o/r/releases/assets/7", {{.redirect = "/storage/7?signed=1"}}},
                           {"/login", {{.redirect = "/storage/7"}}},
                           {"/storage/7", {{.body = "asset bytes"}}}});
    environment.set("KIV_GITHUB_API_URL", server.url("/api"));
    environment.set("GITHUB_TOKEN", "secret-token");
    auto asset = download(server.url("/api/repos/o/r/releases/assets/7"));
    ASSERT_TRUE(asset) << asset.error().message;
    EXPECT_EQ(*asset, "asset bytes");
    // The address's own user information is a credential too.
    auto with_user = download("http://user:pass@" + server.url("/login").substr(7));
    ASSERT_TRUE(with_user) << with_user.error().message;

    const auto requests = server.requests();
    // Each of the two downloads made two requests: 0 and 1 are the asset and its redirect, 2 and 3
    // the login and its redirect.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret-token");
    EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream");
    EXPECT_EQ(requests[1].target, "/storage/7?signed=1");
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
    // Just the credentials are dropped at a redirect; the other headers go along, so the storage
    // is still asked for bytes.
    EXPECT_EQ(requests[1].header("Accept"), "application/octet-stream");
    // `/login` lies outside the API address, so the token isn't used there and the header is made
    // from the user and password in the address.
    EXPECT_TRUE(requests[2].header("Authorization").value_or("").starts_with("Basic "));
    EXPECT_EQ(requests[3].header("Authorization"), std::nullopt);
}

TEST_F(HttpDownload, GithubHeadersGoToGithubAddressesAlone) {
    // `/apiary/x` begins with the same letters as the API address but isn't below it. Comparing
    // plain text without the slash that ends the part would send it the token.
    FakeHttpServer server({{"/api/repos/o/r/releases", {{.body = "[]"}}},
                           {"/api/repos/o/r/releases/assets/1", {{.body = "bytes"}}},
                           {"/apiary/x", {{.body = "other"}}},
                           {"/elsewhere", {{.body = "other"}}}});
    environment.set("KIV_GITHUB_API_URL", server.url("/api//"));
    environment.set("GITHUB_TOKEN", "tok");
    for (const char* target :
         {"/api/repos/o/r/releases", "/api/repos/o/r/releases/assets/1", "/apiary/x", "/elsewhere"})
        ASSERT_TRUE(download(server.url(target))) << target;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].header("Accept"), "application/vnd.github+json");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    // The address of a single asset must ask for the bytes; the other addresses below the API ask
    // for GitHub's JSON.
    EXPECT_EQ(requests[1].header("Accept"), "application/octet-stream");
    for (std::size_t i : {2, 3}) {
        EXPECT_EQ(requests[i].header("Accept"), "*/*") << requests[i].target;
        EXPECT_EQ(requests[i].header("Authorization"), std::nullopt) << requests[i].target;
    }

    // GitHub's web site can't be pointed at the fake server: the rule is checked on its own.
    const std::string web(github_web_url());
    const auto on_web =
        github_headers(web + "o/r/releases/download/v1/a.tgz", "https://api.example", web, "tok");
    ASSERT_EQ(on_web.headers.size(), 1u);
    EXPECT_EQ(on_web.headers[0].value, "application/vnd.github+json");
    ASSERT_EQ(on_web.credentials.size(), 1u);
    EXPECT_EQ(on_web.credentials[0].value, "Bearer tok");
    // This host begins with `github.com` as text but is a different one, so it must get nothing of
    // GitHub's.
    EXPECT_TRUE(github_headers("https://github.company.example/x", "https://api.example", web, "tok")
                    .headers.empty());
    EXPECT_TRUE(github_headers(web + "o/r", "https://api.example", web, "").credentials.empty());
}

TEST_F(HttpDownload, ATokenThatCantBeSentIsAFinalFailure) {
    FakeHttpServer server({{"/api/repos/o/r/releases", {{.body = "[]"}}}});
    environment.set("KIV_GITHUB_API_URL", server.url("/api"));
    // A line break inside a header's value would end the header there and let the rest be read as
    // another one.
    environment.set("GITHUB_TOKEN", "line\nbreak");
    auto refused = download(server.url("/api/repos/o/r/releases"));
    ASSERT_FALSE(refused);
    // Names the header but not its value, which would put the token into the message.
    EXPECT_EQ(refused.error().message,
              "can't download " + server.url("/api/repos/o/r/releases") +
                  ": the value of the `Authorization` header holds a control character");
    // The value is checked before anything is sent, and since it would be the same at each try,
    // there is no second one.
    EXPECT_TRUE(server.requests().empty());
    // A tab is a character a header may hold.
    environment.set("GITHUB_TOKEN", "tab\there");
    EXPECT_TRUE(download(server.url("/api/repos/o/r/releases")));
}

TEST_F(HttpDownload, AnOversizedHeadIsRefused) {
    // The limit is 65536 bytes for the head as a whole. 70000 bytes of padding pass it on their
    // own, while 60000 leave room for the real headers.
    FakeHttpServer server({{"/big", {{.head_padding = 70000}}}, {"/fits", {{.head_padding = 60000}}}});
    auto big = download(server.url("/big"));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message,
              "can't download " + server.url("/big") + ": response head over 65536 bytes");
    EXPECT_TRUE(download(server.url("/fits")));
    // One request for each address: a head that is too long isn't asked for again.
    EXPECT_EQ(server.requests().size(), 2u);
}

// Whether the server says how long the body is or not, nothing past the limit is taken, nor
// tried again; an artifact within it comes in a scratch file with its checksum.
TEST_F(HttpDownload, ABodyPastItsLimitIsRefused) {
    // 1001 is one byte over the limit and 1000 is exactly on it, so the limit itself is still
    // allowed. `/said` can be refused by the length it declares; the other two end when the
    // connection closes, so their bytes have to be counted as they come.
    FakeHttpServer server({{"/said", {{.body = std::string(1001, 'x')}}},
                           {"/unsaid", {{.body = std::string(300000, 'x'), .close_delimited = true}}},
                           {"/fits", {{.body = std::string(1000, 'x'), .close_delimited = true}}}});
    for (const char* target : {"/said", "/unsaid"}) {
        auto document = http_download(server.url(target), recorded.clock(), 1000);
        ASSERT_FALSE(document);
        EXPECT_EQ(document.error().message,
                  "can't download " + server.url(target) + ": over the limit of 1000 bytes");
        auto artifact = http_download_file(server.url(target), recorded.clock(), 1000);
        ASSERT_FALSE(artifact);
        EXPECT_EQ(artifact.error().message,
                  "can't download " + server.url(target) + ": over the limit of 1000 bytes");
    }
    // Two addresses, each fetched once as a document and once as a file.
    EXPECT_EQ(server.requests().size(), 4u);
    auto fits = http_download_file(server.url("/fits"), recorded.clock(), 1000);
    ASSERT_TRUE(fits) << fits.error().message;
    EXPECT_EQ(fits->sha256, digest::sha256_hex(std::string(1000, 'x')));
    EXPECT_EQ(fits->file.size(), 1000u);

    TempFolder folder;
    // A local file is held to the same limit as a download, though its message says `can't read`
    // and gives the path.
    write_file(folder / "big", std::string(1001, 'x'));
    auto local = http_download((folder / "big").string(), recorded.clock(), 1000);
    ASSERT_FALSE(local);
    EXPECT_EQ(local.error().message,
              "can't read " + (folder / "big").string() + ": over the limit of 1000 bytes");
    EXPECT_TRUE(recorded.waits.empty());
}

TEST_F(HttpDownload, NoConnectionIsTriedThreeTimes) {
    std::string closed;
    {
        // The server is gone at the closing brace, before the download starts, so the address it
        // gave has nobody listening any more.
        FakeHttpServer gone({});
        closed = gone.url("/x");
    }
    auto refused = download(closed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "can't download " + closed + ": connection failed" + std::string(gave_up_advice));
    EXPECT_EQ(recorded.waits.size(), 2u);
}

TEST_F(HttpDownload, PlainHttpGoesNowhereButThisMachine) {
    // Names under `.invalid` are reserved and never resolve, so the test can't reach a real host
    // even if the rule were lost.
    FakeHttpServer server(
        {{"/away", {{.redirect = "http://example.invalid/p"}}}, {"/here", {{.body = "here"}}}});
    auto away = download("http://example.invalid/p?k=v");
    ASSERT_FALSE(away);
    // The address stands in the message twice: first the one asked for, then the one refused. They
    // are the same here, and differ when a redirect leads away, as below. The query is masked in
    // both places.
    EXPECT_EQ(away.error().message,
              "can't download http://example.invalid/p?*****: http://example.invalid/p?***** isn't https, "
              "and plain "
              "http is accepted only on this machine (localhost, 127.0.0.0/8, [::1])");
    auto redirected = download(server.url("/away"));
    ASSERT_FALSE(redirected);
    EXPECT_EQ(redirected.error().message,
              "can't download " + server.url("/away") +
                  ": http://example.invalid/p isn't https, and plain http is accepted only on this machine "
                  "(localhost, 127.0.0.0/8, [::1])");
    // The last colon of the origin is the one before the port, so this keeps the colon and the
    // port and lets the host be changed to `localhost`.
    const std::string port = server.origin().substr(server.origin().rfind(':'));
    EXPECT_TRUE(download("http://localhost" + port + "/here"));
    EXPECT_TRUE(recorded.waits.empty());
}

TEST_F(HttpDownload, MessagesMaskUserInformationAndQuery) {
    FakeHttpServer server({});
    const std::string address = "http://user:secret@" + server.origin().substr(7) + "/none?token=abc";
    auto missing = download(address);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
              "can't download http://*****@" + server.origin().substr(7) + "/none?*****: HTTP 404");
}

TEST_F(HttpDownload, HttpsTrustsTheConfiguredAuthorityAndChecksTheName) {
    const TestCertificates& certificates = test_certificates();
    // Both servers offer the same file. Their certificates are what differs: the second one's is
    // for another name.
    FakeHttpServer server({{"/index.json", {{.body = "{}"}}}}, certificates.server);
    FakeHttpServer other({{"/index.json", {{.body = "{}"}}}}, certificates.other_name);

    auto untrusted = download(server.url("/index.json"));
    ASSERT_FALSE(untrusted);
    // Just the start is compared, which leaves the wording of the TLS failure open; the full text
    // is printed if the check fails.
    EXPECT_TRUE(untrusted.error().message.starts_with("can't download " + server.url("/index.json") + ": "))
        << untrusted.error().message;

    // Set after a first download has failed, so the success that follows shows the variable is
    // read again for each download and not kept from the first.
    environment.set("SSL_CERT_FILE", certificates.authority.string());
    auto trusted = download(server.url("/index.json"));
    ASSERT_TRUE(trusted) << trusted.error().message;
    EXPECT_EQ(*trusted, "{}");
    // The authority is trusted by now, so what is left to fail is the name in the certificate.
    auto wrong_name = download(other.url("/index.json"));
    ASSERT_FALSE(wrong_name);
    EXPECT_TRUE(wrong_name.error().message.starts_with("can't download " + other.url("/index.json") + ": "))
        << wrong_name.error().message;
    EXPECT_EQ(wrong_name.error().message.find("(after 3 tries)"), std::string::npos);
    // Of the three downloads just the trusted one sent a request; the others ended in the
    // handshake, before the server saw a path or a header.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(other.requests().empty());
    EXPECT_TRUE(recorded.waits.empty());
}

TEST_F(HttpDownload, AnythingButAWebAddressIsALocalFile) {
    TempFolder folder;
    write_file(folder / "index.json", "bytes");
    const std::string path = (folder / "index.json").string();
    // `path` is absolute and begins with a slash, so the second address has three slashes after
    // `file:`.
    for (const std::string& address : {path, "file://" + path}) {
        auto read = download(address);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, "bytes");
    }
    // The scheme is compared exactly, in small letters. In capitals the whole text is taken for a
    // file name, and nothing goes over the network.
    auto capitals = download("HTTP://127.0.0.1/index.json");
    ASSERT_FALSE(capitals);
    EXPECT_EQ(capitals.error().message, "can't read HTTP://127.0.0.1/index.json: No such file or directory");
    auto missing = download("file://" + (folder / "none").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
              "can't read " + (folder / "none").string() + ": No such file or directory");
}

}  // namespace
}  // namespace kiv::testing
