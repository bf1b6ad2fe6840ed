/*
 * Builds and runs a modal message box that lists pairs of texts in a table, or passes the same
 * question to a responder when one is set. The constructor lays out the fixed parts; showMsg then
 * fills in the texts, hides what has no content and sizes the table. Rows are filled before they
 * are measured, and measured before the final adjustSize, since each step uses the result of the
 * one before. The code given to done() is what showMsg returns.
 */
#include "TableMsgDlg.h"

#include "FontLevel.h"
#include "MsgBoxRows.h"
#include "TextMgr.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>

TableMsgDlg::TableMsgDlg(QWidget *parent)
    : TitleDlg(parent, 8, 10, Qt::WindowCloseButtonHint)
{
    setMaximumWidth(scaledPx(500));
    setMinimumWidth(scaledPx(250));

    m_text.setWordWrap(true);
    m_text.setScaledContents(false);
    m_text.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_table.setMinimumWidth(scaledPx(190));
    m_table.setMaximumWidth(scaledPx(440));
    m_table.setColumnCount(2);
    m_table.setShowGrid(false);
    m_table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table.verticalHeader()->setDefaultSectionSize(0);
    m_table.setEditTriggers(QAbstractItemView::NoEditTriggers);

    QVBoxLayout *content = mainLayout();
    content->setContentsMargins(32, 20, 32, 20);
    content->setSpacing(16);
    content->addLayout(msgCentredRow({&m_icon, &m_text}, 20));
    content->addLayout(msgCentredRow({&m_table}, 0));
    content->addLayout(msgButtonRow(m_third, m_second, m_first));
    msgConnectButtons(this, m_first, m_second, m_third);
}

// Ends with 0, not QDialog::Accepted, which is 1, so callers must not compare the result with Qt's
// dialog codes.
void TableMsgDlg::accept()
{
    done(0);
}

// Qt also comes here for Escape and for closing the window, so both give 2.
void TableMsgDlg::reject()
{
    done(2);
}

void TableMsgDlg::appendRow(const QString &left, const QString &right, bool heading)
{
    const int row = m_table.rowCount();
    m_table.insertRow(row);
    const QString texts[2] = {left, right};
    for (int column = 0; column < 2; ++column) {
        auto *item = new QTableWidgetItem(texts[column]);
        if (heading)
            item->setBackground(QColor(237, 237, 237));
        else
            item->setForeground(QBrush(QColor(0xF7, 0x65, 0x60), Qt::SolidPattern));
        item->setToolTip(texts[column]);
        item->setTextAlignment(Qt::AlignCenter);
        // With these flags cleared a cell can be neither selected nor edited.
        item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEditable));
        m_table.setItem(row, column, item);
    }
}

int TableMsgDlg::showMsg(QWidget *parent, const QString &title, const QString &text,
                         const QString &firstText, const QString &secondText,
                         const QString &thirdText, const QString &iconPath,
                         const std::map<QString, QString> &rows)
{
    // Checked before any widget is built, so with a responder set no window appears and its return
    // value is the answer.
    if (MsgDlg::responder()) {
        MsgRequest request;
        request.parent = parent;
        request.title = title;
        request.text = text;
        request.firstText = firstText;
        request.secondText = secondText;
        request.thirdText = thirdText;
        request.iconPath = iconPath;
        request.rows = rows;
        return MsgDlg::responder()(request);
    }

    TableMsgDlg box(parent);
    box.setWindowFlags(box.windowFlags() | Qt::WindowCloseButtonHint);
    box.setWindowTitle(title);
    box.m_text.setText(text);
    box.m_text.setScaledContents(false);
    box.m_text.setWordWrap(true);

    box.m_table.setShowGrid(false);
    box.m_table.verticalHeader()->setVisible(false);
    box.m_table.horizontalHeader()->setVisible(false);
    box.m_table.setStyleSheet(QStringLiteral(
        "QTableWidget{border: none;} QTableWidget::item { border: 1px solid #EDEDED;}"));

    if (!iconPath.isEmpty()) {
        const QPixmap icon(iconPath);
        box.m_icon.setPixmap(icon);
        box.m_icon.setFixedSize(icon.size());
    }
    if (!rows.empty()) {
        box.m_table.clearContents();
        box.m_table.setRowCount(0);
        // The heading is an ordinary table row, so three entries make four rows.
        box.appendRow(TextMgr::text(123), TextMgr::text(413), true);
        for (const auto &entry : rows)
            box.appendRow(entry.first, entry.second, false);
    }

    box.m_first.setText(firstText);
    box.m_second.setText(secondText);
    box.m_third.setText(thirdText);
    box.m_icon.setVisible(!iconPath.isEmpty());
    // An empty text removes the second or third button; the first has no such test and stays.
    box.m_second.setEnabled(!secondText.isEmpty());
    box.m_second.setVisible(!secondText.isEmpty());
    box.m_third.setEnabled(!thirdText.isEmpty());
    box.m_third.setVisible(!thirdText.isEmpty());
    box.m_table.setVisible(!rows.empty());
    if (!rows.empty()) {
        // Each column as wide as its widest text and each row as high as its
        // text, the heading included, in the font the box shows; the box
        // widens for the table, up to most of the screen, beyond which a
        // name ends in an ellipsis (its tip holds it whole).
        box.m_table.resizeColumnsToContents();
        box.m_table.resizeRowsToContents();
        int width = 2 * box.m_table.frameWidth();
        for (int column = 0; column < box.m_table.columnCount(); ++column)
            width += box.m_table.columnWidth(column);
        // Without a parent the primary screen sets the limit: 1920 available pixels allow a table
        // of 1920 * 4 / 5 = 1536.
        const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        const int widest = screen ? screen->availableGeometry().width() * 4 / 5 : scaledPx(440);
        width = qBound(box.m_table.minimumWidth(), width, qMax(widest, box.m_table.minimumWidth()));
        // Replaces the constructor's limits on the table's width, so the minimum has to be read
        // before this.
        box.m_table.setFixedWidth(width);
        box.m_table.horizontalHeader()->setStretchLastSection(true);
        // The 32 repeats the left and right margins set in the constructor and must change with
        // them. A table of 800 with a shadow of 10 needs 800 + 64 + 20 = 884.
        box.setMaximumWidth(qMax(box.maximumWidth(), width + 2 * 32 + 2 * box.shadowWidth()));
        // Fit the table to its rows (at most eight, then it scrolls) instead
        // of the scroll area's default height.
        int height = 2 * box.m_table.frameWidth();
        // The heading counts among the eight, so seven entries show before scrolling starts.
        for (int row = 0; row < qMin(box.m_table.rowCount(), 8); ++row)
            height += box.m_table.rowHeight(row);
        box.m_table.setFixedHeight(height);
    }

    box.adjustSize();
    return box.exec();
}

void TableMsgDlg::warning(QWidget *parent, const QString &title, const QString &text,
                          const std::map<QString, QString> &rows)
{
    showMsg(parent, title, text, MsgTexts::ok(), QString(), QString(), QStringLiteral(":/msg-warning"),
            rows);
}
