#pragma once
// The main menu's items in the order the menu shows them. An item's number (1 to 8)
// is its action number, on the menu and on the command line: the start-up builds the
// menu's texts from this table, the dispatcher carries out its actions, and the
// usage text lists it.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velomar {

enum class MenuAction {
  StartGp,         // ends the program with the TNC driver's line queued (items 1 and 2)
  RunCommand,      // runs the item's command line and waits
  ChangeSettings,  // the setup dialogue
  ViewSettings,
  Exit,            // ends the main loop
};

struct MenuItem {
  std::string_view text;     // as the menu shows it
  MenuAction action;
  std::string_view command;  // for RunCommand: the command line
  std::string_view usage;    // what the item does, for the usage text (RunCommand: none)
};

inline constexpr std::array<MenuItem, 8> kMenu = {{
    {"Run GP with TNC at 1200 baud", MenuAction::StartGp, "", "ends, then runs talux -P GP286"},
    {"Run GP with TNC at 9600 baud", MenuAction::StartGp, "", "ends, then runs talux +P GP286"},
    {"Edit 1200 baud GP-configuration", MenuAction::RunCommand, "tovik config.1k2", ""},
    {"Edit 9600 baud GP-configuration", MenuAction::RunCommand, "tovik config.9k6", ""},
    {"Change Settings", MenuAction::ChangeSettings, "", "the setup dialogue"},
    {"View Settings", MenuAction::ViewSettings, "", "shows the settings"},
    {"Help", MenuAction::RunCommand, "readme", ""},
    {"Exit", MenuAction::Exit, "", "the farewell screen"},
}};

constexpr int kMenuItemCount = static_cast<int>(kMenu.size());
// The item a key that the menu does not handle (MenuChoice -1) runs.
constexpr int kHelpItem = 7;

// The eight texts, as the program state's menu items hold them.
const std::vector<std::string>& MenuTexts();

// Item `choice` (1 to 8); none for any other number.
const MenuItem* MenuItemOf(int choice);

}  // namespace velomar
