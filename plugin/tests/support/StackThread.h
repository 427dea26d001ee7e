#pragma once
// Runs a function on a new thread with a stack of the given size, as some hosts give their
// worker threads, and waits for it. Shared by the in-process state tests and the host tests.

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace qmtest
{

inline void onThreadWithStack (std::size_t stackBytes, const std::function<void()>& f)
{
    pthread_attr_t attr;
    ASSERT_EQ (pthread_attr_init (&attr), 0);
    ASSERT_EQ (pthread_attr_setstacksize (&attr, stackBytes), 0);

    auto* call = new std::function<void()> (f);
    pthread_t thread;
    const int started = pthread_create (&thread, &attr, [] (void* arg) -> void*
    {
        std::unique_ptr<std::function<void()>> fn (static_cast<std::function<void()>*> (arg));
        (*fn)();
        return nullptr;
    }, call);
    pthread_attr_destroy (&attr);

    if (started != 0)
    {
        delete call;
        FAIL() << "no thread";
    }

    pthread_join (thread, nullptr);
}

} // namespace qmtest
