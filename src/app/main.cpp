#include "app/tessellor_app.h"

wxIMPLEMENT_APP(TessellorApp);
