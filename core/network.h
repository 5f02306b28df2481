#pragma once

class QHostAddress;

// Where the program may send. With KORVALITE_LOOPBACK_ONLY=1 in the environment
// (tests, CI, a headless run) every sender keeps to 127.0.0.0/8: no broadcast, no
// multicast, no other address of the machine. Network code asks before it sends.
namespace NetworkPolicy {

bool loopbackOnly();

// Whether a datagram or connection to this address is allowed now.
bool mayReach(const QHostAddress &address);

// Overrides the environment (tests of the policy itself).
void setLoopbackOnly(bool on);

} // namespace NetworkPolicy
