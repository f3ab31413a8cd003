// The user URL and the providers' updates over HTTPS, from loopback servers whose
// certificates a private CA signed. tests/net/private_ca.py runs this program twice: with the
// CA as the system's trust store, in a mount namespace of its own, and with the CA trusted
// nowhere. The check page and the fallback service stay plain HTTP.
#include "ProviderRequests.h"

#include <cstdlib>

using namespace testsupport;

namespace {

using Lines = std::vector<std::string>;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string TlsFile(const char* name) {
    return Environment("KESTROVA_TEST_TLS_DIR") + "/" + name;
}

// mode: the trust private_ca.py set up for the run; the tests of the other mode skip.
template <const char* mode> class HttpsTest : public ProviderRequestsTest {
protected:
    static void SetUpTestSuite() {
        if (Environment("KESTROVA_TEST_CA") != mode)
            return;
        tls_pem_ = TlsFile("server.pem");
        WatchTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        if (http_)
            WatchTest::TearDownTestSuite();
    }
    void SetUp() override {
        if (Environment("KESTROVA_TEST_CA") != mode)
            GTEST_SKIP() << "for tests/net/private_ca.py " << mode;
        ProviderRequestsTest::SetUp();
        FillEverything();
        form1->qv_url->SetText("https://" + HttpHost("url") + "/hook");
    }
};

constexpr char kTrusted[] = "trusted";
constexpr char kUntrusted[] = "untrusted";
using TrustedHttps = HttpsTest<kTrusted>;
using UntrustedHttps = HttpsTest<kUntrusted>;

TEST_F(TrustedHttps, TheProviderAloneSeesTheAccountAndTheValuesOverHttps) {
    SendEveryRowToEveryProvider(true);
}

// One change as the user has it: the page and the fallback plain, the rest over HTTPS.
TEST_F(TrustedHttps, AChangeSendsTheUserUrlAndTheUpdatesOverHttps) {
    form1->qv_email->SetChecked(false);
    Route("check", "/", R"({"status": 500})");
    Tick();
    EXPECT_EQ(Servers(), (Lines{"check", "fallback", "url", "dyndns", "noip", "ovh"}));
    for (const QJsonObject& request : Requests()) {
        const std::string server = Text(request, "server");
        EXPECT_EQ(request["tls"].toBool(), server != "check" && server != "fallback") << server;
    }
    EXPECT_EQ(Memo(form1->Memo2), (Lines{"ok", "merci"}));
    EXPECT_EQ(Memo(form1->Memo3), Lines{"good 192.0.2.7"});
    EXPECT_EQ(Memo(form1->Memo4), Lines{"nochg 192.0.2.7"});
    EXPECT_EQ(Memo(form1->Memo5), Lines{"good"});
}

// The CA is trusted, but the certificate names another server: no request completes.
TEST_F(TrustedHttps, ACertificateForAnotherNameIsRefused) {
    const std::string log = nettest::LogPath("https-stranger.log");
    nettest::ServerProcess stranger(nettest::ScriptPath("http_server.py"), log,
                                    {RoutesFile(), "ovh=127.0.0.1:0:" + TlsFile("stranger.pem")});
    const std::string host =
        "127.0.0.1:" +
        std::to_string(QJsonDocument::fromJson(QByteArray::fromStdString(stranger.FirstLine()))
                           .object()["ovh"]
                           .toInt());
    form1->Services.DynDns = form1->Services.NoIp = form1->Services.Ovh = host;
    form1->qv_url->SetText("https://" + host + "/hook");
    for (auto handler : {&ipwatch::TForm1::Button12Click, &ipwatch::TForm1::Button13Click,
                         &ipwatch::TForm1::Button15Click, &ipwatch::TForm1::Button9Click,
                         &ipwatch::TForm1::Button10Click, &ipwatch::TForm1::Button7Click})
        (form1->*handler)(nullptr);
    EXPECT_TRUE(nettest::ReadLog(log).empty());
    for (vcl::TMemo* memo : {form1->Memo3, form1->Memo4, form1->Memo5})
        EXPECT_EQ(Memo(memo), Lines{"0"});
    EXPECT_EQ(Memo(form1->Memo2),
              (Lines{"Pas de réponse !", "Veuillez vérifier votre connexion Internet"}));
    EXPECT_TRUE(Boxes().empty());
}

// Nothing trusts the CA: the check goes on as before, and no update completes; each memo
// shows "0", as for a server that does not answer.
TEST_F(UntrustedHttps, NoProviderRequestCompletes) {
    form1->qv_email->SetChecked(false);
    Tick();
    EXPECT_EQ(Memo(form1->memo1), Lines{"192.0.2.7"});
    form1->Button9Click(nullptr);
    form1->Button10Click(nullptr);
    EXPECT_EQ(Servers(), Lines{"check"});
    for (vcl::TMemo* memo : {form1->Memo3, form1->Memo4, form1->Memo5})
        EXPECT_EQ(Memo(memo), Lines{"0"});
    EXPECT_EQ(Memo(form1->Memo2),
              (Lines{"Pas de réponse !", "Veuillez vérifier votre connexion Internet"}));
    EXPECT_TRUE(Boxes().empty());
}

} // namespace
