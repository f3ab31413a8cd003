/*
 * Table-driven checks of three ipwatch text helpers that need no server or window: cutting the
 * address out of a check page, deciding whether a text is a dotted quad, and building the
 * providers' update requests. Each test walks an array of cases and compares the helper's result
 * with the expected value, and the failure message names the case.
 */
#include "ipwatch/CheckPage.h"
#include "ipwatch/IPv4Address.h"
#include "ipwatch/UpdateRequests.h"

#include <gtest/gtest.h>

using namespace ipwatch;
using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// The cases pin the cut: it starts two characters after the colon, or at the second character when
// there is none. "a: b</bo" still gives "b". A page with nothing after the address, or a closing
// tag before the colon, gives an empty cut.
TEST(CheckPage, CutsFromTwoAfterTheColonToTheBodyTag) {
    struct Case {
        const char* page;
        const char* address;
    } cases[] = {
        {"<html><head><title>Current IP Check</title></head><body>Current IP Address: "
         "192.0.2.7</body></html>",
         "192.0.2.7"},
        {"Address: 192.0.2.7</body>", "192.0.2.7"},
        {"x192.0.2.8</body>", "192.0.2.8"}, // no colon: from the second character
        {"Address: 192.0.2.7", ""},         // no closing tag
        {"</body> late: colon", ""},
        {"", ""},
        {"a:</bo", ""},
        {"a: b</bo", "b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutCheckPageAddress(c.page), c.address) << c.page;
}

// Anything beyond four decimal parts of 0..255 with no leading zero is refused: a blank, CR or NUL
// at either end, a hex or signed part, or an IPv6 form.
TEST(IPv4Address, OnlyADottedQuadIsAnAddress) {
    struct Case {
        std::string_view text;
        bool address;
    } cases[] = {
        {"192.0.2.7", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"203.0.113.5", true},
        {"", false},
        {"0", false},
        {"\">Current IP Address: 192.0.2.7", false},
        {"192.0.2.7 ", false},
        {" 192.0.2.7", false},
        {"192.0.2.7\r", false},
        {"192.0.2.7\0"sv, false},
        {"192.0.2", false},
        {"192.0.2.7.1", false},
        {"192.0.2.", false},
        {".192.0.2.7", false},
        {"192..2.7", false},
        {"256.0.2.7", false},
        {"192.0.2.1000", false},
        {"192.0.02.7", false},
        {"0x7f.0.0.1", false},
        {"+1.2.3.4", false},
        {"2001:db8::7", false},
        {"Pas de réponse !", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsIPv4Address(c.text), c.address) << c.text;
}

// Each value is percent-encoded, so "&hostname=" inside a hostname stays part of one parameter.
// Each UTF-8 byte becomes its own escape, so é becomes %C3%A9.
TEST(UpdateRequests, EncodeEachValueAndKeepTheAccountApart) {
    struct Case {
        const char* name;
        TUpdateRequest request;
        const char* url;
    } cases[] = {
        {"DynDNS, plain values",
         DynDnsUpdate("https://members.dyndns.org", "me", "p@ss:w/rd", "home.dyndns.org"),
         "https://members.dyndns.org/nic/update?system=dyndns&hostname=home.dyndns.org"
         "&wildcard=NOCHG&mx=NOCHG&backmx=NOCHG"},
        {"No-IP, plain values",
         NoIpUpdate("https://dynupdate.no-ip.com", "me", "p@ss:w/rd", "h_1.no-ip.org"),
         "https://dynupdate.no-ip.com/nic/update?hostname=h_1.no-ip.org"},
        {"OVH, plain values",
         OvhUpdate("https://www.ovh.com", "me", "p@ss:w/rd", "h-1.example", "192.0.2.7"),
         "https://www.ovh.com/nic/update?system=dyndns&hostname=h-1.example&myip=192.0.2.7"},
        {"a second parameter",
         NoIpUpdate("https://n", "me", "p@ss:w/rd", "a&hostname=other.example"),
         "https://n/nic/update?hostname=a%26hostname%3Dother.example"},
        {"'#', '?', '/', '%', '+' and a blank",
         NoIpUpdate("https://n", "me", "p@ss:w/rd", "#?/% +"),
         "https://n/nic/update?hostname=%23%3F%2F%25%20%2B"},
        {"accents and the failure text",
         OvhUpdate("https://o", "me", "p@ss:w/rd", "été", "Pas de réponse !"),
         "https://o/nic/update?system=dyndns&hostname=%C3%A9t%C3%A9"
         "&myip=Pas%20de%20r%C3%A9ponse%20%21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The account never appears in the URL; it travels apart, unchanged, even with its '@',
        // ':' and '/'.
        EXPECT_EQ(c.request.Url, c.url);
        EXPECT_EQ(c.request.Username, "me");
        EXPECT_EQ(c.request.Password, "p@ss:w/rd");
    }
}

} // namespace
