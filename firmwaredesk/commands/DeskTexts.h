#pragma once

#include <QString>

// The fixed texts the software service's commands tell the user, shared by their sources.
namespace kkm::desk_text {

inline const QString NotFound = QStringLiteral("Не найден файл ");
inline const QString ReadDone = QStringLiteral("Чтение успешно завершено");
inline const QString CompareDone = QStringLiteral("Сравнение завершено");
inline const QString Equal = QStringLiteral("Данные сравнились");
inline const QString Different = QStringLiteral("Данные не сравнились!");
// Where only bytes whose reads never agreed differ: neither equal nor different is proven.
inline const QString Unsure =
    QStringLiteral("Сравнение недостоверно: повторные чтения не совпадают!");
inline const QString NoKkm = QStringLiteral("Нет связи с ККМ");
inline const QString NoKia = QStringLiteral("Нет связи с сервисной прошивкой КИА");
inline const QString LoadService = QStringLiteral("Загрузка сервисного ПО ...");
inline const QString NoBfp = QStringLiteral("Нет связи с БФП");
inline const QString NoService = QStringLiteral("Нет связи с сервисным ПО");
inline const QString NoPort = QStringLiteral("Не удается открыть COM-порт");
inline const QString SaveCaption = QStringLiteral("Сохранить как ...");

inline QString fileWriteError(const QString& path, const QString& reason) {
    return QStringLiteral("Не удалось записать файл ") + path + QStringLiteral("\r\n") + reason;
}
inline QString fileReadError(const QString& path, const QString& reason) {
    return QStringLiteral("Не удалось прочитать файл ") + path + QStringLiteral("\r\n") + reason;
}

} // namespace kkm::desk_text
