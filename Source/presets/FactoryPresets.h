#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The factory sounds. One table feeds the renderer's --preset, the LV2 preset bundle, the VST3 preset
// files and the saved-state files, so it is plain data that any of them can compile without the framework.
// Values are plain parameter values, each on its parameter's 0.01 grid, so that they load exactly.
struct FactoryPreset
{
    const char* name;
    const char* description;

    float gain, hp, tone, drive, out, temp, volt;
    bool volt300, osEnable, instLine, boost, osX4;

    struct Setting
    {
        const char* id;
        float value; // a switch is 0 or 1
    };

    // All twelve by parameter ID, in the parameters' host order.
    std::array<Setting, 12> settings() const;

    // Lower case, words joined by hyphens: "edge-of-breakup". For URIs and file names that avoid spaces.
    std::string slug() const;
};

namespace FactoryPresets
{
const std::vector<FactoryPreset>& all();

// By name, ignoring case; hyphens and underscores stand for spaces ("edge-of-breakup"). Null if none.
const FactoryPreset* find(std::string_view name);

// The one that holds every parameter's default.
const FactoryPreset& defaults();
} // namespace FactoryPresets
