// Every Zumet and Kelvo tube stage, and both push-pull stages, against check values computed in
// double precision from the stage constants by scripts/stage_check_values.py (the table below is
// its output). A constant that differs from the circuit's in one of its digits fails here, on
// both of the vector layer's instruction sets.

#include "dsp/CircuitAmpProcessor.h"
#include "dsp/KelvoProcessor.h"
#include "dsp/SvAccelerate.h"
#include "dsp/ZumetProcessor.h"

#include "tests/AmpTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
struct CheckValue
{
    const char* stage;
    float in;
    double out;
    double tolerance;
};

// python3 scripts/stage_check_values.py
const CheckValue checkValues[] = {
    { "Zumet stage 1", -2, 1.5557220648865324, 1.68e-06 },
    { "Zumet stage 1", -1, 1.5267651714014541, 1.72e-06 },
    { "Zumet stage 1", -0.5, 1.4546559062319104, 1.8e-06 },
    { "Zumet stage 1", -0.1, 1.310672836593699, 1.95e-06 },
    { "Zumet stage 1", 0, 1.2565654891022286, 2e-06 },
    { "Zumet stage 1", 0.1, 1.1945920521199564, 2.08e-06 },
    { "Zumet stage 1", 0.5, 0.88616174749651988, 2.48e-06 },
    { "Zumet stage 1", 1, 0.51314159798563619, 2.96e-06 },
    { "Zumet stage 1", 2, 0.21989091051501597, 3.29e-06 },
    { "Zumet stage 2", -2, 1.5535950000000001, 1.67e-06 },
    { "Zumet stage 2", -1, 1.5535949972263379, 1.67e-06 },
    { "Zumet stage 2", -0.5, 1.5535614614835915, 1.67e-06 },
    { "Zumet stage 2", -0.1, 1.4944675151986198, 2.06e-06 },
    { "Zumet stage 2", 0, 1.2422953341068297, 3.69e-06 },
    { "Zumet stage 2", 0.1, 0.66009935876003145, 7.56e-06 },
    { "Zumet stage 2", 0.5, 0.18580553194023275, 1.05e-05 },
    { "Zumet stage 2", 1, 0.15782966161518397, 1.06e-05 },
    { "Zumet stage 2", 2, 0.10215853562004806, 1.06e-05 },
    { "Zumet stage 3", -2, 1.5455782806458129, 1.66e-06 },
    { "Zumet stage 3", -1, 1.5447460560431192, 1.66e-06 },
    { "Zumet stage 3", -0.5, 1.5274869046472825, 1.7e-06 },
    { "Zumet stage 3", -0.1, 1.3608330536914819, 2e-06 },
    { "Zumet stage 3", 0, 1.2419752415225522, 2.2e-06 },
    { "Zumet stage 3", 0.1, 1.0806566102718729, 2.51e-06 },
    { "Zumet stage 3", 0.5, 0.46147799902466269, 3.69e-06 },
    { "Zumet stage 3", 1, 0.3055293735739002, 3.91e-06 },
    { "Zumet stage 3", 2, 0.27261134336757364, 3.9e-06 },
    { "Zumet push-pull A", -2, 1.1264715861494641, 1.21e-06 },
    { "Zumet push-pull A", -1, 1.1243793010483791, 1.22e-06 },
    { "Zumet push-pull A", -0.5, 1.1076327380837487, 1.27e-06 },
    { "Zumet push-pull A", -0.1, 1.0373776966579833, 1.45e-06 },
    { "Zumet push-pull A", 0, 1.0029312712218645, 1.53e-06 },
    { "Zumet push-pull A", 0.1, 0.96132647403502636, 1.63e-06 },
    { "Zumet push-pull A", 0.5, 0.77730322231038207, 2.04e-06 },
    { "Zumet push-pull A", 1, 0.65424382841902762, 2.21e-06 },
    { "Zumet push-pull A", 2, 0.57837907458623372, 2.19e-06 },
    { "Zumet push-pull B", -2, 1.1761584699256702, 1.26e-06 },
    { "Zumet push-pull B", -1, 1.1733616066674855, 1.27e-06 },
    { "Zumet push-pull B", -0.5, 1.1525704576113489, 1.34e-06 },
    { "Zumet push-pull B", -0.1, 1.0712010238572836, 1.54e-06 },
    { "Zumet push-pull B", 0, 1.0330146551490051, 1.62e-06 },
    { "Zumet push-pull B", 0.1, 0.98789122273745167, 1.73e-06 },
    { "Zumet push-pull B", 0.5, 0.79650374584278705, 2.14e-06 },
    { "Zumet push-pull B", 1, 0.67130902602721276, 2.31e-06 },
    { "Zumet push-pull B", 2, 0.59387961725599803, 2.29e-06 },
    { "Kelvo stage 1", -2, -5.7204293343608654, 6.19e-06 },
    { "Kelvo stage 1", -1, -5.7003980148724223, 6.21e-06 },
    { "Kelvo stage 1", -0.5, -5.5578639527933973, 6.33e-06 },
    { "Kelvo stage 1", -0.1, -5.0087260945321646, 6.72e-06 },
    { "Kelvo stage 1", 0, -4.7586750345349218, 6.89e-06 },
    { "Kelvo stage 1", 0.1, -4.4721874071160617, 7.19e-06 },
    { "Kelvo stage 1", 0.5, -3.4066126645693249, 8.79e-06 },
    { "Kelvo stage 1", 1, -2.9163087624880868, 1.06e-05 },
    { "Kelvo stage 1", 2, -2.7698235599248298, 1.35e-05 },
    { "Kelvo stage 2", -2, -11.311247911546365, 2.55e-05 },
    { "Kelvo stage 2", -1, -9.8996270732908478, 2.68e-05 },
    { "Kelvo stage 2", -0.5, -8.6873019107903016, 2.79e-05 },
    { "Kelvo stage 2", -0.1, -2.3999132271381431, 1.82e-05 },
    { "Kelvo stage 2", 0, 1.4228541569245534, 9.65e-06 },
    { "Kelvo stage 2", 0.1, 3.2265591457279426, 5.86e-06 },
    { "Kelvo stage 2", 0.5, 3.8976560108288889, 4.19e-06 },
    { "Kelvo stage 2", 1, 3.8993832845799017, 4.18e-06 },
    { "Kelvo stage 2", 2, 3.8993840000004525, 4.18e-06 },
    { "Kelvo stage 3", -2, 1.5621609999999999, 1.68e-06 },
    { "Kelvo stage 3", -1, 1.5621609999992367, 1.68e-06 },
    { "Kelvo stage 3", -0.5, 1.5621603948805292, 1.68e-06 },
    { "Kelvo stage 3", -0.1, 1.5348879838965201, 1.73e-06 },
    { "Kelvo stage 3", 0, 1.3246639666775557, 2.08e-06 },
    { "Kelvo stage 3", 0.1, 1.0520350111993229, 2.55e-06 },
    { "Kelvo stage 3", 0.5, 0.96850866210567732, 2.59e-06 },
    { "Kelvo stage 3", 1, 0.93647105127986718, 2.56e-06 },
    { "Kelvo stage 3", 2, 0.90175901387203916, 2.52e-06 },
    { "Kelvo stage 4", -2, -2.8966226196451572, 7.58e-05 },
    { "Kelvo stage 4", -1, -2.8964203573204657, 7.58e-05 },
    { "Kelvo stage 4", -0.5, -2.8869095588558835, 7.6e-05 },
    { "Kelvo stage 4", -0.1, -2.7292520299202039, 7.62e-05 },
    { "Kelvo stage 4", 0, -2.5900577117708679, 7.51e-05 },
    { "Kelvo stage 4", 0.1, -2.3836929412361485, 7.7e-05 },
    { "Kelvo stage 4", 0.5, -1.4871800872853456, 9.87e-05 },
    { "Kelvo stage 4", 1, -1.0162513158146851, 0.000129 },
    { "Kelvo stage 4", 2, -0.32017431977977395, 0.000188 },
    { "Kelvo stage 5", -2, -0.45599915961560833, 2.29e-05 },
    { "Kelvo stage 5", -1, 0.46927729513731475, 1.94e-05 },
    { "Kelvo stage 5", -0.5, 0.89095899215440255, 1.66e-05 },
    { "Kelvo stage 5", -0.1, 1.1738088094141343, 1.39e-05 },
    { "Kelvo stage 5", 0, 1.2337920007868659, 1.32e-05 },
    { "Kelvo stage 5", 0.1, 1.2888945656293176, 1.25e-05 },
    { "Kelvo stage 5", 0.5, 1.4581903201203861, 9.64e-06 },
    { "Kelvo stage 5", 1, 1.5632518494434944, 6.63e-06 },
    { "Kelvo stage 5", 2, 1.5751393608848685, 3.18e-06 },
    { "Kelvo push-pull A", -2, 0.38410204561466477, 1.82e-06 },
    { "Kelvo push-pull A", -1, 0.43727595667438685, 1.77e-06 },
    { "Kelvo push-pull A", -0.5, 0.64915057700841028, 1.38e-06 },
    { "Kelvo push-pull A", -0.1, 0.81967860014837091, 1.04e-06 },
    { "Kelvo push-pull A", 0, 0.83923486247202872, 1e-06 },
    { "Kelvo push-pull A", 0.1, 0.85227127532430447, 9.81e-07 },
    { "Kelvo push-pull A", 0.5, 0.87165637802066209, 9.46e-07 },
    { "Kelvo push-pull A", 1, 0.87483323452673512, 9.4e-07 },
    { "Kelvo push-pull A", 2, 0.8751493871471514, 9.39e-07 },
    { "Kelvo push-pull B", -2, 0.37850393298358065, 6.9e-07 },
    { "Kelvo push-pull B", -1, 0.4318900565970426, 6.27e-07 },
    { "Kelvo push-pull B", -0.5, 0.64417987948156075, 7.86e-07 },
    { "Kelvo push-pull B", -0.1, 0.81128919475385852, 9.34e-07 },
    { "Kelvo push-pull B", 0, 0.8300960447447876, 9.54e-07 },
    { "Kelvo push-pull B", 0.1, 0.84256747310841851, 9.73e-07 },
    { "Kelvo push-pull B", 0.5, 0.86096059340708586, 9.97e-07 },
    { "Kelvo push-pull B", 1, 0.8639329631667958, 1e-06 },
    { "Kelvo push-pull B", 2, 0.86422410430562313, 1e-06 },
    { "Zumet push-pull", -2, 0.43672541449264213, 2.87e-06 },
    { "Zumet push-pull", -1, 0.3715176255173564, 2.89e-06 },
    { "Zumet push-pull", -0.5, 0.25512577363758859, 2.8e-06 },
    { "Zumet push-pull", -0.1, 0.040578908614835929, 2.61e-06 },
    { "Zumet push-pull", 0, -0.024668374820255294, 2.59e-06 },
    { "Zumet push-pull", 0.1, -0.09009713085425089, 2.6e-06 },
    { "Zumet push-pull", 0.5, -0.30771913294679282, 2.77e-06 },
    { "Zumet push-pull", 1, -0.42567657816373539, 2.86e-06 },
    { "Zumet push-pull", 2, -0.49017910417833788, 2.83e-06 },
    { "Kelvo push-pull", -2, 0.86421970564372508, 5.08e-06 },
    { "Kelvo push-pull", -1, 0.76798261168633608, 4.98e-06 },
    { "Kelvo push-pull", -0.5, 0.38125802951761606, 4.28e-06 },
    { "Kelvo push-pull", -0.1, 0.041199971328085686, 3.63e-06 },
    { "Kelvo push-pull", 0, -0.01644987190903402, 3.52e-06 },
    { "Kelvo push-pull", 0.1, -0.073767745026802709, 3.45e-06 },
    { "Kelvo push-pull", 0.5, -0.40945769737038246, 3.12e-06 },
    { "Kelvo push-pull", 1, -0.79729772027344659, 2.82e-06 },
    { "Kelvo push-pull", 2, -0.89396181749442738, 2.93e-06 },
};

// The code's constants for a stage name of the table (the push-pull rows name the model only).
struct StageUnderTest
{
    const CircuitAmpProcessor::FormA* a = nullptr;
    const CircuitAmpProcessor::FormA* b = nullptr; // push-pull: branch B
    float multiplier = 0.0f;
};

StageUnderTest stageNamed(const std::string& name)
{
    using Z = ZumetProcessor;
    using K = KelvoProcessor;
    if (name == "Zumet stage 1") return { &Z::stage1 };
    if (name == "Zumet stage 2") return { &Z::stage2 };
    if (name == "Zumet stage 3") return { &Z::stage3 };
    if (name == "Zumet push-pull A") return { &Z::pushPullA };
    if (name == "Zumet push-pull B") return { &Z::pushPullB };
    if (name == "Zumet push-pull") return { &Z::pushPullA, &Z::pushPullB, Z::pushPullMultiplier };
    if (name == "Kelvo stage 1") return { &K::stage1 };
    if (name == "Kelvo stage 2") return { &K::stage2 };
    if (name == "Kelvo stage 3") return { &K::stage3 };
    if (name == "Kelvo stage 4") return { &K::stage4 };
    if (name == "Kelvo stage 5") return { &K::stage5 };
    if (name == "Kelvo push-pull A") return { &K::pushPullA };
    if (name == "Kelvo push-pull B") return { &K::pushPullB };
    if (name == "Kelvo push-pull") return { &K::pushPullA, &K::pushPullB, K::pushPullMultiplier };
    return {};
}

class StageCheckValues : public testing::TestWithParam<SvAccelerateIsa::Path>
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
} // namespace

TEST_P(StageCheckValues, StagesGiveTheirCheckValues)
{
    amptest::WorkBuffers buffers(1);
    int rows = 0;
    for (const auto& c : checkValues)
    {
        const auto stage = stageNamed(c.stage);
        ASSERT_NE(stage.a, nullptr) << c.stage;
        // The stage runs on a whole buffer, as in the chain; every sample gets the same value.
        float x[16];
        std::fill(std::begin(x), std::end(x), c.in);
        if (stage.b != nullptr)
            CircuitAmpProcessor::applyPushPull(x, 16, *stage.a, *stage.b, stage.multiplier, buffers.ptrs);
        else
            CircuitAmpProcessor::applyFormA(x, 16, *stage.a, buffers.ptrs[2], buffers.ptrs[3]);
        for (float y : x)
            ASSERT_NEAR(y, c.out, c.tolerance) << c.stage << " at " << c.in;
        ++rows;
    }
    EXPECT_EQ(rows, 126);
    EXPECT_EQ(ZumetProcessor::pushPullMultiplier, 0.82f);
    EXPECT_EQ(KelvoProcessor::pushPullMultiplier, -1.8f);
}

INSTANTIATE_TEST_SUITE_P(Isa, StageCheckValues,
                         testing::Values(SvAccelerateIsa::Path::baseline, SvAccelerateIsa::Path::avx2),
                         [](const testing::TestParamInfo<SvAccelerateIsa::Path>& p) {
                             return std::string(p.param == SvAccelerateIsa::Path::avx2 ? "Avx2" : "Baseline");
                         });
