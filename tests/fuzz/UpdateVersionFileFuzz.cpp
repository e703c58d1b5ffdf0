// The update server's version.txt as the update check reads it: never a crash, and the
// version rule answers one of its outcomes (or the refusal of a version without five parts)
// for whatever the file holds.
#include "FuzzSupport.h"

#include "update/CUpdateManager.h"
#include "update/UpdateRules.h"
#include "update/XMLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    XMLParser parser;
    CVersionInfo info;
    parser.ParseData(std::string(reinterpret_cast<const char*>(data), size), &info);
    const int outcome = update_rules::VersionRule(info.m_curVersion, "1.2.5");
    FUZZ_CHECK(outcome >= -1 && outcome <= 4);
    FUZZ_CHECK((outcome == -1) == (update_rules::VersionComponents(info.m_curVersion).size() < 5));
    for (const CUpdatePackInfo& entry : parser.m_downloadList) {
        FUZZ_CHECK(update_rules::IsSafeListPath(entry.m_updateFilePath));
    }
    return 0;
}
