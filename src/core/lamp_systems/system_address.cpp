#include "core/lamp_systems/system_address.h"

#include "core/lamp_systems/system_kinds.h"
#include "core/text/log_text.h"

#include <algorithm>

namespace glowcast {

namespace {

// An address as a sentence repeats it: printable, and never what a user-information part holds past the
// user's name ("mqtt://user:***@host"), nor a name without a password (it may be a token). The last '@' ends
// that part, as it does for a password typed with a '/' or an '@' in it; nothing past it is secret.
std::string shownAddress(std::string_view address)
{
    const std::size_t at = address.rfind('@');
    if (at == std::string_view::npos)
        return "\"" + printable(address) + "\"";
    const std::size_t scheme = address.substr(0, at).find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t colon = address.substr(0, at).find(':', start);
    const std::string user =
        colon == std::string_view::npos ? "" : std::string{address.substr(start, colon - start)} + ":";
    return "\"" + printable(std::string{address.substr(0, start)} + user + "***" + std::string{address.substr(at)}) +
           "\" (an address holds no user or password: a broker's are given with --user and --password-file)";
}

} // namespace

Outcome checkSystemAddress(SystemKind kind, std::string_view address)
{
    const SystemKindRow& row = systemKindRow(kind);
    if (row.acceptsAddress(address))
        return {};
    return {Failure::InvalidValue, shownAddress(address) + " is not " + std::string{row.addressRule} + " (such as " +
                                       std::string{row.addressExamples} + ")"};
}

Outcome checkBrokerUser(std::string_view user)
{
    if (isBrokerUser(user))
        return {};
    return {Failure::InvalidValue, "a broker's user is 1 to " + std::to_string(kLongestBrokerUser) +
                                       " bytes of UTF-8 text without control characters"};
}

std::string newSystemId(SystemKind kind, std::span<const SystemRecord> records)
{
    const std::string base{systemKindRow(kind).idStem};
    const auto taken = [&](const std::string& id) {
        return std::any_of(records.begin(), records.end(), [&](const SystemRecord& record) { return record.id == id; });
    };
    if (kind != SystemKind::Bridge && !taken(base))
        return base;
    // More systems than records can never be taken, so this ends.
    for (std::size_t number = 2;; ++number)
        if (std::string id = base + "-" + std::to_string(number); !taken(id))
            return id;
}

} // namespace glowcast
