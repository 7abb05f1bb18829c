// Removes from texts what must not leave the machine: users and passwords in URLs, the agent's
// identifier but for its beginning, values whose names speak of a secret, and events of the IDS
// component that the agent's own log quotes. When in doubt, it removes.
//
//   Redactor redact({"https://user:word@host/", guid});
//   redact.text("GET https://user:word@host/x")  // "GET https://****@host/x"
//
// Lifetime: a value. Threads: any.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agentctl/json.h"

namespace korvane::agentctl {

class Redactor {
 public:
  // What is known to be secret: identifiers, and URLs whose users' names and passwords are masked
  // wherever they stand. Everything else goes by its form.
  Redactor(const std::vector<std::string>& identifiers, const std::vector<std::string>& urls);
  std::string text(std::string_view given) const;
  // All texts of a document, and what complaints quote.
  Json document(const Json& json) const;
  // Lines of the agent's own log.
  std::string log(std::string_view lines) const;

 private:
  std::vector<std::string> _identifiers;
  std::vector<std::string> _words;
};

}  // namespace korvane::agentctl
