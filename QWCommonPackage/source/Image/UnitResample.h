#pragma once
// Resampling and colour effects on 24-bit bitmaps. ResampleBitmap is a
// separable two-pass resampler with 14-bit fixed-point weights and a chosen
// filter, so thumbnails, blackboard pictures and window backgrounds look the
// same wherever they are scaled. AdjustBitmapColor maps every pixel through
// per-channel tables (the overlay dialogs dim the window behind them with it).

#include "platform/Bitmap.h"

#include <cstdint>
#include <vector>

// Filter kinds; only the low seven bits of a kind count, and kinds above 5
// are Lanczos-3 too.
namespace ResampleFilter {
inline constexpr int Area = 0;      // coverage
inline constexpr int Triangle = 1;  // 1 - |x|
inline constexpr int Sinc = 2;      // sin(pi x) / (pi x), radius 2
inline constexpr int Bernstein = 3; // 3t(1 - t)^2 with t = (|x| + 1) / 3, radius 2
inline constexpr int BSpline = 4;   // cubic B-spline
inline constexpr int Lanczos3 = 5;  // sinc(x) sinc(x / 3), radius 3
} // namespace ResampleFilter

// The weights of one destination pixel along one axis: the source pixels
// First..Last, each with its weight; the weights sum to exactly 16384.
struct TResampleContributor {
    int First = 0;
    int Last = -1;
    std::vector<int32_t> Weights;
    int Count() const { return int(Weights.size()); }
};

inline constexpr int ResampleWeightOne = 16384;

// Contributors for scaling sourceSize pixels to destSize pixels (empty when
// either size is 0).
std::vector<TResampleContributor> BuildResampleContributors(int sourceSize, int destSize, int filterKind);

// Both bitmaps are made 24-bit; the destination (its size is the target size)
// receives the source scaled with the filter. The progress event (may be empty)
// gets the starting stage with 0, the running stage whenever the percentage of
// rows done changes, and the ending stage with 100, also when the work fails.
// An empty source or destination leaves the destination as it is.
void ResampleBitmap(QImage& source, QImage& dest, int filterKind, const TProgressEvent& onProgress = {});

// Changes colours by percentages (0 = unchanged; gamma 100 = unchanged). The
// bitmap is made 24-bit unless nothing is to change.
void AdjustBitmapColor(QImage& bitmap, int red, int green, int blue, int brightness, int contrast, int gamma);
