#pragma once
// The time-out of a call against the simulated instrument whose subject is not time: far beyond
// its work even in a sanitizer build with every core busy, so that only a hang ever meets it.
namespace tdcsim {

constexpr int kUnhurriedMs = 60000;

}  // namespace tdcsim
