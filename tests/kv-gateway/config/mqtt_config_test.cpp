// SPDX-License-Identifier: MIT
// [[mqtt]]: its keys, what they are without one, and each mistake with its place.
#include "config_folder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kvgateway
{
namespace
{

using namespace std::chrono_literals;

TEST(MqttConfig, smallestOneHasDefaults)
{
    const OutletFolder folder;
    const LoadedConfig loaded = folder.load("[[mqtt]]\nurl = \"mqtt://broker\"\nsite = \"plant1\"\n");
    ASSERT_TRUE(loaded.problems.empty()) << loaded.problems[0].shown().toStdString();
    const MqttConfig &mqtt = loaded.config.mqtt.at(0);
    EXPECT_EQ(mqtt.name, "mqtt");
    EXPECT_EQ(mqtt.host, "broker");
    EXPECT_EQ(mqtt.port, 1883);
    EXPECT_FALSE(mqtt.hasTls);
    EXPECT_EQ(mqtt.version, MqttVersion::V5);
    EXPECT_EQ(mqtt.client, "kv-gateway-plant1");
    EXPECT_EQ(mqtt.topic, "kv/{site}/{plc}/{tag}");
    EXPECT_EQ(mqtt.storedTopic, "kv/{site}/{plc}/{tag}/stored");
    EXPECT_EQ(mqtt.statusTopic, "kv/{site}/_status");
    EXPECT_TRUE(mqtt.retain);
    EXPECT_FALSE(mqtt.commands) << "nothing is written unless somebody says so";
    EXPECT_EQ(mqtt.keep, 7 * 24h);
    EXPECT_EQ(mqtt.size, 1'000'000'000);
    EXPECT_EQ(mqtt.drainRate, 2000);
}

TEST(MqttConfig, everyKeyIsTaken)
{
    const OutletFolder folder;
    const LoadedConfig loaded = folder.load(R"(
[[mqtt]]
name = "cloud"
url = "mqtts://broker.example:8884"
version = "3.1.1"
client = "line-gateway"
site = "plant1"
user_file = "file"
password_file = "file"
ca = "file"
certificate = "file"
key = "file"
keepalive = "30s"
topic = "f/{site}/{plc}-{tag}"
stored_topic = "late/{plc}/{tag}"
status_topic = "f/{site}/state"
retain = false
tags = ["line1.*"]
commands = true
drain = 500
keep = "forever"
size = "unlimited"
home_assistant = "homeassistant"
[[mqtt]]
name = "groups"
url = "mqtts://broker"
ca = "file"
site = "plant1"
layout = "group"
)");
    ASSERT_TRUE(loaded.problems.empty()) << loaded.problems[0].shown().toStdString();
    MqttConfig mqtt;
    mqtt.name = "cloud";
    mqtt.host = "broker.example";
    mqtt.port = 8884;
    mqtt.hasTls = true;
    mqtt.version = MqttVersion::V311;
    mqtt.client = "line-gateway";
    mqtt.site = "plant1";
    mqtt.userFile = mqtt.passwordFile = mqtt.ca = mqtt.certificate = mqtt.key = folder.path("file");
    mqtt.keepalive = 30s;
    mqtt.topic = "f/{site}/{plc}-{tag}";
    mqtt.storedTopic = "late/{plc}/{tag}";
    mqtt.statusTopic = "f/{site}/state";
    mqtt.retain = false;
    mqtt.tags = QStringList{"line1.*"};
    mqtt.commands = true;
    mqtt.drainRate = 500;
    mqtt.keep = 0s;
    mqtt.size = 0;
    mqtt.homeAssistant = "homeassistant";
    EXPECT_TRUE(loaded.config.mqtt.at(0) == mqtt);
    const MqttConfig &groups = loaded.config.mqtt.at(1);
    EXPECT_EQ(groups.port, 8883);
    EXPECT_EQ(groups.topic, "kv/{site}/{plc}/{group}");
    EXPECT_FALSE(groups.retain);
}

struct BadRow {
    const char *row;
    const char *keys; // after [[mqtt]] and a good url, from line 7 on
    const char *problem;
};

class BadMqtt : public testing::TestWithParam<BadRow>
{
};

TEST_P(BadMqtt, isNamedWithItsPlace)
{
    const OutletFolder folder;
    EXPECT_EQ(folder.problems(QByteArray("[[mqtt]]\nurl = \"mqtt://broker\"\n") + GetParam().keys + "\n"),
              GetParam().problem + std::string("\n"));
}

const BadRow badRows[] = {
    {"unknownKey", "retian = true",
     "gateway.toml:7:1: unknown key \"retian\" in [[mqtt]]; did you mean \"retain\"?"},
    {"name", "name = \"a b\"",
     "gateway.toml:7:8: the name \"a b\" may have letters, digits, '-' and '_' only, and at most 40 of them"},
    {"version", "version = \"4\"", "gateway.toml:7:11: version must be one of \"5\", \"3.1.1\""},
    {"siteWithSlash", "site = \"a/b\"",
     "gateway.toml:7:8: site \"a/b\": it must not be empty, nor have '+', '#' or '/'"},
    {"client", "client = \"\"", "gateway.toml:7:10: client must have 1 to 100 characters"},
    {"passwordAlone", "password_file = \"file\"",
     "gateway.toml:7:17: a password needs a user: add user_file"},
    {"certificateWithoutTls", "ca = \"file\"",
     "gateway.toml:6:7: certificates need TLS: write mqtts:// in url"},
    {"keepalive", "keepalive = \"1s\"", "gateway.toml:7:13: keepalive must be from 5s to 1h, and is 1s"},
    {"topicWithoutTag", "topic = \"kv/{plc}\"",
     "gateway.toml:7:9: topic \"kv/{plc}\": it must have {plc} and {tag}, else several would share a topic\n"
     "gateway.toml:5:1: stored_topic \"kv/{plc}/stored\": it must have {plc} and {tag}, else several would "
     "share a topic"},
    {"topicWithWildcard", "topic = \"+/{plc}/{tag}\"\nstored_topic = \"s/{plc}/{tag}\"",
     "gateway.toml:7:9: topic \"+/{plc}/{tag}\": it must not have '+' or '#', nor more than 1000 characters"},
    {"topicWithUnknownWord", "topic = \"{line}/{plc}/{tag}\"\nstored_topic = \"s/{plc}/{tag}\"",
     "gateway.toml:7:9: topic \"{line}/{plc}/{tag}\": only {site}, {plc}, {tag} are filled in"},
    {"topicOfTheBroker", "topic = \"$SYS/{plc}/{tag}\"\nstored_topic = \"s/{plc}/{tag}\"",
     "gateway.toml:7:9: topic \"$SYS/{plc}/{tag}\": it must not begin with '$' or '/', nor end with '/'"},
    {"storedAsLive", "stored_topic = \"kv/{site}/{plc}/{tag}\"",
     "gateway.toml:7:16: stored_topic must differ from topic: a value that comes late must not be taken for "
     "the "
     "newest"},
    {"status", "status_topic = \"#\"",
     "gateway.toml:7:16: status_topic \"#\": it must not be empty, have '+' or '#', nor begin with '$'"},
    {"retainedGroup", "layout = \"group\"\nretain = true",
     "gateway.toml:8:10: the message of a group holds what changed, not all its values: it cannot be "
     "retained"},
    {"commandToAGroup", "layout = \"group\"\ncommands = true",
     "gateway.toml:8:12: commands go to the topic of a tag: they need layout = \"tag\""},
    {"unknownTag", "tags = [\"line1.sped\"]", "gateway.toml:7:8: no tag is called \"line1.sped\""},
    {"drain", "drain = 0",
     "gateway.toml:7:9: drain must be a whole number from 1 to 1000000, without quotes"},
    {"keep", "keep = \"1s\"", "gateway.toml:7:8: keep must be from 1m to 3650d, and is 1s"},
    {"homeAssistant", "home_assistant = \"a/b\"",
     "gateway.toml:7:18: home_assistant is the first level of its topics, \"homeassistant\", and needs "
     "layout = "
     "\"tag\""},
    {"twoNames", "[[mqtt]]\nurl = \"mqtt://other\"",
     "gateway.toml:7:1: two outlets are called \"mqtt\": give each a name of its own"},
    {"twoClients",
     "site = \"s\"\n[[mqtt]]\nname = \"b\"\nurl = \"mqtt://broker\"\nsite = \"s\"\nstatus_topic = \"b\"",
     "gateway.toml:8:1: two outlets are the client \"kv-gateway-s\" of one broker: they would throw each "
     "other out; "
     "set client"},
    {"oneStatusTopic",
     "site = \"s\"\n[[mqtt]]\nname = \"b\"\nclient = \"b\"\nurl = \"mqtt://broker\"\nsite = \"b\"\n"
     "status_topic = \"kv/s/_status\"",
     "gateway.toml:13:16: two [[mqtt]] of one broker say under \"kv/s/_status\" whether they are there, and "
     "when one ends both seem gone: set status_topic"},
    {"commandsCarriedOutTwice",
     "site = \"s\"\ncommands = true\n[[mqtt]]\nname = \"b\"\nclient = \"b\"\nurl = \"mqtt://broker\"\n"
     "site = \"b\"\nstatus_topic = \"b\"\ntopic = \"kv/s/{plc}/{tag}\"\ncommands = true",
     "gateway.toml:16:12: the [[mqtt]] \"mqtt\" takes commands for line1.speed from the same topic of the "
     "same "
     "broker: each would be carried out twice; leave commands out of one of them, or choose other tags"},
    {"onePairOfBrackets", "[mqtt2]", "gateway.toml:7:2: unknown key \"mqtt2\"; did you mean \"mqtt\"?"},
};

INSTANTIATE_TEST_SUITE_P(Rows, BadMqtt, testing::ValuesIn(badRows),
                         [](const auto &row) { return std::string(row.param.row); });

TEST(MqttConfig, severalMayShareABrokerWhenNoCommandComesTwice)
{
    const OutletFolder folder;
    folder.write("tags.csv", "name,address\nspeed,DM200.S\ncount,DM202\n");
    const QByteArray first = "[[mqtt]]\nurl = \"mqtt://broker\"\nsite = \"s\"\ncommands = true\n"
                             "tags = [\"*.speed\"]\n[[mqtt]]\nname = \"b\"\nclient = \"b\"\n";
    const QByteArray sameBroker = "url = \"mqtt://broker\"\nsite = \"s\"\nstatus_topic = \"b\"\n";
    EXPECT_EQ(folder.problems(first + sameBroker), "") << "the second one takes no commands";
    EXPECT_EQ(folder.problems(first + sameBroker + "commands = true\ntags = [\"*.count\"]\n"), "");
    EXPECT_EQ(folder.problems(first + sameBroker + "commands = true\ntopic = \"b/{plc}/{tag}\"\n"), "");
    EXPECT_EQ(folder.problems(first + "url = \"mqtt://other\"\nsite = \"s\"\ncommands = true\n"), "");
    EXPECT_EQ(folder.problems(first + "url = \"mqtt://broker:1884\"\nsite = \"s\"\ncommands = true\n"), "");
    EXPECT_NE(folder.problems(first + sameBroker + "commands = true\n"), "");
}

TEST(MqttConfig, aBrokerIsNamedByItsUrl)
{
    const OutletFolder folder;
    EXPECT_EQ(folder.problems("[[mqtt]]\n"),
              "gateway.toml:5:1: a [[mqtt]] has no broker: add url = \"mqtt://broker\"\n");
    for (const char *url : {"broker", "tcp://broker", "mqtt://", "mqtt://broker:0", "mqtt://broker/x"})
        EXPECT_NE(folder.problems("[[mqtt]]\nurl = \"" + QByteArray(url) + "\"\n").find("is not a broker"),
                  std::string::npos)
            << url;
    const std::string problems = folder.problems("[[mqtt]]\nurl = \"mqtt://anna:secret@broker\"\n");
    EXPECT_NE(problems.find("use user_file and password_file"), std::string::npos);
    EXPECT_EQ(problems.find("secret"), std::string::npos) << "a password is not repeated";
}

} // namespace
} // namespace kvgateway
