// Version texts (localversion.txt, the bundle's version, the server's): the input is split at
// its first line feed into two texts. Never read out of range; the local rule answers one of
// its two texts; the version rule one of its outcomes.
#include "FuzzSupport.h"

#include "update/UpdateRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\n');
    const std::string first = input.substr(0, split);
    const std::string second = split == std::string::npos ? std::string() : input.substr(split + 1);
    const std::vector<int> components = update_rules::VersionComponents(first);
    size_t dots = 0;
    for (char c : first) {
        dots += c == '.';
    }
    FUZZ_CHECK(first.empty() ? components.empty() : components.size() == dots + 1);
    bool deleted = false;
    const std::string local = update_rules::LocalVersion(first, true, second, &deleted);
    FUZZ_CHECK(local == first || local == second);
    const int outcome = update_rules::VersionRule(second, local);
    FUZZ_CHECK(outcome >= -1 && outcome <= 4);
    FUZZ_CHECK(update_rules::VersionComponents(update_rules::InstalledVersionText(second)).size() == 3);
    return 0;
}
