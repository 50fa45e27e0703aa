// FirmwareDesk52TR: the software service of model 52TR.
#include "firmwaredesk/main/DeskApp.h"

int main(int argc, char** argv) {
    return kkm::firmwaredesk::runDesk(kkm::DeskModel::Tr52, KKM_FILE_VERSION, argc, argv);
}
