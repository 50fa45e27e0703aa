#pragma once

#include <QString>

class QDialog;
class QSpinBox;
class QWidget;

namespace kkm {

class IniFile;
class Prompter;

// What the settings dialogs "Настройка" share, each with its own layout around it.

// The port box "ComSpin": a port number 1 to 99, two digits at most, a child of `parent`.
QSpinBox* addPortSpin(QWidget* parent);

// The end of a settings dialog's OK once its settings have been written to `ini`: `dialog`
// accepted when `written`; otherwise it stays open, so that nothing chosen is lost, and `prompter`
// (when there is one) tells which file could not be written and why (`why`, else the INI file's
// last error). Returns `written`.
bool acceptWhenWritten(QDialog* dialog, bool written, const IniFile& ini, Prompter* prompter,
                       const QString& why = QString());

} // namespace kkm
