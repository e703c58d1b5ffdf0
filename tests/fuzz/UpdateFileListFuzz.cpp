// The update's file list (versionlist.xml): every entry kept names a path that stays under
// the staging and installed folders and writes one line of the loaded-files log that reads
// back as itself.
#include "FuzzSupport.h"

#include "update/UpdateRules.h"
#include "update/XMLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    XMLParser parser;
    parser.ParseData(std::string(reinterpret_cast<const char*>(data), size), nullptr);
    for (const CUpdatePackInfo& entry : parser.m_downloadList) {
        FUZZ_CHECK(update_rules::IsSafeListPath(entry.m_updateFilePath));
        const std::vector<CUpdatePackInfo> back = update_rules::ParseLoadedLog(update_rules::LoadedLogLine(entry));
        FUZZ_CHECK(back.size() == 1);
        FUZZ_CHECK(back[0].m_updateFilePath == entry.m_updateFilePath);
        FUZZ_CHECK(back[0].m_size == entry.m_size);
        FUZZ_CHECK(back[0].m_version == entry.m_version);
    }
    return 0;
}
