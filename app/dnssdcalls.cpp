/*
 * Holds the one table of DNS-SD calls, built on first use.
 */
#include "app/dnssdcalls.h"

DnsSdCalls &DnsSdCalls::current()
{
    static DnsSdCalls calls;
    return calls;
}
