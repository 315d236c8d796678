// Every Zumet, Kelvo and Ostra tube stage, and both push-pull stages, against check values computed in
// double precision from the stage constants by scripts/stage_check_values.py (the table below is
// its output), within two ulps of the formula's terms. A constant that differs from the circuit's
// in one of its digits fails here, on both of the vector layer's instruction sets, unless the
// change is too small for single precision to show at these inputs.

#include "dsp/CircuitAmpProcessor.h"
#include "dsp/KelvoProcessor.h"
#include "dsp/OstraProcessor.h"
#include "dsp/SvAccelerate.h"
#include "tests/IsaTestSupport.h"
#include "dsp/ZumetProcessor.h"

#include "tests/AmpTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
// One row of the table: a stage name that stageNamed resolves, the input fed to every sample, the
// expected output and the absolute tolerance allowed.
struct CheckValue
{
    // Matched by exact string, so a row's name must be spelt as in stageNamed.
    const char* stage;
    // A float, as the stage functions take it; the table's inputs are written as plain numbers and
    // converted on initialisation.
    float in;
    // Kept in double so the expected value is not rounded before the comparison; the tolerance
    // alone absorbs single-precision error.
    double out;
    // Absolute, per row: for example "Zumet stage 1" at 0 must give 1.2565655236873057 within
    // 4.44e-07 on every sample.
    double tolerance;
};

// python3 scripts/stage_check_values.py
const CheckValue checkValues[] = {
    { "Zumet stage 1", -2, 1.5557220999894636, 3.72e-07 },
    { "Zumet stage 1", -1, 1.5267652075416898, 3.79e-07 },
    { "Zumet stage 1", -0.5, 1.4546559431882253, 3.96e-07 },
    { "Zumet stage 1", -0.1, 1.3106728722733199, 4.31e-07 },
    { "Zumet stage 1", 0, 1.2565655236873057, 4.44e-07 },
    { "Zumet stage 1", 0.1, 1.1945920851476304, 4.58e-07 },
    { "Zumet stage 1", 0.5, 0.88616176946800163, 5.32e-07 },
    { "Zumet stage 1", 1, 0.51314160358438787, 6.21e-07 },
    { "Zumet stage 1", 2, 0.21989090668867206, 6.91e-07 },
    { "Zumet stage 2", -2, 1.5535949468612671, 3.7e-07 },
    { "Zumet stage 2", -1, 1.5535949440876058, 3.7e-07 },
    { "Zumet stage 2", -0.5, 1.5535614083541769, 3.7e-07 },
    { "Zumet stage 2", -0.1, 1.494467474558772, 4.56e-07 },
    { "Zumet stage 2", 0, 1.2422953396054695, 8.18e-07 },
    { "Zumet stage 2", 0.1, 0.66009945281889015, 1.65e-06 },
    { "Zumet stage 2", 0.5, 0.18580568805329123, 2.3e-06 },
    { "Zumet stage 2", 1, 0.15782981688140474, 2.31e-06 },
    { "Zumet stage 2", 2, 0.10215868902404646, 2.32e-06 },
    { "Zumet stage 3", -2, 1.545578310134027, 3.68e-07 },
    { "Zumet stage 3", -1, 1.544746085655109, 3.69e-07 },
    { "Zumet stage 3", -0.5, 1.5274869349740738, 3.76e-07 },
    { "Zumet stage 3", -0.1, 1.3608330759446869, 4.41e-07 },
    { "Zumet stage 3", 0, 1.2419752532417125, 4.87e-07 },
    { "Zumet stage 3", 0.1, 1.0806566053298456, 5.49e-07 },
    { "Zumet stage 3", 0.5, 0.46147793623941369, 7.83e-07 },
    { "Zumet stage 3", 1, 0.30552930819851731, 8.35e-07 },
    { "Zumet stage 3", 2, 0.27261127740202351, 8.32e-07 },
    { "Zumet push-pull A", -2, 1.1264715564947809, 2.69e-07 },
    { "Zumet push-pull A", -1, 1.1243792710252694, 2.7e-07 },
    { "Zumet push-pull A", -0.5, 1.1076327070064695, 2.82e-07 },
    { "Zumet push-pull A", -0.1, 1.0373776670752899, 3.21e-07 },
    { "Zumet push-pull A", 0, 1.0029312435502888, 3.39e-07 },
    { "Zumet push-pull A", 0.1, 0.96132644903479458, 3.6e-07 },
    { "Zumet push-pull A", 0.5, 0.77730320724360968, 4.41e-07 },
    { "Zumet push-pull A", 1, 0.65424381266516007, 4.75e-07 },
    { "Zumet push-pull A", 2, 0.57837905754483454, 4.69e-07 },
    { "Zumet push-pull B", -2, 1.1761584818014081, 2.8e-07 },
    { "Zumet push-pull B", -1, 1.1733616190554368, 2.83e-07 },
    { "Zumet push-pull B", -0.5, 1.1525704724564354, 2.96e-07 },
    { "Zumet push-pull B", -0.1, 1.0712010453438241, 3.4e-07 },
    { "Zumet push-pull B", 0, 1.0330146792359696, 3.59e-07 },
    { "Zumet push-pull B", 0.1, 0.98789124972720832, 3.81e-07 },
    { "Zumet push-pull B", 0.5, 0.79650378468504091, 4.62e-07 },
    { "Zumet push-pull B", 1, 0.67130907175373966, 4.96e-07 },
    { "Zumet push-pull B", 2, 0.59387966286650173, 4.9e-07 },
    { "Kelvo stage 1", -2, -5.7204294814411174, 1.36e-06 },
    { "Kelvo stage 1", -1, -5.7003981637805357, 1.37e-06 },
    { "Kelvo stage 1", -0.5, -5.5578641050945929, 1.39e-06 },
    { "Kelvo stage 1", -0.1, -5.008726233972741, 1.48e-06 },
    { "Kelvo stage 1", 0, -4.7586751658838367, 1.52e-06 },
    { "Kelvo stage 1", 0.1, -4.4721875315741837, 1.57e-06 },
    { "Kelvo stage 1", 0.5, -3.4066128387380847, 1.75e-06 },
    { "Kelvo stage 1", 1, -2.9163091067045848, 1.83e-06 },
    { "Kelvo stage 1", 2, -2.7698241934521346, 1.86e-06 },
    { "Kelvo stage 2", -2, -11.311247756038085, 5.21e-06 },
    { "Kelvo stage 2", -1, -9.8996270082066253, 5.54e-06 },
    { "Kelvo stage 2", -0.5, -8.6873019423991646, 5.82e-06 },
    { "Kelvo stage 2", -0.1, -2.3999133701389184, 3.83e-06 },
    { "Kelvo stage 2", 0, 1.4228540513167989, 2.13e-06 },
    { "Kelvo stage 2", 0.1, 3.2265591142334156, 1.28e-06 },
    { "Kelvo stage 2", 0.5, 3.8976560322704463, 9.31e-07 },
    { "Kelvo stage 2", 1, 3.8993833063386552, 9.3e-07 },
    { "Kelvo stage 2", 2, 3.8993840217594857, 9.3e-07 },
    { "Kelvo stage 3", -2, 1.5621609687805176, 3.72e-07 },
    { "Kelvo stage 3", -1, 1.5621609687797544, 3.72e-07 },
    { "Kelvo stage 3", -0.5, 1.562160363660793, 3.72e-07 },
    { "Kelvo stage 3", -0.1, 1.5348879495517027, 3.83e-07 },
    { "Kelvo stage 3", 0, 1.3246639229135471, 4.59e-07 },
    { "Kelvo stage 3", 0.1, 1.0520349510863718, 5.51e-07 },
    { "Kelvo stage 3", 0.5, 0.96850859515616428, 5.58e-07 },
    { "Kelvo stage 3", 1, 0.93647098428580999, 5.51e-07 },
    { "Kelvo stage 3", 2, 0.90175894642273613, 5.42e-07 },
    { "Kelvo stage 4", -2, -2.8966249742407868, 1.6e-05 },
    { "Kelvo stage 4", -1, -2.8964227153933066, 1.6e-05 },
    { "Kelvo stage 4", -0.5, -2.8869119510715961, 1.6e-05 },
    { "Kelvo stage 4", -0.1, -2.729254168995169, 1.6e-05 },
    { "Kelvo stage 4", 0, -2.5900593817687678, 1.61e-05 },
    { "Kelvo stage 4", 0.1, -2.3836937116766919, 1.61e-05 },
    { "Kelvo stage 4", 0.5, -1.4871742096600116, 1.63e-05 },
    { "Kelvo stage 4", 1, -1.0162382208980887, 1.64e-05 },
    { "Kelvo stage 4", 2, -0.32014788645210501, 1.66e-05 },
    { "Kelvo stage 5", -2, -0.45599970297808401, 4.99e-06 },
    { "Kelvo stage 5", -1, 0.46927687184615885, 4.27e-06 },
    { "Kelvo stage 5", -0.5, 0.89095864887890963, 3.67e-06 },
    { "Kelvo stage 5", -0.1, 1.1738085388416768, 3.08e-06 },
    { "Kelvo stage 5", 0, 1.2337917490718413, 2.93e-06 },
    { "Kelvo stage 5", 0.1, 1.2888943328413807, 2.77e-06 },
    { "Kelvo stage 5", 0.5, 1.4581901612255774, 2.14e-06 },
    { "Kelvo stage 5", 1, 1.5632517697132637, 1.47e-06 },
    { "Kelvo stage 5", 2, 1.575139370616691, 6.98e-07 },
    { "Kelvo push-pull A", -2, 0.38410201540710048, 3.91e-07 },
    { "Kelvo push-pull A", -1, 0.43727592858990816, 3.77e-07 },
    { "Kelvo push-pull A", -0.5, 0.64915055929307341, 2.97e-07 },
    { "Kelvo push-pull A", -0.1, 0.81967859012704336, 2.31e-07 },
    { "Kelvo push-pull A", 0, 0.83923485319052349, 2.23e-07 },
    { "Kelvo push-pull A", 0.1, 0.8522712665019484, 2.18e-07 },
    { "Kelvo push-pull A", 0.5, 0.87165636979159788, 2.1e-07 },
    { "Kelvo push-pull A", 1, 0.87483322636728234, 2.09e-07 },
    { "Kelvo push-pull A", 2, 0.87514937899134793, 2.09e-07 },
    { "Kelvo push-pull B", -2, 0.37850397161654181, 9.02e-08 },
    { "Kelvo push-pull B", -1, 0.43189008622864555, 1.03e-07 },
    { "Kelvo push-pull B", -0.5, 0.64417990000807013, 1.54e-07 },
    { "Kelvo push-pull B", -0.1, 0.81128920848446673, 1.93e-07 },
    { "Kelvo push-pull B", 0, 0.83009605805963482, 1.98e-07 },
    { "Kelvo push-pull B", 0.1, 0.84256748626396982, 2.01e-07 },
    { "Kelvo push-pull B", 0.5, 0.86096060667885455, 2.05e-07 },
    { "Kelvo push-pull B", 1, 0.86393297657920176, 2.06e-07 },
    { "Kelvo push-pull B", 2, 0.86422411774736541, 2.06e-07 },
    { "Ostra stage 1", -2, 304.7364084314305, 0.000808 },
    { "Ostra stage 1", -1, 259.86462793264815, 0.00178 },
    { "Ostra stage 1", -0.5, 227.4359348824232, 0.00248 },
    { "Ostra stage 1", 0, 191.6962124571867, 0.00325 },
    { "Ostra stage 1", 0.5, 157.2664221187236, 0.00398 },
    { "Ostra stage 1", 1, 128.10997257912356, 0.0046 },
    { "Ostra stage 1", 2, 90.438898754008278, 0.0054 },
    { "Ostra stage 2", -10, 392.21029248680526, 9.37e-05 },
    { "Ostra stage 2", -3, 379.73240957114069, 0.000179 },
    { "Ostra stage 2", -1, 330.12636081192215, 0.00052 },
    { "Ostra stage 2", 0, 278.28063411966372, 0.000875 },
    { "Ostra stage 2", 1, 220.98955884023391, 0.00127 },
    { "Ostra stage 2", 3, 153.61640875232334, 0.00173 },
    { "Ostra stage 2", 10, 133.96467729478184, 0.00186 },
    { "Ostra stage 4", -10, 305.44606388849695, 7.28e-05 },
    { "Ostra stage 4", -3, 303.79448853004618, 0.000174 },
    { "Ostra stage 4", -1, 275.76537502231287, 0.00188 },
    { "Ostra stage 4", 0, 213.91776120015737, 0.00566 },
    { "Ostra stage 4", 1, 136.089191413626, 0.0104 },
    { "Ostra stage 4", 3, 85.577648973629124, 0.0135 },
    { "Ostra stage 4", 10, 81.018755366976933, 0.0137 },
    { "Ostra driver A", -10, 388.55890512072045, 9.38e-05 },
    { "Ostra driver A", -3, 344.2106123348326, 0.000104 },
    { "Ostra driver A", -1, 305.57581008678608, 0.000114 },
    { "Ostra driver A", 0, 283.84120594695429, 0.000119 },
    { "Ostra driver A", 1, 263.25305881552356, 0.000124 },
    { "Ostra driver A", 3, 231.57314378411908, 0.000131 },
    { "Ostra driver A", 10, 201.56674786341142, 0.000138 },
    { "Ostra power", -70, 0.010329860097868626, 3.77e-07 },
    { "Ostra power", -50, 0.037284261820748621, 3.77e-07 },
    { "Ostra power", -38.0204887, 0.074549852882858869, 3.74e-07 },
    { "Ostra power", -30, 0.11733516898609142, 3.68e-07 },
    { "Ostra power", -10, 0.32494444794864619, 3.29e-07 },
    { "Ostra power", 0, 0.47234130866392571, 2.94e-07 },
    { "Ostra stage 3", -20, 397.70869287623464, 0.01 },
    { "Ostra stage 3", -5, 392.00148262151924, 0.00751 },
    { "Ostra stage 3", -1, 388.70778351740955, 0.00702 },
    { "Ostra stage 3", 0, 387.73730024827455, 0.00691 },
    { "Ostra stage 3", 1, 386.70610319567913, 0.0068 },
    { "Ostra stage 3", 5, 381.96668186122588, 0.00639 },
    { "Ostra stage 3", 20, 356.18964367656645, 0.00525 },
    { "Ostra driver B", -5, 205.81356034904448, 8.23e-05 },
    { "Ostra driver B", -2, 237.6791128352798, 0.000216 },
    { "Ostra driver B", -1, 254.90109212936554, 0.00033 },
    { "Ostra driver B", 0, 274.48252312564716, 0.000493 },
    { "Ostra driver B", 1, 294.8405291527655, 0.000702 },
    { "Ostra driver B", 2, 314.15175191203264, 0.000936 },
    { "Ostra driver B", 5, 354.77151139099806, 0.00155 },
    { "Zumet push-pull", -2, 0.43672534896579485, 7.07e-07 },
    { "Zumet push-pull", -1, 0.37151756016204374, 7.01e-07 },
    { "Zumet push-pull", -0.5, 0.255125714078204, 6.6e-07 },
    { "Zumet push-pull", -0.1, 0.040578861871472444, 5.84e-07 },
    { "Zumet push-pull", 0, -0.024668417047084695, 5.78e-07 },
    { "Zumet push-pull", 0.1, -0.090097168187519852, 5.92e-07 },
    { "Zumet push-pull", 0.5, -0.30771915479039647, 6.64e-07 },
    { "Zumet push-pull", 1, -0.42567659752700704, 7.05e-07 },
    { "Zumet push-pull", 2, -0.4901791236147387, 7.11e-07 },
    { "Kelvo push-pull", -2, 0.864219761318471, 1.45e-06 },
    { "Kelvo push-pull", -1, 0.76798266603613508, 1.38e-06 },
    { "Kelvo push-pull", -0.5, 0.38125807519451593, 1.07e-06 },
    { "Kelvo push-pull", -0.1, 0.041200011955040014, 7.94e-07 },
    { "Kelvo push-pull", 0, -0.01644983079982789, 7.64e-07 },
    { "Kelvo push-pull", 0.1, -0.073767702477290198, 7.72e-07 },
    { "Kelvo push-pull", 0.5, -0.40945763476342661, 8.3e-07 },
    { "Kelvo push-pull", 1, -0.79729763112837138, 9.03e-07 },
    { "Kelvo push-pull", 2, -0.89396170959275256, 9.22e-07 },
};

// The code's constants for a stage name of the table (the push-pull rows name the model only).
struct StageUnderTest
{
    // The FormA constants of a single-ended stage, or branch A of a push-pull pair; null for the
    // FormB stages.
    const CircuitAmpProcessor::FormA* a = nullptr;
    // Its being non-null is what sends a row through applyPushPull.
    const CircuitAmpProcessor::FormA* b = nullptr; // push-pull: branch B
    // Passed to applyPushPull with both branches; zero, and not read, for every other row.
    float multiplier = 0.0f;
    // Set only for the FormB stages, where a and b stay null; it takes precedence over the other
    // members in the test's dispatch.
    const CircuitAmpProcessor::FormB* formB = nullptr;
};

// Maps a table name to pointers into the processors' static constants, so the rows check the very
// values the processors use. An unknown name falls through to the empty result, which the test
// rejects before running anything.
StageUnderTest stageNamed(const std::string& name)
{
    using Z = ZumetProcessor;
    using K = KelvoProcessor;
    // Brace initialisation fills a alone, leaving b and formB null and the multiplier 0, which
    // routes the row to applyFormA.
    if (name == "Zumet stage 1") return { &Z::stage1 };
    if (name == "Zumet stage 2") return { &Z::stage2 };
    if (name == "Zumet stage 3") return { &Z::stage3 };
    // The push-pull branches are also checked one at a time, each as a plain FormA stage.
    if (name == "Zumet push-pull A") return { &Z::pushPullA };
    if (name == "Zumet push-pull B") return { &Z::pushPullB };
    // Both branches and the model's multiplier, so the row runs the whole pair through
    // applyPushPull.
    if (name == "Zumet push-pull") return { &Z::pushPullA, &Z::pushPullB, Z::pushPullMultiplier };
    if (name == "Kelvo stage 1") return { &K::stage1 };
    if (name == "Kelvo stage 2") return { &K::stage2 };
    if (name == "Kelvo stage 3") return { &K::stage3 };
    if (name == "Kelvo stage 4") return { &K::stage4 };
    if (name == "Kelvo stage 5") return { &K::stage5 };
    if (name == "Kelvo push-pull A") return { &K::pushPullA };
    if (name == "Kelvo push-pull B") return { &K::pushPullB };
    // As for Zumet, the combined row shares its branch constants with the two single-branch rows
    // above.
    if (name == "Kelvo push-pull") return { &K::pushPullA, &K::pushPullB, K::pushPullMultiplier };
    using O = OstraProcessor;
    if (name == "Ostra stage 1") return { &O::stage1 };
    if (name == "Ostra stage 2") return { &O::stage2 };
    if (name == "Ostra stage 4") return { &O::stage4 };
    if (name == "Ostra driver A") return { &O::driverA };
    if (name == "Ostra power") return { &O::power };
    // The nulls and zero are written out because formB is the fourth member in initialisation
    // order.
    if (name == "Ostra stage 3") return { nullptr, nullptr, 0.0f, &O::stage3 };
    if (name == "Ostra driver B") return { nullptr, nullptr, 0.0f, &O::driverB };
    // All members null, the result for any name not listed.
    return {};
}

// An empty subclass: it gives this test its own suite name while taking its parameter and setup
// from PerInstructionSet.
class StageCheckValues : public PerInstructionSet
{
};
} // namespace

// For each row: look up the constants, fill a buffer with the input, run the matching stage
// function in place and compare every output sample with the expected value.
TEST_P(StageCheckValues, StagesGiveTheirCheckValues)
{
    // One set of work buffers reused by every row; applyPushPull takes all of its pointers,
    // applyFormA only the third and fourth.
    amptest::WorkBuffers buffers(1);
    // Counts rows that reached their end, so the final count proves the loop passed through the
    // whole table.
    int rows = 0;
    for (const auto& c : checkValues)
    {
        const auto stage = stageNamed(c.stage);
        // Stops the test on a name stageNamed does not know, instead of dereferencing a null
        // pointer below.
        ASSERT_TRUE(stage.a != nullptr || stage.formB != nullptr) << c.stage;
        // The stage runs on a whole buffer, as in the chain; every sample gets the same value.
        float x[16];
        // Checking each of the 16 outputs, not just the first, catches any position in the buffer
        // where the instruction-set path gives a different result.
        std::fill(std::begin(x), std::end(x), c.in);
        // FormB is tested first, since those rows leave a null; a non-null b then means push-pull,
        // and anything else is a single FormA stage.
        if (stage.formB != nullptr)
            CircuitAmpProcessor::applyFormB(x, 16, *stage.formB);
        else if (stage.b != nullptr)
            CircuitAmpProcessor::applyPushPull(x, 16, *stage.a, *stage.b, stage.multiplier, buffers.ptrs);
        else
            CircuitAmpProcessor::applyFormA(x, 16, *stage.a, buffers.ptrs[2], buffers.ptrs[3]);
        // Stops at the first sample outside the tolerance, naming the stage and the input.
        for (float y : x)
            ASSERT_NEAR(y, c.out, c.tolerance) << c.stage << " at " << c.in;
        ++rows;
    }
    // The table is expected to hold 174 rows; adding or removing a row without changing this
    // number fails.
    EXPECT_EQ(rows, 174);
    // Exact float equality pins these constants, so a change to one fails by name as well as
    // through the rows that depend on it.
    EXPECT_EQ(ZumetProcessor::pushPullMultiplier, 0.82f);
    EXPECT_EQ(KelvoProcessor::pushPullMultiplier, -1.8f);
    EXPECT_EQ(OstraProcessor::powerBias, -38.02049f);
}

// Runs the whole test once for each instruction set listed by EVERY_INSTRUCTION_SET, under the
// prefix Isa.
INSTANTIATE_TEST_SUITE_P(Isa, StageCheckValues, EVERY_INSTRUCTION_SET);
