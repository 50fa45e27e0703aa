#pragma once

#include <QDialog>

class QGridLayout;
class QPushButton;

namespace kkm::eklz {

// The frame of the tester's small input dialogs: fields above, "Ok" (the default button) and
// "Отмена" below. Tag tells the caller how the dialog ended: 2 while it is shown, 1 after "Ok";
// any other way out (Cancel, the close box, Esc) leaves it at 2.
class InputDialog : public QDialog {
    Q_OBJECT
public:
    explicit InputDialog(QWidget* parent, const QString& name, const QString& caption);

    int Tag = 0;
    QPushButton* OkButton;
    QPushButton* CancelButton;

    // Shows the dialog modally; true when it was confirmed.
    bool run();

public slots:
    void OkButtonClick();
    void CancelButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
    // Fields are placed in this grid, two columns per field (label, editor).
    QGridLayout* fields() const { return fields_; }

private:
    void orderFocus();
    QGridLayout* fields_;
};

} // namespace kkm::eklz
