#include "services/CUDID.h"

#include "services/DeviceStandIns.h"

#include "base/Log.h"
#include "base/RegularFile.h"
#include "platform/FileReplace.h"
#include "platform/KeptFileChanges.h"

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

// An item's dictionary: one "key<TAB>value" line each.
std::map<std::string, std::string> itemData(const std::string& text)
{
    std::istringstream in(text);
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

// The identifier an item holds; empty for none.
std::string storedIdentifier(const std::string& text)
{
    const auto data = itemData(text);
    const auto it = data.find(CUDID::kKey);
    return it == data.end() ? std::string() : it->second;
}

} // namespace udid_detail

std::optional<std::map<std::string, std::string>> KeychainHelper::load(const std::string& service)
{
    // With this process's own saves and deletes that another process's lock has held back.
    std::string text;
    bool exists = false;
    if (!lyra::readChangedFile(udid_detail::itemPath(service), text, exists) || !exists) {
        return std::nullopt;
    }
    return udid_detail::itemData(text);
}

void KeychainHelper::save(const std::string& service, const std::map<std::string, std::string>& data)
{
    // Replaced whole under the item's lock (never deleted first and written again): a kill or
    // a failed write leaves the old item, and another process saving it at once neither reads
    // a part of this one nor loses its own to an emptied file. Saved while another process
    // holds the lock, it is kept and written later, in order (KeptFileChanges.h).
    std::ostringstream out;
    for (const auto& entry : data) {
        out << entry.first << "\t" << entry.second << "\n";
    }
    std::string why;
    bool kept = false;
    const std::string text = out.str();
    if (!lyra::changeFile(
            udid_detail::itemPath(service),
            [text](std::string& bytes, bool& exists) {
                bytes = text;
                exists = true;
            },
            lyra::EditReads::NOTHING, 0600, &why, &kept)) {
        device_services::Log("keychain save " + service + (kept ? " kept for a later write: " : " failed: ") + why);
        return;
    }
    device_services::Log("keychain save " + service);
}

void KeychainHelper::deleteData(const std::string& service)
{
    // Under the item's lock, so that it never goes between another process's read and write;
    // held back by another process's lock, it is kept and done later, after this process's
    // earlier saves and before its later ones.
    std::string why;
    bool kept = false;
    if (!lyra::changeFile(
            udid_detail::itemPath(service), [](std::string&, bool& exists) { exists = false; },
            lyra::EditReads::NOTHING, lyra::FileLock::kKeepMode, &why, &kept)) {
        device_services::Log("keychain delete " + service + (kept ? " kept for a later write: " : " failed: ") + why);
    }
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
    const std::string made = uuid();
    // Stored under the item's lock only where the item holds none: one another process made at
    // the same first start, or stored while a change of ours was held back by its lock, has been
    // given out by that process and is read by later runs, and is never replaced.
    const std::string line = std::string(kKey) + "\t" + made + "\n";
    std::string why;
    bool kept = false;
    if (!lyra::changeFile(
            udid_detail::itemPath(kKey),
            [line](std::string& bytes, bool& exists) {
                if (!exists || udid_detail::storedIdentifier(bytes).empty()) {
                    bytes = line;
                    exists = true;
                }
            },
            lyra::EditReads::CONTENTS_OR_NONE, 0600, &why, &kept)) {
        device_services::Log(std::string("keychain save ") + kKey + (kept ? " kept for a later write: " : " failed: ") +
                             why);
        return made;
    }
    device_services::Log(std::string("keychain save ") + kKey);
    // The one stored: this one, or another process's stored first.
    std::string bytes;
    bool exists = false;
    if (lyra::readChangedFile(udid_detail::itemPath(kKey), bytes, exists) && exists) {
        const std::string stored = udid_detail::storedIdentifier(bytes);
        if (!stored.empty()) {
            return stored;
        }
    }
    return made;
}
