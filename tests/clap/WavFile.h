#pragma once

// Reads the 32-bit float WAV files the renderer writes (plain or extensible format), channels apart.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace wavFile
{
struct Audio
{
    std::vector<std::vector<float>> channels;
    double sampleRate = 0;
};

inline bool read(const std::string& path, Audio& audio)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;

    const auto u16 = [&](size_t at)
    { return (uint32_t)(uint8_t)bytes[at] | (uint32_t)(uint8_t)bytes[at + 1] << 8; };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };

    uint32_t format = 0, channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const auto size = u32(at + 4);
        const auto body = at + 8;
        if (body + size > bytes.size())
            return false;
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16)
        {
            format = u16(body);
            channels = u16(body + 2);
            audio.sampleRate = u32(body + 4);
            bits = u16(body + 14);
            if (format == 0xfffe && size >= 26)
                format = u16(body + 24); // the sub-format's tag
        }
        else if (std::memcmp(&bytes[at], "data", 4) == 0)
        {
            if (format != 3 || bits != 32 || channels == 0)
                return false;
            const auto frames = size / (4 * channels);
            audio.channels.assign(channels, std::vector<float>(frames));
            for (uint32_t i = 0; i < frames; ++i)
                for (uint32_t c = 0; c < channels; ++c)
                    std::memcpy(&audio.channels[c][i], &bytes[body + 4 * (i * channels + c)], 4);
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}
} // namespace wavFile
