#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "gradient_domain.h"

namespace {

// 2^(E - 136) for every exponent byte, 0 for E = 0.
std::vector<float> exponentScale() {
    std::vector<float> t(256, 0.0f);
    for (int e = 1; e < 256; ++e) t[e] = std::ldexp(1.0f, e - 136);
    return t;
}

// An RgbeImage of W x H grey pixels of the given mantissas (0 = black, E = 0).
std::vector<uint8_t> greyRgbe(int w, int h, const std::vector<int>& mantissas) {
    std::vector<uint8_t> img(4u * w * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int m = mantissas[y * w + x];
            uint8_t* line = &img[4u * w * y];
            line[x] = line[w + x] = line[2 * w + x] = static_cast<uint8_t>(m);
            line[3 * w + x] = m ? 136 : 0;
        }
    return img;
}

}  // namespace

TEST(LogGrid, BlackImageGivesOnesAndTheRestIsRepeated) {
    const auto scale = exponentScale();
    const std::vector<uint8_t> black(4 * 6 * 4, 0);
    std::vector<float> grid(8 * 5, -7.0f);  // GW 3, GH 2 inside GS 8 x GR 5
    EXPECT_EQ(vm::rgbeLogGrid(0, 6, 4, 3, 2, 8, 5, scale.data(), black.data(), grid.data()), 5);
    for (float v : grid) EXPECT_EQ(v, 1.0f);

    // Grey values: every cell is ln(mantissa) (scale 1 at E = 136), padding repeats.
    const auto img = greyRgbe(4, 2, {10, 20, 30, 40, 50, 60, 70, 80});
    EXPECT_EQ(vm::rgbeLogGrid(0, 4, 2, 2, 2, 3, 3, scale.data(), img.data(), grid.data()), 3);
    const float want[3][3] = {{std::log(10.f), std::log(30.f), std::log(30.f)},
                              {std::log(50.f), std::log(70.f), std::log(70.f)},
                              {std::log(50.f), std::log(70.f), std::log(70.f)}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_FLOAT_EQ(grid[y * 3 + x], want[y][x]) << x << "," << y;
}

TEST(LogGrid, BlackPixelsRepeatTheValueComputedBeforeThemFromTheMiddleOut) {
    // One row, four cells: the middle cell (2) comes first, then 1, 0, then 3.
    const auto scale = exponentScale();
    const auto img = greyRgbe(4, 1, {10, 20, 0, 0});
    std::vector<float> grid(4);
    vm::rgbeLogGrid(0, 4, 1, 4, 1, 4, 1, scale.data(), img.data(), grid.data());
    EXPECT_FLOAT_EQ(grid[2], 1.0f);
    EXPECT_FLOAT_EQ(grid[1], std::log(20.f));
    EXPECT_FLOAT_EQ(grid[0], std::log(10.f));
    EXPECT_FLOAT_EQ(grid[3], std::log(10.f));
}

TEST(LogGrid, RgbeStatisticsAndEveryBlackCellFilled) {
    const auto scale = exponentScale();
    // 3 x 2 with a single black pixel: it takes the smallest valid value.
    const auto img = greyRgbe(3, 2, {4, 16, 64, 0, 8, 32});
    std::vector<float> grid(4 * 3), stats(2, -1.0f);
    EXPECT_EQ(vm::logLumGrid(0, 3, 2, 3, 3, 2, 4, 3, stats.data(), scale.data(), nullptr, img.data(), grid.data()), 3);
    EXPECT_FLOAT_EQ(grid[4 + 0], std::log(4.f));
    for (float v : grid) EXPECT_GT(v, -1000.0f);
    const double mean = (std::log(4.) + std::log(16.) + std::log(64.) + std::log(8.) + std::log(32.)) / 5;
    EXPECT_NEAR(stats[0], std::exp(mean), 1e-3);
    EXPECT_NEAR(stats[1], 64.0 / std::exp(mean), 1e-4);
    EXPECT_FLOAT_EQ(grid[3], grid[2]) << "column beyond GW repeats the row's last";
    EXPECT_FLOAT_EQ(grid[2 * 4 + 1], grid[4 + 1]) << "rows beyond GH repeat the last";

    const std::vector<uint8_t> black(4 * 3 * 2, 0);
    EXPECT_EQ(vm::logLumGrid(0, 3, 2, 3, 3, 2, 4, 3, stats.data(), scale.data(), nullptr, black.data(), grid.data()), 3);
    EXPECT_EQ(stats[0], 0.0f);
    EXPECT_EQ(vm::logLumGrid(3, 3, 2, 3, 3, 2, 4, 3, stats.data(), scale.data(), nullptr, img.data(), grid.data()), 0);
}

TEST(LogGrid, ValueTablesForEightAndSixteenBitImages) {
    // Mode 2: a black 8-bit image through a table mapping 0 to 0 gives ln(0.01).
    std::vector<float> table8(256);
    for (int i = 0; i < 256; ++i) table8[i] = static_cast<float>(i);
    const std::vector<uint8_t> black(8 * 3, 0);  // 2 x 3 pixels, rows of 8 bytes
    std::vector<float> grid(3 * 4);
    EXPECT_EQ(vm::logLumGrid(2, 2, 3, 3, 2, 3, 3, 4, nullptr, nullptr, table8.data(), black.data(), grid.data()), 4);
    for (float v : grid) EXPECT_FLOAT_EQ(v, std::log(0.01f));

    // Mode 1: BGR 16-bit, weights 0.3 red (slot 2), 0.6 green, 0.1 blue; below 1 becomes 1.
    std::vector<float> table16(65536);
    for (int i = 0; i < 65536; ++i) table16[i] = static_cast<float>(i) * 0.5f;
    const std::vector<uint16_t> img = {100, 200, 1000, 0, 0, 0, 0, 0};  // 2 x 1, row of 8 samples
    std::vector<float> g(2);
    vm::logLumGrid(1, 2, 1, 3, 2, 1, 2, 1, nullptr, nullptr, table16.data(), img.data(), g.data());
    EXPECT_NEAR(g[0], std::log(0.3f * 500 + 0.6f * 100 + 0.1f * 50), 1e-5);
    EXPECT_FLOAT_EQ(g[1], 0.0f);
}

TEST(Relaxation, ConstantGridWithoutSourceStaysPut) {
    const int GS = 7, GR = 5;
    std::vector<float> u(GS * GR, 2.7f), f(GS * GR, 0.0f);
    vm::relaxPoisson(GS, GR, GS, GR, GS, GR, 1.0f, 25, 0, u.data(), f.data());
    for (float v : u) EXPECT_FLOAT_EQ(v, 2.7f);
}

TEST(Relaxation, ConvergesToASolutionOfThePoissonEquation) {
    // f is the discrete Laplacian of a known field (neighbours that exist,
    // minus their count times the cell); relaxing from noise must bring every
    // cell's residual near 0. The grid sits inside a larger buffer.
    const int GS = 9, GR = 6, pad = 5;
    const float h = 0.5f;
    std::vector<double> target(GS * GR);
    for (int y = 0; y < GR; ++y)
        for (int x = 0; x < GS; ++x) target[y * GS + x] = std::sin(0.4 * x) + 0.05 * x * y;
    auto laplacian = [&](const auto& v, int x, int y) {
        double s = 0;
        int n = 0;
        if (y > 0) s += v[pad + (y - 1) * GS + x], ++n;
        if (y < GR - 1) s += v[pad + (y + 1) * GS + x], ++n;
        if (x > 0) s += v[pad + y * GS + x - 1], ++n;
        if (x < GS - 1) s += v[pad + y * GS + x + 1], ++n;
        return s - n * v[pad + y * GS + x];
    };
    std::vector<double> padded(pad + GS * GR, 0.0);
    for (int i = 0; i < GS * GR; ++i) padded[pad + i] = target[i];
    std::vector<float> f(pad + GS * GR, 0.0f), u(pad + GS * GR, -99.0f);
    std::mt19937 rng(3);
    for (int y = 0; y < GR; ++y)
        for (int x = 0; x < GS; ++x) {
            f[pad + y * GS + x] = static_cast<float>(laplacian(padded, x, y) / h);
            u[pad + y * GS + x] = static_cast<float>(rng() % 1000) / 500.0f;
        }
    vm::relaxPoisson(GS, GR, GS, GR, GS, GR, h, 3000, pad, u.data(), f.data());
    for (int i = 0; i < pad; ++i) EXPECT_EQ(u[i], -99.0f) << "before the grid";
    for (int y = 0; y < GR; ++y)
        for (int x = 0; x < GS; ++x)
            EXPECT_NEAR(laplacian(u, x, y), h * f[pad + y * GS + x], 1e-3) << x << "," << y;
}
