#pragma once

#include <dns_sd.h>

// The DNS Service Discovery calls the announcement makes, through Avahi's
// compatibility library. Tests swap in their own and put the real ones back;
// main thread only.
struct DnsSdCalls
{
    decltype(&DNSServiceRegister) registerService = &DNSServiceRegister;
    decltype(&DNSServiceRefSockFD) refSockFD = &DNSServiceRefSockFD;
    decltype(&DNSServiceProcessResult) processResult = &DNSServiceProcessResult;
    decltype(&DNSServiceRefDeallocate) refDeallocate = &DNSServiceRefDeallocate;

    // The calls in use.
    static DnsSdCalls &current();
};
