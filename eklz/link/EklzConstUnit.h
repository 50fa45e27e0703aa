#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>

namespace kkm::eklz {

// Link errors of TEklz, indexed by ErrorCode.
enum EklzError : int {
    EklzOk = 0,
    EklzPortError = 1,   // the port could not be opened
    EklzNoLink = 2,      // no acceptance, a refusal, or no valid reply
    EklzUnsupported = 3, // accepted but not answered (an EKLZ version without the command)
    EklzBadArgument = 4, // a parameter the request frame cannot carry; nothing was sent
};

inline constexpr std::array<const char*, 5> EklzErrorMessages = {
    "Операция завершена успешно",
    "Ошибка инициализации COM-порта",
    "Нет связи с ЭКЛЗ",
    "Команда не поддерживается в данной версии ЭКЛЗ",
    "Недопустимое значение параметра команды",
};

// Reply codes of the EKLZ (bits 0 to 6 of the reply's code byte), indexed by the code.
inline constexpr int EklzNoData = 8;
inline constexpr std::array<const char*, 10> EklzCodeMessages = {
    "Операция завершена успешно",
    "Некорректный формат или параметр команды",
    "Некорректное состояние ЭКЛЗ",
    "Авария ЭКЛЗ",
    "Авария КС (Криптографического сопроцессора) в составе ЭКЛЗ",
    "Исчерпан временной ресурс использования ЭКЛЗ",
    "ЭКЛЗ переполнена",
    "Неверные дата или время",
    "Нет запрошенных данных",
    "Переполнение (отрицательный итог документа, слишком много отделов для клиента)",
};

// Text of a link error code; a code outside the table is named in the text.
QString EklzErrorText(int code);
// Text of a reply code; a code outside the table (above 9) is named in the text.
QString EklzCodeText(int code);

// EKLZ text (code page 866) as text of the bench PCs: every character of the result exists in
// Windows-1251, so the text survives saving and printing. Letters (Ё and ё included) become the
// same letters; pseudo-graphics become look-alike symbols (| - + #), never letters.
QString DosToWin(QByteArrayView text);

// Two decimal digits of a packed BCD byte; a nibble above 9 is written as '?'.
QString BcdDigits(uint8_t b);

} // namespace kkm::eklz
