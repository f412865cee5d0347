/*
 * Runs the port adapter against recording functions put in place of the backend's and compares the
 * recorded calls, in order, as one list at the end.
 */
#include "internal/adapter/systray/adapter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mivo::systray {
namespace {

// The port forwards to the backend functions; items wrap the backend's.
TEST(AdapterTest, ForwardsToTheBackend) {
  std::vector<std::string> calls;
  BackendFuncs saved = Backend();
  Backend() = BackendFuncs{
      .set_title = [&](const std::string& t) { calls.push_back("title " + t); },
      .set_template_icon =
          [&](const std::vector<std::uint8_t>& png, bool t) {
            calls.push_back("icon " + std::to_string(png.size()) + (t ? " template" : ""));
          },
      .add_menu_item =
          [&](const std::string& t) {
            calls.push_back("item " + t);
            // A real backend record under a tag no menu item has: Check and Uncheck still set its
            // flag, which is all that Checked reads, so no loop need run.
            return std::make_shared<darwin::MenuItem>(42);
          },
      .add_separator = [&] { calls.push_back("separator"); },
  };
  auto adapter = NewAdapter();
  adapter->SetTitle("");
  adapter->SetIcon({1, 2, 3}, true);
  adapter->AddSeparator();
  ports::SystrayMenuItemPtr item = adapter->AddMenuItem("Pause");
  item->Check();
  EXPECT_TRUE(item->Checked());
  item->Uncheck();
  EXPECT_FALSE(item->Checked());
  ASSERT_TRUE(item->Clicked());
  Backend() = saved;
  // Check and Uncheck leave no entry here, because they act on the item and not through the four
  // replaced functions.
  EXPECT_EQ(calls, (std::vector<std::string>{"title ", "icon 3 template", "separator", "item Pause"}));
}

}  // namespace
}  // namespace mivo::systray
