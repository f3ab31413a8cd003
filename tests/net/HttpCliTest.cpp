// THttpCli against the loopback HTTP server.
#include "TestServers.h"

#include "net/HttpCli.h"
#include "vcl/Forms.h"

#include <QJsonArray>
#include <QTimer>
#include <QUrl>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace net;

class HttpCliTest : public nettest::HttpServerSuite<HttpCliTest> {
public:
    static constexpr const char* kLogName = "httpcli.log";

protected:
    static std::string Host() { return "127.0.0.1:" + std::to_string(port_); }
    // A URL whose answer is these bytes, then the end of the connection.
    static std::string Raw(const char* text) {
        return "http://" + Host() + "/raw?text=" + QUrl::toPercentEncoding(text).toStdString();
    }
    static std::string Contents(vcl::TMemoryStream& stream) {
        return std::string(reinterpret_cast<const char*>(stream.Memory()),
                           static_cast<std::size_t>(stream.Size()));
    }

    THttpCli* NewClient(vcl::TComponent* owner = nullptr) {
        auto* http = vcl::Create<THttpCli>(owner ? owner : &owner_);
        http->Agent = "Mozilla/3.0 (compatible)";
        http->ReadTimeout = 5000;
        return http;
    }
    // The caller's steps: URL, an empty proxy on port 80, a fresh stream, a synchronous GET.
    std::string Fetch(THttpCli* http, const std::string& url) {
        vcl::TMemoryStream stream;
        http->URL = url;
        http->Proxy = "";
        http->ProxyPort = "80";
        http->RcvdStream = &stream;
        http->Get();
        http->RcvdStream = nullptr;
        return Contents(stream);
    }

    vcl::TApplication app_;
    vcl::TComponent owner_{nullptr};
};

TEST(SplitUrlUserInfo, TakesTheUserInformationUpToTheLastAtBeforeTheHost) {
    struct Case {
        const char* url;
        bool has;
        const char* user;
        const char* password;
        const char* rest;
    };
    const Case cases[] = {
        {"http://me:secret@host/nic/update?h=x", true, "me", "secret",
         "http://host/nic/update?h=x"},
        {"http://me:p@ss@host/x", true, "me", "p@ss", "http://host/x"},
        {"http://me:pa:ss@host", true, "me", "pa:ss", "http://host"},
        {"http://me:pa/ss@host/x", true, "me", "pa/ss", "http://host/x"},
        {"http://m@e:a@b/c:d@host:81/u?v=w@x", true, "m@e", "a@b/c:d", "http://host:81/u?v=w@x"},
        {"http://me@host/", true, "me", "", "http://host/"},
        {"http://host/path?mail=a@b", false, "", "", "http://host/path?mail=a@b"},
        {"http://host/@name", false, "", "", "http://host/@name"},
        {"http://host/", false, "", "", "http://host/"},
        {"no scheme@host", false, "", "", "no scheme@host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const TUrlUserInfo split = SplitUrlUserInfo(c.url);
        EXPECT_EQ(split.HasUserInfo, c.has);
        EXPECT_EQ(split.Username, c.user);
        EXPECT_EQ(split.Password, c.password);
        EXPECT_EQ(split.Url, c.rest);
    }
}

TEST_F(HttpCliTest, GetSendsHttp10WithTheUrlCredentialsAsBasicAuthorization) {
    THttpCli* http = NewClient();
    const std::string path = "/nic/update?system=dyndns&hostname=h.example&myip=192.0.2.7";
    EXPECT_EQ(Fetch(http, "http://na@me:pa:ss/wo@rd@" + Host() + path), "ok");
    EXPECT_EQ(http->StatusCode(), 200);
    EXPECT_EQ(http->ReasonPhrase(), "OK");
    const QJsonObject request = LastRequest();
    EXPECT_EQ(Text(request, "method"), "GET");
    EXPECT_EQ(Text(request, "version"), "HTTP/1.0");
    EXPECT_EQ(Text(request, "path"), path);
    EXPECT_EQ(Text(request, "credentials"), "na@me:pa:ss/wo@rd");
    EXPECT_EQ(Header(request, "User-Agent"), "Mozilla/3.0 (compatible)");
    EXPECT_EQ(Header(request, "Accept"),
              "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    EXPECT_EQ(Header(request, "Host"), Host());
}

// The account of a dynamic-DNS update goes apart from its URL, so that nothing it holds can
// change where the request goes or what it asks.
TEST_F(HttpCliTest, AnAccountGivenApartIsSentWhateverItHolds) {
    struct Case {
        const char* username;
        const char* password;
    };
    const Case cases[] = {
        {"dyn@example.org", "80#secret"}, {"me", "pa?ss"},     {"me/you", "a/b"},
        {"user:name", "p@ss:w/rd"},       {"100%", "%41%"},    {"a&b=c", "&hostname=other.example"},
        {"jean paul", " blank "},         {"Frédéric", "été"}, {"", "only a password"},
    };
    const std::string url = "http://" + Host() + "/text?hostname=home.example";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.username + std::string(" / ") + c.password);
        THttpCli* http = NewClient();
        http->Username = c.username;
        http->Password = c.password;
        EXPECT_EQ(Fetch(http, url), "hello\r\nworld\r\n");
        const QJsonObject request = LastRequest();
        EXPECT_EQ(Text(request, "path"), "/text?hostname=home.example");
        EXPECT_EQ(Text(request, "credentials"), c.username + std::string(":") + c.password);
        EXPECT_EQ(Header(request, "Host"), Host());
    }
    // Given apart, the account takes the place of one written into the URL.
    THttpCli* http = NewClient();
    http->Username = "apart";
    Fetch(http, "http://inside:url@" + Host() + "/text");
    EXPECT_EQ(Text(LastRequest(), "credentials"), "apart:");
}

TEST_F(HttpCliTest, AnswersFillTheStreamAndFailuresLeaveItEmpty) {
    struct Case {
        const char* name;
        std::string url;
        int readTimeout;
        const char* body;
        int status;
    };
    const Case cases[] = {
        {"plain", "http://" + Host() + "/text", 5000, "hello\r\nworld\r\n", 200},
        {"empty body", "http://" + Host() + "/empty", 5000, "", 200},
        {"not found keeps its page", "http://" + Host() + "/404", 5000, "missing", 404},
        {"server error", "http://" + Host() + "/500", 5000, "broken", 500},
        {"redirect followed", "http://" + Host() + "/redirect", 5000, "hello\r\nworld\r\n", 200},
        {"refused", "http://127.0.0.1:" + std::to_string(nettest::RefusedPort()) + "/", 5000, "",
         0},
        {"not a URL", "http://bad host!/", 5000, "", 0},
        {"no answer", "http://" + Host() + "/stall", 300, "", 0},
        {"closed in the body", "http://" + Host() + "/cut", 5000, "", 0},
        {"stalls in the body", "http://" + Host() + "/stallbody", 300, "", 0},
        {"announced above the limit", "http://" + Host() + "/big", 5000, "", 0},
        // libcurl reads an answer whose length is beyond its counts up to the connection's
        // end: cut after 3 bytes, it passed for a whole one.
        {"announced as 2^63, cut", "http://" + Host() + "/cut?length=9223372036854775808&body=abc",
         5000, "", 0},
        {"announced as 2^64, cut", "http://" + Host() + "/cut?length=18446744073709551616&body=abc",
         5000, "", 0},
        {"announced as 2^63 - 1, cut",
         "http://" + Host() + "/cut?length=9223372036854775807&body=abc", 5000, "", 0},
        {"a length written with 24 digits, whole",
         "http://" + Host() + "/cut?length=000000000000000000000003&body=abc", 5000, "abc", 200},
        {"no status line", Raw("hello\r\n"), 5000, "", 0},
        {"a word for the code", Raw("HTTP/1.1 abc OK\r\nContent-Length: 2\r\n\r\nhi"), 5000, "", 0},
        {"a 20-digit code", Raw("HTTP/1.1 12345678901234567890 OK\r\nContent-Length: 2\r\n\r\nhi"),
         5000, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THttpCli* http = NewClient();
        http->ReadTimeout = c.readTimeout;
        EXPECT_EQ(Fetch(http, c.url), c.body);
        EXPECT_EQ(http->StatusCode(), c.status);
    }
}

// A body that never ends or that drips so slowly that the idle limit never trips: the
// request fails at its limit, holding no more than the limit meanwhile.
TEST_F(HttpCliTest, AnswersBeyondTheirLimitsFailAndLeaveTheStreamAsItWas) {
    struct Case {
        const char* name;
        const char* path;
        std::int64_t maxAnswer;
        int deadline;
        int lowSpeedTime; // 0: the default
    };
    const Case cases[] = {
        {"endless", "/endless", 64 * 1024, 0, 0},
        {"dripped", "/drip?ms=200", 0, 1200, 0},
        // No deadline: only the speed floor ends a trickle the idle limit never sees.
        {"trickled", "/drip?ms=200&bytes=100000", 0, 0, 1500},
        {"one header line of 10 MB", "/longheader", 0, 0, 0},
        {"10 MB of header lines", "/manyheaders", 0, 0, 0},
        {"redirected for ever", "/loop", 0, 0, 0},
        {"redirected to a file", "/redirectto?url=file:///etc/passwd", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THttpCli* http = NewClient();
        http->ReadTimeout = 1000;
        if (c.maxAnswer)
            http->MaxAnswerSize = c.maxAnswer;
        http->AnswerDeadline = c.deadline;
        if (c.lowSpeedTime)
            http->LowSpeedTime = c.lowSpeedTime;
        vcl::TMemoryStream stream;
        stream.WriteBuffer("kept", 4);
        http->URL = "http://" + Host() + c.path;
        http->RcvdStream = &stream;
        http->Get();
        http->RcvdStream = nullptr;
        EXPECT_EQ(Contents(stream), "kept");
        EXPECT_EQ(stream.Position(), 4);
        EXPECT_EQ(http->StatusCode(), 0);
    }
}

TEST_F(HttpCliTest, SpacesInTheQueryAreSentEncoded) {
    THttpCli* http = NewClient();
    EXPECT_EQ(Fetch(http, "http://" + Host() + "/text?hostname=a b"), "hello\r\nworld\r\n");
    EXPECT_EQ(Text(LastRequest(), "path"), "/text?hostname=a%20b");
}

// A timer that runs a job on its first tick.
struct Ticker {
    explicit Ticker(std::function<void()> job) {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, job] {
            if (ticks++ == 0)
                job();
        });
        timer.start();
    }
    QTimer timer;
    int ticks = 0;
};

TEST_F(HttpCliTest, ASecondGetWhileOnePumpsGetsNothingAndMixesNothing) {
    THttpCli* http = NewClient();
    std::string nested = "not run";
    bool busyInside = false;
    Ticker ticker([&] {
        busyInside = http->Busy();
        nested = Fetch(http, "http://" + Host() + "/text");
    });
    EXPECT_EQ(Fetch(http, "http://" + Host() + "/slow?ms=300"), "slow");
    EXPECT_TRUE(busyInside);
    EXPECT_EQ(nested, "");
    EXPECT_EQ(http->StatusCode(), 200);
    EXPECT_GE(ticker.ticks, 2);
    EXPECT_EQ(Fetch(http, "http://" + Host() + "/text"), "hello\r\nworld\r\n");
}

TEST_F(HttpCliTest, DestroyingTheOwnerDuringGetAbandonsTheRequest) {
    auto* form = vcl::Create<vcl::TComponent>(&owner_);
    THttpCli* http = NewClient(form);
    Ticker ticker([&] { owner_.DestroyComponent(form); });
    vcl::TMemoryStream stream;
    http->URL = "http://" + Host() + "/slow?ms=300";
    http->RcvdStream = &stream;
    http->Get();
    EXPECT_EQ(owner_.ComponentCount(), 0);
    EXPECT_EQ(stream.Size(), 0);
}

// "Quitter" chosen while a request pumps messages: the request gives up at once and leaves no
// answer, so that the handler waiting for it returns and the message loop ends; a request
// made afterwards by the same handler does not wait either.
TEST_F(HttpCliTest, TheProgramEndingWhileARequestWaitsAbandonsIt) {
    THttpCli* http = NewClient();
    http->ReadTimeout = 0;
    Ticker ticker([&] { app_.Terminate(); });
    EXPECT_EQ(Fetch(http, "http://" + Host() + "/slow?ms=3000"), "");
    EXPECT_GE(ticker.ticks, 1);
    EXPECT_FALSE(http->Busy());
    EXPECT_EQ(Fetch(http, "http://" + Host() + "/text"), "");
}

} // namespace
