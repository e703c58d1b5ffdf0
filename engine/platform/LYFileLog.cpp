#include "platform/LYFileLog.h"

#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "platform/AppendLog.h"
#include "platform/FileUtils.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace lyra {

namespace {

constexpr const char* kDefaultLogName = "error.log";
constexpr const char* kCallStackEvent = "write_lua_callstack";
constexpr size_t kMemoryLineSize = 1024;
constexpr size_t kEntrySize = 20480;
constexpr const char* kEntryFormat = "%s \n %s \n  %s\n";
constexpr double kBytesPerMiB = 1024.0 * 1024.0;

} // namespace

double LYGetUsedMemory()
{
    // The second field of statm is the resident set in pages.
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) {
        return kMemoryQueryFailed;
    }
    unsigned long sizePages = 0;
    unsigned long residentPages = 0;
    int fields = std::fscanf(statm, "%lu %lu", &sizePages, &residentPages);
    std::fclose(statm);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (fields != 2 || pageSize <= 0) {
        return kMemoryQueryFailed;
    }
    return static_cast<double>(residentPages) * static_cast<double>(pageSize) / kBytesPerMiB;
}

double LYGetUseableMemory()
{
    long freePages = ::sysconf(_SC_AVPHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (freePages < 0 || pageSize <= 0) {
        return kMemoryQueryFailed;
    }
    return static_cast<double>(freePages) * static_cast<double>(pageSize) / kBytesPerMiB;
}

bool LYFileLog(const char* message, const char* fileName)
{
    if (message == nullptr || message[0] == '\0') {
        return false;
    }
    const std::string name = fileName ? fileName : kDefaultLogName;
    FileUtils* files = FileUtils::getInstance();
    const std::string path = (files ? files->getWritablePath() : std::string()) + name;

    char memoryLine[kMemoryLineSize];
    std::snprintf(memoryLine, sizeof memoryLine, "memoryinfo: %.1fM/%.1fM", LYGetUsedMemory(),
                  LYGetUseableMemory());

    std::time_t now = std::time(nullptr);
    struct tm local;
    char timeText[64] = "";
    if (::localtime_r(&now, &local)) {
        ::asctime_r(&local, timeText);
    }

    // A message too long for the entry buffer is cut (at a character boundary) so that the
    // memory line and the time still close the entry.
    char entry[kEntrySize];
    const int frame = std::snprintf(entry, sizeof entry, kEntryFormat, "", memoryLine, timeText);
    const size_t room = sizeof entry - 1 - static_cast<size_t>(frame > 0 ? frame : 0);
    size_t messageLength = std::strlen(message);
    if (messageLength > room) {
        messageLength = room;
        while (messageLength > 0 && (static_cast<unsigned char>(message[messageLength]) & 0xC0) == 0x80) {
            --messageLength;
        }
    }
    const std::string kept(message, messageLength);
    int length = std::snprintf(entry, sizeof entry, kEntryFormat, kept.c_str(), memoryLine, timeText);
    if (length < 0) {
        length = 0;
    } else if (static_cast<size_t>(length) >= sizeof entry) {
        length = static_cast<int>(sizeof entry) - 1;
    }

    // One write of the whole entry, whoever else appends (never waiting on a FIFO or a device
    // put where the log goes: the entry is lost instead).
    const bool written = append_log::append(path, std::string(entry, static_cast<size_t>(length)), kEntrySize + 1);

    // Listeners exist only on a director's dispatcher, so without a director there is
    // nobody to tell and none is made just for this. A listener that fails while it is told
    // (the scripts' call stack it asks for trips an assertion) has its entry written, but is
    // not told of it: told again, it would fail again, each time one level deeper, until the
    // stack runs out.
    static bool announcing = false;
    if (name == kDefaultLogName && !announcing) {
        Director* director = Director::peekInstance();
        EventDispatcher* dispatcher = director ? director->getEventDispatcher() : nullptr;
        if (dispatcher) {
            EventCustom event(kCallStackEvent);
            announcing = true;
            // However the dispatch ends (a Lua error may unwind through it).
            struct Reset
            {
                ~Reset() { announcing = false; }
            } reset;
            dispatcher->dispatchEvent(&event);
        }
    }
    return written;
}

} // namespace lyra
