// FOSSIL status for the serial ports. Port p (0 = COM1) is the host device
// named by BELKARN_COM<p+1>, or /dev/ttyS<p>. It is opened on first use
// (read-only, no controlling terminal, non-blocking), never configured and
// kept open to the end.
#pragma once

#include <cstdint>

// Modem status in the low byte; bit 7 (FossilCarrierDetect) is carrier
// detect. A port that cannot be opened or queried answers 0.
std::uint16_t FossilStatus(int port);
constexpr std::uint16_t FossilCarrierDetect = 0x80;
