// Compiled once per instruction set: the file is included again for each.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "chain/InputBufferKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "chain/InputBuffer.h"
#include "chain/InputBufferKernels.h"

HWY_BEFORE_NAMESPACE();
namespace inputBufferKernels::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

void Shape(const double* u, const double* saturation, int numSamples, double h, bool lineMode, float* out)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const auto zero = hn::Zero(d);
    const auto one = hn::Set(d, 1.0);
    const auto ratio = hn::Set(d, InputBuffer::negativeRatio);
    const auto depth = hn::Set(d, InputBuffer::saturationDepth);
    const auto headroomV = hn::Set(d, h);
    const auto makeUp = hn::Set(df, lineMode ? InputBuffer::lineOutputScale : 1.0f);

    for (int i = 0; i < numSamples; i += lanes)
    {
        const auto x = hn::LoadU(d, u + i);
        const auto positive = hn::Ge(x, zero);
        const auto t = hn::Tanh(d, hn::IfThenElse(positive, x, hn::Div(x, ratio)));
        const auto scaled = hn::Mul(t, headroomV);
        auto y = hn::IfThenElse(positive, scaled, hn::Mul(scaled, ratio));

        const auto r = hn::LoadU(d, saturation + i);
        y = hn::IfThenElse(hn::Ge(r, zero), hn::Mul(y, hn::Sub(one, hn::Mul(depth, r))), y);

        // Multiplying by 1 outside line mode leaves every float as it is.
        hn::StoreU(hn::Mul(hn::DemoteTo(df, y), makeUp), df, out + i);
    }
}
} // namespace inputBufferKernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace inputBufferKernels
{
HWY_EXPORT(Shape);

void shape(const double* u, const double* saturation, int numSamples, double headroom, bool lineMode,
           float* out) noexcept
{
    HWY_DYNAMIC_DISPATCH(Shape)(u, saturation, numSamples, headroom, lineMode, out);
}
} // namespace inputBufferKernels
#endif
