#include "core/lamp_systems/system_address.h"
#include "core/lamp_systems/system_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace glowcast {
namespace {

// Each row: the address and what a broker connection takes from it, or nothing when it is refused. The
// host and port are checked as every host is (one row here shows the check is made).
TEST(SystemAddressTest, ReadsABrokersAddressAndRefusesWhatNoConnectionCouldUse)
{
    const std::pair<std::string, std::optional<MqttAddress>> rows[] = {
        {"mqtt://192.168.1.5", MqttAddress{"192.168.1.5", 1883, "zigbee2mqtt"}},
        {"mqtt://broker.local:1884/", MqttAddress{"broker.local", 1884, "zigbee2mqtt"}},
        {"mqtt://[::1]:65535/home/z2m", MqttAddress{"::1", 65535, "home/z2m"}},
        {"mqtt://[fe80::2]/a b", MqttAddress{"fe80::2", 1883, "a b"}},
        {"mqtt://h/z", MqttAddress{"h", 1883, "z"}},
        {"MQTT://h", std::nullopt},
        {"mqtt://h/z2m/", std::nullopt},
        {"mqtt://h/a//b", std::nullopt},
        {"mqtt://h/z2m/#", std::nullopt},
        {"mqtt://h/+/x", std::nullopt},
        {std::string("mqtt://h/a\0b", 12), std::nullopt},
        {"mqtt://h/k\u00fcche", MqttAddress{"h", 1883, "k\u00fcche"}},
        {"mqtt://h/" + std::string(256, 't'), MqttAddress{"h", 1883, std::string(256, 't')}},
        {"mqtt://h/" + std::string(257, 't'), std::nullopt},
        {"mqtt://h/a\xff", std::nullopt},
        {"mqtt://h/a\xc2\x85", std::nullopt}, // a control character of Latin-1's
    };
    for (const auto& [address, expected] : rows) {
        SCOPED_TRACE(address);
        EXPECT_EQ(parseMqttAddress(address), expected);
        EXPECT_EQ(checkSystemAddress(SystemKind::Zigbee2Mqtt, address).ok(), expected.has_value());
    }
}

// Each row: a broker's user and whether it is taken; a name the library would leave out is refused here.
TEST(SystemAddressTest, TakesABrokerUserOfShortUtf8TextOnly)
{
    const std::pair<std::string, bool> rows[] = {
        {"glowcast", true},
        {"J\u00fcrgen", true},
        {"lamp \xf0\x9f\x92\xa1", true},
        {std::string(1'024, 'u'), true},
        {std::string(1'025, 'u'), false},
        {"", false},
        {"a\x01z", false},
        {"a\x7f", false},
        {"\xc0\xaf", false},
        {"\xed\xa0\x80", false},
        {"\xf4\x90\x80\x80", false},
        {"a\xe2\x82", false},
        {"\xc3(", false},           // a lead byte without its continuation
        {"\xc2\x80", false},        // U+0080, a control character of Latin-1's
        {"\xf4\x8f\xbf\xbf", true}, // U+10FFFF, the last code point
    };
    for (const auto& [user, taken] : rows)
        EXPECT_EQ(checkBrokerUser(user).ok(), taken) << user;
    EXPECT_EQ(checkBrokerUser("").message,
              "a broker's user is 1 to 1024 bytes of UTF-8 text without control characters");
}

TEST(SystemAddressTest, EachKindTakesItsOwnFormOfAddress)
{
    const std::tuple<SystemKind, std::string, bool> rows[] = {
        {SystemKind::Bridge, "192.168.1.21", true},
        {SystemKind::Bridge, "http://192.168.1.21", false},
        {SystemKind::Wled, "wled.local", true},
        {SystemKind::Wled, "http://10.0.0.7:8080", true},
        {SystemKind::Wled, "https://wled.local", false},
        {SystemKind::Wled, "http://wled.local/json", false},
        {SystemKind::HomeAssistant, "http://homeassistant.local:8123", true},
        {SystemKind::HomeAssistant, "https://10.0.0.2", true},
        {SystemKind::HomeAssistant, "homeassistant.local:8123", false},
    };
    for (const auto& [kind, address, accepted] : rows) {
        SCOPED_TRACE(address);
        const Outcome outcome = checkSystemAddress(kind, address);
        EXPECT_EQ(outcome.failure, accepted ? Failure::None : Failure::InvalidValue);
        EXPECT_EQ(outcome.message.empty(), accepted);
    }
    EXPECT_EQ(checkSystemAddress(SystemKind::Bridge, "a b\n").message,
              "\"a b\\n\" is not a host name or address with an optional port (such as 192.168.1.21 or "
              "hub.local:8080)");
}

// Each row: an address with a user's password (or a token) and how a refusal begins.
TEST(SystemAddressTest, ARefusalNeverRepeatsAPasswordInTheAddress)
{
    const std::tuple<SystemKind, std::string, std::string> rows[] = {
        {SystemKind::Zigbee2Mqtt, "mqtt://user:PW@host/z2m", "\"mqtt://user:***@host/z2m\" (an address holds no"},
        {SystemKind::Wled, "http://TOKEN@wled.local", "\"http://***@wled.local\" ("},
        {SystemKind::Bridge, "u:P/W@X@hub", "\"u:***@hub\" ("},
    };
    for (const auto& [kind, address, shown] : rows)
        EXPECT_TRUE(checkSystemAddress(kind, address).message.starts_with(shown)) << address;
}

// What a refusal offers as examples is what the kind's rule takes, and a stem makes ids: for every row
// of the table of kinds, a new one too.
TEST(SystemAddressTest, EachKindTakesItsOwnExamplesAndItsStemMakesAnId)
{
    for (const SystemKindRow& row : systemKinds()) {
        SCOPED_TRACE(row.name);
        for (std::string_view rest = row.addressExamples;;) {
            const std::size_t end = rest.find(" or ");
            EXPECT_TRUE(checkSystemAddress(row.kind, rest.substr(0, end)).ok()) << rest.substr(0, end);
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 4);
        }
        EXPECT_TRUE(isSystemId(newSystemId(row.kind, {})));
    }
}

// Each row: the ids there are already, the kind added, the id it takes.
TEST(SystemAddressTest, ANewSystemTakesTheFirstFreeIdOfItsKind)
{
    const std::tuple<std::vector<std::string>, SystemKind, std::string> rows[] = {
        {{}, SystemKind::Bridge, "bridge-2"},           {{"bridge-2"}, SystemKind::Bridge, "bridge-3"},
        {{"bridge-3"}, SystemKind::Bridge, "bridge-2"}, {{"bridge-2"}, SystemKind::Zigbee2Mqtt, "z2m"},
        {{"z2m"}, SystemKind::Zigbee2Mqtt, "z2m-2"},    {{"z2m", "z2m-2", "z2m-3"}, SystemKind::Zigbee2Mqtt, "z2m-4"},
        {{"z2m"}, SystemKind::HomeAssistant, "ha"},     {{"wled"}, SystemKind::Wled, "wled-2"},
    };
    for (const auto& [taken, kind, id] : rows) {
        std::vector<SystemRecord> records;
        for (const std::string& each : taken)
            records.push_back({each, SystemKind::Zigbee2Mqtt, "mqtt://h", {}, {}});
        EXPECT_EQ(newSystemId(kind, records), id);
    }
}

} // namespace
} // namespace glowcast
