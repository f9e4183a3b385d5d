#pragma once
// Screen tests run in every colour mode of the terminals people use: 16 colours, the
// 256-colour palette and 24-bit colour. A test of a fixture derived from BothColourModes
// starts its programs in the mode of its parameter, and its expectations of PC colours read
// back in that mode.

#include "e2e/vt_screen.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace e2e {

class BothColourModes : public testing::TestWithParam<ColourMode> {
protected:
    void SetUp() override { SetColourMode(GetParam()); }
    void TearDown() override { SetColourMode(ColourMode::Ansi16); }
};

// A test of what only 24-bit colour shows (a palette of the program's own).
class InTrueColour : public testing::Test {
protected:
    void SetUp() override { SetColourMode(ColourMode::TrueColour); }
    void TearDown() override { SetColourMode(ColourMode::Ansi16); }
};

inline void PrintTo(ColourMode mode, std::ostream* out)
{
    *out << (mode == ColourMode::TrueColour ? "24-bit colour"
            : mode == ColourMode::Cube256   ? "256 colours"
                                            : "16 colours");
}

inline std::string ColourModeName(const testing::TestParamInfo<ColourMode>& info)
{
    return info.param == ColourMode::TrueColour ? "TrueColour"
        : info.param == ColourMode::Cube256     ? "Colours256"
                                                : "Colours16";
}

// INSTANTIATE_TEST_SUITE_P(ColourModes, Suite, EveryColourMode, ColourModeName);
inline const auto EveryColourMode
    = testing::Values(ColourMode::Ansi16, ColourMode::Cube256, ColourMode::TrueColour);

} // namespace e2e
