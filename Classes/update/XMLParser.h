// Reads the update server's XML files through the engine's SAX parser: the four texts of
// version.txt and the "file" entries of the file list.
#pragma once

#include "platform/SAXParser.h"
#include "update/UpdateRules.h"

#include <string>
#include <vector>

class CVersionInfo;

class XMLParser : public lyra::SAXDelegator
{
public:
    // Parses the bytes; the "file" elements refill m_downloadList, and when info is given the
    // texts of "curversion", "lastapkpath", "dlgmsg_wifi" and "dlgmsg_nowifi" go into it.
    void ParseData(const std::string& bytes, CVersionInfo* info);
    // Reads the file first; false when it cannot be read.
    bool ParseFile(const std::string& path, CVersionInfo* info);

    std::vector<CUpdatePackInfo> m_downloadList;
    // Entries refused for their path or version, for the log.
    std::vector<std::string> m_refused;

    void startElement(void* ctx, const char* name, const char** atts) override;
    void endElement(void* ctx, const char* name) override;
    void textHandler(void* ctx, const char* s, int len) override;

private:
    CVersionInfo* m_info = nullptr;
    std::string* m_text = nullptr;
};
