/*
 * Lays out the rows of a message box and ties its three buttons to the dialog's result codes.
 */
#include "MsgBoxRows.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

QHBoxLayout *msgCentredRow(std::initializer_list<QWidget *> widgets, int spacing)
{
    // The row has no parent yet; the layout it is added to takes ownership.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addStretch(1);
    for (QWidget *w : widgets)
        row->addWidget(w);
    row->addStretch(1);
    return row;
}

QHBoxLayout *msgButtonRow(QPushButton &third, QPushButton &second, QPushButton &first)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addStretch(1);
    row->addWidget(&third);
    row->addWidget(&second);
    row->addWidget(&first);
    return row;
}

// With box as context object, the connections end when it is destroyed. The buttons call done
// directly and so bypass accept and reject.
void msgConnectButtons(QDialog *box, QPushButton &first, QPushButton &second, QPushButton &third)
{
    QObject::connect(&first, &QPushButton::clicked, box, [box] { box->done(0); });
    QObject::connect(&second, &QPushButton::clicked, box, [box] { box->done(1); });
    QObject::connect(&third, &QPushButton::clicked, box, [box] { box->done(2); });
}
