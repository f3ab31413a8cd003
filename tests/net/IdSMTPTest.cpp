// TIdSMTP and TIdMessage against aiosmtpd and a few misbehaving servers on loopback.
#include "TestServers.h"

#include "net/IdSMTP.h"
#include "vcl/Forms.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace net;
using nettest::ErrorKind;

// Starts one server process for the whole suite and finds each server mode's port from the first
// line it prints.
class IdSMTPTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process is created once and shared by every test. It is deleted in
        // TearDownTestSuite.
        server_ = new nettest::ServerProcess(nettest::ScriptPath("smtp_server.py"), Log());
        // That first line is a JSON object from mode name to port. Port reads it, and a name that
        // is missing gives 0 from toInt.
        ports_ = QJsonDocument::fromJson(QByteArray::fromStdString(server_->FirstLine())).object();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // Truncates the server's log before each test, so Events sees only this test's entries.
    void SetUp() override { std::ofstream(Log(), std::ios::trunc).close(); }

    static std::string Log() { return nettest::LogPath("smtp.log"); }
    static int Port(const char* name) { return ports_[name].toInt(); }
    // Rereads the whole log on every call and keeps the entries whose "event" field matches, in
    // log order.
    static std::vector<QJsonObject> Events(const char* event) {
        std::vector<QJsonObject> found;
        for (const auto& entry : nettest::ReadLog(Log()))
            if (entry["event"].toString() == event)
                found.push_back(entry);
        return found;
    }

    // The server notes a goodbye as it ends the connection, which may come just after the
    // client has gone on: wait a little for it.
    static std::vector<QJsonObject> EventsWhenLogged(const char* event, std::size_t count) {
        // Polls at most 100 times, 50 ms apart, which is about 5 s. It then returns what it found,
        // which may be fewer than count.
        std::vector<QJsonObject> found = Events(event);
        for (int i = 0; i < 100 && found.size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            found = Events(event);
        }
        return found;
    }

    // Owned by a unique_ptr with no owner component, so each test's client is freed when the test
    // ends.
    std::unique_ptr<TIdSMTP> NewClient(int port) {
        auto smtp = std::make_unique<TIdSMTP>(nullptr);
        smtp->Host = "127.0.0.1";
        smtp->Port = port;
        smtp->HeloName = "client.example";
        smtp->ReadTimeout = 5000;
        return smtp;
    }
    // The body holds a lone ".", a line starting with "..", a line of one space and accented
    // letters. These are lines that SMTP dot transparency and the encoding must carry through
    // unchanged.
    static std::unique_ptr<TIdMessage> NewMessage(const std::string& from, const std::string& to) {
        auto message = std::make_unique<TIdMessage>(nullptr);
        message->From.Address = from;
        message->Recipients.Add().Address = to;
        message->Subject = "Changement d'adresse IP";
        message->Body.Assign(std::vector<std::string>{
            "Kestrova vous informe!", "Adresse IP : 192.0.2.7", "Lien : http://192.0.2.7",
            "Date et heure : 01/02/2024 10:11:12", " ", "Message :", ".", "..leading dots",
            "é accentué"});
        return message;
    }
    // The headers and the body lines of a received mail.
    static std::pair<std::vector<std::string>, std::vector<std::string>>
    Split(const std::string& data) {
        std::vector<std::string> headers, body;
        bool inBody = false;
        std::size_t start = 0;
        while (start < data.size()) {
            auto end = data.find("\r\n", start);
            if (end == std::string::npos)
                end = data.size();
            std::string line = data.substr(start, end - start);
            start = end + 2;
            if (!inBody && line.empty())
                inBody = true;
            else
                (inBody ? body : headers).push_back(line);
        }
        return {headers, body};
    }
    // The match is case-sensitive and needs exactly one space after the colon. rfind at position 0
    // is a prefix test, and the first match wins.
    static std::string HeaderValue(const std::vector<std::string>& headers,
                                   const std::string& name) {
        for (const auto& h : headers)
            if (h.rfind(name + ": ", 0) == 0)
                return h.substr(name.size() + 2);
        return "<none>";
    }

    // Shared by every test of the suite.
    static inline nettest::ServerProcess* server_ = nullptr;
    static inline QJsonObject ports_;
    vcl::TApplication app_;
};

TEST_F(IdSMTPTest, SendsTheMailWithItsLinesInOrder) {
    auto smtp = NewClient(Port("smtp"));
    auto message = NewMessage("sender@example.org", "friend@example.org");
    smtp->Connect(300);
    EXPECT_TRUE(smtp->Connected());
    smtp->Send(*message);
    smtp->Disconnect();
    EXPECT_FALSE(smtp->Connected());

    const auto mails = Events("mail");
    ASSERT_EQ(mails.size(), 1u);
    // The goodbye is logged as the server closes the session, so this waits for it.
    EXPECT_EQ(EventsWhenLogged("quit", 1).size(), 1u);
    const QJsonObject& mail = mails[0];
    EXPECT_EQ(mail["mail_from"].toString(), "sender@example.org");
    EXPECT_EQ(mail["rcpt_tos"].toArray().size(), 1);
    EXPECT_EQ(mail["rcpt_tos"].toArray()[0].toString(), "friend@example.org");
    EXPECT_TRUE(mail["login"].isNull());
    EXPECT_EQ(mail["ehlo"].toString(), "client.example");
    EXPECT_EQ(mail["ehlo_count"].toInt(), 1) << "one session from connect to send";
    const auto [headers, body] = Split(mail["data"].toString().toStdString());
    EXPECT_EQ(HeaderValue(headers, "From"), "sender@example.org");
    EXPECT_EQ(HeaderValue(headers, "To"), "friend@example.org");
    EXPECT_EQ(HeaderValue(headers, "Subject"), "Changement d'adresse IP");
    EXPECT_NE(HeaderValue(headers, "Date"), "<none>");
    // The lone "." and the "..leading dots" line arrive exactly as written, so stuffing and
    // unstuffing match.
    EXPECT_EQ(body, message->Body.Lines());
}

TEST_F(IdSMTPTest, AuthenticatesWithLogin) {
    auto smtp = NewClient(Port("smtp"));
    smtp->AuthenticationType = atLogin;
    smtp->Username = "mailer@example.org";
    smtp->Password = "p@ss:w/rd";
    auto message = NewMessage("sender@example.org", "friend@example.org");
    message->Subject = "Adresse changée";
    // Tests an empty body alongside a non-ASCII subject.
    message->Body.Clear();
    smtp->Connect(300);
    smtp->Send(*message);
    smtp->Disconnect();
    const auto mails = Events("mail");
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["login"].toString(), "mailer@example.org");
    EXPECT_EQ(mails[0]["mechanism"].toString(), "LOGIN");
    const auto [headers, body] = Split(mails[0]["data"].toString().toStdString());
    // A subject with a non-ASCII letter goes out as a UTF-8 encoded word, while the ASCII subject
    // of the first test goes out as is.
    EXPECT_EQ(HeaderValue(headers, "Subject"), "=?utf-8?B?QWRyZXNzZSBjaGFuZ8OpZQ==?=");
    EXPECT_TRUE(body.empty());
}

// Where a failure shows decides what the caller does: a failed Connect is reported as an
// unreachable server, a failed Send goes on to the caller's caller.
TEST_F(IdSMTPTest, ConnectFailuresAreToldApartFromSendFailures) {
    nettest::FullListener full;
    struct Case {
        const char* name;
        int port;
        std::string host;
        const char* password; // non-null: AUTH LOGIN
        const char* from;
        const char* to;
        int readTimeout;
        const char* connectKind; // "" when Connect succeeds
        const char* sendKind;
        int replyCode;
        std::string message; // what the user is shown; "" when any
    };
    // The wrong password fails at Send and not at Connect, so the login happens when the mail is
    // sent. The bad host message names the host and port.
    const Case cases[] = {
        {"refused", nettest::RefusedPort(), "127.0.0.1", nullptr, "a@example.org", "b@example.org",
         5000, "EIdConnectError", "", 0, "Connection refused."},
        {"bad host name", 25, "bad host!", nullptr, "a@example.org", "b@example.org", 5000,
         "EIdConnectError", "", 0, "Invalid SMTP server: bad host!:25"},
        {"never accepted", full.Port(), "127.0.0.1", nullptr, "a@example.org", "b@example.org",
         5000, "EIdConnectTimeout", "", 0, "Connect timed out."},
        {"bad greeting", Port("badgreeting"), "127.0.0.1", nullptr, "a@example.org",
         "b@example.org", 5000, "EIdConnectError", "", 0, "554 5.3.2 Not now"},
        {"introduction refused", Port("badintroduction"), "127.0.0.1", nullptr, "a@example.org",
         "b@example.org", 5000, "EIdConnectError", "", 0, "502 5.5.2 Not understood"},
        {"no greeting", Port("silent"), "127.0.0.1", nullptr, "a@example.org", "b@example.org", 150,
         "EIdConnectError", "", 0, "Read timed out."},
        {"wrong password", Port("smtp"), "127.0.0.1", "wrong", "a@example.org", "b@example.org",
         5000, "", "EIdSMTPReplyError", 535, "5.7.8 Authentication credentials invalid"},
        {"sender refused", Port("smtp"), "127.0.0.1", nullptr, "blocked@example.org",
         "b@example.org", 5000, "", "EIdSMTPReplyError", 553, "5.7.1 Sender refused"},
        {"recipient refused", Port("smtp"), "127.0.0.1", nullptr, "a@example.org",
         "refused@example.org", 5000, "", "EIdSMTPReplyError", 550, "5.1.1 Mailbox unavailable"},
        {"connection lost", Port("drop"), "127.0.0.1", nullptr, "a@example.org", "b@example.org",
         5000, "", "EIdSocketError", 0, "Connection Closed Gracefully."},
        {"connection lost during the data", Port("dropdata"), "127.0.0.1", nullptr, "a@example.org",
         "b@example.org", 5000, "", "EIdSocketError", 0, "Connection Closed Gracefully."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto smtp = NewClient(c.port);
        // Overrides the loopback host NewClient set, for the bad host name case.
        smtp->Host = c.host;
        smtp->ReadTimeout = c.readTimeout;
        if (c.password) {
            smtp->AuthenticationType = atLogin;
            smtp->Username = "mailer@example.org";
            smtp->Password = c.password;
        }
        std::exception_ptr connectError;
        try {
            smtp->Connect(300);
        } catch (...) {
            connectError = std::current_exception();
        }
        // For an expected connect failure, the client must not be left connected. continue then
        // skips Send for that case.
        if (*c.connectKind) {
            ASSERT_TRUE(connectError);
            EXPECT_EQ(ErrorKind(connectError), c.connectKind);
            EXPECT_FALSE(smtp->Connected());
            try {
                std::rethrow_exception(connectError);
            } catch (const EIdException& e) {
                if (!c.message.empty()) {
                    EXPECT_EQ(e.Message(), c.message);
                }
            }
            continue;
        }
        // The streamed text is evaluated only when the assertion fails, so ErrorKind never sees a
        // null pointer here.
        ASSERT_FALSE(connectError) << ErrorKind(connectError);
        auto message = NewMessage(c.from, c.to);
        std::exception_ptr sendError;
        try {
            smtp->Send(*message);
        } catch (...) {
            sendError = std::current_exception();
        }
        // Disconnect runs before the checks, so a failed assertion below cannot leave a session
        // open for the next case.
        smtp->Disconnect();
        ASSERT_TRUE(sendError);
        const std::string kind = ErrorKind(sendError);
        // A lost connection may show as either class, and both are accepted.
        if (std::string(c.sendKind) == "EIdSocketError")
            EXPECT_TRUE(kind == "EIdSocketError" || kind == "EIdConnClosedGracefully") << kind;
        else
            EXPECT_EQ(kind, c.sendKind);
        try {
            std::rethrow_exception(sendError);
        } catch (const EIdConnectError&) {
            ADD_FAILURE() << "a failure after the connect is no connect error";
        } catch (const EIdSMTPReplyError& e) {
            EXPECT_EQ(e.ReplyErrorCode(), c.replyCode);
            EXPECT_FALSE(e.Message().empty());
        } catch (const EIdException& e) {
            EXPECT_FALSE(e.Message().empty());
        }
        try {
            std::rethrow_exception(sendError);
        } catch (const EIdException& e) {
            if (!c.message.empty()) {
                EXPECT_EQ(e.Message(), c.message);
            }
        }
    }
    // No case delivered a mail, not even the cases where the connection succeeded.
    EXPECT_TRUE(Events("mail").empty());
}

// Servers that stall, trickle or answer out of turn, under limits far below the real ones so
// that the table runs in seconds. The mail gives up within its limits (the bound has a wide
// margin) as the failure it is, and a text the server did not get whole is never ended with
// its final dot. Before, the tarpit and the out-of-order server made a success, the server
// that stopped reading got a cut-off text ended by the dot, the goodbye waited a whole read
// limit, and a server without LOGIN looked unreachable.
TEST_F(IdSMTPTest, AMisbehavingServerHoldsTheMailNoLongerThanItsLimits) {
    struct Case {
        const char* name;
        const char* server;
        int readTimeout;
        int deadline;
        int lowSpeedTime; // with a floor of 1024 bytes a second; 0: none
        bool login;
        bool big;                // a text far larger than the socket buffers
        const char* connectKind; // "" when Connect succeeds
        const char* sendKind;
        const char* message;  // part of the error's text
        double withinS;       // the whole mail, goodbye included, ends before this
        const char* finalDot; // what the server got: "yes", "no", or "" when not noted
    };
    const Case cases[] = {
        {"tarpit, against the deadline", "tarpit", 5000, 2500, 0, false, false, "",
         "EIdReadTimeout", "Read timed out.", 2.5 + 3, ""},
        {"tarpit, against the speed floor", "tarpit", 5000, 0, 2000, false, false, "",
         "EIdReadTimeout", "Read timed out.", 1 + 2 + 3, ""},
        {"the final dot never answered", "nodot", 10000, 2000, 0, false, false, "",
         "EIdReadTimeout", "Read timed out.", 2 + 0.5 + 3, "yes"},
        {"the answer to the dot before the dot", "early", 5000, 5000, 0, false, false, "",
         "EIdException", "replied out of turn: 250 ok", 3, "no"},
        {"the server stops reading the text", "stopreading", 500, 10000, 0, false, true, "",
         "EIdReadTimeout", "Read timed out.", 0.5 + 3, "no"},
        {"no login method in common", "authmismatch", 5000, 5000, 0, true, false, "",
         "EIdSMTPReplyError", "does not offer LOGIN (it offers: PLAIN CRAM-MD5)", 3, ""},
        {"no greeting", "silent", 1000, 5000, 0, false, false, "EIdConnectError", "",
         "Read timed out.", 1 + 3, ""},
    };
    // 16384 lines of a number plus 1020 'x', about 1026 bytes each with CRLF, which is above 16
    // MiB in all. So a data_bytes count below 16 * 1024 * 1024 shows the server did not get the
    // text whole.
    std::vector<std::string> bigBody;
    for (int i = 0; i < 16 * 1024; ++i)
        bigBody.push_back(std::to_string(i) + std::string(1020, 'x'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case clears the log, so counts and sessions come from this case alone.
        std::ofstream(Log(), std::ios::trunc).close();
        auto smtp = NewClient(Port(c.server));
        smtp->ReadTimeout = c.readTimeout;
        smtp->AnswerDeadline = c.deadline;
        // Set even when zero, so each case runs with exactly the floor in its row. QuitTimeout
        // bounds the goodbye to 500.
        smtp->LowSpeedTime = c.lowSpeedTime;
        smtp->QuitTimeout = 500;
        if (c.login) {
            smtp->AuthenticationType = atLogin;
            smtp->Username = "mailer@example.org";
            smtp->Password = "p@ss:w/rd";
        }
        auto message = NewMessage("sender@example.org", "friend@example.org");
        if (c.big)
            message->Body.Assign(bigBody);

        // The time covers Connect, Send and Disconnect together, and withinS bounds all three.
        const auto start = std::chrono::steady_clock::now();
        std::exception_ptr connectError, sendError;
        try {
            smtp->Connect(300);
        } catch (...) {
            connectError = std::current_exception();
        }
        if (!connectError) {
            try {
                smtp->Send(*message);
            } catch (...) {
                sendError = std::current_exception();
            }
        }
        // Disconnect runs even after a failed Connect. Its time counts toward the bound.
        smtp->Disconnect();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, c.withinS);

        // A missing exception reads as "none", so "no failure" can be compared like a class name.
        const auto kind = [](const std::exception_ptr& e) {
            return e ? ErrorKind(e) : std::string("none");
        };
        EXPECT_EQ(kind(connectError), *c.connectKind ? c.connectKind : "none");
        // The text is checked on whichever step was expected to fail.
        const std::exception_ptr& error = *c.connectKind ? connectError : sendError;
        if (!*c.connectKind) {
            EXPECT_EQ(kind(sendError), c.sendKind);
        }
        // Only part of the text is matched, through what(). A std::exception handler also takes
        // the case whose expected kind is the plain EIdException.
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        if (*c.finalDot) {
            // A server notes its session as it ends, a stalled one late: only this one counts.
            std::vector<QJsonObject> sessions;
            // Up to 100 polls, 50 ms apart, stopping once a session of this server's mode appears.
            for (int i = 0; i < 100 && sessions.empty(); ++i) {
                for (const QJsonObject& session : Events("session"))
                    if (session["mode"].toString() == c.server)
                        sessions.push_back(session);
                if (sessions.empty())
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            EXPECT_EQ(sessions.size(), 1u);
            for (const QJsonObject& session : sessions) {
                // Whether the final dot reached the server, compared with the row's "yes" or "no".
                EXPECT_EQ(session["dot"].toBool(), std::string(c.finalDot) == "yes");
                if (c.big) {
                    EXPECT_LT(session["data_bytes"].toInteger(), 16 * 1024 * 1024);
                }
            }
        }
    }
}

// Disconnect alone must still send the goodbye on the session that Connect opened: one EHLO, and
// no mail.
TEST_F(IdSMTPTest, DisconnectWithoutSendSaysGoodbyeOnTheSameConnection) {
    auto smtp = NewClient(Port("smtp"));
    smtp->Connect(300);
    smtp->Disconnect();
    const auto quits = EventsWhenLogged("quit", 1);
    ASSERT_EQ(quits.size(), 1u);
    EXPECT_EQ(quits[0]["ehlo_count"].toInt(), 1);
    EXPECT_TRUE(Events("mail").empty());
}

TEST(IdMessage, HeaderValuesStayOnOneLine) {
    TIdMessage message(nullptr);
    message.From.Address = "a@example.org";
    // Addresses separated by ',' or ';' are joined with ", ".
    message.Recipients.SetEMailAddresses("b@example.org, c@example.org;d@example.org");
    // Each CR and LF in a header value becomes a space, which gives "two  Bcc" with two spaces. So
    // no Bcc line can be injected.
    message.Subject = "two\r\nBcc: evil@example.org";
    // A body line holding "\n" is sent as two CRLF lines.
    message.Body.Assign(std::vector<std::string>{"one\ntwo", "three"});
    const std::string text = message.GenerateMessage("here.example");
    EXPECT_NE(text.find("\r\nTo: b@example.org, c@example.org, d@example.org\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\nSubject: two  Bcc: evil@example.org\r\n"), std::string::npos);
    EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);
    // The empty line after the headers separates them from the body lines.
    EXPECT_NE(text.find("\r\n\r\none\r\ntwo\r\nthree\r\n"), std::string::npos);
    // The generated text always ends with CRLF.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

} // namespace
