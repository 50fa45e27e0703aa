/*
 * Turns a system error number, or the kind of a non-regular file, into a Russian reason for a
 * message. fileErrorReason groups related error numbers under one text, and notRegularReason
 * reuses its folder text for folders.
 */
#include "FileErrorText.h"

#include <cerrno>

namespace kkm {

QString fileErrorReason(int errorNumber) {
    switch (errorNumber) {
    case ENOENT:
        return QStringLiteral("нет такого файла или папки");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет доступа");
    case EISDIR:
        return QStringLiteral("это папка, а не файл");
    case ENOTDIR:
        return QStringLiteral("часть пути не является папкой");
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("нет места на диске");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
#ifdef ELOOP
    case ELOOP:
        return QStringLiteral("слишком много символических ссылок");
#endif
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return QStringLiteral("файл занят");
    case EFBIG:
        return QStringLiteral("файл слишком большой");
    case ENOMEM:
        return QStringLiteral("недостаточно памяти");
    case EEXIST:
        return QStringLiteral("файл уже существует");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("нет такого устройства");
    default:
        // Unknown numbers keep their value: 999 gives "ошибка файловой системы (код 999)".
        return QStringLiteral("ошибка файловой системы (код %1)").arg(errorNumber);
    }
}

QString notRegularReason(fs::Kind kind) {
    switch (kind) {
    case fs::Kind::Folder:
        // Reuses the EISDIR text, so both ways of finding a folder read the same.
        return fileErrorReason(EISDIR);
    case fs::Kind::Fifo:
        return QStringLiteral("это канал (FIFO), а не обычный файл");
    case fs::Kind::Device:
        return QStringLiteral("это устройство, а не обычный файл");
    case fs::Kind::Socket:
        return QStringLiteral("это сокет, а не обычный файл");
    case fs::Kind::Regular:
    // Regular and Other get the general text below.
    case fs::Kind::Other:
        break;
    }
    return QStringLiteral("это не обычный файл");
}

} // namespace kkm
