/*
 * One atomic pointer holds the host; its release store and acquire load show readers everything
 * written before the install.
 */
#include "editor/graphicsviewhost.h"

#include <atomic>

namespace {

std::atomic<GraphicsViewHost *> g_host{nullptr};

} // namespace

GraphicsViewHost::~GraphicsViewHost() = default;

void GraphicsViewHost::install(GraphicsViewHost *host)
{
    g_host.store(host, std::memory_order_release);
}

GraphicsViewHost *GraphicsViewHost::current()
{
    return g_host.load(std::memory_order_acquire);
}
