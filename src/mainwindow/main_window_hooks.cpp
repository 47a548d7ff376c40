// Steps of the main window that the backup operations fill in: each moves to the file of
// its own operation when that is written (engine output, scheduler, sleep and wake).
#include "mainwindow/main_window.h"

void TSMainWindow::OnSchedulerTick(wxTimerEvent&)
{
    ReadEngineOutput();
}

void TSMainWindow::ReadEngineOutput()
{
}

int TSMainWindow::InitialWakeTime()
{
    // The sleep and wake observer's value before any notice: awake since long ago.
    return 1;
}
