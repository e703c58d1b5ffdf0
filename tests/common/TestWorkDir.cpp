// Linked into every test executable. CTest runs the cases of one executable as parallel
// processes that share the executable's scratch directory, and fixtures write fixed names there
// (a tool's whole output directory, "ui/first.json"): one case could read another's half-written
// files. Before any fixture runs, each process therefore moves into a directory of its own under
// the shared one, and removes it when it exits normally. A test executable started by hand,
// without LYRA_TEST_WORK, gets a fresh directory under the system's temporary directory
// instead of writing its fixtures and pictures into whatever directory it was started from
// (the source tree, as often as not).
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int removeEntry(const char* path, const struct stat* /*info*/, int /*flag*/, struct FTW* /*ftw*/)
{
    std::remove(path);
    return 0;
}

void removeTree(const std::string& dir)
{
    nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

class ProcessWorkDir
{
public:
    ProcessWorkDir()
    {
        const char* work = std::getenv("LYRA_TEST_WORK");
        std::string dir;
        if (work == nullptr || work[0] == '\0') {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/lyra-test-XXXXXX";
            if (mkdtemp(&pattern[0]) == nullptr) {
                std::fprintf(stderr, "test: no scratch directory could be made from %s\n", pattern.c_str());
                std::exit(1);
            }
            dir = pattern;
        } else {
            dir = std::string(work) + "/p" + std::to_string(getpid());
            // Left by an earlier process of the same id that did not exit normally.
            removeTree(dir);
            if (mkdir(dir.c_str(), 0755) != 0) {
                std::fprintf(stderr, "test: the scratch directory %s could not be made\n", dir.c_str());
                std::exit(1);
            }
        }
        if (chdir(dir.c_str()) != 0) {
            std::fprintf(stderr, "test: could not move into the scratch directory %s\n", dir.c_str());
            std::exit(1);
        }
        setenv("LYRA_TEST_WORK", dir.c_str(), 1);
        _dir = dir;
        _owner = getpid();
    }

    ~ProcessWorkDir()
    {
        // A forked child that exits normally must not take its parent's files with it.
        if (!_dir.empty() && getpid() == _owner) {
            removeTree(_dir);
        }
    }

    ProcessWorkDir(const ProcessWorkDir&) = delete;
    ProcessWorkDir& operator=(const ProcessWorkDir&) = delete;

private:
    std::string _dir;
    pid_t _owner = 0;
};

ProcessWorkDir processWorkDir;

} // namespace
