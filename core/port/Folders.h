#pragma once

#include <QString>

#include <cstdint>

namespace kkm::fs {

// Makes `path` and its missing parents, each folder made here with exactly `rights` whatever the
// process's mask of new rights takes; folders that were there keep theirs. 0, else the error
// number, and `failed` names the folder it came from.
int makeFolders(const QString& path, uint32_t rights, QString* failed = nullptr);

} // namespace kkm::fs
