// FiscalView52TR_01: reads, shows and saves the fiscal memory of the register.
#include "fiscalview/main/FiscalViewApp.h"

int main(int argc, char** argv) {
    return kkm::fiscalview::runFiscalView(kkm::fiscalview::FiscalViewProfile::tr52_01(),
                                          KKM_FILE_VERSION, argc, argv);
}
