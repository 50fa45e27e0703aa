// FiscalViewQ47: reads, shows and saves the fiscal memory of the register.
#include "fiscalview/main/FiscalViewApp.h"

int main(int argc, char** argv) {
    return kkm::fiscalview::runFiscalView(kkm::fiscalview::FiscalViewProfile::q47(),
                                          KKM_FILE_VERSION, argc, argv);
}
