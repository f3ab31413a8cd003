// TIdHTTP and TIdAntiFreeze against the loopback HTTP server.
#include "TestServers.h"
#include "support/TempDir.h"

#include "net/IdAntiFreeze.h"
#include "net/IdHTTP.h"
#include "vcl/Forms.h"

#include <QJsonArray>
#include <QTimer>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace net;
using nettest::ErrorKind;

class IdHTTPTest : public nettest::HttpServerSuite<IdHTTPTest> {
public:
    static constexpr const char* kLogName = "idhttp.log";

protected:
    static std::string Url(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Each client is owned by owner_, so it lives until the fixture ends rather than until the
    // test's scope closes. The 5000 read timeout bounds a stuck request. Cases that test timeouts
    // lower it themselves.
    TIdHTTP* NewClient() {
        auto* http = vcl::Create<TIdHTTP>(&owner_);
        http->ReadTimeout = 5000;
        return http;
    }

    // Declared before owner_, so the application is built first and torn down last. The test that
    // calls Terminate relies on this single instance.
    vcl::TApplication app_;
    // Root owner, with no owner of its own, for every component a test creates. Destroying a child
    // through it, as the abandon tests do, removes that child from ComponentCount.
    vcl::TComponent owner_{nullptr};
};

// The expected content length is the body's byte count: "hello" 5, CRLF 2, "world" 5, CRLF 2,
// which makes 14.
TEST_F(IdHTTPTest, GetSendsTheRequestHeadersAndReturnsTheBody) {
    TIdHTTP* http = NewClient();
    EXPECT_EQ(http->Get(Url("/text?a=1")), "hello\r\nworld\r\n");
    EXPECT_EQ(http->ResponseCode(), 200);
    EXPECT_EQ(http->ResponseText(), "HTTP/1.1 200 OK");
    EXPECT_EQ(http->ResponseContentLength(), 14);
    const QJsonObject request = LastRequest();
    EXPECT_EQ(Text(request, "method"), "GET");
    EXPECT_EQ(Text(request, "path"), "/text?a=1");
    EXPECT_EQ(Header(request, "User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(Header(request, "Accept"), "text/html, */*");
    EXPECT_EQ(Header(request, "Authorization"), "<none>");
}

// Name and password hold '@', ':', '/' and a non-ASCII letter. The server reports the credentials
// it decoded, and they must be name, colon and password joined unchanged.
TEST_F(IdHTTPTest, BasicAuthenticationCarriesNameAndPasswordIntact) {
    TIdHTTP* http = NewClient();
    http->Request.BasicAuthentication = true;
    http->Request.Username = "na@me";
    http->Request.Password = "pa:ss/wo@rd é";
    http->Get(Url("/text"));
    EXPECT_EQ(Text(LastRequest(), "credentials"), "na@me:pa:ss/wo@rd é");
}

// The URL passed to Post is only a path, so the request must be aimed with Host and Port.
TEST_F(IdHTTPTest, PostSendsEncodedFieldsToAPathOnTheHost) {
    TIdHTTP* http = NewClient();
    http->Host = "127.0.0.1";
    http->Port = port_;
    http->Request.ContentType = "application/x-www-form-urlencoded";
    vcl::TStringList fields({"hostname=a b.example", "system=dyndns", "myip=1.2.3.4&x=y"});
    std::vector<std::string> events;
    // Records the mode and the announced total of each transfer. Their order shows the upload ends
    // before the download of the answer begins.
    http->OnWorkBegin = [&](vcl::TObject*, TWorkMode mode, std::int64_t max) {
        events.push_back((mode == wmWrite ? "begin write " : "begin read ") + std::to_string(max));
    };
    http->OnWorkEnd = [&](vcl::TObject*, TWorkMode mode) {
        events.push_back(mode == wmWrite ? "end write" : "end read");
    };
    EXPECT_EQ(http->Post("/nic/update?", fields), "posted");
    // Spaces become '+', and '&' and '=' inside a value become %26 and %3D. Counted, this body is
    // 55 bytes, which is the total the write-begin event must announce.
    const std::string body = "hostname=a+b.example&system=dyndns&myip=1.2.3.4%26x%3Dy";
    const QJsonObject request = LastRequest();
    EXPECT_EQ(Text(request, "method"), "POST");
    // Only the first 11 characters, "/nic/update", are compared, so the trailing "?" may be kept
    // or dropped.
    EXPECT_EQ(Text(request, "path").substr(0, 11), "/nic/update");
    EXPECT_EQ(Text(request, "body"), body);
    EXPECT_EQ(Header(request, "Content-Type"), "application/x-www-form-urlencoded");
    // The read total of 6 is the length of the answer "posted".
    EXPECT_EQ(events, (std::vector<std::string>{"begin write " + std::to_string(body.size()),
                                                "end write", "begin read 6", "end read"}));
}

TEST_F(IdHTTPTest, FailuresRaiseTheirOwnClasses) {
    // The target of the "never accepted" case, where connecting must time out instead of being
    // refused.
    nettest::FullListener full;
    // A port the "refused" case connects to, expecting "Connection refused.".
    const int refused = nettest::RefusedPort();
    struct Case {
        const char* name;
        std::string url;
        int readTimeout;
        int connectTimeout;
        const char* kind;
        int code;
        const char* message; // "" when any
    };
    // A connectTimeout of 0 leaves the component's default. The 302 case shows that an unfollowed
    // redirect is an error and not an answer.
    const Case cases[] = {
        {"not found", Url("/404"), 5000, 0, "EIdHTTPProtocolException", 404,
         "HTTP/1.1 404 Not Found"},
        {"server error", Url("/500"), 5000, 0, "EIdHTTPProtocolException", 500,
         "HTTP/1.1 500 Internal Server Error"},
        {"redirect not followed", Url("/redirect"), 5000, 0, "EIdHTTPProtocolException", 302,
         "HTTP/1.1 302 Found"},
        {"refused", "http://127.0.0.1:" + std::to_string(refused) + "/", 5000, 0, "EIdConnectError",
         0, "Connection refused."},
        {"bad host", "http://bad host!/", 5000, 0, "EIdConnectError", 0, ""},
        {"never accepted", "http://127.0.0.1:" + std::to_string(full.Port()) + "/", 5000, 300,
         "EIdConnectTimeout", 0, "Connect timed out."},
        {"no answer", Url("/stall"), 300, 0, "EIdReadTimeout", 0, "Read timed out."},
        {"stalls in the body", Url("/stallbody"), 300, 0, "EIdReadTimeout", 0, "Read timed out."},
        {"closed in the body", Url("/cut"), 5000, 0, "EIdConnClosedGracefully", 0,
         "Connection Closed Gracefully."},
        {"reset at once", Url("/reset"), 5000, 0, "EIdSocketError", 0, "Connection reset by peer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client per case, so one case's state such as the last response code cannot leak
        // into the next.
        TIdHTTP* http = NewClient();
        http->ReadTimeout = c.readTimeout;
        http->ConnectTimeout = c.connectTimeout;
        // The stream the body would go to. For protocol errors it must stay empty.
        vcl::TMemoryStream stream;
        std::exception_ptr error;
        try {
            http->Get(c.url, stream);
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error);
        // ErrorKind gives the class name as text, compared with the table's kind.
        EXPECT_EQ(ErrorKind(error), c.kind);
        // The more specific handler comes first, so protocol errors get the code and empty-stream
        // checks. Every other EIdException needs only a nonempty message.
        try {
            std::rethrow_exception(error);
        } catch (const EIdHTTPProtocolException& e) {
            EXPECT_EQ(e.ErrorCode(), c.code);
            EXPECT_EQ(http->ResponseCode(), c.code);
            EXPECT_FALSE(e.ErrorMessage().empty());
            EXPECT_EQ(stream.Size(), 0) << "an error answer stays out of the caller's stream";
        } catch (const EIdException& e) {
            EXPECT_FALSE(e.Message().empty());
        }
        try {
            std::rethrow_exception(error);
        } catch (const EIdException& e) {
            // Only the bad host case leaves the expected text open.
            if (*c.message) {
                EXPECT_EQ(e.Message(), c.message);
            }
        }
    }
}

// What a peer can make a request hold: a body shorter than announced, one longer than the
// limit of its kind (in memory or into a file), and one dripped so slowly that the idle
// limit never trips. Every case fails as a request error, and what the caller's stream
// holds stays within the limit.
TEST_F(IdHTTPTest, AnswersOutsideTheirLimitsFail) {
    // Where the body goes decides which limit applies: MaxAnswerSize for memory, MaxDownloadSize
    // for a file.
    enum Target { Memory, File };
    struct Case {
        const char* name;
        Target target;
        const char* path;
        std::int64_t maxAnswer; // 0: the component's default
        std::int64_t maxDownload;
        int deadline; // for the target's kind; 0: the default
        const char* kind;
        const char* message;
    };
    // In the drip cases each 200 ms piece arrives well inside the 1000 read timeout, but the 1200
    // deadline ends the whole answer. The endless 404 case must fail on its status and not on its
    // size.
    const Case cases[] = {
        {"short body", Memory, "/cut", 0, 0, 0, "EIdConnClosedGracefully",
         "Connection Closed Gracefully."},
        {"short download", File, "/cut", 0, 0, 0, "EIdConnClosedGracefully",
         "Connection Closed Gracefully."},
        {"announced above the memory default", Memory, "/big", 0, 0, 0, "EIdAnswerTooLarge",
         "Response too large."},
        {"endless into memory", Memory, "/endless", 64 * 1024, 0, 0, "EIdAnswerTooLarge",
         "Response too large."},
        {"endless download", File, "/endless", 0, 256 * 1024, 0, "EIdAnswerTooLarge",
         "Response too large."},
        {"announced above the download limit", File, "/big", 0, 1024 * 1024, 0, "EIdAnswerTooLarge",
         "Response too large."},
        {"dripped into memory", Memory, "/drip?ms=200", 0, 0, 1200, "EIdReadTimeout",
         "Read timed out."},
        {"dripped download", File, "/drip?ms=200", 0, 0, 1200, "EIdReadTimeout", "Read timed out."},
        {"endless error page", Memory, "/endless?status=404", 0, 0, 0, "EIdHTTPProtocolException",
         "HTTP/1.1 404 Not Found"},
        // libcurl reads an answer whose length is beyond its counts up to the connection's
        // end: cut after 3 bytes, it passed for a whole one.
        {"announced as 2^63 into memory, cut", Memory, "/cut?length=9223372036854775808&body=abc",
         0, 0, 0, "EIdAnswerTooLarge", "Response too large."},
        {"announced as 2^64 into a file, cut", File, "/cut?length=18446744073709551616&body=abc", 0,
         0, 0, "EIdAnswerTooLarge", "Response too large."},
    };
    // Holds the file target. Each File case recreates "download" with fmCreate, so no case sees an
    // earlier case's bytes.
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIdHTTP* http = NewClient();
        http->ReadTimeout = 1000; // above the drip's pace: only the deadline can end it
        // A zero in the table keeps the default. Only nonzero values override it.
        if (c.maxAnswer)
            http->MaxAnswerSize = c.maxAnswer;
        if (c.maxDownload)
            http->MaxDownloadSize = c.maxDownload;
        // Both deadlines get the same value, because a case writes to only one kind of target.
        if (c.deadline) {
            http->AnswerDeadline = c.deadline;
            http->DownloadDeadline = c.deadline;
        }
        vcl::TMemoryStream memory;
        // Opened only for File cases. The unique_ptr closes the file at the end of each iteration,
        // before the next case recreates it.
        std::unique_ptr<vcl::TFileStream> file;
        if (c.target == File)
            file = std::make_unique<vcl::TFileStream>(dir / "download", vcl::fmCreate);
        // The cast gives both branches the common type TStream&. Without it the conditional
        // between a file stream and a memory stream would not compile.
        vcl::TStream& stream = c.target == File ? static_cast<vcl::TStream&>(*file) : memory;
        std::exception_ptr error;
        try {
            http->Get(Url(c.path), stream);
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(ErrorKind(error), c.kind);
        try {
            std::rethrow_exception(error);
        } catch (const EIdException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // Whatever partial data reached the stream must stay within the limit in force for its
        // target, default or overridden.
        EXPECT_LE(stream.Size(), c.target == File ? http->MaxDownloadSize : http->MaxAnswerSize);
    }
}

// What a hostile server can send, and the words each failure is shown in.
TEST_F(IdHTTPTest, HostileAnswersFailInTheComponentsOwnWords) {
    struct Case {
        const char* name;
        bool download; // into a file, else into memory
        const char* path;
        bool follow;      // HandleRedirects
        int lowSpeedTime; // 0: the default
        const char* kind;
        const char* message;
    };
    // A trickle of 5 bytes a second: the idle limit never trips, and with no deadline only
    // the speed floor can end it.
    const Case cases[] = {
        {"trickled answer", false, "/drip?ms=200&bytes=100000", false, 1500, "EIdReadTimeout",
         "Read timed out."},
        {"trickled download", true, "/drip?ms=200&bytes=100000", false, 1500, "EIdReadTimeout",
         "Read timed out."},
        {"one header line of 10 MB", false, "/longheader", false, 0, "EIdAnswerTooLarge",
         "Response too large."},
        {"10 MB of header lines", true, "/manyheaders", false, 0, "EIdAnswerTooLarge",
         "Response too large."},
        {"redirected for ever", false, "/loop", true, 0, "EIdHTTPProtocolException",
         "HTTP/1.1 302 Found"},
        // Redirects lead to HTTP and HTTPS only: a file or another protocol is never read.
        {"redirected to a file", false, "/redirectto?url=file:///etc/passwd", true, 0,
         "EIdConnectError", "Invalid URL."},
        {"redirected to FTP", true, "/redirectto?url=ftp://127.0.0.1/x", true, 0, "EIdConnectError",
         "Invalid URL."},
        {"redirected to DICT", false, "/redirectto?url=dict://127.0.0.1/x", true, 0,
         "EIdConnectError", "Invalid URL."},
        // The URL was valid: it is the answer that is not one.
        {"no status line", false, "/raw?text=hello%0D%0A", false, 0, "EIdMalformedAnswer",
         "Malformed answer from the server."},
        {"a word for the code", true,
         "/raw?text=HTTP%2F1.1%20abc%20OK%0D%0AContent-Length%3A%202%0D%0A%0D%0Ahi", false, 0,
         "EIdMalformedAnswer", "Malformed answer from the server."},
        {"a 20-digit code", false,
         "/raw?text=HTTP%2F1.1%2012345678901234567890%20OK%0D%0AContent-Length%3A%202%0D%0A%0D%"
         "0Ahi",
         false, 0, "EIdMalformedAnswer", "Malformed answer from the server."},
        {"a length that is no number", false,
         "/raw?text=HTTP%2F1.1%20200%20OK%0D%0AContent-Length%3A%20-5%0D%0A%0D%0Ahi", false, 0,
         "EIdMalformedAnswer", "Malformed answer from the server."},
        {"redirected to an answer without status line", false,
         "/redirectto?url=%2Fraw%3Ftext%3Dhello", true, 0, "EIdMalformedAnswer",
         "Malformed answer from the server."},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIdHTTP* http = NewClient();
        // Both deadlines are cleared, so the trickle cases can only be ended by the speed floor.
        // The remaining cases must fail on what they receive.
        http->ReadTimeout = 1000;
        http->AnswerDeadline = 0;
        http->DownloadDeadline = 0;
        // Redirects are followed only where the case asks for it. The redirect cases need it to
        // reach the URL they test.
        http->HandleRedirects = c.follow;
        // Zero keeps the component's own speed-floor time.
        if (c.lowSpeedTime)
            http->LowSpeedTime = c.lowSpeedTime;
        vcl::TMemoryStream memory;
        std::unique_ptr<vcl::TFileStream> file;
        if (c.download)
            file = std::make_unique<vcl::TFileStream>(dir / "download", vcl::fmCreate);
        vcl::TStream& stream = c.download ? static_cast<vcl::TStream&>(*file) : memory;
        std::exception_ptr error;
        try {
            http->Get(Url(c.path), stream);
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(ErrorKind(error), c.kind);
        try {
            std::rethrow_exception(error);
        } catch (const EIdException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // Every hostile answer must fail before even 1000 bytes reach the caller's stream, whether
        // that stream is memory or a file.
        EXPECT_LT(stream.Size(), 1000);
    }
}

// With no size property changed, a file download takes the whole /big body even though it is
// larger than the memory limit.
TEST_F(IdHTTPTest, ADownloadIntoAFileMayBeFarLongerThanAnAnswerInMemory) {
    TIdHTTP* http = NewClient();
    testsupport::TempDir dir;
    vcl::TFileStream file(dir / "download", vcl::fmCreate);
    http->Get(Url("/big"), file);
    // 10 * 1024 * 1024 is 10485760 bytes, all of the body.
    EXPECT_EQ(file.Size(), 10 * 1024 * 1024);
    EXPECT_GT(file.Size(), http->MaxAnswerSize);
}

TEST_F(IdHTTPTest, WorkEventsFollowALargeDownload) {
    TIdHTTP* http = NewClient();
    // Raised to 16 MiB so that the 10 MiB body fits in memory. With the default, /big fails as
    // "Response too large.".
    http->MaxAnswerSize = 16 * 1024 * 1024;
    // A max of -1 shows that OnWorkBegin never ran. last starts at 0, so the first progress count
    // must be positive.
    std::int64_t max = -1, last = 0, calls = 0;
    int begins = 0, ends = 0;
    bool monotonic = true;
    http->OnWorkBegin = [&](vcl::TObject* sender, TWorkMode mode, std::int64_t count) {
        EXPECT_EQ(sender, http);
        EXPECT_EQ(mode, wmRead);
        ++begins;
        max = count;
    };
    http->OnWork = [&](vcl::TObject*, TWorkMode mode, std::int64_t count) {
        EXPECT_EQ(mode, wmRead);
        // Counts are running totals, so each must be strictly above the previous one. A single
        // repeat or drop clears the flag for good.
        monotonic = monotonic && count > last;
        last = count;
        ++calls;
    };
    http->OnWorkEnd = [&](vcl::TObject*, TWorkMode) { ++ends; };
    vcl::TMemoryStream stream;
    http->Get(Url("/big"), stream);
    const std::int64_t size = 10 * 1024 * 1024;
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(max, size);
    EXPECT_EQ(last, size);
    EXPECT_GT(calls, 1);
    EXPECT_TRUE(monotonic);
    ASSERT_EQ(stream.Size(), size);
    // The test expects byte i of the body to be i % 251. Stepping by 4099 samples across all 10
    // MiB without a full scan and stops at the first mismatch.
    bool same = true;
    for (std::int64_t i = 0; i < size && same; i += 4099)
        same = stream.Memory()[i] == i % 251;
    EXPECT_TRUE(same);
}

// An empty body still completes a transfer: one OnWorkEnd and status 200.
TEST_F(IdHTTPTest, AnEmptyBodyIsAnEmptyAnswer) {
    TIdHTTP* http = NewClient();
    int ends = 0;
    http->OnWorkEnd = [&](vcl::TObject*, TWorkMode) { ++ends; };
    EXPECT_EQ(http->Get(Url("/empty")), "");
    EXPECT_EQ(http->ResponseCode(), 200);
    EXPECT_EQ(ends, 1);
}

// Each component keeps its own cookies. The second client, which never received the cookie, sends
// no Cookie header.
TEST_F(IdHTTPTest, CookiesStayWithTheirComponent) {
    TIdHTTP* first = NewClient();
    TIdHTTP* second = NewClient();
    first->Get(Url("/setcookie"));
    first->Get(Url("/text"));
    EXPECT_EQ(Header(LastRequest(), "Cookie"), "session=abc");
    second->Get(Url("/text"));
    EXPECT_EQ(Header(LastRequest(), "Cookie"), "<none>");
}

// A timer that counts its ticks and runs a job on the first one.
struct Ticker {
    // Ticks come only when the message loop runs, so the count shows whether messages were pumped.
    // The lambda captures this, so a Ticker must stay where it was built.
    explicit Ticker(std::function<void()> job = {}) {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, job] {
            // The post-increment makes the job run on the first tick only. Later ticks are just
            // counted.
            if (ticks++ == 0 && job)
                job();
        });
        timer.start();
    }
    QTimer timer;
    int ticks = 0;
};

// Without TIdAntiFreeze a 300 ms request lets none of the 20 ms ticks through. Nothing after Get
// runs the loop, so the count stays 0.
TEST_F(IdHTTPTest, WithoutAntiFreezeARequestBlocksMessages) {
    TIdHTTP* http = NewClient();
    Ticker ticker;
    EXPECT_EQ(http->Get(Url("/slow?ms=300")), "slow");
    EXPECT_EQ(ticker.ticks, 0);
}

TEST_F(IdHTTPTest, AntiFreezePumpsMessagesDuringARequest) {
    // Creating the component under owner_ is all it takes to switch pumping on. It stays until the
    // fixture ends.
    vcl::Create<TIdAntiFreeze>(&owner_);
    TIdHTTP* http = NewClient();
    Ticker ticker;
    // Long enough for two 20 ms ticks on a machine loaded by parallel builds and suites.
    EXPECT_EQ(http->Get(Url("/slow?ms=1500")), "slow");
    EXPECT_GE(ticker.ticks, 2);
}

// The first tick tries a second Get on the same client while the outer Get pumps messages. The
// nested request must be refused, and the client must be idle and usable once the outer request
// returns.
TEST_F(IdHTTPTest, ASecondRequestWhileOneRunsIsRefused) {
    vcl::Create<TIdAntiFreeze>(&owner_);
    TIdHTTP* http = NewClient();
    std::string nested = "not run";
    Ticker ticker([&] {
        try {
            nested = http->Get(Url("/text"));
        } catch (const std::exception&) {
            // The exception's class name is stored, so the check can tell a refusal apart from any
            // other failure.
            nested = ErrorKind(std::current_exception());
        }
    });
    EXPECT_EQ(http->Get(Url("/slow?ms=300")), "slow");
    EXPECT_EQ(nested, "EIdAlreadyConnected");
    EXPECT_FALSE(http->Busy());
    EXPECT_EQ(http->Get(Url("/text")), "hello\r\nworld\r\n");
}

TEST_F(IdHTTPTest, DestroyingTheOwnerDuringARequestAbandonsIt) {
    vcl::Create<TIdAntiFreeze>(&owner_);
    auto* form = vcl::Create<vcl::TComponent>(&owner_);
    // The client belongs to form, so destroying form destroys the client in the middle of its own
    // request.
    auto* http = vcl::Create<TIdHTTP>(form);
    http->OnWork = [](vcl::TObject*, TWorkMode, std::int64_t) {};
    Ticker ticker([&] { owner_.DestroyComponent(form); });
    EXPECT_THROW(http->Get(Url("/slow?ms=300")), EIdException);
    // Only the TIdAntiFreeze remains under owner_: form and its client are both gone.
    EXPECT_EQ(owner_.ComponentCount(), 1);
}

// No TIdAntiFreeze here. The destruction comes from inside the read, through the first OnWork
// call.
TEST_F(IdHTTPTest, DestroyingTheOwnerFromAWorkEventAbandonsTheDownload) {
    auto* form = vcl::Create<vcl::TComponent>(&owner_);
    auto* http = vcl::Create<TIdHTTP>(form);
    http->MaxAnswerSize = 16 * 1024 * 1024;
    int works = 0;
    http->OnWork = [&](vcl::TObject*, TWorkMode, std::int64_t) {
        if (++works == 1)
            owner_.DestroyComponent(form);
    };
    vcl::TMemoryStream stream;
    EXPECT_THROW(http->Get(Url("/big"), stream), EIdException);
    // Exactly one progress event: the transfer stops as soon as its component is destroyed.
    EXPECT_EQ(works, 1);
    EXPECT_LT(stream.Size(), 10 * 1024 * 1024);
}

// "Quitter" chosen while a request pumps messages: the message loop can end only when the
// handler waiting for the answer returns, so the request gives up instead of waiting for its
// server, and a request made afterwards by the same handler does not wait either.
TEST_F(IdHTTPTest, TheProgramEndingWhileARequestWaitsAbandonsIt) {
    vcl::Create<TIdAntiFreeze>(&owner_);
    TIdHTTP* http = NewClient();
    Ticker ticker([&] { app_.Terminate(); });
    // The server would take 3000 ms. Terminate on the first 20 ms tick must end the wait long
    // before that.
    EXPECT_THROW(http->Get(Url("/slow?ms=3000")), EIdConnClosedGracefully);
    EXPECT_GE(ticker.ticks, 1);
    EXPECT_FALSE(http->Busy());
    // The application stays terminated, so a later request by the same code gives up at once too.
    EXPECT_THROW(http->Get(Url("/text")), EIdConnClosedGracefully);
}

} // namespace
