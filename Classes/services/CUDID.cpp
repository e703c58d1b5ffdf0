#include "services/CUDID.h"

#include "services/DeviceStandIns.h"

#include "base/Log.h"
#include "base/RegularFile.h"
#include "platform/FileReplace.h"
#include "platform/KeptFileChanges.h"

#include <cstdio>
#include <mutex>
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

// The identifier this process gave out, by keychain item (a test run moves the writable
// directory between cases; a game run has one item).
std::mutex g_givenMutex;
std::map<std::string, std::string> g_given;

// Stores the identifier under the item's lock where the item holds none; answers what the
// item holds afterwards (another process's, stored first, or this one), or empty when the
// write failed or waits for another process's lock.
std::string storeUnlessStored(const std::string& path, const std::string& made)
{
    const std::string line = std::string(CUDID::kKey) + "\t" + made + "\n";
    std::string why;
    bool kept = false;
    if (!lyra::changeFile(
            path,
            [line](std::string& bytes, bool& exists) {
                if (!exists || storedIdentifier(bytes).empty()) {
                    bytes = line;
                    exists = true;
                }
            },
            lyra::EditReads::CONTENTS_OR_NONE, 0600, &why, &kept)) {
        device_services::Log(std::string("keychain save ") + CUDID::kKey +
                             (kept ? " kept for a later write: " : " failed: ") + why);
        return std::string();
    }
    device_services::Log(std::string("keychain save ") + CUDID::kKey);
    std::string bytes;
    bool exists = false;
    if (lyra::readChangedFile(path, bytes, exists) && exists) {
        return storedIdentifier(bytes);
    }
    return std::string();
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
    if (service == CUDID::kKey) {
        // The identifier is dropped on purpose: the next call makes a new one.
        std::lock_guard<std::mutex> lock(udid_detail::g_givenMutex);
        udid_detail::g_given.erase(udid_detail::itemPath(service));
    }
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
    // Any thread: the identifier given out is the process's, and two callers at once are
    // given the same one.
    std::lock_guard<std::mutex> lock(udid_detail::g_givenMutex);
    const std::string path = udid_detail::itemPath(kKey);
    std::string& given = udid_detail::g_given[path];
    const auto stored = KeychainHelper::load(kKey);
    const auto it = stored ? stored->find(kKey) : std::map<std::string, std::string>::const_iterator();
    const std::string held = stored && it != stored->end() ? it->second : std::string();
    if (!given.empty()) {
        // A caller already has this process's identifier (made while the item could not be
        // written, or read before another process replaced it): a device id that changed within
        // a run would make the servers take one device for two, so the run keeps it. Another
        // process's stored meanwhile is left as it is, and is the one later runs read.
        if (held.empty()) {
            // Stored now if the storage takes it, so that later runs read the same one.
            udid_detail::storeUnlessStored(path, given);
        }
        return given;
    }
    if (!held.empty()) {
        lyra::log("udid:%s", held.c_str());
        given = held;
        return given;
    }
    lyra::log("save");
    // Stored under the item's lock only where the item holds none: one another process made at
    // the same first start, or stored while a change of ours was held back by its lock, has been
    // given out by that process and is read by later runs, and is never replaced. Where the
    // write fails or waits, the one made is given out all the same, and kept for the run.
    const std::string made = uuid();
    const std::string kept = udid_detail::storeUnlessStored(path, made);
    given = kept.empty() ? made : kept;
    return given;
}
