// Entry point of the extension module's test executable. The screen density is fixed before
// any test runs (it is computed once per process): a scale-2 screen of no particular idiom
// has 320 dots per inch, so that 7/160 inch is 14 points on a GL view of scale 1.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/Device.h"
#include "platform/linux/MainScreen.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const float scale = lyra::MainScreen::getScale();
    const lyra::InterfaceIdiom idiom = lyra::MainScreen::getIdiom();
    lyra::MainScreen::setIdiom(lyra::InterfaceIdiom::Unspecified);
    lyra::MainScreen::setScale(2);
    const int dpi = lyra::Device::getDPI();
    lyra::MainScreen::setScale(scale);
    lyra::MainScreen::setIdiom(idiom);
    if (dpi != 320) {
        fprintf(stderr, "screen density %d, not 320: the movement thresholds would differ\n", dpi);
        return 1;
    }
    return RUN_ALL_TESTS();
}
