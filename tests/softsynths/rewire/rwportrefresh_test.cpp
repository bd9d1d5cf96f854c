// A ReWire device's ports against the channels it offers now.
#include "softsynths/rewire/rwportrefresh.h"

#include <gtest/gtest.h>

namespace {

// Channels a device offers are compared with a list of ports in two ways. RwPorts_Match only marks
// saved ports on-line or off-line, while RwPorts_Apply rewrites the list and returns what kind of
// change it made. The Apply steps share one list, so each result depends on the step before it.
std::vector<RwPortChannel> RwPortRefreshTest_Offered() {
  return {{0, 0, u"Dev: Lead"}, {1, 0, u"Drums: Kit"}, {1, 9, u"Drums: Chan 10"}};
}

TEST(RwPortRefresh, SavedPortsTheDeviceNoLongerOffersStayOffLine) {
  std::vector<RwPortState> saved = {{0, u"Dev: Lead", 0, 0, false}, {1, u"Drums: Kit", 1, 0, false}};
  // Two saved ports match although the device offers three channels: an extra channel is no
  // mismatch.
  EXPECT_TRUE(RwPorts_Match(&saved, RwPortRefreshTest_Offered()));
  EXPECT_TRUE(saved[1].online);

  // The device now offers other buses: every saved port stays as loaded,
  // off-line.
  std::vector<RwPortChannel> other = {{3, 0, u"Bass: Chan 1"}};
  EXPECT_FALSE(RwPorts_Match(&saved, other));
  EXPECT_FALSE(saved[0].online);
  EXPECT_FALSE(saved[1].online);
  EXPECT_EQ(saved[0].name, u"Dev: Lead");
  // A renamed channel does not match either.
  std::vector<RwPortChannel> renamed = {{0, 0, u"Dev: Solo"}, {1, 0, u"Drums: Kit"}};
  EXPECT_FALSE(RwPorts_Match(&saved, renamed));
}

TEST(RwPortRefresh, ChannelsGoToPortsInOrder) {
  std::vector<RwPortState> ports;
  EXPECT_EQ(RwPorts_Apply(&ports, RwPortRefreshTest_Offered(), u"Dev"), kRwPortsAssigned);
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[2].position, 2u);
  EXPECT_EQ(ports[2].name, u"Drums: Chan 10");
  EXPECT_TRUE(ports[2].online);
  EXPECT_EQ(RwPorts_Apply(&ports, RwPortRefreshTest_Offered(), u"Dev"), kRwPortsUnchanged);

  auto renamed = RwPortRefreshTest_Offered();
  renamed[0].name = u"Dev: Solo";
  EXPECT_EQ(RwPorts_Apply(&ports, renamed, u"Dev"), kRwPortsRenamed);
  renamed.pop_back();
  EXPECT_EQ(RwPorts_Apply(&ports, renamed, u"Dev"), kRwPortsRemoved);
  EXPECT_EQ(ports.size(), 2u);
  // The count stays at two, but position 0 now has another bus, so this counts as assigned and not
  // as renamed.
  std::swap(renamed[0], renamed[1]);
  EXPECT_EQ(RwPorts_Apply(&ports, renamed, u"Dev"), kRwPortsAssigned);
  EXPECT_EQ(ports[0].bus, 1);
}

}  // namespace
