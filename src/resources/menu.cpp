/*
 * Holds the main window's menu bar as constant tables. Each popup pairs a title with one table of
 * items, and MainMenu returns a view of the popups, so wording, order and command IDs are all set
 * here.
 */
#include "resources/menu.h"

namespace {

constexpr MenuItem kSystem[] = {
    {"&Auto Update", ID_AUTO_UPDATE}, {"&Reset", ID_RESET}, {"&Sync", ID_SYNC},
    {"Self &Test", ID_SELF_TEST},     {nullptr, 0},         {"&Exit", ID_APP_EXIT},
};

constexpr MenuItem kPanels[] = {
    {"&Main Panel", ID_MAIN_PANEL},     {"&Configure Panel", ID_CONFIGURE_PANEL},
    {"&Arm Panel", ID_ARM_PANEL},       {"&Trigger Panel", ID_TRIGGER_PANEL},
    {"&Output Panel", ID_OUTPUT_PANEL}, {"&Vinstrument Panel", ID_VINSTRUMENT_PANEL},
    {"&Status Panel", ID_STATUS_PANEL},
};

constexpr MenuItem kHelp[] = {
    {"&Help Contents", ID_HELP_CONTENTS},
    {nullptr, 0},
    {"&About...", ID_APP_ABOUT},
};

constexpr MenuPopup kMenu102[] = {
    {"&System", kSystem},
    {"&Panels", kPanels},
    {"&Help", kHelp},
};

}  // namespace

// The span refers to static storage, so it stays valid for the whole run and the caller frees
// nothing.
std::span<const MenuPopup> MainMenu() { return kMenu102; }
