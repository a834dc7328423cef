/*
 * Checks the resampling of images and the colour adjustment against hand-worked numbers and exact
 * pixels. The lists of source pixels and integer weights are tested on their own first, because
 * the bitmap tests build on them: a resample applies such lists once across and once down. Further
 * tests cover format conversion, source and destination being one object, empty images and the
 * order of progress reports, also when the progress handler throws. The colour tests run a ramp
 * holding 256 input values through the adjustment and compare each channel with a formula written
 * out in the table.
 */
#include "Image/UnitResample.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// Held as int so that the list can also carry 6 and a Sinc value with an additional bit set. The
// tests looping over this list demand the same guarantees for those two as for the named filters.
const int AllKinds[] = {ResampleFilter::Area,
                        ResampleFilter::Triangle,
                        ResampleFilter::Sinc,
                        ResampleFilter::Bernstein,
                        ResampleFilter::BSpline,
                        ResampleFilter::Lanczos3,
                        6,
                        0x80 | ResampleFilter::Sinc};

// Pairs of source and destination length: unchanged, enlarged, reduced, nearly equal (17 to 16)
// and strongly scaled either way. Lengths of 1 matter because every destination pixel must then
// draw on the single source pixel 0, whatever the filter's width.
const std::pair<int, int> Sizes[] = {{1, 1},     {1, 100},   {100, 1}, {10, 10},  {10, 3},   {3, 10},
                                     {640, 200}, {200, 640}, {17, 16}, {1000, 7}, {2, 4000}, {4000, 160}};

// The weights must add up exactly, not roughly, since the bitmap code truncates after dividing by
// 16384. With a sum of 16383, a grey of 137 would give 137 * 16383 / 16384 = 136.99 and come out
// as 136.
TEST(ResampleContributors, WeightsSumTo16384ForEveryFilterAndSize) {
    for (int kind : AllKinds) {
        for (auto [from, to] : Sizes) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << from << " -> " << to);
            const auto list = BuildResampleContributors(from, to, kind);
            ASSERT_EQ(int(list.size()), to);
            for (const TResampleContributor& c : list) {
                // First and Last are both inclusive source indices, so Last must stay below the
                // source length and a list entry covers at least one pixel.
                ASSERT_LE(0, c.First);
                ASSERT_LE(c.First, c.Last);
                ASSERT_LT(c.Last, from);
                ASSERT_EQ(c.Count(), c.Last - c.First + 1);
                ASSERT_EQ(std::accumulate(c.Weights.begin(), c.Weights.end(), 0), ResampleWeightOne);
            }
        }
    }
    // A length of zero on either side yields an empty list rather than entries pointing at pixels
    // that do not exist.
    EXPECT_TRUE(BuildResampleContributors(0, 10, 4).empty());
    EXPECT_TRUE(BuildResampleContributors(10, 0, 4).empty());
}

// Rows give First, Last and the weights from First onwards. The Area row shows the rounding: 0.4 *
// 16384 truncates to 6553 and 0.2 * 16384 to 3276, so 6553 + 6553 + 3276 = 16382, and the missing
// 2 turn one weight into 6555.
TEST(ResampleContributors, HandComputedLists) {
    struct Row {
        int kind, from, to;
        std::vector<TResampleContributor> expected;
    } rows[] = {
        // Triangle, 2 -> 4: centres -0.25, 0.25, 0.75, 1.25.
        {ResampleFilter::Triangle,
         2,
         4,
         {{0, 0, {16384}}, {0, 1, {12288, 4096}}, {0, 1, {4096, 12288}}, {1, 1, {16384}}}},
        // Area, 4 -> 2: coverage 1, 1, 0.5 (the rest of the truncation goes to the centre pixel).
        {ResampleFilter::Area, 4, 2, {{0, 2, {6555, 6553, 3276}}, {1, 3, {3276, 6555, 6553}}}},
        // B-spline, 4 -> 2: half-width 4, distances scaled by 1/2 before the table look-up.
        {ResampleFilter::BSpline, 4, 2, {{0, 3, {6232, 6230, 3207, 715}}, {0, 3, {715, 3207, 6232, 6230}}}},
        // Lanczos-3, 5 -> 2: negative lobes stay negative.
        {ResampleFilter::Lanczos3,
         5,
         2,
         {{0, 4, {5795, 6738, 4174, 655, -978}}, {0, 4, {-978, 655, 4174, 6740, 5793}}}},
        // Sinc, 3 -> 7 (upscaling keeps half-width 2); the centre pixel lands exactly on source 1.
        {ResampleFilter::Sinc,
         3,
         7,
         {{0, 1, {21056, -4672}},
          {0, 2, {15016, 2537, -1169}},
          {0, 2, {8497, 11276, -3389}},
          {0, 2, {0, 16384, 0}},
          {0, 2, {-3389, 11277, 8496}},
          {0, 2, {-1169, 2537, 15016}},
          {1, 2, {-4672, 21056}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const auto list = BuildResampleContributors(row.from, row.to, row.kind);
        // Has to be fatal: the loop below indexes both lists with the same i and would run past
        // the end of the shorter one.
        ASSERT_EQ(list.size(), row.expected.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].First, row.expected[i].First) << i;
            EXPECT_EQ(list[i].Last, row.expected[i].Last) << i;
            EXPECT_EQ(list[i].Weights, row.expected[i].Weights) << i;
        }
    }
}

// The default format is the one the resampler leaves its images in, so results can be compared
// directly with a filled image. QImage equality also looks at the format, not just at the colours.
QImage Filled(int w, int h, QRgb colour, QImage::Format format = Bitmap24Format) {
    QImage image(w, h, format);
    image.fill(colour);
    return image;
}

TEST(ResampleBitmap, UniformGreyStaysTheSameGrey) {
    for (int kind : AllKinds) {
        // The heights follow from the widths as n / 2 + 1, so 64 -> 9 also scales the height from
        // 33 to 5 and both passes have real work to do.
        for (auto [from, to] : {std::pair{37, 37}, std::pair{64, 9}, std::pair{9, 64}, std::pair{1, 30}}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << from << " -> " << to);
            // Deliberately not in the 24-bit format: the call has to convert the caller's source
            // in place, which the format check after it confirms.
            QImage source = Filled(from, from / 2 + 1, qRgb(137, 137, 137), QImage::Format_ARGB32);
            // A new QImage has uninitialised pixels, so the comparison with a filled image also
            // shows that each destination pixel was written.
            QImage dest(to, to / 2 + 1, Bitmap24Format);
            ResampleBitmap(source, dest, kind);
            EXPECT_EQ(source.format(), Bitmap24Format);
            EXPECT_EQ(dest, Filled(to, to / 2 + 1, qRgb(137, 137, 137)));
        }
    }
}

// Both passes divide the weighted sums by 16384 with truncation and clamp them
// to 0..255; the horizontal pass is checked on a row, the vertical pass on the
// same values as a column (its lines then come from one-pixel-wide rows).
TEST(ResampleBitmap, PassesTruncateAndClampTheWeightedSums) {
    // The expected values can be worked out from the hand-computed lists. Sinc 3 -> 7 on {255, 0,
    // 255}: the first pixel is 255 * 21056 / 16384 = 327 and is clamped to 255, the second is 255
    // * (15016 - 1169) / 16384 = 215.5 and becomes 215. On {0, 255, 0} the first sum is 255 *
    // -4672, which is clamped to 0.
    struct Row {
        const char* name;
        int kind;
        std::vector<int> source;
        std::vector<int> expected;
    } rows[] = {
        // Triangle 2 -> 4 weights {16384}, {12288, 4096}, {4096, 12288}, {16384}: 63.75 -> 63, 191.25 -> 191.
        {"truncated", ResampleFilter::Triangle, {0, 255}, {0, 63, 191, 255}},
        {"truncated halves", ResampleFilter::Triangle, {10, 20}, {10, 12, 17, 20}},
        // Sinc 3 -> 7 has negative lobes: below 0 and above 255 are clamped.
        {"clamped below", ResampleFilter::Sinc, {0, 255, 0}, {0, 39, 175, 255, 175, 39, 0}},
        {"clamped above", ResampleFilter::Sinc, {255, 0, 255}, {255, 215, 79, 0, 79, 215, 255}},
    };
    for (const Row& row : rows) {
        const int n = int(row.source.size());
        const int m = int(row.expected.size());
        // The same numbers are laid out as a row and then as a column. The other dimension stays 1
        // -> 1, so just one pass changes the values.
        for (bool vertical : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (vertical ? ", vertical" : ", horizontal"));
            QImage source(vertical ? 1 : n, vertical ? n : 1, Bitmap24Format);
            for (int i = 0; i < n; ++i)
                source.setPixel(vertical ? 0 : i, vertical ? i : 0, qRgb(row.source[size_t(i)], 0, 0));
            QImage dest(vertical ? 1 : m, vertical ? m : 1, Bitmap24Format);
            ResampleBitmap(source, dest, row.kind);
            for (int i = 0; i < m; ++i)
                EXPECT_EQ(qRed(dest.pixel(vertical ? 0 : i, vertical ? i : 0)), row.expected[size_t(i)]) << i;
        }
    }
}

TEST(ResampleBitmap, OnePixelWideRowsAreRepeated) {
    // A single source pixel leaves nothing to blend, so all filters must reproduce its colour
    // exactly, including those with negative weights.
    QImage source(1, 1, Bitmap24Format);
    source.setPixel(0, 0, qRgb(10, 200, 90));
    for (int kind : AllKinds) {
        SCOPED_TRACE(kind);
        QImage dest(100, 1, Bitmap24Format);
        ResampleBitmap(source, dest, kind);
        EXPECT_EQ(dest, Filled(100, 1, qRgb(10, 200, 90)));
    }
    // With several rows each row keeps one colour across.
    QImage column(1, 3, Bitmap24Format);
    // Three pure colours make a mix-up of rows visible.
    column.setPixel(0, 0, qRgb(255, 0, 0));
    column.setPixel(0, 1, qRgb(0, 255, 0));
    column.setPixel(0, 2, qRgb(0, 0, 255));
    QImage wide(100, 3, Bitmap24Format);
    ResampleBitmap(column, wide, ResampleFilter::BSpline);
    // B-spline may blend neighbouring rows even at equal height, so a row is compared with its own
    // first pixel and not with the source colour. That is why x starts at 1.
    for (int y = 0; y < 3; ++y) {
        for (int x = 1; x < 100; ++x)
            ASSERT_EQ(wide.pixel(x, y), wide.pixel(0, y)) << x << "," << y;
    }
}

// With one object in both roles, the result must match a run with separate images, so source
// pixels must not be overwritten before they have been used.
TEST(ResampleBitmap, SameObjectAsSourceAndDestination) {
    QImage image = Filled(20, 10, qRgb(50, 60, 70));
    // One differing pixel is needed: a uniform image comes out uniform even if pixels are read
    // from the wrong place.
    image.setPixel(3, 3, qRgb(255, 255, 255));
    // Taken before the in-place call. QImage shares its data until one side is written to, so the
    // copy keeps the old pixels.
    QImage copy = image;
    QImage expected(20, 10, Bitmap24Format);
    ResampleBitmap(copy, expected, ResampleFilter::Lanczos3);
    ResampleBitmap(image, image, ResampleFilter::Lanczos3);
    EXPECT_EQ(image, expected);
}

// Nothing to read or nowhere to write: the destination stays as it was.
TEST(ResampleBitmap, EmptySourceOrDestinationChangesNothing) {
    struct Row {
        const char* name;
        QImage source;
        QSize destSize;
    } rows[] = {
        {"no source", QImage(), {8, 8}},
        {"source without pixels", QImage(0, 5, Bitmap24Format), {8, 8}},
        {"no width", Filled(8, 8, qRgb(1, 2, 3)), {0, 8}},
        {"no height", Filled(8, 8, qRgb(1, 2, 3)), {8, 0}},
    };
    // Not const, because ResampleBitmap may convert the source it is given and therefore needs a
    // modifiable image.
    for (Row& row : rows) {
        for (int kind : AllKinds) {
            SCOPED_TRACE(testing::Message() << row.name << ", kind " << kind);
            // A size with a zero side gives a null QImage with nothing to fill. The other
            // destinations get a known colour that differs from the sources, so an unwanted write
            // would show.
            QImage dest = row.destSize.isEmpty()
                              ? QImage(row.destSize, Bitmap24Format)
                              : Filled(row.destSize.width(), row.destSize.height(), qRgb(9, 9, 9));
            const QImage before = dest;
            ResampleBitmap(row.source, dest, kind);
            EXPECT_EQ(dest, before);
        }
    }
}

// Records stage and percent of the reports and checks the remaining arguments on the spot, since
// they are the same for each report. The percentage is stored as int so that a failing comparison
// prints a number and not a character.
struct TProgressLog {
    std::vector<std::pair<TProgressStage, int>> Reports;
    TProgressEvent Event() {
        // The handler keeps a pointer to this log, so the log must stay alive and must not be
        // moved while the handler can still be called.
        return [this](QObject* sender, TProgressStage stage, uint8_t percent, bool redraw, const QRect& r,
                      const QString& message) {
            EXPECT_EQ(sender, nullptr);
            EXPECT_FALSE(redraw);
            EXPECT_TRUE(r.isNull());
            EXPECT_TRUE(message.isEmpty());
            Reports.emplace_back(stage, percent);
        };
    }
};

TEST(ResampleBitmap, ProgressReports) {
    using S = TProgressStage;
    using Reports = std::vector<std::pair<S, int>>;
    // Running reports follow the destination rows: with 4 rows they come at 25, 50 and 75, and 100
    // is left to the ending report. Heights 0 and 1 therefore give just the start and the end, so
    // a caller sees a matching pair even when there is nothing to do.
    struct Row {
        int destHeight;
        Reports expected;
    } rows[] = {
        {0, {{S::psStarting, 0}, {S::psEnding, 100}}},
        {1, {{S::psStarting, 0}, {S::psEnding, 100}}},
        {4,
         {{S::psStarting, 0},
          {S::psRunning, 25},
          {S::psRunning, 50},
          {S::psRunning, 75},
          {S::psEnding, 100}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.destHeight);
        QImage source = Filled(8, 8, qRgb(1, 2, 3));
        QImage dest(8, row.destHeight, Bitmap24Format);
        TProgressLog log;
        ResampleBitmap(source, dest, ResampleFilter::BSpline, log.Event());
        EXPECT_EQ(log.Reports, row.expected);
    }
    QImage source = Filled(50, 50, qRgb(1, 2, 3));
    // 300 rows make three rows per percent, yet a percentage may be reported once only: one start,
    // 99 running reports and one end give 101.
    QImage dest(30, 300, Bitmap24Format);
    TProgressLog log;
    ResampleBitmap(source, dest, ResampleFilter::Sinc, log.Event());
    ASSERT_EQ(log.Reports.size(), 101u);
    for (int p = 1; p < 100; ++p)
        EXPECT_EQ(log.Reports[size_t(p)], std::pair(S::psRunning, p));
}

// A handler cancels the work by throwing. The exception must reach the caller, but the ending
// stage has to be reported first so that a progress display can be closed.
TEST(ResampleBitmap, EndingIsReportedWhenTheWorkFails) {
    QImage source = Filled(8, 8, qRgb(1, 2, 3));
    QImage dest(8, 4, Bitmap24Format);
    std::vector<TProgressStage> stages;
    // Captures by reference, so the recorded stages survive the exception and can be examined
    // afterwards.
    auto onProgress = [&](QObject*, TProgressStage stage, uint8_t percent, bool, const QRect&,
                          const QString&) {
        stages.push_back(stage);
        if (stage == TProgressStage::psRunning && percent == 50)
            throw EAbort(QStringLiteral("cancelled"));
    };
    EXPECT_THROW(ResampleBitmap(source, dest, ResampleFilter::Triangle, onProgress), EAbort);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.back(), TProgressStage::psEnding);
}

// A 256 x 1 bitmap whose red channel runs 0..255, green backwards and blue in steps of two.
QImage Ramp() {
    // The three channels hold different values in nearly all columns, for example 7, 248 and 6 in
    // column 7, so a table applied to the wrong channel is noticed.
    QImage image(256, 1, Bitmap24Format);
    for (int v = 0; v < 256; ++v)
        image.setPixel(v, 0, qRgb(v, 255 - v, v / 2 * 2));
    return image;
}

// Integer arithmetic avoids floating-point doubt about exact halves: 3 * 5 over 10 gives (15 + 5)
// / 10 = 2. Inputs of zero or less return early, because integer division truncates towards zero
// and would not round negatives the same way.
int RoundHalfUp(int numerator, int denominator) {
    if (numerator <= 0)
        return 0;
    return std::min(255, (numerator + denominator / 2) / denominator);
}

TEST(AdjustColor, TableFormulas) {
    struct Row {
        const char* name;
        int red, green, blue, brightness, contrast, gamma;
        std::function<int(int)> redOf, greenOf, blueOf;
    } rows[] = {
        {"overlay dim", -70, -70, -70, 0, 0, 100, [](int v) { return RoundHalfUp(3 * v, 10); },
         [](int v) { return RoundHalfUp(3 * v, 10); }, [](int v) { return RoundHalfUp(3 * v, 10); }},
        {"downloaded template", -40, -40, -40, 0, -30, 100,
         // round(0.6 * (0.7 * (v - 127) + 127)) = round((42 v + 2286) / 100)
         [](int v) { return RoundHalfUp(42 * v + 2286, 100); },
         [](int v) { return RoundHalfUp(42 * v + 2286, 100); },
         [](int v) { return RoundHalfUp(42 * v + 2286, 100); }},
        {"red only", 50, 0, 0, 0, 0, 100, [](int v) { return RoundHalfUp(15 * v, 10); },
         [](int v) { return v; }, [](int v) { return v; }},
        {"brightness", 0, 0, 0, 20, 0, 100, [](int v) { return std::min(255, v + 51); },
         [](int v) { return std::min(255, v + 51); }, [](int v) { return std::min(255, v + 51); }},
        {"darker", 0, 0, 0, -20, 0, 100, [](int v) { return std::max(0, v - 51); },
         [](int v) { return std::max(0, v - 51); }, [](int v) { return std::max(0, v - 51); }},
        {"gamma 200", 0, 0, 0, 0, 0, 200, [](int v) { return v == 0 ? 0 : int(255 * std::sqrt(v / 255.0)); },
         [](int v) { return v == 0 ? 0 : int(255 * std::sqrt(v / 255.0)); },
         [](int v) { return v == 0 ? 0 : int(255 * std::sqrt(v / 255.0)); }},
        {"gamma 0", 0, 0, 0, 0, 0, 0, [](int) { return 0; }, [](int) { return 0; }, [](int) { return 0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QImage image = Ramp();
        AdjustBitmapColor(image, row.red, row.green, row.blue, row.brightness, row.contrast, row.gamma);
        for (int x = 0; x < 256; ++x) {
            const QRgb p = image.pixel(x, 0);
            ASSERT_EQ(qRed(p), row.redOf(x)) << "red " << x;
            // The ramp stores 255 - x in green and the next lower even number in blue, so the
            // formulas take those values and not the column number.
            ASSERT_EQ(qGreen(p), row.greenOf(255 - x)) << "green " << 255 - x;
            ASSERT_EQ(qBlue(p), row.blueOf(x / 2 * 2)) << "blue " << x / 2 * 2;
        }
    }
}

// Five zeros and a gamma of 100 are the neutral setting, which must return before the conversion
// to 24 bits; otherwise the alpha value of 40 would be lost.
TEST(AdjustColor, NothingToChangeLeavesTheBitmapAlone) {
    QImage image = Filled(4, 4, qRgba(10, 20, 30, 40), QImage::Format_ARGB32);
    const QImage before = image;
    AdjustBitmapColor(image, 0, 0, 0, 0, 0, 100);
    EXPECT_EQ(image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(image, before);
    // One step away from neutral is enough for the bitmap to be converted, even though the change
    // in colour is tiny.
    AdjustBitmapColor(image, 0, 0, 0, 0, 0, 99);
    EXPECT_EQ(image.format(), Bitmap24Format);
}

} // namespace
