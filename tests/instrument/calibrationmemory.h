#pragma once
// The calibration memory of the simulated power supply: per channel, the calibration constants,
// points, external-programming and monitor settings, calibration dates and power-on defaults that
// the CAL<n>: commands write and read, behind the lock that a real supply keeps on them. Every
// calibration write but the unlock and the lock itself is refused while the channel is locked
// (error -203, "Command protected"); an unlock with the wrong access code is refused with -224.
// A channel starts locked. The memory survives *RST, as non-volatile memory does.
#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace tdcsim {

class CalibrationMemory {
public:
    // The access code that a new memory accepts.
    static constexpr const char* kDefaultAccessCode = "0000";
    static constexpr int kChannels = 31;

    // One row of the calibration command table (calibrationmemory.cpp).
    struct Node;

    // What one calibration command did: a reply for a query, or an instrument error for the queue.
    struct Outcome {
        std::optional<std::string> reply;
        int error = 0;
        std::string errorText;
    };

    // The calibration headers in the manual's notation ("CALibration#:OUTPut:CURRent:GAIN"), for the
    // instrument's header table.
    static std::span<const char* const> Patterns();

    // Handles one command whose header, in its canonical form ("CAL2:OUTP:CURR:GAIN", without '?'),
    // is a calibration header; nothing for any other header.
    std::optional<Outcome> Handle(const std::string& canonical, bool query, const std::string& argument);

    void SetAccessCode(std::string code) { m_accessCode = std::move(code); }
    // The channel's maximum current and voltage, answered by "CAL<n>:MOD:CURR?" and "...:VOLT?".
    void SetRatings(double maximumVoltage, double maximumCurrent);
    bool IsLocked(int channel) const;
    // What a channel holds for one node, by the node's short form ("OUTP:CURR:EXTI:OFFS"; a point
    // as "OUTP:CURR:FIVEPOINT#2"); nothing where it was never set.
    std::optional<std::string> Value(int channel, const std::string& node) const;
    // The values as the last "CAL<n>:STOR" kept them.
    std::optional<std::string> StoredValue(int channel, const std::string& node) const;

private:
    struct Channel {
        bool locked = true;
        std::map<std::string, std::string> values;
        std::map<std::string, std::string> stored;
    };
    Outcome Apply(Channel& channel, const Node& node, bool query, const std::string& argument);
    const Channel* Find(int channel) const;

    std::array<Channel, kChannels> m_channels;
    std::string m_accessCode = kDefaultAccessCode;
    double m_maximumVoltage = 40;
    double m_maximumCurrent = 15;
};

}  // namespace tdcsim
