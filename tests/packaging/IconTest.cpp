#include "window/Artwork.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

// The icon theme's SVG is a drawing by hand of the icon the window draws in code. Both are
// rendered at several sizes and compared pixel by pixel, so that a change to one without the
// other shows.

namespace {

QImage Rendered(QSvgRenderer& svg, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter, QRectF(0, 0, size, size));
    return image;
}

struct Difference {
    double mean = 0;   // over all channels, 0 to 255
    double beyond = 0; // share of pixels with a channel off by more than a quarter
};

Difference Compare(const QImage& a, const QImage& b) {
    double sum = 0;
    long beyond = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int channels[] = {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))};
            for (int c : channels)
                sum += c;
            if (*std::max_element(std::begin(channels), std::end(channels)) > 64)
                ++beyond;
        }
    }
    const double pixels = static_cast<double>(a.width()) * a.height();
    return {sum / (pixels * 4), static_cast<double>(beyond) / pixels};
}

class IconFile : public ::testing::TestWithParam<int> {};

TEST_P(IconFile, LooksLikeTheWindowIcon) {
    const int size = GetParam();
    QSvgRenderer svg(QStringLiteral(PX_ICON_SVG));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBoxF(), QRectF(0, 0, 32, 32));

    const QImage drawn =
        WindowIconPixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage file = Rendered(svg, size);
    const Difference difference = Compare(drawn, file);
    // Only anti-aliasing at edges may differ; a moved sun or another colour does not pass.
    EXPECT_LT(difference.mean, 2.0) << "size " << size;
    EXPECT_LT(difference.beyond, 0.01) << "size " << size;
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconFile, ::testing::Values(16, 32, 48, 256));

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
