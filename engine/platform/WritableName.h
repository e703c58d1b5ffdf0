// The names under which scripts ask the engine to write a file below one of its own directories
// (the writable directory for RenderTexture:saveToFile, the runner's output directory for
// Runner.capture): relative, naming a file, and without a ".." step, so that whatever a script
// passes the file stays inside. One rule for every such writer.
#pragma once

#include <string>

namespace lyra {

// Empty when the name is one a script may write under; otherwise why it is not ("an absolute
// name", "no file name", "a \"..\" step").
std::string refusedInsideName(const std::string& name);

} // namespace lyra
