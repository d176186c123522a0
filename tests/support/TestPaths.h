#pragma once

// Paths of this checkout and build that the test programs read. Each program compiles them into one small
// file of its own (dravenhold_test_paths), so that every other file compiles the same in any checkout and
// a compiler cache reuses it. A program has only the ones its build gave it.
namespace testPaths
{
const char* testDataDir();      // the checkout's tests folder
const char* sourceDir();        // the checkout
const char* presetsDir();       // the factory presets the build wrote
const char* renderBinary();     // dravenhold-render
const char* vst3Binary();       // the binary inside the .vst3 bundle
const char* lv2Bundle();        // the .lv2 bundle
const char* standaloneBinary(); // the Standalone program
const char* clapBinary();       // the .clap
const char* clapScenario();     // the CLAP tests' scenario
} // namespace testPaths
