#include "flow/menu_table.h"

namespace velomar {

const std::vector<std::string>& MenuTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (const MenuItem& item : kMenu) all.emplace_back(item.text);
    return all;
  }();
  return texts;
}

const MenuItem* MenuItemOf(int choice) {
  if (choice < 1 || choice > kMenuItemCount) return nullptr;
  return &kMenu[static_cast<std::size_t>(choice - 1)];
}

}  // namespace velomar
