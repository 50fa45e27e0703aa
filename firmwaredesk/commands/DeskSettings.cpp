/*
 * Reads and writes the INI keys of the software service for one build. DeskSettings holds the
 * profile, the IniFile and the program folder. Path keys go through pathOf when they are read and
 * through storedPath when they are written, so a file in the program folder is kept by its bare
 * name. loadSetup and storeSetup move SetupValues between the INI file and the settings dialog,
 * choosing keys by the profile's model.
 */
#include "DeskSettings.h"

#include <QDir>

namespace kkm {

namespace {
// kKkmType, kRomFile and kCpuFile are used only for Q47; kVersion, kStdFile100 and kStdFile110 for
// 52TR; kStdFile for 52TR-01.
const QString kKkmType = QStringLiteral("МодельККМ");
const QString kRomFile = QStringLiteral("ФайлПЗУ");
const QString kCpuFile = QStringLiteral("ФайлЦПУ");
const QString kVersion = QStringLiteral("Version");
const QString kStdFile100 = QStringLiteral("StdFile100");
const QString kStdFile110 = QStringLiteral("StdFile110");
const QString kStdFile = QStringLiteral("StdFile");
} // namespace

// The trailing '/' lets storedPath test for a prefix and lets inProgramDir concatenate directly;
// for example, "C:/Desk" becomes "C:/Desk/".
DeskSettings::DeskSettings(const DeskProfile& profile, IniFile& ini, QString programDir)
    : profile_(profile), ini_(ini), dir_(std::move(programDir)) {
    if (!dir_.endsWith(u'/'))
        dir_ += u'/';
}

// Port 1 is used when the key is missing.
int DeskSettings::port() const {
    return ini_.ReadInteger(profile_.section, profile_.portKey, 1);
}

// With dir_ "C:/Desk/", "C:/Desk/aq47.010" is stored as "aq47.010" and "D:/x.040" is stored
// unchanged. A path equal to dir_ itself is also kept whole, and the prefix test is
// case-sensitive.
QString DeskSettings::storedPath(const QString& path) const {
    return path.startsWith(dir_) && path.size() > dir_.size() ? path.mid(dir_.size()) : path;
}

// An empty value stays empty and an absolute path is returned as it is; "aq47.010" becomes
// "C:/Desk/aq47.010".
QString DeskSettings::pathOf(const QString& stored) const {
    return stored.isEmpty() || QDir::isAbsolutePath(stored) ? stored : dir_ + stored;
}

QString DeskSettings::readPath(const QString& key, const char* name) const {
    // The default name is relative, so a missing key resolves to that file in the program folder.
    return pathOf(ini_.ReadString(profile_.section, key, QString::fromLatin1(name)));
}

QString DeskSettings::cpuReference() const {
    switch (profile_.model) {
    case DeskModel::Q47:
        return readPath(kCpuFile, "aq47-01.052");
    case DeskModel::Tr52:
        // Version 0 selects the 100 image and 1 selects the 110 image; any other value gives an
        // empty path.
        switch (ini_.ReadInteger(profile_.section, kVersion, 0)) {
        case 0:
            return readPath(kStdFile100, "VEL52tr_100.040");
        case 1:
            return readPath(kStdFile110, "VEL52tr_110.040");
        default:
            return QString();
        }
    case DeskModel::Tr52_01:
        break;
    }
    return readPath(kStdFile, "VEL52tr_01.040");
}

QString DeskSettings::romReference() const {
    if (profile_.isQ47())
        return readPath(kRomFile, "aq47-01.010");
    // Both 52TR builds compare the flash against the same file as the CPU compare, including an
    // empty path for an unknown Version.
    return cpuReference();
}

int DeskSettings::writeMode() const {
    // Only 52TR reads the mode from the INI file, with 0 as the default.
    if (profile_.model == DeskModel::Tr52)
        return ini_.ReadInteger(profile_.section, kVersion, 0);
    return 1;
}

// Both outputs are written only when it returns true.
bool q47ModelFiles(int kkmType, QString* romFile, QString* cpuFile) {
    switch (kkmType) {
    case 0:
        *romFile = QStringLiteral("aq47.010");
        *cpuFile = QStringLiteral("aq47.052");
        return true;
    case 1:
        *romFile = QStringLiteral("aq47-01.010");
        *cpuFile = QStringLiteral("aq47-01.052");
        return true;
    default:
        return false;
    }
}

SetupValues loadSetup(const DeskSettings& s) {
    const DeskProfile& p = s.profile();
    const IniFile& ini = s.ini();
    SetupValues v;
    v.port = s.port();
    switch (p.model) {
    case DeskModel::Q47:
        // An unknown index becomes -1 and leaves romFile and cpuFile empty.
        v.kkmType = ini.ReadInteger(p.section, kKkmType, 1);
        if (!q47ModelFiles(v.kkmType, &v.romFile, &v.cpuFile))
            v.kkmType = -1;
        break;
    case DeskModel::Tr52:
        v.version = ini.ReadInteger(p.section, kVersion, 0);
        v.stdFile100 = s.readPath(kStdFile100, "VEL52tr_100.040");
        v.stdFile110 = s.readPath(kStdFile110, "VEL52tr_110.040");
        break;
    case DeskModel::Tr52_01:
        v.stdFile110 = s.readPath(kStdFile, "VEL52tr_01.040");
        break;
    }
    return v;
}

// The && chains stop at the first failed write, and the keys already written stay in the file. The
// Q47 names are bare file names, so inProgramDir followed by storedPath stores them as names in
// the program folder.
bool storeSetup(const DeskSettings& s, const SetupValues& v, QString* error) {
    const DeskProfile& p = s.profile();
    IniFile& ini = s.ini();
    bool ok = true;
    switch (p.model) {
    case DeskModel::Q47:
        ok = ini.WriteInteger(p.section, kKkmType, v.kkmType) &&
             ini.WriteInteger(p.section, p.portKey, v.port) &&
             ini.WriteString(p.section, kRomFile, s.storedPath(s.inProgramDir(v.romFile))) &&
             ini.WriteString(p.section, kCpuFile, s.storedPath(s.inProgramDir(v.cpuFile)));
        break;
    case DeskModel::Tr52:
        ok = ini.WriteInteger(p.section, p.portKey, v.port) &&
             ini.WriteInteger(p.section, kVersion, v.version) &&
             ini.WriteString(p.section, kStdFile100, s.storedPath(v.stdFile100)) &&
             ini.WriteString(p.section, kStdFile110, s.storedPath(v.stdFile110));
        break;
    case DeskModel::Tr52_01:
        ok = ini.WriteInteger(p.section, p.portKey, v.port) &&
             ini.WriteString(p.section, kStdFile, s.storedPath(v.stdFile110));
        break;
    }
    // The reason is filled in only when the caller passes a pointer.
    if (!ok && error)
        *error = ini.lastError();
    return ok;
}

} // namespace kkm
