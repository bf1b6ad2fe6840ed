#pragma once

#include <QDoubleSpinBox>
#include <QString>

// What the user is told when a number field cannot read what was typed
// (letters, an exponent, a value outside the field's range): the field
// keeps its last value and says which.
QString unreadableNumberText(const QString& typed, const QString& lowest, const QString& highest,
                             const QString& kept);

// A number field that never drops what is typed. A plain spin box rejects
// each keystroke that does not fit, so "1e308" becomes 1308 and an angle of
// 400 becomes 40 without a word; this one takes the whole entry, reads it
// when editing ends, and where it cannot, keeps its last value and says so
// in a tool tip at the field.
class NumberBox : public QDoubleSpinBox {
public:
    explicit NumberBox(QWidget* parent = nullptr);

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

    // The message of the last entry that could not be read; empty when the
    // last entry was read.
    const QString& lastRefusal() const { return m_refusal; }

private:
    mutable QString m_refusal;
};
