/*
 * Checks the settings code through its public functions. It covers Normalize's port ranges and key
 * trimming, DecodeConfig's case-insensitive keys and its rejection of wrong types, and round trips
 * through LoadConfig and SaveConfig in temporary folders. The save tests compare the exact output
 * text, so they pin down key order, indentation and which empty fields are omitted.
 */
#include "rprint/config.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "support/tempdir.h"

namespace rprint {
namespace {

TEST(Config, NormalisesPortsAndKey) {
  struct Case {
    int64_t share_port, want_share;
    int64_t remote_port, want_remote;
  } cases[] = {
      {0, 9640, 0, 9640},          {-5, 9640, -1, 9640},     {65536, 9640, 70000, 70000},
      {65535, 65535, 1, 1},        {1, 1, 9641, 9641},
  };
  // Share ports outside 1..65535 fall back to 9640. The remote with 70000 keeps it, because only
  // zero or negative remote ports are replaced.
  for (const auto& c : cases) {
    Config cfg;
    cfg.Share.Port = c.share_port;
    // The spaces, tab and newline around the key are trimmed, leaving "secret".
    cfg.Share.Key = " \t secret \n";
    cfg.Remotes = std::vector<Remote>{Remote{}};
    (*cfg.Remotes)[0].Port = c.remote_port;
    Normalize(cfg);
    EXPECT_EQ(cfg.Share.Port, c.want_share) << c.share_port;
    EXPECT_EQ((*cfg.Remotes)[0].Port, c.want_remote) << c.remote_port;
    EXPECT_EQ(cfg.Share.Key, "secret");
  }
}

TEST(Config, MissingFileIsEmptyConfiguration) {
  testsupport::TempDir dir;
  // The temporary folder holds no file, so this takes the missing-file path.
  auto c = LoadConfig(dir.Join("config.json"));
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_FALSE(c->Share.Enabled);
  EXPECT_EQ(c->Share.Port, 9640);
  EXPECT_FALSE(c->Share.Printers);
  EXPECT_FALSE(c->Remotes);
}

TEST(Config, ReadsKeysIgnoringCaseAndTypes) {
  // Upper- and mixed-case keys must match, and "extra" and "other" must be ignored. Remote port 0
  // must come back as 9640 after Normalize.
  auto c = DecodeConfig(R"({"SHARE":{"Enabled":true,"PORT":9700,"key":" k ","Printers":["HP","打印机"]},
    "remotes":[{"ID":"r1","hostname":"pc","ADDRS":["10.0.0.2","fd00::1"],"port":0,"localPort":9101,
                "mode":"pdf","Queue":"q","extra":1}],"ztnetwork":"abcdef0123456789","other":{"x":1}})");
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_TRUE(c->Share.Enabled);
  EXPECT_EQ(c->Share.Port, 9700);
  EXPECT_EQ(c->Share.Key, "k");
  EXPECT_EQ(*c->Share.Printers, (std::vector<std::string>{"HP", "打印机"}));
  ASSERT_EQ(c->Remotes->size(), 1u);
  const Remote& r = (*c->Remotes)[0];
  EXPECT_EQ(r.ID, "r1");
  EXPECT_EQ(r.HostName, "pc");
  EXPECT_EQ(r.Port, 9640);
  EXPECT_EQ(r.LocalPort, 9101);
  // Queue is set, so it wins over the empty LocalName.
  EXPECT_EQ(r.QueueName(), "q");
  EXPECT_EQ(c->ZTNetwork, "abcdef0123456789");
}

TEST(Config, WrongTypesFailTheWholeLoad) {
  const char* bad[] = {
      "",                                   // an empty file does not parse
      "{",                                  // truncated
      "[]",                                 // not an object
      R"({"share":{"port":"9640"}})",       // text for a number
      R"({"share":{"port":9640.5}})",       // fraction for an integer
      R"({"share":{"enabled":"yes"}})",
      R"({"share":{"printers":"HP"}})",
      R"({"share":{"printers":[1]}})",
      R"({"share":[]})",
      R"({"remotes":{"id":"x"}})",
      R"({"remotes":[{"localPort":"9100"}]})",
      R"({"ztNetwork":12})",
      R"({"updateServer":true})",
      R"({"share":{"port":99999999999999999999}})",
  };
  // Each text must fail with a non-empty message. The last one overflows 64 bits.
  for (const char* text : bad) {
    auto c = DecodeConfig(text);
    EXPECT_FALSE(c) << text;
    if (!c) {
      EXPECT_FALSE(c.error().text().empty());
    }
  }
  // null leaves fields as they were
  auto c = DecodeConfig(R"({"share":{"port":null,"printers":null},"remotes":null})");
  ASSERT_TRUE(c);
  // The null port left the decoder's starting 0 in place, and Normalize turned it into 9640.
  EXPECT_EQ(c->Share.Port, 9640);
}

TEST(Config, SaveWritesKeysInOrderAndDropsUnknownOnes) {
  testsupport::TempDir dir;
  std::string path = dir.Join("sub/config.json");
  ASSERT_TRUE(base::MkdirAll(dir.Join("sub")));
  // Port 0 and the padded key check that the save writes normalised values. "extra" checks that
  // unknown keys are dropped.
  ASSERT_TRUE(base::WriteFile(path, R"({"share":{"enabled":true,"port":0,"key":" a<b>&c "},"extra":true})"));
  auto c = LoadConfig(path);
  ASSERT_TRUE(c);
  Remote r;
  r.ID = "1";
  r.Addrs = std::vector<std::string>{"10.1.1.1"};
  r.LocalPort = 9101;
  c->Remotes = std::vector<Remote>{r};
  ASSERT_TRUE(SaveConfig(path, *c));
  auto text = base::ReadFile(path);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({
  "share": {
    "enabled": true,
    "port": 9640,
    "key": "a\u003cb\u003e\u0026c",
    "printers": null
  },
  "remotes": [
    {
      "id": "1",
      "hostName": "",
      "addrs": [
        "10.1.1.1"
      ],
      "port": 9640,
      "key": "",
      "printer": "",
      "driver": "",
      "localName": "",
      "localPort": 9101,
      "addedAt": ""
    }
  ],
  "ztNetwork": ""
})");
  // The rename must leave no temporary file behind.
  EXPECT_FALSE(base::Exists(path + ".tmp"));
  auto again = LoadConfig(path);
  ASSERT_TRUE(again);
  // Reloading must give back exactly the normalised Config that was saved.
  EXPECT_EQ(*again, *c);
}

TEST(Config, KeepsTheUpdateServerAfterTheOtherKeys) {
  testsupport::TempDir dir;
  std::string path = dir.Join("config.json");
  // The capitalised "UpdateServer" is accepted on load, and the save must write it back as
  // "updateServer" after ztNetwork.
  ASSERT_TRUE(base::WriteFile(path, R"({"UpdateServer":"https://upd.example.cn/","ztNetwork":"x"})"));
  auto c = LoadConfig(path);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->UpdateServer, "https://upd.example.cn/");
  ASSERT_TRUE(SaveConfig(path, *c));
  auto text = base::ReadFile(path);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->ends_with("  \"ztNetwork\": \"x\",\n  \"updateServer\": \"https://upd.example.cn/\"\n}"))
      << *text;
  EXPECT_EQ(*LoadConfig(path), *c);
}

TEST(Config, SharedMatchesIgnoringCase) {
  ShareConfig s;
  EXPECT_FALSE(s.Shared("HP"));
  s.Printers = std::vector<std::string>{"Office Laser", "Кухня"};
  EXPECT_TRUE(s.Shared("office laser"));
  // Case folding must cover Cyrillic as well.
  EXPECT_TRUE(s.Shared("КУХНЯ"));
  // A prefix is not a match, and neither is an empty name.
  EXPECT_FALSE(s.Shared("Office"));
  EXPECT_FALSE(s.Shared(""));
}

}  // namespace
}  // namespace rprint
