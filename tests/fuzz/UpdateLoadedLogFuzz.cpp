// The loaded-files log (versionlist_last.xml) left by an earlier attempt: every entry read
// names a safe path, and writing the entries again and reading them back gives the same.
#include "FuzzSupport.h"

#include "update/UpdateRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<CUpdatePackInfo> entries =
        update_rules::ParseLoadedLog(std::string(reinterpret_cast<const char*>(data), size));
    std::string again;
    for (const CUpdatePackInfo& entry : entries) {
        FUZZ_CHECK(update_rules::IsSafeListPath(entry.m_updateFilePath));
        again += update_rules::LoadedLogLine(entry);
    }
    const std::vector<CUpdatePackInfo> back = update_rules::ParseLoadedLog(again);
    FUZZ_CHECK(back.size() == entries.size());
    for (size_t i = 0; i < back.size(); ++i) {
        FUZZ_CHECK(back[i].m_updateFilePath == entries[i].m_updateFilePath);
        FUZZ_CHECK(back[i].m_size == entries[i].m_size);
    }
    return 0;
}
