// Where the scripts are while they call the engine: the script's file and line
// ("[string \"script/ships.lua\"]:12"), for what the engine says of such a call without refusing
// it (a name it was asked for and does not know), so that the line names the script's line as a
// refusal does. The script host installs the reader; the engine below it only asks.
#pragma once

#include <functional>
#include <string>

namespace lyra {

using ScriptPlaceReader = std::function<std::string()>;

// Installs the reader of owner (the script host); forgetScriptPlaceReader(owner) takes it out
// again, and leaves another owner's reader alone. Main thread.
void setScriptPlaceReader(const void* owner, ScriptPlaceReader reader);
void forgetScriptPlaceReader(const void* owner);

// The place of the script call under way; empty when none is, when no reader is installed, or
// on any thread but the one that installed it.
std::string scriptCallPlace();

} // namespace lyra
