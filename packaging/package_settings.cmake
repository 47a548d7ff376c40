# Read by cpack while it packages. A package for users is built with the service's
# address; the default one is the stand-in service's on this machine.
if(CPACK_MERIDOX_SERVICE_URL MATCHES "^https?://(127\\.|localhost[:/]|\\[::1\\])")
  message(WARNING "This package signs in at ${CPACK_MERIDOX_SERVICE_URL}, the stand-in service's "
                  "address: configure with -DMERIDOX_SERVICE_URL=<the service's address> for a "
                  "package users install.")
endif()
