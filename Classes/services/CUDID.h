// A device identifier kept in the keychain (our stand-in: device/keychain/<service>), and the
// keychain helper it uses.
#pragma once

#include <map>
#include <optional>
#include <string>

class KeychainHelper
{
public:
    // The stored dictionary, or none when there is no item (or it cannot be read).
    static std::optional<std::map<std::string, std::string>> load(const std::string& service);
    // Deletes an existing item, then adds one with the dictionary.
    static void save(const std::string& service, const std::map<std::string, std::string>& data);
    // Deleting the identifier's item (CUDID::kKey) also drops the one this run gave out.
    static void deleteData(const std::string& service);
};

class CUDID
{
public:
    // The application's reverse-domain identifier, the key of the keychain item.
    static constexpr const char* kKey = "com.lyra.game";
    // A new random UUID in its canonical text form.
    static std::string uuid();
    // The identifier the keychain item holds; where it holds none, a new one, stored unless
    // another process stored its own first (that one is answered then). The first one a run
    // gives out is answered by every later call of the run (a write that failed or waits, or
    // another process storing its own later, changes nothing), until deleteData drops it. Any
    // thread.
    static std::string GetUDID();
};
