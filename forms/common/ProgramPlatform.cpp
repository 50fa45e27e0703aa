#include "ProgramPlatform.h"

#include "core/cpubackup/CpuBackupGuard.h"
#include "core/text/IniFile.h"
#include "core/text/TextFile.h"

#include <QCoreApplication>

namespace kkm {

ProgramPlatform::ProgramPlatform()
    : folder_(QCoreApplication::applicationDirPath()), ports_(folder_) {
    platform_.ports = &ports_;
    platform_.clock = &clock_;
    platform_.processEvents = [] { QCoreApplication::processEvents(); };
    platform_.programFolder = folder_;
    platform_.stateFolder = CpuBackupGuard::userStateFolder();
    platform_.prompter = &prompter_;
    // An INI file that cannot be read is told once; the program goes on with the defaults.
    IniFile::setReadFailureReporter([this](const QString& message) {
        prompter_.tell(caption::Error, message, MessageIcon::Error);
    });
    // A file that had to become UTF-8 to keep a character, or a copy a write could not remove, is
    // told when it happens.
    setFileNoticeReporter([this](const QString& message) {
        prompter_.tell(caption::Attention, message, MessageIcon::Warning);
    });
}

ProgramPlatform::~ProgramPlatform() {
    IniFile::setReadFailureReporter({});
    setFileNoticeReporter({});
}

} // namespace kkm
