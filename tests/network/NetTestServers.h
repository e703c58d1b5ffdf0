// The local servers of the network tests (tests/network/net_test_servers.py, started once per
// test process) and a plain HTTP fetch for asking them what they saw. Needs LYRA_PYTHON3 and
// LYRA_NET_SERVERS.
#pragma once

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace lyra::test {

inline std::string workDir()
{
    const char* dir = std::getenv("LYRA_TEST_WORK");
    return dir ? dir : ".";
}

struct LocalServers
{
    int http = 0;
    int https = 0;
    int ws = 0;
    std::string root; // served under /files/ and /halfway/
    // The HTTPS server's own certificate (PEM), trusted by nothing until a test names it.
    std::string certificate;
    pid_t pid = -1;

    std::string httpUrl(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(http) + path; }
    std::string httpsUrl(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(https) + path; }
    std::string wsUrl(const std::string& path = "/") const { return "ws://127.0.0.1:" + std::to_string(ws) + path; }
};

// Starts the servers on first use; they end with the test process (their stdin closes).
inline const LocalServers& servers()
{
    static LocalServers s = [] {
        LocalServers result;
        const std::string dir = workDir();
        result.root = dir + "/served";
        std::system(("mkdir -p '" + result.root + "'").c_str());
        // Per process: test processes run in parallel in the same directory.
        const std::string cert = dir + "/server-cert-" + std::to_string(getpid()) + ".pem";
        const std::string key = dir + "/server-key-" + std::to_string(getpid()) + ".pem";
        const std::string makeCert = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 "
                                     "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                     key + "' -out '" + cert + "' >/dev/null 2>&1";
        if (std::system(makeCert.c_str()) != 0) {
            ADD_FAILURE() << "openssl could not make the test certificate";
            return result;
        }
        int out[2];
        int in[2];
        if (pipe(out) != 0 || pipe(in) != 0) {
            ADD_FAILURE() << "pipe";
            return result;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl(LYRA_PYTHON3, LYRA_PYTHON3, "-u", LYRA_NET_SERVERS, result.root.c_str(), cert.c_str(), key.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        // in[1] stays open (and is not inherited by later children) until this process ends.
        fcntl(in[1], F_SETFD, FD_CLOEXEC);
        FILE* ports = fdopen(out[0], "r");
        char line[128] = {};
        if (!ports || !std::fgets(line, sizeof(line), ports) ||
            std::sscanf(line, "PORTS %d %d %d", &result.http, &result.https, &result.ws) != 3) {
            ADD_FAILURE() << "the test servers did not start: " << line;
        }
        // The server has read them by the time it reports its ports.
        unlink(key.c_str());
        result.certificate = cert;
        result.pid = pid;
        return result;
    }();
    return s;
}

// A plain GET on the test thread (not through the code under test).
inline std::string fetch(const std::string& url)
{
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* d) {
            static_cast<std::string*>(d)->append(p, s * n);
            return s * n;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return body;
}

} // namespace lyra::test
