// Update packages from untrusted bytes, unpacked by the package updater into a storage
// directory inside the scratch directory.
//
// What must hold: unpacking never writes outside the storage directory (the scratch
// directory holds nothing else afterwards but the downloaded package beside it), a package with an entry whose name leaves the
// storage directory, or whose entries claim to unpack to more than the updater's limit, is
// refused before anything is written, and nothing written is larger than the limit.
#include "FuzzSupport.h"

#include "base/unzip.h"
#include "network/AssetsManager.h"
#include "network/UpdateFiles.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

struct Unpacker : lyra::extension::AssetsManager
{
    using AssetsManager::AssetsManager;
    bool unpack() { return uncompress(); }
};

// Whether any entry of the archive names a place outside the directory it is unpacked into,
// or the entries' declared sizes together pass the limit.
bool mustBeRefused(const std::string& path)
{
    lyra::unzFile zip = lyra::unzOpen(path.c_str());
    if (!zip) {
        return false;
    }
    bool escaping = false;
    uint64_t declared = 0;
    char name[512];
    lyra::unz_file_info info;
    for (int r = lyra::unzGoToFirstFile(zip); r == lyra::UNZ_OK && !escaping; r = lyra::unzGoToNextFile(zip)) {
        if (lyra::unzGetCurrentFileInfo(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != lyra::UNZ_OK ||
            info.size_filename >= sizeof(name)) {
            break;
        }
        declared += static_cast<uint64_t>(info.uncompressed_size);
        const std::string n = name;
        escaping = declared > lyra::extension::AssetsManager::kMaxUnpackedSize || n.empty() || n[0] == '/' || n.find('\\') != std::string::npos || n == ".." ||
                   n.rfind("../", 0) == 0 || n.find("/../") != std::string::npos ||
                   (n.size() >= 3 && n.compare(n.size() - 3, 3, "/..") == 0);
    }
    lyra::unzClose(zip);
    return escaping;
}

} // namespace

// What is checked is where unpacking writes, not that it reaches the disk: the syncs each
// unpacked entry and installation take would make every input wait on the disk.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    lyra::network::update_files::setSyncForTesting([](int) { return 0; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace fs = std::filesystem;
    const std::string root = lyra::fuzz::scratchDirectory();
    const std::string storage = root + "storage/";
    std::error_code ec;
    fs::remove_all(storage, ec);
    fs::create_directories(storage, ec);
    FUZZ_CHECK(!ec);
    // The updater keeps its download beside the storage directory.
    const std::string package = root + "storage-package.zip";
    lyra::fuzz::writeFile(package, data, size);

    const bool escaping = mustBeRefused(package);
    Unpacker unpacker("http://127.0.0.1/package.zip", "http://127.0.0.1/version", storage.c_str());
    const bool unpacked = unpacker.unpack();

    for (const auto& entry : fs::directory_iterator(root)) {
        FUZZ_CHECK(entry.path().filename() == "storage" || entry.path().filename() == "storage-package.zip");
    }
    uint64_t written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(storage)) {
        if (entry.is_regular_file()) {
            written += static_cast<uint64_t>(entry.file_size());
        }
    }
    FUZZ_CHECK(written <= lyra::extension::AssetsManager::kMaxUnpackedSize);
    if (escaping) {
        // Refused before anything was written: the storage directory stays empty.
        FUZZ_CHECK(!unpacked);
        FUZZ_CHECK(fs::is_empty(storage, ec));
    }
    fs::remove_all(storage, ec);
    fs::remove(package, ec);
    return 0;
}
