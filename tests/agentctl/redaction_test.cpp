// What leaves the machine in a diagnosis.
#include "agentctl/redaction.h"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

namespace korvane::agentctl {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr char kGuid[] = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

const Redactor& redactor() {
  static const Redactor one({"agent-identity-7"}, {"https://ann%40x:s3cr%2Ft@host:8443/p/"});
  return one;
}

TEST(Redaction, TakesSecretsOutOfTexts) {
  const std::pair<std::string, std::string> kCases[] = {
      {"url https://u:p@h/x?y=1 and ftp://v@w", "url https://****@h/x?y=1 and ftp://****@w"},
      {"https://u:a/b@c@h:1/", "https://****@h:1/"},
      {"agent.http.url=u:p@h/x", "agent.http.url=****@h/x"},
      {"mail me@example.org at 10:15", "mail me@example.org at 10:15"},
      {"the word was s3cr/t, or s3cr%2Ft, of ANN@X", "the word was ****, or ****, of ****"},
      {"id Agent-Identity-7 and " + std::string(kGuid) + "!", "id agent-id**** and 0f1e2d3c****!"},
      {"id-0123456789abcdef0123456789abcdef.", "id-01234567****."},
      {"sha " + std::string(64, 'a'), "sha " + std::string(64, 'a')},
      {"proxy.password=open sesame\nnext=1", "proxy.password=****\nnext=1"},
      {"{\"apiToken\": \"abc\", \"b\": 1}", "{\"apiToken\": \"****\", \"b\": 1}"},
      {"no password is set", "no password is set"}};
  for (const auto& [given, expected] : kCases) EXPECT_EQ(redactor().text(given), expected);
}

TEST(Redaction, WithholdsQuotedEventsFromTheOwnLog) {
  const std::string log = redactor().log(
      "AERR,7,2026-11-21 10:15:30.123,10135,FixedFormatLog::parseLog() - Actual "
      "Log,1,2,\"IDSX,9,alice opened payroll\",x\n"
      "TRAC,8,2026-11-21 10:15:30.124,,FixedFormatLog::parseLog,1,2,Event Type is incorrect. Log = "
      "alice\n"
      "TRAC,9,2026-11-21 10:15:30.124,,checkRetrans,1,2,environment variable changed from 'alice' "
      "to 'bob': X\n"
      "half a line of alice\n"
      "AINF,10,2026-11-21 10:15:30.125,10106,KorvaneAgent,1,2,\"The agent started, version "
      "1.\",1\n");
  EXPECT_THAT(log, Not(HasSubstr("alice")));
  EXPECT_THAT(redactor().log("AERR,7,see https://ann:hidden@h/,10551,LogReader,1,2,\"\",1"),
              Not(HasSubstr("hidden")));
  EXPECT_THAT(log, HasSubstr("AERR,7,2026-11-21 10:15:30.123,10135,"));
  EXPECT_THAT(log, HasSubstr("The agent started, version 1."));
}

TEST(Redaction, GoesThroughDocuments) {
  const Json given = {
      {"url", "https://u:p@h/"},
      {"n", 5},
      {"lastErrors",
       {{{"source", "FixedFormatLog::parseLog()"}, {"code", 10135}, {"text", "alice"}},
        {{"source", "LogReader"}, {"code", 10551}, {"text", "alice"}},
        {{"source", "UpdateThread"}, {"code", 10217}, {"text", "kept"}}}}};
  const Json out = redactor().document(given);
  EXPECT_EQ(out["url"], "https://****@h/");
  EXPECT_EQ(out["n"], 5);
  EXPECT_THAT(out.dump(), Not(HasSubstr("alice")));
  EXPECT_EQ(out["lastErrors"][2]["text"], "kept");
}

}  // namespace
}  // namespace korvane::agentctl
