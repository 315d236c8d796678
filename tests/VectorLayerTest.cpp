#include "dsp/SvAccelerate.h"
#include <gtest/gtest.h>

TEST(VectorLayer, SubtractComputesBMinusA)
{
    const float a[3] { 1.0f, 2.0f, 3.0f };
    const float b[3] { 10.0f, 20.0f, 30.0f };
    float c[3] {};
    vDSP_vsub(a, 1, b, 1, c, 1, 3);
    EXPECT_EQ(c[0], 9.0f);
    EXPECT_EQ(c[2], 27.0f);
}
