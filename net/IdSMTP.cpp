#include "net/IdSMTP.h"

#include "net/IdAntiFreeze.h"
#include "net/SmtpWire.h"
#include "vcl/Forms.h"
#include "vcl/SysUtils.h"

#include <algorithm>
#include <sstream>
#include <unistd.h>

namespace net {

namespace detail {

// One SMTP session from Connect to Disconnect. It is shared with a running call so that a
// component destroyed meanwhile leaves the connection to the call, which closes it when it
// unwinds.
struct SmtpSession {
    SmtpSession(const SmtpWire::Limits& limits, bool pump) : wire(limits, pump) {}
    SmtpWire wire;
    std::vector<std::string> mechanisms; // the authentications the server offers
};

} // namespace detail

namespace {

using detail::RequestToken;
using detail::SmtpReply;
using detail::SmtpSession;

// Marks the component busy for one call. A component destroyed meanwhile (by a handler run
// from the pumped messages) is never touched again: the call unwinds on its token alone.
class Call {
public:
    explicit Call(std::shared_ptr<RequestToken>& busy)
        : busy_(busy), token_(std::make_shared<RequestToken>()) {
        busy_ = token_;
    }
    ~Call() {
        if (!token_->ownerGone)
            busy_.reset();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    const RequestToken& Token() const { return *token_; }

private:
    std::shared_ptr<RequestToken>& busy_;
    std::shared_ptr<RequestToken> token_;
};

std::string Envelope(const std::string& address) {
    std::string clean;
    for (char c : address)
        if (c != '\r' && c != '\n')
            clean += c;
    return "<" + clean + ">";
}

std::string ThisHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "localhost";
    return name;
}

// A reply the server sent before the command it would answer; the dialogue can no longer
// tell which reply answers what.
[[noreturn]] void RaiseUnasked(std::string_view bytes) {
    std::string first(bytes.substr(0, std::min(bytes.find_first_of("\r\n"), std::size_t{80})));
    throw EIdException("The SMTP server replied out of turn: " + first);
}

SmtpReply Command(SmtpSession& session, const std::string& line, const RequestToken& token) {
    if (session.wire.HasUnaskedBytes())
        RaiseUnasked(session.wire.Unasked());
    session.wire.Write(line + "\r\n", token);
    return session.wire.ReadReply(token);
}

// A reply of another code than the step's is a refusal; for 250, any 2xx reply will do.
const SmtpReply& Expect(const SmtpReply& reply, int code) {
    if (reply.code == code || (code == 250 && reply.code / 100 == 2))
        return reply;
    throw EIdSMTPReplyError(reply.code, reply.Text());
}

// The mechanisms of the EHLO lines "AUTH LOGIN PLAIN" and "AUTH=LOGIN".
std::vector<std::string> Mechanisms(const SmtpReply& ehlo) {
    std::vector<std::string> found;
    for (const std::string& line : ehlo.lines) {
        const std::string upper = vcl::UpperCase(line);
        if (upper.rfind("AUTH", 0) != 0 || upper.size() < 5 || (upper[4] != ' ' && upper[4] != '='))
            continue;
        std::istringstream words(upper.substr(5));
        for (std::string word; words >> word;)
            found.push_back(word);
    }
    return found;
}

// The mail's text as it goes after DATA: a dot that begins a line is doubled, and a line
// with a single dot ends it.
std::string Stuffed(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 64 + 8);
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = c == '\n';
    }
    if (!lineStart)
        out += "\r\n";
    return out;
}

bool Pumping() {
    return vcl::HasApplication() && TIdAntiFreeze::ShouldPump();
}

} // namespace

TIdSMTP::TIdSMTP(vcl::TComponent* owner) : vcl::TComponent(owner) {
}

TIdSMTP::~TIdSMTP() {
    if (busy_) {
        busy_->ownerGone = true; // the running call closes the session
        return;
    }
    Disconnect();
}

void TIdSMTP::Connect(int timeoutMs) {
    // One call at a time: a second one from a handler run by the message pump is refused.
    if (busy_ || session_)
        throw EIdAlreadyConnected();

    // A host that could not stand in a URL is no server name.
    detail::UrlHandle url = detail::NewUrl();
    const std::string port = std::to_string(Port);
    char* host = nullptr;
    if (curl_url_set(url.get(), CURLUPART_SCHEME, "smtp", 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, Host.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        throw EIdConnectError(0, "Invalid SMTP server: " + Host + ":" + port);
    std::string hostName(host);
    curl_free(host);
    if (hostName.size() > 2 && hostName.front() == '[' && hostName.back() == ']')
        hostName = hostName.substr(1, hostName.size() - 2);

    detail::SmtpWire::Limits limits;
    limits.idleMs = ReadTimeout;
    limits.deadlineMs = AnswerDeadline;
    limits.maxReply = static_cast<std::size_t>(std::max<std::int64_t>(MaxAnswerSize, 512));
    auto session = std::make_shared<SmtpSession>(limits, Pumping());
    Call call(busy_);
    const RequestToken& token = call.Token();
    try {
        session->wire.Open(hostName, Port, timeoutMs, token);
        const SmtpReply greeting = session->wire.ReadReply(token);
        if (greeting.code != 220)
            throw EIdConnectError(0, std::to_string(greeting.code) + " " + greeting.Text());
        const std::string name = HeloName.empty() ? ThisHostName() : HeloName;
        SmtpReply hello = Command(*session, "EHLO " + name, token);
        if (hello.code == 250)
            session->mechanisms = Mechanisms(hello);
        else
            hello = Command(*session, "HELO " + name, token);
        if (hello.code != 250)
            throw EIdConnectError(0, std::to_string(hello.code) + " " + hello.Text());
        // The introduction has only the read limit and the deadline: the speed floor measures
        // the mail itself, so that a server too slow for it fails the sending, not the
        // connect.
        session->wire.SetSpeedFloor(LowSpeedLimit, LowSpeedTime);
    } catch (const EIdConnectError&) {
        throw;
    } catch (const EIdSocketError& e) {
        // A greeting that never comes is a read time-out, but still no session.
        throw EIdConnectError(e.LastError(), e.Message());
    } catch (const EIdException& e) {
        throw EIdConnectError(0, e.Message());
    }
    session_ = std::move(session);
}

void TIdSMTP::Send(const TIdMessage& message) {
    if (busy_)
        throw EIdAlreadyConnected();
    if (!session_ || !session_->wire.IsOpen())
        throw EIdNotConnected();
    if (message.Recipients.Count() == 0)
        throw EIdException("No recipients");

    std::shared_ptr<SmtpSession> session = session_;
    Call call(busy_);
    const RequestToken& token = call.Token();
    bool uploading = false;
    try {
        Expect(Command(*session, "RSET", token), 250);
        if (AuthenticationType == atLogin) {
            const auto& offered = session->mechanisms;
            if (std::find(offered.begin(), offered.end(), "LOGIN") == offered.end()) {
                std::string list;
                for (const std::string& name : offered)
                    list += (list.empty() ? "" : " ") + name;
                throw EIdSMTPReplyError(
                    0, "Authentication failed: the server does not offer LOGIN (it offers: " +
                           (list.empty() ? std::string("nothing") : list) + ")");
            }
            Expect(Command(*session, "AUTH LOGIN", token), 334);
            Expect(Command(*session, Base64(Username), token), 334);
            Expect(Command(*session, Base64(Password), token), 235);
        }
        Expect(Command(*session, "MAIL FROM:" + Envelope(message.From.Address), token), 250);
        for (int i = 0; i < message.Recipients.Count(); ++i)
            Expect(Command(*session, "RCPT TO:" + Envelope(message.Recipients[i].Address), token),
                   250);
        Expect(Command(*session, "DATA", token), 354);

        // The answer to the final dot is the reply that comes after it: one that came before
        // answers nothing this client asked, and the mail is not ended.
        uploading = true;
        const std::string text =
            Stuffed(message.GenerateMessage(HeloName.empty() ? ThisHostName() : HeloName));
        if (session->wire.HasUnaskedBytes() || !session->wire.Write(text, token, true) ||
            session->wire.HasUnaskedBytes())
            RaiseUnasked(session->wire.Unasked());
        session->wire.Write(".\r\n", token);
        uploading = false;
        Expect(session->wire.ReadReply(token), 250);
    } catch (const EIdSMTPReplyError&) {
        throw; // the dialogue stands: the goodbye follows
    } catch (const EIdReadTimeout&) {
        if (uploading)
            session->wire.Close(true);
        throw;
    } catch (...) {
        // Out of step or broken: nothing more can be said on this connection.
        session->wire.Close(uploading);
        throw;
    }
}

void TIdSMTP::Disconnect() {
    if (busy_ || !session_)
        return;
    std::shared_ptr<SmtpSession> session = std::move(session_);
    session_.reset();
    if (!session->wire.IsOpen())
        return;
    try {
        Call call(busy_);
        detail::SmtpWire::Limits limits;
        limits.idleMs = QuitTimeout;
        session->wire.SetLimits(limits, false);
        (void)Command(*session, "QUIT", call.Token());
    } catch (...) {
        // The goodbye is a courtesy: whatever it meets, the connection closes.
    }
    session->wire.Close(false);
}

} // namespace net
