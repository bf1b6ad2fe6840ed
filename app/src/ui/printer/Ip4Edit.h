#pragma once
// One line edit for an IPv4 address and a TCP port: four number fields and a
// port field over a common frame, through which the cursor flows as in one
// text. A full field moves on to the next one, the period key moves on, the
// arrow keys cross field borders, Home and End jump to the first and the last
// field. The address-only mode hides the port.
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QString>

class IntValidator : public QIntValidator {
public:
    IntValidator(int bottom, int top, QObject* parent = nullptr) : QIntValidator(bottom, top, parent) {}
    // An unacceptable text becomes the nearest value of the range; an empty
    // or non-numeric one "0" (or the bottom when 0 is below the range).
    void fixup(QString& input) const override;
};

// One number field of the editor.
class _Ip4PartEdit : public QLineEdit {
    Q_OBJECT
public:
    _Ip4PartEdit(int bottom, int top, QWidget* parent = nullptr);

    // Sets the text only when the field's range accepts it.
    void setText(const QString& text);

    // Whether the field holds all the digits it can take (see onTextEdited).
    static bool isComplete(const QString& text, int top);

signals:
    void curToEnd();
    void curToHome();
    void curToNext();
    void curToPre();
    void textFinished();

public slots:
    void curInHead();
    void curInLast();
    void select();
    void onTextEdited(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_mayFinish = true; // a period may complete the field
    IntValidator m_validator;
};

class Ip4Edit : public QLineEdit {
    Q_OBJECT
public:
    Ip4Edit(const QString& ip, const QString& port, bool ipOnly, QWidget* parent = nullptr);

    // "a.b.c.d": each field takes its part when the part is valid; text of
    // another shape changes nothing.
    void setIp(const QString& text);
    void setPort(const QString& text);
    // "a.b.c.d:port", or nothing changes.
    void setText(const QString& text);
    QString ip() const;
    QString port() const;
    QString text() const;

    void updateStyleSheet(int height);
    static QString partEditStyleSheet(int height, int left, int right);

    _Ip4PartEdit* field(int index) { return m_fields[index]; } // 0..3 the address, 4 the port
    bool ipOnly() const { return m_ipOnly; }

private:
    void setupLayout();
    void connectEvent();

    _Ip4PartEdit* m_fields[5];
    QLabel* m_colon = nullptr;
    bool m_ipOnly;
};
