#pragma once
// A disk that stalls: the received-bytes pools' writer thread is held in the middle of its first
// block until the test says the window thread is through (or for 20 s, far beyond any clear or
// close), so a test can tell whether the window thread waited for the disk.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "terminal/store/ReceivePool.h"

class StalledDisk {
public:
    StalledDisk()
    {
        terminal::ReceivePool::setBeforeWriteHook([state = m_state] {
            std::unique_lock lock(state->mutex);
            state->writing = true;
            state->changed.notify_all();
            state->changed.wait_for(lock, std::chrono::seconds(20), [&] { return state->windowThreadThrough; });
            state->released = true;
        });
    }
    ~StalledDisk() { windowThreadThrough(); }
    StalledDisk(const StalledDisk&) = delete;
    StalledDisk& operator=(const StalledDisk&) = delete;

    // Waits until the writer is held in the middle of a block; false when it never got there.
    bool writerHeld()
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_state->writing; });
    }
    // Lets the writer go; true when it had been let go before, by the deadline: the window thread
    // waited for the disk.
    bool windowThreadThrough()
    {
        bool waited = false;
        {
            const std::lock_guard lock(m_state->mutex);
            waited = m_state->released && !m_state->windowThreadThrough;
            m_state->windowThreadThrough = true;
        }
        m_state->changed.notify_all();
        terminal::ReceivePool::setBeforeWriteHook({});
        return waited;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool writing = false;
        bool windowThreadThrough = false;
        bool released = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
