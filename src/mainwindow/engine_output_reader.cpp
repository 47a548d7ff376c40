// Reading the running engine's output on every tick of the main window's timer: rows of
// the log view, the status bar's text and progress, the run log file's lines, the error
// text and the revision a backup made (EngineOutput does the reading and parsing).
#include "mainwindow/main_window.h"

#include "engine/async_engine_process.h"
#include "mainwindow/engine_output.h"
#include "mainwindow/log_view.h"

void TSMainWindow::ReadEngineOutput()
{
    if (!m_engineProcess)
        return;
    m_engineOutput->Read(m_engineProcess->Child());
    m_logView->ApplyLimit();
}
