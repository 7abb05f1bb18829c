// Any bytes as texts to be sent away or shown: a secret is not in them, whatever stands around it, and
// nothing in them steers a terminal.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "agentctl/redaction.h"
#include "config/masking.h"
#include "util/terminal_text.h"

namespace {

using namespace korvane;

constexpr char kUnknown[] = "qz7unknownqz7";  // no input has it by chance

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void mustLack(const std::string& text, const char* secret) {
  if (lower(text).find(secret) != std::string::npos) std::abort();
}

void checkKnown(const std::string& bytes) {
  static const agentctl::Redactor redact({"agent-identity-7"}, {"https://ann:hunter2x@host/"});
  for (const std::string& out : {redact.text(bytes), redact.log(bytes)}) {
    mustLack(out, "hunter2x");
    mustLack(out, "agent-identity-7");
  }
  mustLack(redact.document({{"text", bytes}, {"list", {bytes}}})["text"].get<std::string>(),
           "hunter2x");
}

// A password that nobody knows beforehand, where the input cuts itself in two.
void checkUnknown(const std::string& bytes) {
  if (lower(bytes).find("qz7") != std::string::npos) return;
  const size_t middle = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % bytes.size();
  const std::string url = std::string("https://ann:") + kUnknown + "@host/";
  const std::string text = bytes.substr(0, middle) + url + bytes.substr(middle);
  static const agentctl::Redactor redact({}, {});
  mustLack(redact.text(text), kUnknown);
  mustLack(maskedText(text, {}), kUnknown);
  mustLack(maskedSetting("external.log", text), kUnknown);
  mustLack(maskedSetting("agent.http.url", bytes.substr(0, middle) + kUnknown + "@" + "host"),
           kUnknown);
  mustLack(maskedSetting("x" + bytes.substr(0, middle), kUnknown), kUnknown);
}

void checkTerminal(const std::string& bytes) {
  const std::string shown = terminalText(bytes);
  if (terminalText(shown) != shown) std::abort();
  for (size_t i = 0; i < shown.size(); ++i) {
    const auto at = [&](size_t k) {
      return i + k < shown.size() ? static_cast<unsigned char>(shown[i + k]) : 0u;
    };
    const bool control = (at(0) < 0x20 && at(0) != '\t' && at(0) != '\n') || at(0) == 0x7F;
    const bool secondSet = at(0) == 0xC2 && at(1) >= 0x80 && at(1) < 0xA0;
    const bool turns = at(0) == 0xE2 && ((at(1) == 0x80 && at(2) >= 0xAA && at(2) <= 0xAE) ||
                                         (at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9));
    if (control || secondSet || turns) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  checkKnown(bytes);
  checkUnknown(bytes);
  checkTerminal(bytes);
  return 0;
}
