/*
 * Judges a script's file name by its spelling alone, without looking at the disk.
 */
#include "platform/WritableName.h"

#include <filesystem>

namespace lyra {

std::string refusedInsideName(const std::string& name)
{
    const std::filesystem::path path(name);
    if (path.empty() || !path.has_filename()) {
        return "no file name";
    }
    if (path.is_absolute()) {
        return "an absolute name";
    }
    // Whole steps are compared: "a..b" passes, "a/../b" does not.
    for (const std::filesystem::path& step : path) {
        if (step == "..") {
            return "a \"..\" step";
        }
    }
    return std::string();
}

} // namespace lyra
