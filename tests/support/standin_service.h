#pragma once

#include "platform/child_process.h"
#include "platform/file_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace runtest {

// The stand-in account service (standin/service/start-for-test.sh) for one test: HTTPS on
// 127.0.0.1 with a CA of its own, accounts given as groups of add-account options.
// MERIDOX_SERVICE_URL and MERIDOX_CA_FILE point at it while the object lives.
class StandinService {
public:
    StandinService(const std::string& folder, const std::vector<std::vector<std::string>>& accounts)
        : m_folder(folder)
    {
        // The script is found under MERIDOX_SOURCE_DIR and gets the test's folder as its first
        // argument.
        std::vector<std::string> argv{std::string(std::getenv("MERIDOX_SOURCE_DIR")) +
                                          "/standin/service/start-for-test.sh",
                                      folder};
        // Each account's options follow a "--", so accounts {{"a", "b"}, {"c"}} give the
        // arguments: script folder -- a b -- c.
        for (const auto& account : accounts) {
            argv.push_back("--");
            argv.insert(argv.end(), account.begin(), account.end());
        }
        const platform::CapturedRun run = platform::RunAndCapture(argv);
        std::istringstream line(run.output);
        // The script's output is read as three whitespace-separated words: URL, CA file path and
        // pid; if the words are missing, m_pid keeps 0.
        line >> m_url >> m_caFile >> m_pid;
        // On failure the environment is left unchanged and Started() is false.
        if (run.exitCode != 0 || m_pid <= 0) {
            ADD_FAILURE() << "the stand-in service did not start: " << run.error;
            return;
        }
        Swap("MERIDOX_SERVICE_URL", m_url, m_savedUrl);
        Swap("MERIDOX_CA_FILE", m_caFile, m_savedCa);
    }
    ~StandinService()
    {
        // Only a service that reported a pid is signalled.
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
        Restore("MERIDOX_SERVICE_URL", m_savedUrl);
        Restore("MERIDOX_CA_FILE", m_savedCa);
    }

    bool Started() const { return m_pid > 0; }
    const std::string& Url() const { return m_url; }  // ends in "/"
    const std::string& CaFile() const { return m_caFile; }

    // The address the service hands out for a token file of the user's account.
    std::string TokenAddress(const std::string& user, const std::string& key) const
    {
        std::string text;
        platform::ReadWholeFile(m_folder + "/accounts.json", text);
        // Parsing without exceptions turns a missing or broken file into a non-object, which falls
        // back to an empty accounts object, so the lookup below fails and reports the text.
        const nlohmann::json file = nlohmann::json::parse(text, nullptr, false);
        const nlohmann::json accounts = file.is_object() ? file.value("accounts", nlohmann::json::object())
                                                         : nlohmann::json::object();
        if (accounts.contains(user) && accounts[user]["tokens"].contains(key))
            return m_url + "tokens/" + accounts[user]["tokens"][key]["id"].get<std::string>();
        ADD_FAILURE() << "no token " << key << " for " << user << " in " << text;
        return {};
    }

private:
    struct Saved {
        bool had = false;
        std::string value;
    };
    static void Swap(const char* name, const std::string& value, Saved& saved)
    {
        const char* old = std::getenv(name);
        // Remembering whether the variable existed lets Restore unset it again rather than leave
        // it set to an empty value.
        saved.had = old != nullptr;
        saved.value = old ? old : "";
        ::setenv(name, value.c_str(), 1);
    }
    static void Restore(const char* name, const Saved& saved)
    {
        if (saved.had)
            ::setenv(name, saved.value.c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::string m_folder;
    std::string m_url, m_caFile;
    int m_pid = 0;
    Saved m_savedUrl, m_savedCa;
};

}  // namespace runtest
