// The command-line rules of the box.
#include <gtest/gtest.h>

#include "shell/StartSwitches.h"

using namespace mvgb::box;

TEST(StartSwitches, UrlAndMinRules) {
  struct Case {
    std::vector<std::string> args;
    std::string url;
    bool min;
    std::string bare;
  };
  const std::vector<Case> cases = {
      {{"-url"}, "", false, ""},                       // last argument: nothing to hand over
      {{"-url", "-min"}, "", true, ""},                // the next argument is a switch
      {{"/url", "/Min"}, "", true, ""},
      {{"-url:abc"}, "abc", false, ""},
      {{"/URLabc"}, "abc", false, ""},
      {{"-url", "mvgb://QQ=="}, "mvgb://QQ==", false, ""},
      {{"-URL:mvgb://x", "-min"}, "mvgb://x", true, ""},
      {{"-minimal"}, "", false, ""},                   // Min must be the whole argument
      {{"mvgb://MTIzfGF8Yg=="}, "", false, "mvgb://MTIzfGF8Yg=="},
      {{"MVGB://abc", "mvgb://second"}, "", false, "MVGB://abc"},
      {{"some-file", "http://x"}, "", false, ""},      // other bare arguments are not links
      {{"-url", "abc", "-url:def"}, "abc", false, ""}, // the first url switch counts
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const TStartSwitches s = ParseStartSwitches(c.args);
    EXPECT_EQ(s.Url, c.url);
    EXPECT_EQ(s.Min, c.min);
    EXPECT_EQ(s.BareLink, c.bare);
    EXPECT_FALSE(s.Server.has_value());
  }
}

TEST(StartSwitches, AutomationServerSwitches) {
  EXPECT_EQ(ParseStartSwitches({"-REGSERVER"}).Server, TServerSwitch::RegServer);
  EXPECT_EQ(ParseStartSwitches({"/unregserver"}).Server, TServerSwitch::UnregServer);
  EXPECT_EQ(ParseStartSwitches({"-RegServerPerUser"}).Server, TServerSwitch::RegServerPerUser);
  EXPECT_EQ(ParseStartSwitches({"/UnregServerPerUser"}).Server, TServerSwitch::UnregServerPerUser);
  EXPECT_FALSE(ParseStartSwitches({"regserver"}).Server.has_value());
}
