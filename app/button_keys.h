#pragma once

// Enter (or the keypad's Enter) on a focused push button presses it, as
// Space does, in the main window, the report window and every dialog of the
// window: a keyboard user never needs the mouse for a button.
namespace varnolt {

// Installs the rule once for the application; later calls do nothing.
void installEnterPressesButtons();

} // namespace varnolt
