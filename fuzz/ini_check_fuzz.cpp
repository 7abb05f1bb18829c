// Any bytes as an ini file: where the agent does not take all of it, the check names an error. Any
// bytes as a text to be sent away: the known secret is not in it.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agentctl/ini_check.h"
#include "agentctl/redaction.h"
#include "config/value_map.h"

namespace {

using namespace korvane;

bool hasError(std::string_view bytes) {
  const auto findings = agentctl::checkIni(bytes, /*needsChecksum=*/false);
  return std::any_of(findings.begin(), findings.end(), [](const auto& one) { return one.error; });
}

bool taken(const IniText& text) {
  ValueMap settings(MapKind::settings), communication(MapKind::communication);
  for (const auto& [key, value] : text.values) {
    const SettingRow* row = findRow(key);
    if (!row) continue;
    ValueMap& store = mapKindOf(*row) == MapKind::settings ? settings : communication;
    if (store.set(*row, value) == ValueMap::Result::refused) return false;
  }
  return checksumHolds(text, /*mayLackChecksum=*/true);
}

void checkRedaction(const std::string& bytes) {
  static const agentctl::Redactor redact({}, {"https://ann:hunter2x@host/"});
  for (std::string out : {redact.text(bytes), redact.log(bytes)}) {
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (out.find("hunter2x") != std::string::npos) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  IniText text;
  const bool whole = parseIniText(bytes, text) && taken(text);
  if (!whole && !hasError(bytes)) std::abort();
  checkRedaction(bytes);
  return 0;
}
