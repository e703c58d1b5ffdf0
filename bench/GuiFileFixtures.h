// The common options of one widget in a GUI file, as the editor writes them: the benchmarks
// that build GUI files in memory describe each widget with these.
#pragma once

#include <sstream>
#include <string>

namespace bench_gui_file {

inline std::string options(const std::string& name, int tag, float x, float y, float w, float h)
{
    std::ostringstream o;
    o << R"("name": ")" << name << R"(", "tag": )" << tag << R"(, "actiontag": )" << tag << R"(, "x": )" << x
      << R"(, "y": )" << y << R"(, "width": )" << w << R"(, "height": )" << h
      << R"(, "ignoreSize": false, "touchAble": true, "scaleX": 1, "scaleY": 1, "rotation": 0,
      "visible": true, "ZOrder": 0, "opacity": 255, "colorR": 255, "colorG": 255, "colorB": 255,
      "anchorPointX": 0.5, "anchorPointY": 0.5)";
    return o.str();
}

} // namespace bench_gui_file
