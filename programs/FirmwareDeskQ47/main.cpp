// FirmwareDeskQ47: the software service of model Q47.
#include "firmwaredesk/main/DeskApp.h"

int main(int argc, char** argv) {
    return kkm::firmwaredesk::runDesk(kkm::DeskModel::Q47, KKM_FILE_VERSION, argc, argv);
}
