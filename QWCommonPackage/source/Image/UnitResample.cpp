/*
 * Scales pictures and recolours them, both on rows of QRgb pixels. BuildResampleContributors works
 * out, for one axis, which source pixels feed each destination pixel and with what fixed-point
 * weights; ResampleBitmap calls it once for columns and once for rows. It then goes down the
 * destination: TLineWindow resamples the source rows the current line needs horizontally, and
 * BlendRows or WriteRow combines them vertically. The filter curves come from tables shared by
 * every call. AdjustBitmapColor is independent of all this and replaces each channel value through
 * a 256-entry table.
 */
#include "Image/UnitResample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <numbers>

namespace {

constexpr int TableStepsPerUnit = 256;
constexpr int KindMask = 0x7F;

// Support radius of a filter kind (kind already masked).
int SupportRadius(int kind) {
    switch (kind) {
    case ResampleFilter::Area:
    case ResampleFilter::Triangle:
        return 1;
    case ResampleFilter::Sinc:
    case ResampleFilter::Bernstein:
    case ResampleFilter::BSpline:
        return 2;
    default:
        return 3;
    }
}

double Sinc(double x) {
    if (x == 0)
        return 1;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

// x is a distance, so never negative, and lies below the kind's support radius. The weights need
// not sum to 1, because FixWeights divides by their sum later. Area never gets here: its weights
// are worked out directly in BuildResampleContributors.
double FilterWeight(int kind, double x) {
    switch (kind) {
    case ResampleFilter::Triangle:
        return 1 - x;
    case ResampleFilter::Sinc:
        return Sinc(x);
    case ResampleFilter::Bernstein: {
        // Maps x from 0..2 to t from 1/3..1, so the weight falls from 4/9 at the centre to 0 at
        // the edge.
        const double t = (x + 1) / 3;
        return 3 * t * (1 - t) * (1 - t);
    }
    case ResampleFilter::BSpline:
        if (x < 1)
            return x * x * x / 2 - x * x + 2.0 / 3;
        return (2 - x) * (2 - x) * (2 - x) / 6;
    default:
        return Sinc(x) * Sinc(x / 3);
    }
}

// The filters sampled 256 times per unit of distance, in single precision,
// filled once on first use.
class TFilterTables {
public:
    TFilterTables() {
        // Starts at Triangle, so the Area entry stays an empty table. Entry i holds the weight at
        // distance i / 256; a radius of 2 gives 512 entries.
        for (int kind = ResampleFilter::Triangle; kind <= ResampleFilter::Lanczos3; ++kind) {
            std::vector<float>& table = FTables[size_t(kind)];
            table.resize(size_t(SupportRadius(kind) * TableStepsPerUnit));
            for (size_t i = 0; i < table.size(); ++i)
                table[i] = float(FilterWeight(kind, double(i) / TableStepsPerUnit));
        }
    }
    const std::vector<float>& Table(int kind) const { return FTables[size_t(kind)]; }

private:
    std::array<std::vector<float>, ResampleFilter::Lanczos3 + 1> FTables;
};

const TFilterTables& FilterTables() {
    // A local static is initialised once even when several threads arrive together, and the tables
    // are only read afterwards.
    static const TFilterTables tables;
    return tables;
}

float Frac(float x) {
    return x - std::trunc(x);
}

// Turns the raw weights into 14-bit fixed point summing to exactly 16384; the
// rest goes to the source pixel under the centre.
void FixWeights(TResampleContributor& c, const std::vector<float>& raw, float centre) {
    float sum = 0;
    for (float w : raw)
        sum += w;
    c.Weights.assign(raw.size(), 0);
    int64_t fixedSum = 0;
    // If the raw weights cancel to 0, the entries stay 0 and the centre pixel below receives the
    // whole 16384.
    if (sum != 0) {
        for (size_t k = 0; k < raw.size(); ++k) {
            // Bounded so that a nearly cancelling sum cannot overflow.
            const float q = std::clamp(raw[k] / sum * float(ResampleWeightOne), -16777216.0f, 16777216.0f);
            c.Weights[k] = int32_t(std::trunc(q));
            fixedSum += c.Weights[k];
        }
    }
    // Truncation loses a little, which would change flat areas. Raw weights 0.5, 1, 1, 0.5 for
    // source pixels 1..4 around centre 2.5 become 2730, 5461, 5461, 2730, in sum 16382; the
    // missing 2 go to pixel 2, making it 5463.
    const int centreIndex = std::clamp(int(std::trunc(centre)), c.First, c.Last) - c.First;
    c.Weights[size_t(centreIndex)] += int32_t(ResampleWeightOne - fixedSum);
}

// ---- the two passes --------------------------------------------------------

constexpr int Channels = 3; // blue, green, red

// Filters with negative lobes can push a sum below 0 or above 255 * 16384, hence the clamp. The
// sum is 64-bit because a weight can reach 16777216, and 255 times that no longer fits a signed
// 32-bit value.
uint8_t ClampShifted(int64_t sum) {
    return uint8_t(std::clamp<int64_t>(sum / ResampleWeightOne, 0, 255));
}

// One source row resampled horizontally: three channel values per destination pixel.
using TLine = std::vector<uint8_t>;

// Writes blue, green, red per destination pixel; WriteRow and BlendRows read the bytes back in
// that order. The contributors must have been built for this row's width, as they alone keep p[k]
// inside the row.
void ResampleRow(const QRgb* source, const std::vector<TResampleContributor>& columns, TLine& line) {
    line.resize(columns.size() * Channels);
    uint8_t* out = line.data();
    for (const TResampleContributor& c : columns) {
        int64_t b = 0, g = 0, r = 0;
        const QRgb* p = source + c.First;
        for (int k = 0; k < c.Count(); ++k) {
            const int64_t w = c.Weights[size_t(k)];
            b += w * qBlue(p[k]);
            g += w * qGreen(p[k]);
            r += w * qRed(p[k]);
        }
        *out++ = ClampShifted(b);
        *out++ = ClampShifted(g);
        *out++ = ClampShifted(r);
    }
}

// The window of horizontally resampled source rows: each source row is
// resampled once, buffers of rows no longer needed are reused.
class TLineWindow {
public:
    TLineWindow(const QImage& source, const std::vector<TResampleContributor>& columns)
        : FSource(source), FColumns(columns) {}

    // Makes the window hold rows first..last.
    void Hold(int first, int last) {
        if (first < FFirst) // never for monotonic contributors; start again if it happens
            Reset();
        // When rows 1..4 are held, Hold(3, 6) moves the buffers of rows 1 and 2 to FFree and
        // refills them with rows 5 and 6 below.
        while (!FLines.empty() && FFirst < first) {
            FFree.push_back(std::move(FLines.front()));
            FLines.pop_front();
            ++FFirst;
        }
        // With nothing held, the window jumps straight to first, also over rows that no
        // destination line asked for.
        if (FLines.empty())
            FFirst = first;
        while (FFirst + int(FLines.size()) <= last) {
            const int row = FFirst + int(FLines.size());
            TLine line;
            if (!FFree.empty()) {
                line = std::move(FFree.back());
                FFree.pop_back();
            }
            ResampleRow(reinterpret_cast<const QRgb*>(FSource.constScanLine(row)), FColumns, line);
            FLines.push_back(std::move(line));
        }
    }
    const TLine& Line(int row) const { return FLines[size_t(row - FFirst)]; }

private:
    void Reset() {
        for (TLine& line : FLines)
            FFree.push_back(std::move(line));
        FLines.clear();
    }

    // References only: the image and the contributors must outlive the window.
    const QImage& FSource;
    const std::vector<TResampleContributor>& FColumns;
    std::deque<TLine> FLines;
    std::vector<TLine> FFree;
    int FFirst = 0;
};

void WriteRow(const TLine& line, QRgb* out, int width) {
    for (int x = 0; x < width; ++x)
        out[x] =
            qRgb(line[size_t(x * Channels + 2)], line[size_t(x * Channels + 1)], line[size_t(x * Channels)]);
}

// sums is the caller's buffer, kept across rows so that no row allocates.
void BlendRows(const TLineWindow& window, const TResampleContributor& c, QRgb* out, int width,
               std::vector<int64_t>& sums) {
    sums.assign(size_t(width) * Channels, 0);
    for (int k = 0; k < c.Count(); ++k) {
        const int64_t w = c.Weights[size_t(k)];
        const TLine& line = window.Line(c.First + k);
        for (size_t i = 0; i < sums.size(); ++i)
            sums[i] += w * line[i];
    }
    for (int x = 0; x < width; ++x) {
        const int64_t* s = &sums[size_t(x * Channels)];
        out[x] = qRgb(ClampShifted(s[2]), ClampShifted(s[1]), ClampShifted(s[0]));
    }
}

// ---- colour tables -------------------------------------------------------

constexpr double GammaCeiling = 1 << 20; // any larger value saturates the same way

std::array<double, 256> GammaTable(int gamma) {
    std::array<double, 256> g{};
    for (int i = 0; i < 256; ++i) {
        // Gamma 100 keeps the levels and gamma 0 makes them all 0. At gamma 200 the exponent is
        // 0.5, so level 64 becomes 127. A negative gamma gives huge results for dark levels, which
        // GammaCeiling bounds; level 0 stays 0, since 0 to a negative power is infinite.
        if (gamma == 100)
            g[size_t(i)] = i;
        else if (gamma != 0 && i > 0)
            g[size_t(i)] = std::min(GammaCeiling, std::trunc(255 * std::pow(i / 255.0, 100.0 / gamma)));
    }
    return g;
}

// round-to-byte((p/100 + 1) * ((contrast/100 + 1) * (G - 127) + 127) + offset),
// computed on whole hundredths so that the percentages are exact.
std::array<uint8_t, 256> ChannelTable(const std::array<double, 256>& gammaTable, int percent, int contrast,
                                      int64_t offset) {
    std::array<uint8_t, 256> table{};
    for (size_t i = 0; i < table.size(); ++i) {
        // Everything here is 10000 times the result. With percent 0, contrast 50, offset 0 and
        // level 200 it is 100 * (150 * 73 + 12700) = 2365000; adding 5000 before the division
        // rounds 236.5 up to 237. The offset comes in last, so percent does not scale it.
        const double scaled =
            (100.0 + percent) * ((100.0 + contrast) * (gammaTable[i] - 127) + 12700) + double(offset) * 10000;
        if (!(scaled > 0))
            table[i] = 0;
        else if (scaled >= 255.0 * 10000)
            table[i] = 255;
        else
            table[i] = uint8_t((int64_t(scaled) + 5000) / 10000);
    }
    return table;
}

} // namespace

std::vector<TResampleContributor> BuildResampleContributors(int sourceSize, int destSize, int filterKind) {
    std::vector<TResampleContributor> list;
    if (sourceSize <= 0 || destSize <= 0)
        return list;
    const int kind = std::min(filterKind & KindMask, int(ResampleFilter::Lanczos3));
    const int radius = SupportRadius(kind);
    // Above 1 the picture shrinks. The filter is then stretched: halfWidth grows by scale and
    // factor shortens the distances to match, so that source pixels between the sample points
    // still count. When enlarging, the filter keeps its own width.
    const float scale = float(sourceSize) / float(destSize);
    const float factor = scale < 1 ? 1.0f : 1.0f / scale;
    const float halfWidth = scale < 1 ? float(radius) : scale * float(radius);
    const std::vector<float>* table = kind == ResampleFilter::Area ? nullptr : &FilterTables().Table(kind);
    const int tableLimit = radius * TableStepsPerUnit;

    list.resize(size_t(destSize));
    std::vector<float> raw;
    for (int i = 0; i < destSize; ++i) {
        TResampleContributor& c = list[size_t(i)];
        // Lines up pixel centres, not corners: scale * (i + 0.5) - 0.5. Halving 8 pixels to 4 puts
        // destination pixel 1 at 2.5, midway between source pixels 2 and 3.
        const float centre = (scale * float(2 * i + 1) - 1) / 2;
        const float from = centre - halfWidth;
        const float to = centre + halfWidth;
        const int first = int(std::ceil(from));
        const int last = int(std::floor(to));
        // Positions outside the picture are dropped, not filled with edge pixels; FixWeights makes
        // up for them by dividing by the sum of the weights that remain.
        c.First = std::max(0, first);
        c.Last = std::min(sourceSize - 1, last);
        if (c.Last < c.First) // only through rounding at the edges
            c.Last = c.First = std::clamp(int(std::trunc(centre)), 0, sourceSize - 1);
        raw.assign(size_t(c.Last - c.First + 1), 0.0f);
        // Area needs no table: inner pixels weigh 1 and the outermost ones a fraction. Halving 8
        // to 4, destination pixel 1 spans 0.5 to 4.5, so pixels 1..4 weigh 0.5, 1, 1, 0.5. An end
        // cut off by the picture's border keeps weight 1.
        if (!table) {
            std::fill(raw.begin(), raw.end(), 1.0f);
            if (c.First == first)
                raw.front() = 1 - Frac(from);
            if (c.Last == last)
                raw.back() = Frac(to);
        } else {
            for (int j = c.First; j <= c.Last; ++j) {
                // Rounds to the nearest table entry. At a distance equal to the radius k reaches
                // tableLimit, one past the table, so the weight is 0.
                const int k =
                    int(std::trunc(std::fabs(factor * (centre - float(j))) * TableStepsPerUnit + 0.5f));
                raw[size_t(j - c.First)] = k < tableLimit ? (*table)[size_t(k)] : 0.0f;
            }
        }
        FixWeights(c, raw, centre);
    }
    return list;
}

void ResampleBitmap(QImage& source, QImage& dest, int filterKind, const TProgressEvent& onProgress) {
    auto report = [&onProgress](TProgressStage stage, int percent) {
        if (onProgress)
            onProgress(nullptr, stage, uint8_t(percent), false, QRect(), QString());
    };
    // Sent before the try block, so an event that throws here gets no ending stage.
    report(TProgressStage::psStarting, 0);
    try {
        MakeBitmap24(source);
        MakeBitmap24(dest);
        const int width = dest.width();
        const int height = dest.height();
        if (!source.isNull() && width > 0 && height > 0) {
            // Reading and writing one image: work from a copy of the source.
            const QImage input = &source == &dest ? source.copy() : source;
            const auto columns = BuildResampleContributors(input.width(), width, filterKind);
            const auto rows = BuildResampleContributors(input.height(), height, filterKind);
            TLineWindow window(input, columns);
            std::vector<int64_t> sums;
            int reported = 0;
            for (int y = 0; y < height; ++y) {
                const int percent = int(int64_t(y) * 100 / height);
                if (percent != reported) {
                    reported = percent;
                    report(TProgressStage::psRunning, percent);
                }
                const TResampleContributor& c = rows[size_t(y)];
                // Has to come before Line and BlendRows, which can only read rows the window
                // holds.
                window.Hold(c.First, c.Last);
                auto* out = reinterpret_cast<QRgb*>(dest.scanLine(y));
                // A single contributor has weight 16384, since the weights sum to that, so copying
                // the row gives the same values as blending it.
                if (c.Count() == 1)
                    WriteRow(window.Line(c.First), out, width);
                else
                    BlendRows(window, c, out, width, sums);
            }
        }
    } catch (...) {
        report(TProgressStage::psEnding, 100);
        throw;
    }
    report(TProgressStage::psEnding, 100);
}

void AdjustBitmapColor(QImage& bitmap, int red, int green, int blue, int brightness, int contrast,
                       int gamma) {
    if (gamma == 100 && red == 0 && green == 0 && blue == 0 && brightness == 0 && contrast == 0)
        return;
    MakeBitmap24(bitmap);
    const auto gammaTable = GammaTable(gamma);
    // A percentage of 255, cut toward zero: 50 gives 127 and -50 gives -127.
    const int64_t offset = int64_t(brightness) * 255 / 100;
    const auto redTable = ChannelTable(gammaTable, red, contrast, offset);
    const auto greenTable = ChannelTable(gammaTable, green, contrast, offset);
    const auto blueTable = ChannelTable(gammaTable, blue, contrast, offset);
    for (int y = 0; y < bitmap.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        for (int x = 0; x < bitmap.width(); ++x) {
            const QRgb p = row[x];
            row[x] =
                qRgb(redTable[size_t(qRed(p))], greenTable[size_t(qGreen(p))], blueTable[size_t(qBlue(p))]);
        }
    }
}
