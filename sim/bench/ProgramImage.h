#pragma once

#include <QByteArray>
#include <QString>

namespace kkm::sim {

// The program images of the bench: a signature at the start, four bytes that seed a byte pattern
// after it, and the pattern up to the end (it depends on the name the image was made for, so that
// two images never look alike). The CPU's 8 KB of a register program image are its first 8 KB.
QByteArray programImage(const QByteArray& signature, int size, const QString& name);

// The fiscal-memory block's own 2 KB program as the bench's block holds it: the fixture
// reference "BFP7.bin" that the software service compares the block with.
QByteArray fiscalBlockProgramImage();

// Whether `flash` holds the whole of one program image carrying `signature`: every byte after the
// signature is the pattern its seed gives. A page left erased, a page of another program (the
// service firmware, another register's program) or a byte changed is not.
bool holdsWholeProgram(const QByteArray& flash, const QByteArray& signature);

} // namespace kkm::sim
