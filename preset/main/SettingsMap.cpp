/*
 * Converts between the settings the window shows (TKkmSettings) and the journal chip's byte image,
 * at the chip addresses of chip::. Small encoders and decoders handle each field format: single
 * bytes, big-endian 32-bit numbers, a five-byte kopeck sum, a BCD prefix and Windows-1251 check
 * lines, where a field's erased bytes (FFh) read as its default. The read steps pair each status
 * text with the chip addresses a read must fetch and a decoder of the image. The write steps carry
 * each field's encoded bytes and address. decodeImage and encodeIntoImage apply all of these to a
 * whole image, and encodeIntoImage sets the block checksums only after every byte is in place.
 */
#include "SettingsMap.h"

#include "core/port/ReplyFrame.h"
#include "core/shared/TaxRecord.h"
#include "core/text/Bcd.h"
#include "core/text/CodePage.h"

#include <algorithm>
#include <cmath>

namespace kkm::preset {

// The checksum byte of a settings block, as notSum8 gives it; encodeIntoImage stores it at the
// block's `at` address.
uint8_t settingsChecksum(QByteArrayView block) {
    return notSum8(block);
}

// Each entry is {first byte, length, checksum address}, and in every entry the checksum byte
// directly follows its block: 40h plus 16 bytes puts it at 50h, and 140h plus 195 puts it at 203h.
// The list is built once, on the first call.
const QList<ChecksumBlock>& checksumBlocks() {
    static const QList<ChecksumBlock> blocks = {
        {0x40, 16, 0x50},  {0x05, 48, 0x35},    {0x52, 8, 0x5A}, {0x12A, 5, 0x12F},
        {0x110, 2, 0x112}, {0x60, 2, 0x62},     {0x76, 8, 0x7E}, {0x133, 1, 0x134},
        {0x13B, 2, 0x13D}, {0x140, 195, 0x203},
    };
    return blocks;
}

// The block that starts at chip::Header takes four reads at 64-byte steps from 140h, which covers
// its 195 bytes and its checksum at 203h. Any other block is read from its first byte.
QList<uint16_t> checksumReads(const ChecksumBlock& block) {
    if (block.first == chip::Header)
        return {0x140, 0x180, 0x1C0, 0x200};
    return {block.first};
}

// Keeps only the low 8 bits: 300 gives 2Ch, and -1 gives FFh.
uint8_t encodeByte(int value) {
    return uint8_t(value & 0xFF);
}

// Most significant byte first: 01020304h gives 01 02 03 04, and -1 gives FF FF FF FF, the erased
// form the decoders read back as a default.
QByteArray encodeInt32(int32_t value) {
    const auto v = uint32_t(value);
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * (3 - i)));
    return b;
}

// Whole roubles are turned into kopecks and stored most significant byte first, with the fraction
// dropped: 1234.56 gives 123400, stored as 00 00 01 E2 08.
QByteArray encodeLimitSum(double roubles) {
    const auto kopecks = uint64_t(int64_t(std::trunc(roubles)) * 100);
    QByteArray b(5, '\0');
    for (int i = 0; i < 5; ++i)
        b[i] = char(kopecks >> (8 * (4 - i)));
    return b;
}

uint8_t encodeLocPref(int value) {
    return bcd::pack(value);
}

int32_t encodeRate(double rate) {
    // A hundredth in binary floating point lies just below its value (18.29 x 100 is
    // 1828.999...): the small margin keeps the truncation from losing it.
    return int32_t(std::trunc(rate * 100 + 1e-6));
}

// An empty line is all zero bytes (attribute 0, which reads back as not set). Any other line gets
// attribute 2 or 1 and then kLineLength bytes of Windows-1251 text, cut or padded with spaces;
// bytes past the text stay zero.
QByteArray encodeCheckLine(const TCheckLine& line) {
    QByteArray b(chip::LineSize, '\0');
    if (line.Text.isEmpty())
        return b;
    QByteArray text = encodeCp1251(lineText(line.Text)).left(kLineLength);
    text.append(QByteArray(kLineLength - text.size(), ' '));
    b[0] = char(line.Attr ? 2 : 1);
    b.replace(1, kLineLength, text);
    return b;
}

QString notInChipCodePage(const QString& character) {
    return QStringLiteral(
               "в кодировке Windows-1251, в которой ККМ хранит строки чека, нет знака %1")
        .arg(character);
}

// Checks the header lines, then the footer lines, and returns the message for the first line
// holding a character that has no Windows-1251 byte. Returns an empty text when every line can be
// written.
QString unprintableLineMessage(const TKkmSettings& s) {
    const auto check = [](const TCheckLine& line, const QString& name) {
        const QString text = lineText(line.Text);
        const qsizetype at = firstWithoutCp1251Byte(text);
        if (at < 0)
            return QString();
        return QStringLiteral("Строку %1 нельзя записать: %2.\r\nУстановки в ККМ не записаны.")
            .arg(name, notInChipCodePage(characterForMessage(text, at)));
    };
    for (int i = 0; i < kHeaderLines; ++i) {
        if (QString m = check(s.Tittle[i], QStringLiteral("заголовка %1").arg(i + 1)); !m.isEmpty())
            return m;
    }
    for (int j = 0; j < kFooterLines; ++j) {
        if (QString m = check(s.Bottom[j], QStringLiteral("подвала %1").arg(j + 1)); !m.isEmpty())
            return m;
    }
    return QString();
}

// With cashiers off, only cashier 1 is stored as active, whatever CashStat holds.
QByteArray encodeCashStat(const TKkmSettings& s) {
    QByteArray b(kCashiers, '\0');
    if (s.CashEnabled) {
        for (int k = 0; k < kCashiers; ++k)
            b[k] = char(s.CashStat[k] ? 1 : 0);
    } else {
        b[0] = 1; // cashier 1 alone
    }
    return b;
}

QByteArray encodeSectNsp(const TKkmSettings& s) {
    QByteArray b(kSections, '\0');
    for (int k = 0; k < kSections; ++k)
        b[k] = char(s.SectNsp[k] ? 1 : 0);
    return b;
}

// Layout: kCashiers cashier passwords, then the two administrator passwords, then four spare bytes
// taken from `spare` (filled out with FFh when fewer are given), then the technician password.
// Each password takes 4 bytes, most significant first.
QByteArray encodePasswordBlock(const TKkmSettings& s, QByteArrayView spare) {
    QByteArray b;
    for (int pass : s.CashPass)
        b += encodeInt32(pass);
    b += encodeInt32(s.Adm1Pass);
    b += encodeInt32(s.Adm2Pass);
    QByteArray rest = spare.first(std::min<qsizetype>(spare.size(), 4)).toByteArray();
    rest.append(QByteArray(4 - rest.size(), char(0xFF)));
    b += rest;
    b += encodeInt32(s.TehnPass);
    return b;
}

int decodeByte(uint8_t b, int erased) {
    return b == 0xFF ? erased : b;
}

// An erased byte gives `erased`; any other value is true only when it is 1.
bool decodeFlag(uint8_t b, bool erased) {
    return b == 0xFF ? erased : b == 1;
}

// Needs at least 4 bytes; it is the reverse of encodeInt32.
int32_t decodeInt32(QByteArrayView bytes) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | uint8_t(bytes[i]);
    return int32_t(v);
}

// Five FFh bytes read as 0. Otherwise the kopecks are divided as integers, so 123456 gives 1234.0.
double decodeLimitSum(QByteArrayView bytes) {
    uint64_t kopecks = 0;
    bool erased = true;
    for (int i = 0; i < 5; ++i) {
        kopecks = (kopecks << 8) | uint8_t(bytes[i]);
        erased = erased && uint8_t(bytes[i]) == 0xFF;
    }
    return erased ? 0.0 : double(kopecks / 100);
}

int decodeLocPref(uint8_t b) {
    // Erased (FFh) or not a number: the default.
    const int v = bcd::value(b);
    return v < 0 ? 20 : v;
}

// An erased attribute (FFh) gives Attr set only on the first line of a group. All-FFh text gives
// `erasedText` on that first line and empty text on the others. Otherwise the text runs up to its
// first zero byte.
TCheckLine decodeCheckLine(QByteArrayView bytes, bool firstOfGroup, const QString& erasedText) {
    TCheckLine line;
    const uint8_t attr = uint8_t(bytes[0]);
    line.Attr = attr == 0xFF ? firstOfGroup : attr == 2;
    const QByteArrayView text = bytes.sliced(1, kLineLength);
    bool erased = true;
    for (char c : text)
        erased = erased && uint8_t(c) == 0xFF;
    if (erased) {
        line.Text = firstOfGroup ? erasedText : QString();
        return line;
    }
    const qsizetype end = text.indexOf('\0');
    line.Text = decodeCp1251(end < 0 ? text : text.first(end));
    return line;
}

// With salesTaxFirst the sales tax is record 1 and section k's VAT is record k+1. Otherwise each
// section uses its own number and the sales tax is record 9.
int salesTaxRecord(const PresetProfile& p) {
    return p.salesTaxFirst ? 1 : 9;
}

int sectionVatRecord(const PresetProfile& p, int section) {
    return p.salesTaxFirst ? section + 1 : section;
}

namespace {

uint8_t at(const QByteArray& image, int addr) {
    return uint8_t(image.at(addr));
}

QByteArrayView view(const QByteArray& image, int addr, int n) {
    return QByteArrayView(image).sliced(addr, n);
}

// The reverse of salesTaxRecord and sectionVatRecord: with salesTaxFirst, record 2 maps to
// SectNdsValue[0].
double& rateOfRecord(TKkmSettings& s, const PresetProfile& p, int record) {
    if (record == salesTaxRecord(p))
        return s.NspValue;
    return s.SectNdsValue[p.salesTaxFirst ? record - 2 : record - 1];
}

// The rate sits at offset 25 of each tax record, in hundredths: 1800 reads as 18.0, and an erased
// -1 reads as 0.
void decodeRates(const QByteArray& image, TKkmSettings& s, const PresetProfile& p, int first,
                 int last) {
    for (int k = first; k <= last; ++k) {
        const int32_t v = decodeInt32(view(image, taxRecordAddress(uint8_t(k)) + 25, 4));
        rateOfRecord(s, p, k) = v == -1 ? 0.0 : v / 100.0;
    }
}

int decodePassword(const QByteArray& image, int addr, int erased) {
    const int32_t v = decodeInt32(view(image, addr, 4));
    return v == -1 ? erased : v;
}

// The tax lambdas hold `p` by reference, so the profile passed in must outlive the list.
QList<ReadStep> buildReadSteps(const PresetProfile& p) {
    using S = TKkmSettings;
    using I = const QByteArray&;
    return {
        {QStringLiteral("Режим \"Есть сеть\" ..."),
         {chip::NetMode},
         [](I im, S& s) { s.NetMode = decodeByte(at(im, chip::NetMode), 0); }},
        {QStringLiteral("Разрешение скидок ..."),
         {chip::DiscEnabled},
         [](I im, S& s) { s.DiscEnabled = decodeByte(at(im, chip::DiscEnabled), 0); }},
        {QStringLiteral("Свободные продажи ..."),
         {chip::LockFreeSum},
         [](I im, S& s) { s.LockFreeSum = decodeByte(at(im, chip::LockFreeSum), 0); }},
        {QStringLiteral("Режим продаж ..."),
         {chip::SaleMode},
         [](I im, S& s) { s.SaleMode = decodeByte(at(im, chip::SaleMode), 0); }},
        {QStringLiteral("Ограничение сумм ..."),
         {chip::LimitSum},
         [](I im, S& s) { s.LimitSum = decodeLimitSum(view(im, chip::LimitSum, 5)); }},
        {QStringLiteral("Сетевой номер ..."),
         {chip::StationNo},
         [](I im, S& s) { s.StationNo = cpubackup::networkNumberOf(at(im, chip::StationNo)); }},
        {QStringLiteral("Префикс весового ШК ..."),
         {chip::LocPref},
         [](I im, S& s) { s.LocPref = decodeLocPref(at(im, chip::LocPref)); }},
        {QStringLiteral("Поиск только по ШК ..."),
         {chip::FindOnlyBC},
         [](I im, S& s) { s.FindOnlyBC = decodeByte(at(im, chip::FindOnlyBC), 0); }},
        {QStringLiteral("Есть кассиры ..."),
         {chip::CashEnabled},
         [](I im, S& s) { s.CashEnabled = decodeFlag(at(im, chip::CashEnabled), false); }},
        {QStringLiteral("Есть отделы ..."),
         {chip::SectEnabled},
         [](I im, S& s) { s.SectEnabled = decodeFlag(at(im, chip::SectEnabled), true); }},
        {QStringLiteral("Статус кассиров ..."),
         {chip::CashStat},
         [](I im, S& s) {
             // Erased status bytes leave cashier 1 active and the other cashiers inactive.
             s.CashStat.fill(false);
             s.CashStat[0] = true;
             for (int k = 0; k < kCashiers; ++k)
                 s.CashStat[k] = decodeFlag(at(im, chip::CashStat + k), s.CashStat[k]);
         }},
        {QStringLiteral("Статус отделов ..."),
         {chip::SectNsp},
         [](I im, S& s) {
             for (int k = 0; k < kSections; ++k)
                 s.SectNsp[k] = decodeFlag(at(im, chip::SectNsp + k), false);
         }},
        {QStringLiteral("Налоги ..."),
         {0xA00, 0xA40},
         [&p](I im, S& s) { decodeRates(im, s, p, 1, 4); }},
        {QStringLiteral("Налоги ..."),
         {0xA80, 0xAC0, 0xB00},
         [&p](I im, S& s) { decodeRates(im, s, p, 5, 9); }},
        {QStringLiteral("Пароли ..."),
         {chip::CashPass},
         [](I im, S& s) {
             // Erased passwords read as 0, except the technician's, which reads as the factory
             // default.
             for (int k = 0; k < kCashiers; ++k)
                 s.CashPass[k] = decodePassword(im, chip::CashPass + 4 * k, 0);
             s.Adm1Pass = decodePassword(im, chip::Adm1Pass, 0);
             s.Adm2Pass = decodePassword(im, chip::Adm2Pass, 0);
             s.TehnPass = decodePassword(im, chip::TehnPass, kTehnPassFactoryDefault);
         }},
        {QStringLiteral("Дубликат чека ..."),
         {chip::Duplicate},
         [](I im, S& s) { s.Duplicate = decodeByte(at(im, chip::Duplicate), 0); }},
        {QStringLiteral("Печать кода товара ..."),
         {chip::PrintCode},
         [](I im, S& s) { s.PrintCode = decodeByte(at(im, chip::PrintCode), 0); }},
        {QStringLiteral("Яркость/высота печати ..."),
         {chip::Bright},
         [&p](I im, S& s) {
             // The single read of this step also covers the next byte; the build's profile decides
             // whether that byte is PrintType or Height, the same choice writeSteps makes.
             s.Bright = decodeByte(at(im, chip::Bright), 20);
             const int v = decodeByte(at(im, chip::PrintTypeOrHeight), 1);
             (p.printType ? s.PrintType : s.Height) = v;
         }},
        {QStringLiteral("Количество точек печати ..."),
         {chip::PrintCountMK},
         [](I im, S& s) { s.PrintCountMK = decodeByte(at(im, chip::PrintCountMK), 20); }},
    };
}

} // namespace

// Both lists are built once, on the first call. Any model other than Tr52 gets the Tr52_01 list.
const QList<ReadStep>& readSteps(const PresetProfile& p) {
    static const QList<ReadStep> tr52 = buildReadSteps(presetProfile(PresetModel::Tr52));
    static const QList<ReadStep> tr52_01 = buildReadSteps(presetProfile(PresetModel::Tr52_01));
    return p.model == PresetModel::Tr52 ? tr52 : tr52_01;
}

TCheckLine decodeHeaderLine(const QByteArray& image, int i) {
    return decodeCheckLine(view(image, chip::Header + chip::LineSize * i, chip::LineSize), i == 0,
                           kHeaderErasedText);
}

TCheckLine decodeFooterLine(const QByteArray& image, int j) {
    return decodeCheckLine(view(image, chip::Footer + chip::LineSize * j, chip::LineSize), j == 0,
                           kFooterErasedText);
}

// The steps go in chip order. Tax steps carry their record number and encoded value together with
// the record's bytes and address.
QList<WriteStep> writeSteps(const TKkmSettings& s, const PresetProfile& p, QByteArrayView spare) {
    auto one = [](const char* status, uint16_t addr, int value) {
        WriteStep w;
        w.status = QString::fromUtf8(status);
        w.address = addr;
        w.bytes = QByteArray(1, char(encodeByte(value)));
        return w;
    };
    auto many = [](const char* status, uint16_t addr, QByteArray bytes) {
        WriteStep w;
        w.status = QString::fromUtf8(status);
        w.address = addr;
        w.bytes = std::move(bytes);
        return w;
    };
    auto tax = [](QString status, int record, double rate) {
        WriteStep w;
        w.status = std::move(status);
        w.taxRecord = record;
        w.taxValue = encodeRate(rate);
        w.address = taxRecordAddress(uint8_t(record));
        w.bytes = taxRecord(w.taxValue);
        return w;
    };

    QList<WriteStep> steps;
    steps << one("Режим \"Есть сеть\" ...", chip::NetMode, s.NetMode)
          << one("Разрешение скидок ...", chip::DiscEnabled, s.DiscEnabled)
          << one("Свободные продажи ...", chip::LockFreeSum, s.LockFreeSum)
          << one("Режим продаж ...", chip::SaleMode, s.SaleMode)
          << many("Ограничение сумм ...", chip::LimitSum, encodeLimitSum(s.LimitSum))
          << one("Сетевой номер ...", chip::StationNo, s.StationNo)
          << many("Префикс весового ЩК...", chip::LocPref,
                  QByteArray(1, char(encodeLocPref(s.LocPref))))
          << one("Поиск только по ШК ...", chip::FindOnlyBC, s.FindOnlyBC)
          << one("Есть кассиры ...", chip::CashEnabled, s.CashEnabled ? 1 : 0)
          << one("Есть отделы ...", chip::SectEnabled, s.SectEnabled ? 1 : 0)
          << many("Статус кассиров ...", chip::CashStat, encodeCashStat(s))
          << many("Статус отделов ...", chip::SectNsp, encodeSectNsp(s));
    // The sales tax goes before the section VAT steps when it is record 1, and after them
    // otherwise, so the tax records are written in ascending order.
    const WriteStep salesTax = tax(QStringLiteral("НСП ..."), salesTaxRecord(p), s.NspValue);
    if (p.salesTaxFirst)
        steps << salesTax;
    for (int k = 1; k <= kSections; ++k)
        steps << tax(QStringLiteral("НДС %1 ...").arg(k), sectionVatRecord(p, k),
                     s.SectNdsValue[k - 1]);
    if (!p.salesTaxFirst)
        steps << salesTax;
    WriteStep passwords = many("Пароли ...", chip::CashPass, encodePasswordBlock(s, spare));
    passwords.pauseBeforeWrite = true;
    steps << passwords;
    WriteStep duplicate = one("Дубликат чека ...", chip::Duplicate, s.Duplicate);
    duplicate.pauseBefore = false;
    steps << duplicate << one("Печать кода товара ...", chip::PrintCode, s.PrintCode);
    // Two bytes in one step: brightness, then the build's PrintType or Height.
    QByteArray bright(2, '\0');
    bright[0] = char(encodeByte(s.Bright));
    bright[1] = char(encodeByte(p.printType ? s.PrintType : s.Height));
    steps << many("Яркость/высота печати ...", chip::Bright, bright)
          << one("Количество точек печати ...", chip::PrintCountMK, s.PrintCountMK);
    return steps;
}

// The read steps fill the scalar fields; the header and footer lines are decoded apart from them.
// clampToControls then brings every value into the ranges of the window's controls.
TKkmSettings decodeImage(const QByteArray& image, const PresetProfile& p, TKkmSettings base) {
    for (const ReadStep& step : readSteps(p))
        step.decode(image, base);
    for (int i = 0; i < kHeaderLines; ++i)
        base.Tittle[i] = decodeHeaderLine(image, i);
    for (int j = 0; j < kFooterLines; ++j)
        base.Bottom[j] = decodeFooterLine(image, j);
    clampToControls(base);
    return base;
}

void encodeIntoImage(QByteArray& image, const TKkmSettings& s, const PresetProfile& p) {
    // The spare bytes are copied before the password step overwrites them, so the chip's own spare
    // bytes go back unchanged.
    const QByteArray spare = image.mid(chip::Spare, 4);
    for (const WriteStep& step : writeSteps(s, p, spare))
        image.replace(step.address, step.bytes.size(), step.bytes);
    for (int i = 0; i < kHeaderLines; ++i)
        image.replace(chip::Header + chip::LineSize * i, chip::LineSize,
                      encodeCheckLine(s.Tittle[i]));
    for (int j = 0; j < kFooterLines; ++j)
        image.replace(chip::Footer + chip::LineSize * j, chip::LineSize,
                      encodeCheckLine(s.Bottom[j]));
    // The checksums come last, so each one covers the bytes just encoded; checksums taken any
    // earlier would leave sums that no longer match their blocks.
    for (const ChecksumBlock& b : checksumBlocks())
        image[b.at] = char(settingsChecksum(view(image, b.first, b.length)));
}

} // namespace kkm::preset
