#include "core/fiscal/BfpUnsteady.h"

#include <algorithm>

namespace kkm {

namespace {

constexpr int kPlacesPerLine = 8;

QString place(int address) {
    return QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0')) +
           QLatin1Char('h');
}

QString blockLabel(int block) {
    return QStringLiteral("блок %1: ").arg(block);
}

QString places(int block, const QList<int>& offsets, int from, int count) {
    QStringList out;
    for (int i = from; i < from + count && i < offsets.size(); ++i)
        out.append(place(block * 256 + offsets[i]));
    return out.join(QStringLiteral(", "));
}

} // namespace

void BfpUnsteady::setBlock(int block, const QList<int>& offsets) {
    if (offsets.isEmpty()) {
        blocks_.remove(block);
        return;
    }
    QList<int> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    blocks_.insert(block, sorted);
}

bool BfpUnsteady::contains(int address) const {
    const auto it = blocks_.constFind(address / 256);
    return it != blocks_.constEnd() && it->contains(address % 256);
}

QList<int> BfpUnsteady::addresses() const {
    QList<int> out;
    for (auto it = blocks_.constBegin(); it != blocks_.constEnd(); ++it) {
        for (int offset : *it)
            out.append(it.key() * 256 + offset);
    }
    return out;
}

BfpUnsteady BfpUnsteady::within(int from, int to) const {
    BfpUnsteady out;
    for (auto it = blocks_.constBegin(); it != blocks_.constEnd(); ++it) {
        QList<int> kept;
        for (int offset : *it) {
            const int address = it.key() * 256 + offset;
            if (address >= from && address < to)
                kept.append(offset);
        }
        out.setBlock(it.key(), kept);
    }
    return out;
}

QStringList BfpUnsteady::lines() const {
    QStringList out;
    for (auto it = blocks_.constBegin(); it != blocks_.constEnd(); ++it) {
        const QString label = blockLabel(it.key());
        for (int i = 0; i < it->size(); i += kPlacesPerLine)
            out.append((i == 0 ? label : QString(label.size(), QLatin1Char(' '))) +
                       places(it.key(), *it, i, kPlacesPerLine));
    }
    return out;
}

QStringList BfpUnsteady::briefLines() const {
    QStringList out;
    for (auto it = blocks_.constBegin(); it != blocks_.constEnd(); ++it) {
        if (out.size() == kBriefBlocks) {
            out.append(QStringLiteral("и ещё блоков: %1").arg(blocks_.size() - kBriefBlocks));
            break;
        }
        QString line = blockLabel(it.key()) + places(it.key(), *it, 0, kBriefPlaces);
        if (it->size() > kBriefPlaces)
            line += QStringLiteral(" и ещё мест: %1").arg(it->size() - kBriefPlaces);
        out.append(line);
    }
    return out;
}

const QString& BfpUnsteady::warningText() {
    static const QString text = QStringLiteral(
        "Внимание! Повторные чтения БФП не совпадают, значения этих байтов недостоверны:");
    return text;
}

QStringList BfpUnsteady::reportHead() const {
    if (isEmpty())
        return {};
    QStringList out{warningText()};
    out += lines();
    out.append(QString());
    return out;
}

QString BfpUnsteady::boxText(const QString& done) const {
    if (isEmpty())
        return done;
    return done + QStringLiteral("\r\n\r\n") + warningText() + QStringLiteral("\r\n") +
           briefLines().join(QStringLiteral("\r\n"));
}

QString BfpUnsteady::failureText(const QString& failure) const {
    return (QStringList{failure} + briefLines()).join(QStringLiteral("\r\n"));
}

} // namespace kkm
