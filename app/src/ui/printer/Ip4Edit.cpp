/*
 * Splits an address and port editor into five small number fields inside one frame. Each field
 * checks its own range and turns edits and cursor keys into signals; the frame's connectEvent
 * links those signals to the cursor slots of the neighbouring fields, so typing and arrow keys run
 * through them as through one text. Text enters by setIp, setPort or setText, which cut it into
 * parts, and leaves by ip, port and text, which join the fields again. The values live in the
 * fields alone; the frame's own line-edit text is not used.
 */
#include "Ip4Edit.h"

#include <QHBoxLayout>
#include <QKeyEvent>

namespace {

// Decimal length of the value: 255 gives 3 and 65535 gives 5.
int digits(int value)
{
    return QString::number(value).size();
}

} // namespace

// QLineEdit calls this when editing ends on text the validator does not accept. With the range 0
// to 255, "300" becomes "255", and an empty field fails toInt, counts as 0 and becomes "0".
void IntValidator::fixup(QString& input) const
{
    bool ok = false;
    int v = input.toInt(&ok);
    if (!ok)
        v = 0;
    if (v > top())
        input = QString::number(top());
    else if (v < bottom())
        input = QString::number(bottom());
    else
        input = QString::number(double(v), 'g', 6);
}

_Ip4PartEdit::_Ip4PartEdit(int bottom, int top, QWidget* parent)
    : QLineEdit(parent), m_validator(bottom, top)
{
    setValidator(&m_validator);
    setAlignment(Qt::AlignCenter);
    setFrame(false);
    // Twelve pixels for each digit of the largest value plus 4: 40 for an address field, 64 for
    // the port.
    setMaximumWidth(12 * digits(top) + 4);
    // textEdited fires for the user's edits only, so filling a field from code never moves the
    // focus.
    QObject::connect(this, &QLineEdit::textEdited, this, &_Ip4PartEdit::onTextEdited);
}

// validate takes its text by reference and may alter it, hence the copy. An empty text is only
// Intermediate to the validator, so it is refused too and the field keeps what it had.
void _Ip4PartEdit::setText(const QString& text)
{
    QString t = text;
    int pos = 0;
    if (m_validator.validate(t, pos) == QValidator::Acceptable)
        QLineEdit::setText(text);
}

// Complete means that no further digit could fit. With top 255 the limit is 25: "26" is complete
// at two digits, since 260 is already too large, while "25" waits for a third.
bool _Ip4PartEdit::isComplete(const QString& text, int top)
{
    return text.size() >= digits(top) || text.toInt() > top / 10;
}

void _Ip4PartEdit::curInHead()
{
    setFocus(Qt::OtherFocusReason);
    setCursorPosition(0);
    m_mayFinish = true;
}

void _Ip4PartEdit::curInLast()
{
    setFocus(Qt::OtherFocusReason);
    setCursorPosition(QLineEdit::text().size());
    m_mayFinish = true;
}

// Entered when the previous field is finished. Selecting everything lets the next digit replace
// the old number.
void _Ip4PartEdit::select()
{
    setFocus(Qt::OtherFocusReason);
    selectAll();
    m_mayFinish = false; // the period that may follow an automatic move is swallowed
}

// The signal runs the next field's select at once, which clears that field's flag; the line below
// sets this field's own. After "192" the focus has moved on, so a typed period reaches the second
// field and is ignored there.
void _Ip4PartEdit::onTextEdited(const QString& text)
{
    if (isComplete(text, m_validator.top()))
        emit textFinished();
    m_mayFinish = true;
}

void _Ip4PartEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Period:
        // An empty field is not left by a period.
        if (m_mayFinish && !QLineEdit::text().isEmpty())
            emit textFinished();
        break;
    case Qt::Key_Home:
        emit curToHome();
        break;
    case Qt::Key_End:
        emit curToEnd();
        break;
    case Qt::Key_Left:
        if (cursorPosition() == 0)
            emit curToPre();
        break;
    case Qt::Key_Right:
        if (cursorPosition() == QLineEdit::text().size())
            emit curToNext();
        break;
    default:
        break;
    }
    // Only the first key after an automatic move is affected; from then on a period counts again.
    // The base class still gets each key: it edits the text and moves the cursor, and the
    // validator keeps the period itself out.
    m_mayFinish = true;
    QLineEdit::keyPressEvent(event);
}

Ip4Edit::Ip4Edit(const QString& ip, const QString& port, bool ipOnly, QWidget* parent)
    : QLineEdit(parent), m_ipOnly(ipOnly)
{
    for (int i = 0; i < 4; ++i)
        m_fields[i] = new _Ip4PartEdit(0, 255, this);
    m_fields[4] = new _Ip4PartEdit(0, 65535, this);
    // The frame only carries the fields.
    setFocusPolicy(Qt::NoFocus);
    setReadOnly(true);
    // These need the fields to exist already. A part that fails its range check leaves its field
    // empty here.
    setIp(ip);
    setPort(port);
    updateStyleSheet(28);
    setupLayout();
    connectEvent();
}

void Ip4Edit::setupLayout()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < 5; ++i) {
        layout->addWidget(m_fields[i]);
        if (i < 4) {
            auto* separator = new QLabel(i < 3 ? QStringLiteral(".") : QStringLiteral(":"), this);
            layout->addWidget(separator);
            if (i == 3)
                m_colon = separator;
        }
    }
    m_colon->setVisible(!m_ipOnly);
    m_fields[4]->setVisible(!m_ipOnly);
}

// The first field has no previous one and the last no next one, so their Home and End stay with
// QLineEdit. A finished field selects the next one's text, while the right arrow only puts the
// cursor at its start.
void Ip4Edit::connectEvent()
{
    _Ip4PartEdit* first = m_fields[0];
    _Ip4PartEdit* last = m_fields[4];
    for (int i = 0; i < 5; ++i) {
        _Ip4PartEdit* f = m_fields[i];
        if (i > 0) {
            QObject::connect(f, &_Ip4PartEdit::curToHome, first, &_Ip4PartEdit::curInHead);
            QObject::connect(f, &_Ip4PartEdit::curToPre, m_fields[i - 1], &_Ip4PartEdit::curInLast);
        }
        if (i < 4) {
            QObject::connect(f, &_Ip4PartEdit::curToEnd, last, &_Ip4PartEdit::curInLast);
            QObject::connect(f, &_Ip4PartEdit::curToNext, m_fields[i + 1], &_Ip4PartEdit::curInHead);
            QObject::connect(f, &_Ip4PartEdit::textFinished, m_fields[i + 1], &_Ip4PartEdit::select);
        }
    }
}

void Ip4Edit::setIp(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return;
    for (int i = 0; i < 4; ++i)
        m_fields[i]->setText(parts[i]);
}

void Ip4Edit::setPort(const QString& text)
{
    m_fields[4]->setText(text);
}

void Ip4Edit::setText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return;
    const QStringList last = parts[3].split(QLatin1Char(':'));
    if (last.size() != 2)
        return;
    for (int i = 0; i < 3; ++i)
        m_fields[i]->setText(parts[i]);
    m_fields[3]->setText(last[0]);
    m_fields[4]->setText(last[1]);
}

QString Ip4Edit::ip() const
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(m_fields[0]->QLineEdit::text(), m_fields[1]->QLineEdit::text(), m_fields[2]->QLineEdit::text(),
             m_fields[3]->QLineEdit::text());
}

QString Ip4Edit::port() const
{
    return m_fields[4]->QLineEdit::text();
}

QString Ip4Edit::text() const
{
    return ip() + QLatin1Char(':') + port();
}

void Ip4Edit::updateStyleSheet(int height)
{
    setStyleSheet(QStringLiteral("QLabel { background-color: rgba(255,255,255,0); }"
                                 "QLabel:disabled { color: #cccccc; }"
                                 "QLineEdit { color: #000000; selection-color: #ffffff; "
                                 "selection-background-color: #009bff; border: 1px solid #cccccc; "
                                 "border-radius: 4px; padding: 0px 0px 0px 0px; height: %1px; }"
                                 "QLineEdit:disabled, QLineEdit:read-only { color: #cccccc; "
                                 "border-color: #cccccc; background-color: #ffffff; }")
                      .arg(height));
    struct Borders { int left, right; };
    // Only the outer ends draw a side border, so the row looks like one box. The right end is the
    // fourth field when the port is hidden, otherwise the port.
    const Borders borders[5] = {{1, 0}, {0, 0}, {0, 0}, {0, m_ipOnly ? 1 : 0}, {0, 1}};
    for (int i = 0; i < 5; ++i)
        m_fields[i]->setStyleSheet(partEditStyleSheet(height, borders[i].left, borders[i].right));
}

QString Ip4Edit::partEditStyleSheet(int height, int left, int right)
{
    return QStringLiteral("QLineEdit { color: #000000; selection-color: #ffffff; "
                          "selection-background-color: #009bff; border-left: %1px solid #cccccc; "
                          "border-top: 0px; border-bottom: 0px; border-right: %2px solid #cccccc; "
                          "border-radius: 4px; padding: 0px 0px 0px 0px; height: %3px; }"
                          "QLineEdit:disabled, QLineEdit:read-only { color: #cccccc; "
                          "border-color: #cccccc; background-color: #ffffff; }"
                          "QLineEdit:hover { color: #000000; border: 1px solid #00a3ec; }")
        .arg(left)
        .arg(right)
        .arg(height);
}
