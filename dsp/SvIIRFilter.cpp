#include "dsp/SvIIRFilter.h"

#include "dsp/SvIIRFilter_vDSP.h"

void SvIIRFilter::createFilter(std::unique_ptr<SvIIRFilter>& out, int order, bool biquad)
{
    out.reset(); // the old filter goes first, so two never coexist
    out = std::make_unique<SvIIRFilter_vDSP>(order, biquad);
}
