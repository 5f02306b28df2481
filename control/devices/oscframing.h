#pragma once

#include <string>

// Whether bytes received from the network are a well-framed OSC packet that
// oscpack may walk: every string ends inside its element, every argument and
// blob lies within its message, every bundle element within its parent, and
// bundles nest at most maxOscBundleDepth deep. oscpack 1.1 trusts a blob's
// size and reads past the datagram; it must never see what this refuses.
// error, when given, receives the reason of a refusal.
bool isWellFramedOscPacket(const char *data, int size, std::string *error = nullptr);

constexpr int maxOscBundleDepth = 16;
