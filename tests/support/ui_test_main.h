// The look of a ui test program's QApplication: a fixed font and palette, so
// that pictures and pixel checks are the same on every machine. The shared
// main() (library sfp_ui_test_main) sets the panels' look; a program that
// needs another says so once, at namespace scope in one of its files:
//   const UiTestLookChoice kLook(UiTestLook::Faces);
#pragma once

enum class UiTestLook {
  Plain,              // the offscreen platform only: Qt's own font and palette
  Faces,              // "DejaVu Sans" 11 px; button face, shadow and highlight
  Controls,           // Faces, with black button text
  Panels,             // Controls, with the panels' grey window and black window text
  PanelsGreyDisabled  // Panels, with disabled text greyed as the system shows it
};

// The look main() sets up; Panels unless a UiTestLookChoice said otherwise.
UiTestLook& ChosenUiTestLook();

// Chooses the look of the program it is linked into, before main() runs.
struct UiTestLookChoice {
  explicit UiTestLookChoice(UiTestLook look) { ChosenUiTestLook() = look; }
};
