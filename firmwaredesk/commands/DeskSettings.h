#pragma once

#include "DeskProfile.h"
#include "core/text/IniFile.h"

#include <QString>

namespace kkm {

// The INI keys of the software service, read at the moment a command needs them.
class DeskSettings {
public:
    DeskSettings(const DeskProfile& profile, IniFile& ini, QString programDir);

    // The program folder with its trailing separator; fixed file names lie in it.
    const QString& programDir() const { return dir_; }
    QString inProgramDir(const QString& name) const { return dir_ + name; }
    // A path as the INI file keeps it: a file in the program folder by its name there, so that it
    // reads back whatever the folder is called (a name Windows-1251 cannot hold included) and
    // wherever the folder is moved; and a path read from the file, a relative one taken in the
    // program folder.
    QString storedPath(const QString& path) const;
    QString pathOf(const QString& stored) const;

    int port() const;
    // Reference of the CPU compare: Q47 "ФайлЦПУ"; 52TR the image of the chosen "Version"
    // (empty for a version other than 0 and 1); 52TR-01 "StdFile".
    QString cpuReference() const;
    // Reference of the external-flash compare: Q47 "ФайлПЗУ"; 52TR builds as cpuReference().
    QString romReference() const;
    // Mode of the flash block writes: 52TR "Version" (default 0), 52TR-01 always 1.
    int writeMode() const;

    IniFile& ini() const { return ini_; }
    const DeskProfile& profile() const { return profile_; }

    // The path under `key` of the build's section, by default the file `name` in the program
    // folder.
    QString readPath(const QString& key, const char* name) const;

private:
    const DeskProfile& profile_;
    IniFile& ini_;
    QString dir_;
};

// What the settings dialog shows and stores.
struct SetupValues {
    int port = 1;
    // Q47: the model index (0 "ВЕЛ-Q47", 1 "ВЕЛ-Q47-01", -1 none) and the bare file names of the
    // reference images that follow it.
    int kkmType = 1;
    QString romFile;
    QString cpuFile;
    // 52TR: the version index and both reference images; 52TR-01 uses stdFile110 for "StdFile".
    int version = 0;
    QString stdFile100;
    QString stdFile110;
};

// The reference file names of a Q47 model index; false (names untouched) for another index.
bool q47ModelFiles(int kkmType, QString* romFile, QString* cpuFile);

// FormActivate: the values from the INI file. The Q47 file names follow the model index.
SetupValues loadSetup(const DeskSettings& settings);
// OkButtonClick: writes the build's keys. False with the reason when the file cannot be written.
bool storeSetup(const DeskSettings& settings, const SetupValues& values, QString* error);

} // namespace kkm
