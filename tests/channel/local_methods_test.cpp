// What the methods refuse, hide and survive; their good answers are the examples of docs/rpc.md.
#include <gmock/gmock.h>

#include "discovery/delivery_state.h"
#include "tests/channel/channel_world.h"
#include "util/base64.h"
#include "util/sha256.h"

namespace korvane {
namespace {

using testing::HasSubstr;
using testing::Not;
using tests::ChannelWorld;

TEST(LocalMethods, badParametersAreNamedAndChangeNothing) {
  ChannelWorld world;
  const std::string before = world.machine.ini();
  const struct {
    const char *method, *params, *detail;
  } cases[] = {
      {"setSettings", "{}", "settings"},
      {"setSettings", R"({"settings":{}})", "settings: must be a non-empty object"},
      {"setSettings", R"({"settings":{"polling.interval":"60","no.such":"1"}})",
       "no.such: is not a setting"},
      {"setSettings", R"({"settings":{"polling.interval":"60","polling.enabled":"yes"}})",
       "polling.enabled: \"yes\""},
      {"setSettings", R"({"settings":{"polling.interval":-1}})", "polling.interval: \"-1\""},
      {"setSettings", R"({"settings":{"polling.interval":{"a":1}}})", "polling.interval"},
      {"setSettings", R"({"settings":{"agent.id":"01234567****"}})", "agent.id"},
      {"setSettings", R"({"settings":{"agent.http.url":"127.0.0.1"}})", "https://"},
      {"setSettings", R"({"settings":{"agent.http.url":"https://u:word@host/"}})",
       "\"https://****@host/\" names a user"},
      {"setSettings", R"({"settings":{"agent.http.url":"https://host:0/"}})", "port"},
      {"setSettings", R"({"settings":{"agent.http.url":"https://ho st/"}})", "holds a blank"},
      {"setSettings", R"({"settings":{"agent.name":"a\nb"}})", "agent.name: contains a line break"},
      {"getSettings", R"({"keys":["agent.name","x"]})", "x: is not a setting"},
      {"setTrace", R"({"on":"maybe"})", "on: \"maybe\""},
      {"setTrace", R"({"on":""})", "on"},
      {"getDiagnostics", R"({"piece":-1})", "piece"},
  };
  for (const auto& c : cases) {
    std::string detail;
    EXPECT_EQ(world.codeOf(c.method, c.params, &detail), kRpcInvalidParams) << c.params;
    EXPECT_THAT(detail, HasSubstr(c.detail));
  }
  EXPECT_EQ(world.machine.ini(), before);
  EXPECT_EQ(world.config.getPollingInterval(), 300u);
}

// Every parameter of every method, with every kind that it is not.
TEST(LocalMethods, aParameterOfTheWrongKindIsNeverTakenForAMissingOne) {
  ChannelWorld world;
  const std::string before = world.machine.ini();
  const struct {
    const char *method, *parameter, *fault;
    std::vector<const char*> values;
  } cases[] = {
      {"testConnection",
       "server",
       "server: is",
       {R"(["192.0.2.1"])", R"({"a":"b"})", "[ ]", "{}", R"("")"}},
      {"getSettings",
       "keys",
       "keys: must be a list",
       {R"({"a":"agent.name"})", R"([["agent.name"]])", "[[]]", "[{ }]"}},
      {"getSettings", "keys", ": is not a setting", {"[]", "{}", R"("")", "1"}},
      {"setSettings",
       "settings",
       "settings: must be a non-empty object",
       {R"(["agent.name"])", "[]", "{}", "1", R"("x")"}},
      {"setSettings",
       "settings",
       "agent.name: the value must be",
       {R"({"agent.name":[]})", R"({"agent.name":{}})", R"({"agent.name":["x"]})"}},
      {"setTrace", "on", "on: is not a single value", {"[true]", R"({"true":1})", "[]", "{}"}},
      {"getDiagnostics",
       "piece",
       "piece: is not a number",
       {"[1]", R"({"1":1})", "[]", R"("x")", R"("")", "0.5", "true"}},
      {"getDiagnostics", "snapshot", "snapshot: is not a number", {"[1]", "{}", R"("x")"}},
  };
  for (const auto& c : cases) {
    for (const char* value : c.values) {
      SCOPED_TRACE(std::string(c.method) + value);
      std::string detail;
      const std::string answer =
          world.askRaw(c.method, "{\"" + std::string(c.parameter) + "\":" + value + "}");
      EXPECT_THAT(answer, HasSubstr("\"-32602\""));
      EXPECT_THAT(answer, HasSubstr(c.fault));
    }
    for (const char* params : {R"(["x"])", R"("x")", "7"})
      EXPECT_THAT(world.askRaw(c.method, params), HasSubstr("params: must be an object"))
          << c.method;
  }
  for (const char* params : {"null", "{}", R"({"nonsense":[]})"})
    EXPECT_THAT(world.askRaw("getDiagnostics", params), HasSubstr("\"piece\":\"0\"")) << params;
  EXPECT_EQ(world.machine.ini(), before);
}

TEST(LocalMethods, whatCannotBeWrittenIsNotInForce) {
  ChannelWorld world;
  const char* change = R"({"settings":{"polling.interval":"60","agent.name":"x"}})";
  std::unique_ptr<platform::FileLock> other;
  ASSERT_EQ(world.machine.fake.files.lock("/opt/korvane/IPS/lockFile", other), 0);
  const int64_t before = world.machine.now();
  EXPECT_EQ(world.codeOf("setSettings", change), kRpcFileOpenError);
  EXPECT_LE(world.machine.now() - before, 2000);
  EXPECT_EQ(world.config.getPollingInterval(), 300u);
  other.reset();
  EXPECT_EQ(world.codeOf("setSettings", change), 0);
  EXPECT_EQ(world.config.getPollingInterval(), 60u);
  EXPECT_THAT(world.machine.ini(), HasSubstr("agent.name=x"));
}

TEST(LocalMethods, onlyAdministratorsChangeOrHearWhatIsNotForAll) {
  ChannelWorld world;
  world.machine.fake.pipes.setClientsAreAdministrators(false);
  for (const char* method :
       {"setSettings", "setTrace", "retranslate", "testConnection", "getDiagnostics",
        "collectApplicationData", "getApplicationData", "releaseApplicationData"})
    EXPECT_EQ(world.codeOf(method, "{}"), kRpcNotAdministrator) << method;
  for (const char* method :
       {"getTechStatus", "getTechNames", "getAgentVersion", "getStatus", "getSettings", "getPolicy",
        "getLogPointers", "queryDriver", "getCounters"})
    EXPECT_EQ(world.codeOf(method, "{}"), 0) << method;
}

TEST(LocalMethods, whatIsKeptLocalIsRefusedAndTold) {
  ChannelWorld world;
  world.config.setValue("settings.local.only", "agent.name,agentlog.log.trace.messages");
  std::string detail;
  for (const auto& [method, params] :
       {std::pair{"setSettings", R"({"settings":{"polling.interval":"60","agent.name":"x"}})"},
        std::pair{"setSettings", R"({"settings":{"settings.local.only":""}})"},
        std::pair{"setTrace", R"({"on":"false"})"}}) {
    EXPECT_EQ(world.codeOf(method, params, &detail), kRpcInvalidParams);
    EXPECT_THAT(detail, HasSubstr("is kept local (settings.local.only)")) << params;
  }
  EXPECT_TRUE(world.config.logTraceMessages() && world.config.getPollingInterval() == 300u);
  EXPECT_THAT(world.machine.fake.files.content(eventlog::currentFile()), HasSubstr(",10527,"));
}

TEST(LocalMethods, theLogsAreReadOnceForWhoeverAsks) {
  ChannelWorld world;
  platform::MemoryFiles& files = world.machine.fake.files;
  files.put("/opt/korvane/IDS/ids.properties", "ids.service.rteventfile.name=/logs/e.csv\n");
  const auto backlog = [&](const char* method, size_t bytes, const char* member) {
    files.put("/logs/e.csv", std::string(bytes, 'x') + "\n");
    const JsonTree tree = world.call(method).ptree();
    return tree.get_child(member).front().second.get<size_t>("backlogBytes");
  };
  EXPECT_EQ(backlog("getLogPointers", 9, "result"), 10u);
  EXPECT_EQ(backlog("getStatus", 19, "result.logs"), 10u);
  EXPECT_EQ(backlog("getLogPointers", 29, "result"), 10u);
  world.machine.sim.runFor(6000);
  EXPECT_EQ(backlog("getLogPointers", 39, "result"), 40u);
}

TEST(LocalMethods, secretsStayHidden) {
  ChannelWorld world;
  world.config.setURL("https://user:word@127.0.0.1:8443/");
  world.config.setValue("my.thing", "hush");
  eventlog::event(10600, "Test", {"https://user:word@127.0.0.1:8443/ with 0123456789abcdef"});
  const std::string all = world.client.callAll("getDiagnostics", {}, ChannelWorld::kLongMs) +
                          writeJson(world.call("getStatus").ptree()) +
                          writeJson(world.call("getSettings").ptree());
  EXPECT_THAT(all, HasSubstr("https://****@127.0.0.1:8443/"));
  EXPECT_THAT(all, HasSubstr("01234567****"));
  for (const char* secret : {"word@", "hush", ChannelWorld::kGuid})
    EXPECT_THAT(all, Not(HasSubstr(secret))) << secret;
}

TEST(LocalMethods, piecesAreOfOneTextAndForgotten) {
  ChannelWorld world;
  world.config.setFeatures(STRING(std::string(60000, 'x') + "\xE2\x82\xAC"));
  world.config.setInitialGroup(STRING(std::string(60000, 'y')));
  const std::string text = world.client.callAll("getDiagnostics", {}, ChannelWorld::kLongMs);
  EXPECT_THAT(text, HasSubstr("x\xE2\x82\xAC\n"));
  ASSERT_EQ(world.codeOf("getDiagnostics", "{}"), 0);
  EXPECT_EQ(world.result.get<int>("pieces"), 2);
  world.config.setAgentName("changed");
  const std::string later = world.call("getDiagnostics", R"({"piece":1})").appdata.value();
  EXPECT_EQ(later, world.call("getDiagnostics", R"({"piece":1})").appdata.value());
  EXPECT_EQ(world.codeOf("getDiagnostics", R"({"piece":1,"snapshot":1})"), kRpcEmptyBuffer);
  world.machine.sim.runFor(70000);
  EXPECT_EQ(world.codeOf("getDiagnostics", R"({"piece":1})"), kRpcEmptyBuffer);
}

// The archive of an agent without a server, fetched as a program does, and then released.
TEST(LocalMethods, applicationDataComesInPiecesOfOneArchive) {
  ChannelWorld world("2");
  const auto put = [&world](std::string archive, DeliveryState::Outcome outcome) {
    DeliveryState state{.request = "r",
                        .outcome = outcome,
                        .error = {},
                        .complete = true,
                        .rows = 1,
                        .skipped = 0,
                        .applicationsChecksum = "aa",
                        .filesChecksum = "ff",
                        .size = archive.size(),
                        .sha256 = archive.empty() ? "" : sha256Hex(archive)};
    world.machine.fake.files.put("/opt/korvane/IPS/appdata/inventory.zip", archive);
    world.machine.fake.files.put("/opt/korvane/IPS/appdata/delivery.state",
                                 deliveryStateText(state));
  };
  EXPECT_EQ(world.codeOf("getApplicationData", "{}"), 0);
  EXPECT_FALSE(world.result.get_child_optional("outcome"));
  EXPECT_EQ(world.codeOf("getApplicationData", R"({"piece":0})"), kRpcEmptyBuffer);
  std::string archive(192 * 1024 * 2 + 1, 'a');
  for (size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<char>(i * i >> 7);
  for (const size_t cut : {0u, 1u, 2u}) {
    put(archive.substr(cut), DeliveryState::Outcome::data);
    std::string fetched;
    EXPECT_TRUE(decodeBase64(world.client.callAll("getApplicationData", {}, ChannelWorld::kLongMs),
                             fetched));
    EXPECT_EQ(fetched, archive.substr(cut));
  }
  put("", DeliveryState::Outcome::unchanged);
  EXPECT_EQ(world.client.callAll("getApplicationData", {}, ChannelWorld::kLongMs), "");
  EXPECT_EQ(world.codeOf("releaseApplicationData", "{}"), 0);
  EXPECT_EQ(world.config.getApplicationsChecksum(), STRING("aa"));
  EXPECT_EQ(world.codeOf("releaseApplicationData", "{}"), kRpcEmptyBuffer);
}

TEST(LocalService, aStopEndsItAtOnceWhateverItDoes) {
  const struct {
    const char* what;
    std::function<void(ChannelWorld&, Fifo&)> before;
  } cases[] = {
      {"idle", [](ChannelWorld&, Fifo&) {}},
      {"a client that says nothing", [](ChannelWorld&, Fifo& client) { client.open(); }},
      {"a method that waits for the driver",
       [](ChannelWorld& world, Fifo& client) {
         world.machine.fake.devices.setHandler([](const platform::FakeDevices::Call&) {
           return platform::DeviceScript::pending(platform::kInfinite, 0);
         });
         client.open();
         client.writeMessage(R"({"jsonrpc":"2.0","name":"queryDriver"})", 100);
       }},
      {"a client that does not read",
       [](ChannelWorld&, Fifo& client) {
         client.open();
         for (int i = 0; i < 40; ++i)
           client.writeMessage(R"({"jsonrpc":"2.0","name":"getSettings"})", 10);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChannelWorld world;
    Fifo client(world.machine.fake.pipes, world.machine.sim.clock(), kLocalPipe);
    c.before(world, client);
    world.machine.sim.runFor(150);
    EXPECT_TRUE(world.serving());
    shutdownToken().request();
    EXPECT_LE(world.endService(), 200);
    shutdownToken().reset();
    std::unique_ptr<platform::Pipe> none;
    EXPECT_EQ(world.machine.fake.pipes.open(kLocalPipe, none), platform::kErrorFileNotFound);
  }
}

}  // namespace
}  // namespace korvane
