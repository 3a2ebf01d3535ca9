// FOSSIL status for the serial ports. Port p (0 = COM1) is the host device
// named by BELKARN_COM<p+1>, or /dev/ttyS<p>. It is opened on first use
// (read-only, no controlling terminal, non-blocking), never configured and
// kept open to the end.
#pragma once

#include <cstddef>
#include <cstdint>

// Modem status in the low byte; bit 7 (FossilCarrierDetect) is carrier
// detect. A port that cannot be opened or queried answers 0.
std::uint16_t FossilStatus(int port);
constexpr std::uint16_t FossilCarrierDetect = 0x80;

// The host device of port p (0 = COM1) into out; false for a port that has
// none (outside COM1 to COM8, which answer 0) or a name that does not fit.
bool FossilPortDevice(int port, char* out, std::size_t size);
