// What each dynamic-DNS request carries to its provider, whatever the user typed: a table of
// accounts and host names holding the characters that once changed where a request went or
// what it asked, each sent by the three updates and the two form posts. The provider's own
// server, and no other, must see the account and the values as typed.
#pragma once

#include "WatchFixture.h"

namespace testsupport {

class ProviderRequestsTest : public WatchTest {
protected:
    struct Row {
        const char* name;
        std::string login;
        std::string password;
        std::string hostname;
    };

    std::vector<Row> Rows() const {
        // Spliced into "http://login:password@server/...", the first row's account sent the
        // update to the "elsewhere" server with the credentials "dyn:".
        const std::string elsewhere = std::to_string(HttpPort("elsewhere"));
        return {
            {"an e-mail login, '#' in the password", "dyn@127.0.0.1", elsewhere + "#secret",
             "home.dyndns.org"},
            {"an e-mail login", "noip@example.org", "secret", "home.no-ip.org"},
            {"'?' in the password", "user", "pa?ss", "home.example.org"},
            {"'/', ':' and '@' in the password", "user", "p@ss:w/rd", "home.example.org"},
            {"a second parameter in the host name", "user", "secret",
             "home.example.org&hostname=other.example"},
            {"'#' in the host name", "user", "secret", "home#other"},
            {"'%' everywhere", "100%user", "%41%", "a%2Fb.example"},
            {"'=' and '&' everywhere", "a=b&c", "x&y=z", "h=1&system=other"},
            {"blanks", "jean paul", " pass word ", "home example"},
            {"accented letters", "Frédéric", "mot-de-passe-été", "maison-été.example"},
            {"':' in the login", "user:name", "secret", "home:8080"},
        };
    }

    // Every row through every update; overTls: each request must have come over HTTPS.
    void SendEveryRowToEveryProvider(bool overTls) {
        using ipwatch::TForm1;
        struct Request {
            const char* name;
            void (TForm1::*handler)(vcl::TObject*);
            const char* server;
            vcl::TEdit* TForm1::*login;
            vcl::TEdit* TForm1::*password;
            vcl::TEdit* TForm1::*hostname;
            vcl::TMemo* TForm1::*memo; // nullptr: a form post
        } requests[] = {
            {"DynDNS", &TForm1::Button12Click, "dyndns", &TForm1::Login_ip, &TForm1::password_ip,
             &TForm1::domaine_ip, &TForm1::Memo3},
            {"No-IP", &TForm1::Button13Click, "noip", &TForm1::login_no, &TForm1::password_no,
             &TForm1::domaine_no, &TForm1::Memo4},
            {"OVH", &TForm1::Button15Click, "ovh", &TForm1::ident_ovh, &TForm1::passe_ovh,
             &TForm1::domaine_ovh, &TForm1::Memo5},
            {"DynDNS post", &TForm1::Button9Click, "dyndns", &TForm1::Login_ip,
             &TForm1::password_ip, &TForm1::domaine_ip, nullptr},
            {"No-IP post", &TForm1::Button10Click, "noip", &TForm1::login_no, &TForm1::password_no,
             &TForm1::domaine_no, nullptr},
        };
        const std::string address = "192.0.2.7";
        form1->memo1->Lines().Assign(std::vector<std::string>{address});
        for (const Row& row : Rows()) {
            for (const Request& r : requests) {
                SCOPED_TRACE(std::string(r.name) + ", " + row.name);
                std::ofstream(HttpLog(), std::ios::trunc).close();
                (form1->*r.login)->SetText(row.login);
                (form1->*r.password)->SetText(row.password);
                (form1->*r.hostname)->SetText(row.hostname);
                (form1->*r.handler)(nullptr);
                const std::vector<std::string> reached{r.server};
                EXPECT_EQ(Servers(), reached);
                if (Servers() != reached)
                    continue;
                const QJsonObject request = Requests()[0];
                EXPECT_EQ(request["tls"].toBool(), overTls);
                EXPECT_EQ(Header(request, "Host"), HttpHost(r.server));
                const std::string server = r.server;
                const Fields fields = DecodedFields(request, r.memo ? "query" : "form");
                if (r.memo) {
                    EXPECT_EQ(Text(request, "credentials"), row.login + ":" + row.password);
                    Fields expected{{"hostname", {row.hostname}}};
                    if (server != "noip")
                        expected["system"] = {"dyndns"};
                    if (server == "dyndns")
                        expected["wildcard"] = expected["mx"] = expected["backmx"] = {"NOCHG"};
                    if (server == "ovh")
                        expected["myip"] = {address};
                    EXPECT_EQ(fields, expected);
                    EXPECT_NE(Memo(form1->*r.memo), std::vector<std::string>{"0"});
                } else if (server == "dyndns") {
                    EXPECT_EQ(Text(request, "credentials"), row.login + ":" + row.password);
                    EXPECT_EQ(fields, (Fields{{"hostname", {row.hostname}},
                                              {"system", {"dyndns"}},
                                              {"myip", {address}}}));
                } else {
                    EXPECT_EQ(Header(request, "Authorization"), "<none>");
                    EXPECT_EQ(fields, (Fields{{"username", {row.login}},
                                              {"password", {row.password}},
                                              {"hostname", {row.hostname}}}));
                }
            }
        }
    }
};

} // namespace testsupport
