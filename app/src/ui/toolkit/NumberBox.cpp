#include "NumberBox.h"

#include "TextMgr.h"

#include <QLineEdit>
#include <QTimer>
#include <QToolTip>

namespace {
constexpr TextId kUnreadableNumber = 528;
}  // namespace

QString unreadableNumberText(const QString& typed, const QString& lowest, const QString& highest,
                             const QString& kept)
{
    return TextMgr::text(kUnreadableNumber).arg(typed, lowest, highest, kept);
}

NumberBox::NumberBox(QWidget* parent) : QDoubleSpinBox(parent)
{
    // The value changes when an entry is complete, not at each keystroke:
    // typing "1e308" would otherwise pass through 1000 on its way.
    setKeyboardTracking(false);
    // A new entry starts afresh; the box's own write-back is no entry.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { m_refusal.clear(); });
}

QValidator::State NumberBox::validate(QString& input, int& pos) const
{
    const QValidator::State state = QDoubleSpinBox::validate(input, pos);
    // Nothing typed is thrown away: what cannot be read is judged whole
    // when editing ends.
    return state == QValidator::Invalid ? QValidator::Intermediate : state;
}

void NumberBox::fixup(QString& input) const
{
    QDoubleSpinBox::fixup(input);
    int pos = 0;
    QString fixed = input;
    if (QDoubleSpinBox::validate(fixed, pos) == QValidator::Acceptable)
        return;
    // Called as editing ends on an entry that cannot be read: the box goes
    // back to its value; the user is told.
    QString typed = input;
    if (!prefix().isEmpty() && typed.startsWith(prefix()))
        typed.remove(0, prefix().size());
    if (!suffix().isEmpty() && typed.endsWith(suffix()))
        typed.chop(suffix().size());
    typed = typed.trimmed();
    if (typed.isEmpty())
        return;
    m_refusal = unreadableNumberText(typed, textFromValue(minimum()), textFromValue(maximum()),
                                     textFromValue(value()));
    auto* self = const_cast<NumberBox*>(this);
    const QString message = m_refusal;
    QTimer::singleShot(0, self, [self, message] {
        if (self->isVisible())
            QToolTip::showText(self->mapToGlobal(QPoint(0, self->height())), message, self);
    });
}
