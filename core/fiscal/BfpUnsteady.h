#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace kkm {

// The cells of the fiscal-memory block whose repeated reads never agreed, by chip address
// (block x 256 + offset): what a read took from them is the last reply's value, not a sure one.
// A failing chip shows a few such cells; the user is told which.
class BfpUnsteady {
public:
    static constexpr int kBriefBlocks = 8; // blocks named in a message box
    static constexpr int kBriefPlaces = 8; // places named per block in a message box

    // What the last read of block `block` found: `offsets` (0-255) never agreed. Replaces what an
    // earlier read of the block found.
    void setBlock(int block, const QList<int>& offsets);
    void clear() { blocks_.clear(); }
    bool isEmpty() const { return blocks_.isEmpty(); }
    bool contains(int address) const;
    // Every unsteady chip address, in order.
    QList<int> addresses() const;
    // The places at chip addresses from `from` up to `to` (not included).
    BfpUnsteady within(int from, int to) const;

    // One line per block, "блок 4: 0405h, 0406h", every place named (eight to a line, the lines
    // after the first indented).
    QStringList lines() const;
    // For a message box: at most kBriefBlocks blocks with at most kBriefPlaces places each, the
    // rest counted.
    QStringList briefLines() const;

    // The warning ahead of the places, in the report and the boxes.
    static const QString& warningText();
    // The report's head: the warning, every place, and an empty line; nothing when all is steady.
    QStringList reportHead() const;
    // `done` followed by the warning and the places in brief, for a closing box.
    QString boxText(const QString& done) const;
    // `failure` followed by the places in brief, for the box of a read they ended.
    QString failureText(const QString& failure) const;

private:
    QMap<int, QList<int>> blocks_; // block -> its unsteady offsets, ascending
};

} // namespace kkm
