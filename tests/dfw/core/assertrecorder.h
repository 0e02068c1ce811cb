/*
 * Installs itself as the debug assertion hook for its lifetime and puts the former hook back at
 * the end.
 */
#pragma once
// Collects the debug assertions raised while it lives, instead of printing them.
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/debugassert.h"

class AssertRecorder {
public:
    AssertRecorder()
    {
        // The hook holds this, so the recorder must stay in place while installed.
        m_previous = SetDebugAssertHook([this](std::string_view condition, std::string_view, int) {
            std::lock_guard lock(m_mutex);
            m_conditions.emplace_back(condition);
        });
    }
    // Nested recorders must end in reverse order.
    ~AssertRecorder() { SetDebugAssertHook(std::move(m_previous)); }
    std::vector<std::string> Conditions()
    {
        // Returns a copy taken under the lock.
        std::lock_guard lock(m_mutex);
        return m_conditions;
    }

private:
    DebugAssertHook m_previous;
    std::mutex m_mutex;
    std::vector<std::string> m_conditions;
};
