#pragma once
// The PC's 16 text colours as a terminal is told them: as ANSI colour numbers, as
// their VGA values, or as the nearest entries of a 256-colour palette.
#include <cstdint>

namespace velomar {

// The ANSI number of PC colour 0-15: the PC has blue in bit 0 and red in bit 2, ANSI
// the other way round (PC 1 blue is ANSI 4, PC 6 brown is ANSI 3); bit 3 is bright
// in both.
int AnsiColour(int pc);

// The VGA value of PC colour 0-15 as 0xRRGGBB: the levels 0x00, 0x55, 0xAA and 0xFF,
// brown (6) with its green halved.
int32_t VgaColour(int pc);

// The entry of the 256-colour palette nearest to the VGA value of PC colour 0-15.
//
// Only entries 16 to 255 are chosen. They have the same values on every terminal that
// takes 256 colours (a 6 x 6 x 6 cube of the levels 0, 95, 135, 175, 215 and 255, and
// 24 greys from 8 to 238), while 0 to 15 are the user's own palette, the very colours
// that make the ANSI ones look unlike the PC's. Nearest by the squared distance of the
// red, green and blue values: no channel misses by more than 10 of 255 (0x55 becomes
// 95), far closer than a palette chosen for other programs.
int Nearest256(int pc);


}  // namespace velomar
