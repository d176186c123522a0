#include "TestPaths.h"

#ifdef DRAVENHOLD_TEST_DATA_DIR
const char* testPaths::testDataDir()
{
    return DRAVENHOLD_TEST_DATA_DIR;
}
#endif
#ifdef DRAVENHOLD_SOURCE_DIR
const char* testPaths::sourceDir()
{
    return DRAVENHOLD_SOURCE_DIR;
}
#endif
#ifdef DRAVENHOLD_PRESETS_DIR
const char* testPaths::presetsDir()
{
    return DRAVENHOLD_PRESETS_DIR;
}
#endif
#ifdef DRAVENHOLD_RENDER_BINARY
const char* testPaths::renderBinary()
{
    return DRAVENHOLD_RENDER_BINARY;
}
#endif
#ifdef DRAVENHOLD_VST3_BINARY
const char* testPaths::vst3Binary()
{
    return DRAVENHOLD_VST3_BINARY;
}
#endif
#ifdef DRAVENHOLD_LV2_PATH
const char* testPaths::lv2Bundle()
{
    return DRAVENHOLD_LV2_PATH;
}
#endif
#ifdef DRAVENHOLD_STANDALONE_BINARY
const char* testPaths::standaloneBinary()
{
    return DRAVENHOLD_STANDALONE_BINARY;
}
#endif
#ifdef DRAVENHOLD_CLAP_BINARY
const char* testPaths::clapBinary()
{
    return DRAVENHOLD_CLAP_BINARY;
}
#endif
#ifdef DRAVENHOLD_CLAP_SCENARIO
const char* testPaths::clapScenario()
{
    return DRAVENHOLD_CLAP_SCENARIO;
}
#endif
