/*
 * Fills both questions with lambdas that capture nothing, so the returned object can be copied and
 * kept; each blocks until its dialog closes.
 */
#include "FileAsk.h"

#include <QFileDialog>

FileAsk FileAsk::standard()
{
    FileAsk ask;
    ask.open = [](QWidget *parent, const QString &caption, const QString &start, const QString &filter) {
        return QFileDialog::getOpenFileName(parent, caption, start, filter);
    };
    ask.save = [](QWidget *parent, const QString &caption, const QString &start, const QString &filter) {
        return QFileDialog::getSaveFileName(parent, caption, start, filter);
    };
    return ask;
}
