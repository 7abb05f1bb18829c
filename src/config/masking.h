// Masks secrets in settings, and in texts that may contain them, as "****". What is not known to be
// harmless is masked: a key that is not in the settings table may hold anything.
//
//   maskedSetting("agent.http.url", "https://user:word@host/")  // "https://****@host/"
//   maskedSetting("agent.id", "0123456789abcdef")               // "01234567****"
//   maskedSetting("vendor.value", "abc")                        // "****"
#pragma once

#include <string>
#include <string_view>

namespace korvane {

inline constexpr char kMask[] = "****";

// A setting's value: all of it for a key that is not in the table, the identifier except for its
// first eight characters, what stands for a user in a URL or a server's name.
std::string maskedSetting(std::string_view key, const std::string& value);
// A text: the users of URLs, and the identifier wherever it stands (empty: there is none).
std::string maskedText(std::string_view text, const std::string& identifier);
// Each word of a text without the user in it: what stands before its last '@' and behind "://", or
// without a scheme what has a ':' in it.
std::string withoutUsers(std::string_view text);
// The identifier except for its first eight characters; all of one that is not longer than that.
std::string maskedIdentifier(const std::string& identifier);

}  // namespace korvane
