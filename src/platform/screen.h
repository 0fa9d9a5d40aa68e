#pragma once
// The text screen beside standard output: the banner's drawn lines.

#include <cstdint>
#include <string_view>

// Draws the text with the PC attribute byte on the given row from the column on,
// without moving the cursor and without sending anything to standard output.
// Where there is no screen to draw on, nothing happens.
void screen_write(int row, int column, std::string_view text, int attribute);

// The default attribute in force before the call (7 at start); a value of 0 or
// more becomes the new default, a negative one only asks.
int screen_attribute(int attribute);

// The row the cursor stands on now, 0 the top row.
int cursor_row();
