#pragma once

#include "mainwindow/log_view.h"
#include "mainwindow/main_window.h"
#include "support/dialog_answers.h"
#include "support/test_env.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace runtest {

// A fresh profile for engine runs through the real main window that the test opens in
// m_window. The window goes only after its engine has ended, so no engine outlives the
// test; modal boxes go to m_answers while it is set, until the window is gone.
class MainWindowRunTest : public testsupport::FreshProfile {
protected:
    void TearDown() override
    {
        if (m_window) {
            testsupport::WaitFor([this] { return !m_window->HasEngineProcess(); }, std::chrono::seconds(30));
            m_window->Destroy();
        }
        testsupport::WaitFor([] { return wxTopLevelWindows.empty(); }, std::chrono::seconds(5));
        m_answers.reset();
        // Runs change the working directory to the repository, which goes with the test.
        if (::chdir("/") != 0)
            ADD_FAILURE() << "cannot leave the test's folders";
        FreshProfile::TearDown();
    }

    // The messages of the log view's rows, oldest first.
    std::vector<std::string> LogMessages() const
    {
        std::vector<std::string> messages;
        const LogRowStore& rows = m_window->LogView()->Rows();
        for (size_t i = 0; i < rows.Size(); ++i)
            messages.push_back(rows.Row(i).message);
        return messages;
    }

    TSMainWindow* m_window = nullptr;
    std::unique_ptr<testsupport::DialogAnswers> m_answers;
};

}  // namespace runtest
