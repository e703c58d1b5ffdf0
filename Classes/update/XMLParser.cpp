#include "update/XMLParser.h"

#include "update/CUpdateManager.h"

#include "base/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

void XMLParser::ParseData(const std::string& bytes, CVersionInfo* info)
{
    m_downloadList.clear();
    m_refused.clear();
    m_info = info;
    m_text = nullptr;
    lyra::SAXParser parser;
    parser.init("UTF-8");
    parser.setDelegator(this);
    parser.parse(bytes.data(), bytes.size());
    m_info = nullptr;
    m_text = nullptr;
}

bool XMLParser::ParseFile(const std::string& path, CVersionInfo* info)
{
    // The update's files in the writable directory: nothing but a regular file is read, so
    // that a FIFO put there never holds the main thread.
    const int fd = lyra::regular_file::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    std::string bytes;
    char buffer[16384];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    if (got < 0) {
        return false;
    }
    ParseData(bytes, info);
    return true;
}

void XMLParser::startElement(void*, const char* name, const char** atts)
{
    m_text = nullptr;
    if (!name) {
        return;
    }
    if (m_info) {
        // A value is the text of its element alone: it starts empty at the start tag and
        // gathers every text the parser reports inside.
        std::string* field = nullptr;
        if (std::strcmp(name, "curversion") == 0) {
            field = &m_info->m_curVersion;
        } else if (std::strcmp(name, "lastapkpath") == 0) {
            field = &m_info->m_lastIPAPath;
        } else if (std::strcmp(name, "dlgmsg_wifi") == 0) {
            field = &m_info->m_ipaDlgMsgWifi;
        } else if (std::strcmp(name, "dlgmsg_nowifi") == 0) {
            field = &m_info->m_ipaDlgMsgNoWifi;
        }
        if (field) {
            field->clear();
            m_text = field;
        }
    }
    if (std::strcmp(name, "file") != 0) {
        return;
    }
    CUpdatePackInfo entry;
    bool checksumSafe = true;
    for (int i = 0; atts && atts[i] && atts[i + 1]; i += 2) {
        if (std::strcmp(atts[i], "path") == 0) {
            entry.m_updateFilePath = atts[i + 1];
        } else if (std::strcmp(atts[i], "version") == 0) {
            entry.m_version = atts[i + 1];
        } else if (std::strcmp(atts[i], "size") == 0) {
            entry.m_size = update_rules::LeadingInt(atts[i + 1]);
        } else if (std::strcmp(atts[i], "md5") == 0) {
            checksumSafe = update_rules::ReadListChecksum(atts[i + 1], &entry.m_md5);
        }
    }
    // The path is joined under the staging and installed folders, and path and version go
    // into the space-separated loaded-files log: both must stay inside and on one line.
    const bool versionSafe = entry.m_version.find_first_of(" \t\r\n") == std::string::npos;
    // A checksum that is none could never be met: the entry is refused rather than fetched for ever.
    if (!update_rules::IsSafeListPath(entry.m_updateFilePath) || !versionSafe || !checksumSafe) {
        m_refused.push_back(entry.m_updateFilePath);
        return;
    }
    m_downloadList.push_back(entry);
}

void XMLParser::endElement(void*, const char*)
{
    m_text = nullptr;
}

void XMLParser::textHandler(void*, const char* s, int len)
{
    if (m_text && s && len > 0) {
        m_text->append(s, static_cast<size_t>(len));
    }
}
