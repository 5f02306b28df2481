#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Wakes a sender thread from another thread of this process (the Art-Net, DMX
// and LED senders). It holds a flag, not a count: any number of post() calls
// made while the sender works yield one wake-up, so the sender makes one pass
// however many updates asked for it. Nothing outlives the object.
class Wake
{
public:
    Wake() = default;
    Wake(const Wake &) = delete;
    Wake &operator=(const Wake &) = delete;

    // Any thread.
    void post();
    // The sender: blocks until posted, then takes the post.
    void wait();
    // As wait, giving up after the timeout; true when a post was taken.
    bool waitFor(std::chrono::microseconds timeout);
    // Takes a pending post without waiting; true when there was one.
    bool take();

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_posted = false;
};
