#include "services/CUDID.h"

#include "services/DeviceStandIns.h"

#include "base/Log.h"
#include "base/RegularFile.h"
#include "platform/FileReplace.h"

#include <cstdio>
#include <random>
#include <sstream>
#include <sys/stat.h>

namespace udid_detail {

// The service text as a file name: anything but letters, digits, '.', '-' and '_' becomes '_'.
std::string itemPath(const std::string& service)
{
    std::string name = service.empty() ? std::string("_") : service;
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || (c == '.' && &c != &name[0]);
        if (!plain) {
            c = '_';
        }
    }
    const std::string folder = device_services::Folder() + "keychain";
    ::mkdir(folder.c_str(), 0700);
    return folder + "/" + name;
}

} // namespace udid_detail

std::optional<std::map<std::string, std::string>> KeychainHelper::load(const std::string& service)
{
    lyra::regular_file::Stream in(udid_detail::itemPath(service), std::ios::in);
    if (!in) {
        return std::nullopt;
    }
    std::map<std::string, std::string> data;
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) {
            data[line.substr(0, tab)] = line.substr(tab + 1);
        }
    }
    return data;
}

void KeychainHelper::save(const std::string& service, const std::map<std::string, std::string>& data)
{
    // Replaced whole under the item's lock (never deleted first and written again): a kill or
    // a failed write leaves the old item, and another process saving it at once neither reads
    // a part of this one nor loses its own to an emptied file.
    std::ostringstream out;
    for (const auto& entry : data) {
        out << entry.first << "\t" << entry.second << "\n";
    }
    std::string why;
    if (!lyra::FileLock(udid_detail::itemPath(service)).replace(out.str(), 0600, &why)) {
        device_services::Log("keychain save " + service + " failed: " + why);
        return;
    }
    device_services::Log("keychain save " + service);
}

void KeychainHelper::deleteData(const std::string& service)
{
    // Under the item's lock, so that it never goes between another process's read and write.
    const lyra::FileLock lock(udid_detail::itemPath(service));
    // Held all the while by another process (stopped, or hung), which may be between its read
    // and its write: the item is left to it, and the delete said to have failed.
    if (lock.busy()) {
        device_services::Log("keychain delete " + service + " failed: " + lock.failure());
        return;
    }
    std::remove(udid_detail::itemPath(service).c_str());
}

std::string CUDID::uuid()
{
    std::random_device device;
    std::mt19937_64 random((static_cast<unsigned long long>(device()) << 32) ^ device());
    unsigned char bytes[16];
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(random());
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::string CUDID::GetUDID()
{
    const auto stored = KeychainHelper::load(kKey);
    if (stored) {
        const auto it = stored->find(kKey);
        if (it != stored->end() && !it->second.empty()) {
            lyra::log("udid:%s", it->second.c_str());
            return it->second;
        }
    }
    lyra::log("save");
    const std::string identifier = uuid();
    KeychainHelper::save(kKey, {{kKey, identifier}});
    return identifier;
}
