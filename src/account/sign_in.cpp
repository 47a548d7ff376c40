#include "account/sign_in.h"

bool SignInAtStartup()
{
    return true;
}
