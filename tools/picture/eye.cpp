// The eye's blur is a separable Gaussian, the picture's edges repeated;
// SSIM is the usual one of Wang, Bovik, Sheikh and Simoncelli (2004): a
// Gaussian window of 1.5 pixels over luma, C1 = (0.01 x 255)^2,
// C2 = (0.03 x 255)^2, averaged over the picture.
#include "tools/picture/eye.h"

#include <math.h>

#include <algorithm>

namespace {

// Weights reach three sigmas to each side, at least one pixel: sigma 1.5 gives ceil(4.5) = 5, so
// 11 weights, and sigma 0.5 gives 2, so 5 weights. `sigma` must be above zero, as it is divided
// by.
std::vector<float> Kernel(double sigma) {
    int radius = std::max(1, int(ceil(3 * sigma)));
    std::vector<float> k(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += k[i + radius] = float(exp(-0.5 * i * i / (sigma * sigma)));
    // Scaled to add up to 1, so that a flat area keeps its value through the blur whatever was cut
    // off beyond the radius.
    for (float& v : k) v = float(v / sum);
    return k;
}

// One pass along a line of `n` pixels `stride` apart, `channels` values
// each, the line's ends repeated.
template <int channels>
void BlurLine(const float* in, float* out, int n, size_t stride, const std::vector<float>& k) {
    int r = int(k.size() / 2);
    for (int x = 0; x < n; ++x) {
        float s[channels] = {};
        // Where the whole kernel lies inside the line no index needs clamping; the other branch
        // does the same sum for the pixels within r of an end.
        if (x >= r && x + r < n) {
            const float* p = in + size_t(x - r) * stride;
            for (int i = 0; i <= 2 * r; ++i, p += stride)
                for (int c = 0; c < channels; ++c) s[c] += k[i] * p[c];
        } else {
            for (int i = -r; i <= r; ++i) {
                const float* p = in + size_t(std::clamp(x + i, 0, n - 1)) * stride;
                for (int c = 0; c < channels; ++c) s[c] += k[i + r] * p[c];
            }
        }
        for (int c = 0; c < channels; ++c) out[size_t(x) * stride + c] = s[c];
    }
}

// Blurs along the rows into `mid`, then down the columns of `mid` into `out`. Two passes cost (2rx
// + 1) + (2ry + 1) products per value instead of their product.
template <int channels>
std::vector<float> BlurChannels(const std::vector<float>& in, uint32_t width, uint32_t height, double sigmaX,
                                double sigmaY) {
    std::vector<float> kx = Kernel(sigmaX), ky = Kernel(sigmaY);
    std::vector<float> mid(in.size()), out(in.size());
    int w = int(width), h = int(height);
    for (int y = 0; y < h; ++y)
        BlurLine<channels>(&in[size_t(y) * w * channels], &mid[size_t(y) * w * channels], w, channels, kx);
    // columns a row at a time, for the cache
    int r = int(ky.size() / 2);
    for (int y = 0; y < h; ++y) {
        float* o = &out[size_t(y) * w * channels];
        std::fill_n(o, size_t(w) * channels, 0.0f);
        // Each output row is a weighted sum of whole rows of `mid`, so memory is read in order.
        // Rows above the top or below the bottom are replaced by the first or last one.
        for (int i = -r; i <= r; ++i) {
            const float* m = &mid[size_t(std::clamp(y + i, 0, h - 1)) * w * channels];
            float kk = ky[i + r];
            for (size_t j = 0; j < size_t(w) * channels; ++j) o[j] += kk * m[j];
        }
    }
    return out;
}

std::vector<float> Luma(const std::vector<float>& rgb) {
    std::vector<float> y(rgb.size() / 3);
    // The weights add up to 1, so luma stays on the 0 to 255 scale that c1 and c2 in RowSsim
    // assume.
    for (size_t i = 0; i < y.size(); ++i) y[i] = 0.299f * rgb[3 * i] + 0.587f * rgb[3 * i + 1] + 0.114f * rgb[3 * i + 2];
    return y;
}

std::vector<float> Window(const std::vector<float>& v, uint32_t width, uint32_t height) {
    return BlurChannels<1>(v, width, height, 1.5, 1.5);
}

}  // namespace

// Does the part of SSIM that depends on the drawing alone, so that RowSsim blurs only what the
// other picture changes.
SsimDrawing PrepareSsim(const std::vector<float>& rgb, uint32_t width, uint32_t height) {
    SsimDrawing d;
    d.width = width;
    d.height = height;
    d.x = Luma(rgb);
    std::vector<float> xx(d.x.size());
    // Squared before the window, since RowSsim gets the variance as the mean of the squares less
    // the square of the mean.
    for (size_t i = 0; i < xx.size(); ++i) xx[i] = d.x[i] * d.x[i];
    d.mx = Window(d.x, width, height);
    d.sxx = Window(xx, width, height);
    return d;
}

// `rgb` must have the size of the prepared drawing, as both are read by one index. The rows hold
// sums, not means: a caller adds them up and divides by the pixel count.
std::vector<double> RowSsim(const SsimDrawing& d, const std::vector<float>& rgb) {
    std::vector<float> y = Luma(rgb);
    size_t n = y.size();
    std::vector<float> yy(n), xy(n);
    for (size_t i = 0; i < n; ++i) yy[i] = y[i] * y[i], xy[i] = d.x[i] * y[i];
    std::vector<float> my = Window(y, d.width, d.height), syy = Window(yy, d.width, d.height),
                       sxy = Window(xy, d.width, d.height);
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    std::vector<double> rows(d.height, 0.0);
    for (uint32_t r = 0; r < d.height; ++r) {
        double sum = 0;
        for (size_t i = size_t(r) * d.width; i < size_t(r + 1) * d.width; ++i) {
            double ux = d.mx[i], uy = my[i];
            // With half the window's weight on 100 and half on 110, the mean is 105 and the mean
            // square 11050, so the variance is 11050 - 11025 = 25.
            double vx = d.sxx[i] - ux * ux, vy = syy[i] - uy * uy, cxy = sxy[i] - ux * uy;
            // c1 and c2 keep the divisor above zero where both pictures are black: the term is
            // then c1 x c2 / (c1 x c2) = 1.
            sum += ((2 * ux * uy + c1) * (2 * cxy + c2)) / ((ux * ux + uy * uy + c1) * (vx + vy + c2));
        }
        rows[r] = sum;
    }
    return rows;
}

namespace {

double Ssim(const std::vector<float>& a, const std::vector<float>& b, uint32_t width, uint32_t height) {
    double sum = 0;
    for (double r : RowSsim(PrepareSsim(a, width, height), b)) sum += r;
    return width && height ? sum / (double(width) * height) : 1.0;
}

// Goes by the length of `a`, so `b` must be at least as long.
double SquaredDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double e = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = double(a[i]) - b[i];
        e += d * d;
    }
    return e;
}

}  // namespace

// Kernel turns the logo's sigmas, 0.5 and about 0.417, into a radius of 2 both ways; the other
// kinds get 3.
EyeBlur EyeBlurOf(Kind kind) {
    // One pixel of the 640 x 480 screen; the logo's 320 x 200 fill the same screen.
    if (kind == Kind::Logo) return {0.5, 200.0 / 480.0};
    return {1.0, 1.0};
}

std::vector<float> Blurred(const std::vector<float>& rgb, uint32_t width, uint32_t height, const EyeBlur& blur) {
    return BlurChannels<3>(rgb, width, height, blur.sigmaX, blur.sigmaY);
}

std::vector<float> ToFloat(const Bytes& rgb) { return std::vector<float>(rgb.begin(), rgb.end()); }

std::vector<float> ShownRgb(const Bytes& pixels, const Bytes& palette) {
    std::vector<float> rgb(3 * pixels.size());
    // Colour number 5 reads palette bytes 15 to 17, so `palette` must reach past the highest
    // number in `pixels`.
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int k = 0; k < 3; ++k) rgb[3 * i + k] = Dac8(palette[3 * pixels[i] + k]);
    return rgb;
}

// Kept per row so that the fit can add up the errors of any strip of rows without comparing the
// pictures again.
std::vector<double> RowErrors(const std::vector<float>& a, const std::vector<float>& b, uint32_t width,
                              uint32_t height) {
    std::vector<double> rows(height, 0.0);
    for (uint32_t y = 0; y < height; ++y) {
        double e = 0;
        for (size_t i = size_t(y) * width * 3; i < size_t(y + 1) * width * 3; ++i) {
            double d = double(a[i]) - b[i];
            e += d * d;
        }
        rows[y] = e;
    }
    return rows;
}

double PsnrOf(double squaredError, double values) {
    // Equal pictures would divide by zero below. An error of 1 in every sample gives 10 x
    // log10(65025), about 48.1 dB.
    if (squaredError <= 0) return INFINITY;
    return 10.0 * log10(255.0 * 255.0 * values / squaredError);
}

Likeness CompareRgb(Kind kind, const RgbImage& image, const RgbImage& shown) {
    std::vector<float> a = ToFloat(image.rgb), b = ToFloat(shown.rgb);
    Likeness l;
    double values = double(image.rgb.size());
    l.squaredError = SquaredDifference(a, b);
    l.psnr = PsnrOf(l.squaredError, values);
    EyeBlur blur = EyeBlurOf(kind);
    // Both sides are blurred before the subtraction, so errors of opposite sign in neighbouring
    // pixels largely cancel, as in dithering.
    l.eyeError = SquaredDifference(Blurred(a, image.width, image.height, blur), Blurred(b, image.width, image.height, blur));
    l.eyePsnr = l.squaredError <= 0 ? INFINITY : PsnrOf(l.eyeError, values);
    l.ssim = Ssim(a, b, image.width, image.height);
    return l;
}

Likeness Compare(Kind kind, const RgbImage& image, const Bytes& pixels, const Bytes& palette) {
    RgbImage shown;
    // `pixels` carries no size of its own and takes that of `image`, so it must hold width x
    // height numbers.
    shown.width = image.width;
    shown.height = image.height;
    std::vector<float> rgb = ShownRgb(pixels, palette);
    shown.rgb.assign(rgb.begin(), rgb.end());
    return CompareRgb(kind, image, shown);
}
