#pragma once

#include "dmx/artnetinterfaceregistry.h"

#include <string>

// Tests and benches list this Art-Net interface instead of the machine's:
// "Ethernet (lo)" at 127.0.0.5/24, whose directed broadcast 127.0.0.255 stays
// on loopback.
extern const char *const LoopbackArtNetName;

// One loopback address with a /24 netmask, as the system would list it.
NetworkInterfaceAddress loopbackArtNetAddress(const std::string &systemName = "lo",
    const std::string &address = "127.0.0.5");

// Makes the interface registry list "Ethernet (lo)" alone.
void listOnlyLoopbackArtNet();

// Whether the process sees no network interface but loopback: it runs in a
// network of its own (TestSupport::enterPrivateNetwork), where holding port
// 6454 takes it from no other program of the machine.
bool seesOnlyLoopback();
