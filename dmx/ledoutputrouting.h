#pragma once

class ArtNetInterface;

// Whatever copies the Art-Net output onto the LED controllers after every
// frame the transmitter sends (the application's LED routing table, which
// lives above this folder). Main thread.
class LedOutputRouting
{
public:
    LedOutputRouting() = default;
    LedOutputRouting(const LedOutputRouting &) = delete;
    LedOutputRouting &operator=(const LedOutputRouting &) = delete;
    virtual ~LedOutputRouting();

    // Copies the interface's output universes onto the LED devices and lets
    // them send.
    virtual void routeOutput(ArtNetInterface &interface) = 0;
};
