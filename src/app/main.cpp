#include "app/tessellor_app.h"

wxIMPLEMENT_APP_NO_MAIN(TessellorApp);

int main(int argc, char** argv)
{
    const int result = wxEntry(argc, argv);
    // wxEntry gives -1 whenever start-up returned false, whatever the reason.
    return result == -1 ? TessellorApp::StartupExitCode() : result;
}
