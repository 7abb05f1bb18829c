// Masks secrets in settings, and in texts that may contain them, as "****".
//
//   maskedSetting("agent.http.url", "https://user:word@host/")  // "https://****@host/"
//   maskedSetting("agent.id", "0123456789abcdef")               // "01234567****"
#pragma once

#include <string>
#include <string_view>

namespace korvane {

inline constexpr char kMask[] = "****";

// A setting's value: the identifier except for its first eight characters, what stands for a user
// in a URL, and all of a value whose name speaks of a password, secret, token or private key.
std::string maskedSetting(std::string_view key, const std::string& value);
// A text: the users in URLs, and the identifier wherever it stands (empty: there is none).
std::string maskedText(std::string_view text, const std::string& identifier);
// The identifier except for its first eight characters; all of one that is not longer than that.
std::string maskedIdentifier(const std::string& identifier);

}  // namespace korvane
