// Shared fixture of the editor reader tests: the widget tests' headless director and touch
// injection, plus GUI files written into the test's own directory and their binary twins
// made by tools/lsb-pack.
#pragma once

#include "ui/UITestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "editor-support/ActionManagerEx.h"
#include "editor-support/GUIReader.h"

namespace lyra::test {

class StudioTest : public UITest
{
protected:
    void TearDown() override
    {
        lystudio::ActionManagerEx::destroyInstance();
        lystudio::GUIReader::destroyInstance();
        UITest::TearDown();
    }

    std::string writeText(const std::string& name, const std::string& text)
    {
        const std::string path = dir + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out << text;
        return path;
    }

    // The container twin of a JSON file written by writeText, through the project's writer
    // (with scene: in the scene exporter's member order).
    static std::string pack(const std::string& jsonPath, const std::string& lsbPath, bool compress = false,
                            bool scene = false)
    {
        const std::string command = std::string(LYRA_PYTHON3) + " " + LYRA_LSB_PACK + (compress ? " --compress " : " ")
                                    + (scene ? "--scene " : "") + "'" + jsonPath + "' '" + lsbPath + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return lsbPath;
    }

    std::string writeTwin(const std::string& stem, const std::string& json, bool compress = false)
    {
        const std::string jsonPath = writeText(stem + ".json", json);
        return pack(jsonPath, dir + "/" + stem + ".lsb", compress);
    }

    // A solid square PNG of one colour.
    std::string writeSquare(const std::string& name, int size, uint8_t r, uint8_t g, uint8_t b)
    {
        Bytes rgba;
        for (int i = 0; i < size * size; ++i) {
            rgba.insert(rgba.end(), {r, g, b, 255});
        }
        return writePNG(name, size, size, rgba);
    }
};

} // namespace lyra::test
