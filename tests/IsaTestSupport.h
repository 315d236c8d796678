#pragma once

#include "dsp/SvAccelerate.h"

#include <gtest/gtest.h>

#include <string>

// A test run once per kernel set of the vector layer (the plain SSE2 kernels and AVX2+FMA), so
// a result must hold whichever the machine picks; a set the machine lacks is skipped.
class PerInstructionSet : public testing::TestWithParam<SvAccelerateIsa::Path>
{
protected:
    void SetUp() override
    {
        saved = SvAccelerateIsa::active();
        if (!SvAccelerateIsa::select(GetParam()))
            GTEST_SKIP() << "instruction set not available here";
    }
    void TearDown() override { SvAccelerateIsa::select(saved); }
    SvAccelerateIsa::Path saved = SvAccelerateIsa::Path::baseline;
};

inline std::string instructionSetName(const testing::TestParamInfo<SvAccelerateIsa::Path>& p)
{
    return p.param == SvAccelerateIsa::Path::avx2 ? "Avx2" : "Baseline";
}

#define EVERY_INSTRUCTION_SET \
    testing::Values(SvAccelerateIsa::Path::baseline, SvAccelerateIsa::Path::avx2), instructionSetName
