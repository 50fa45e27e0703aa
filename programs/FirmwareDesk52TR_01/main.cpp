// FirmwareDesk52TR_01: the software service of model 52TR-01.
#include "firmwaredesk/main/DeskApp.h"

int main(int argc, char** argv) {
    return kkm::firmwaredesk::runDesk(kkm::DeskModel::Tr52_01, KKM_FILE_VERSION, argc, argv);
}
