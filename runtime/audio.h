#pragma once
// Short sounds played on channels. A machine without a sound device plays nothing and that is
// not an error.
#include <cstdint>
#include <string>

namespace lark::rt {

class Audio {
public:
    using SoundId = std::uint64_t;
    virtual ~Audio() = default;
    // A path relative to the resources; 0 when the file is missing or unreadable.
    virtual SoundId load(const std::string& resourceName) = 0;
    virtual void play(SoundId sound, int channel) = 0;
    // The ambient mix: our sounds play over other apps' audio instead of interrupting it.
    virtual bool supportsMixChoice() const = 0;
    virtual void setAmbientMix() = 0;
};

}  // namespace lark::rt
