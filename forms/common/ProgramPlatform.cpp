#include "ProgramPlatform.h"

#include <QCoreApplication>

namespace kkm {

ProgramPlatform::ProgramPlatform()
    : folder_(QCoreApplication::applicationDirPath()), ports_(folder_) {
    platform_.ports = &ports_;
    platform_.clock = &clock_;
    platform_.processEvents = [] { QCoreApplication::processEvents(); };
    platform_.programFolder = folder_;
    platform_.prompter = &prompter_;
}

} // namespace kkm
