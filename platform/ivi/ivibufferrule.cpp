#include "platform/ivi/ivibufferrule.h"

#include <cstring>

ViStatus IviCopyTextToBuffer(std::string_view text, ViInt32 bufferSize, ViChar* buffer) noexcept
{
    text = text.substr(0, text.find('\0'));
    // A text longer than a ViStatus can count is cut to what it can: no caller's buffer is larger.
    const size_t limit = 0x7FFFFFFE;
    if (text.size() > limit) text = text.substr(0, limit);
    const auto needed = static_cast<ViStatus>(text.size() + 1);
    if (buffer == nullptr || bufferSize == 0) return needed;
    if (bufferSize < 0 || bufferSize >= needed) {
        if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
        return VI_SUCCESS;
    }
    if (bufferSize > 1) std::memcpy(buffer, text.data(), static_cast<size_t>(bufferSize - 1));
    buffer[bufferSize - 1] = '\0';
    return needed;
}
