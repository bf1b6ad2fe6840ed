/*
 * Lays out eight column titles side by side and supplies the column widths that the queue rows
 * also use, which keeps titles and cells in step. A new font level sets the label widths first and
 * then calls translate(), since that cuts the titles to the widths it finds. A language change
 * runs translate() alone.
 */
#include "SliceTaskHeaderWgt.h"

#include "SliceRules.h"
#include "SliceTexts.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace {
const char* const kTitles[8] = {"Select",        "Preview",           "Task Name",   "Material", "User",
                                "Consumed Time", "Slicing Parameter", "Printer Type"};
}  // namespace

QFont SliceTaskHeaderWgt::levelFont(int level, QFont font)
{
    // A level outside the table is clamped to its ends: with four sizes, level 9 takes the last
    // and level -1 the first. The table must hold at least one size.
    const auto& pixels = UiStateMgr::instance()->m_fontPixelSizes;
    font.setPixelSize(pixels[size_t(qBound(0, level, int(pixels.size()) - 1))]);
    return font;
}

std::vector<int> SliceTaskHeaderWgt::columnWidths(int level, const QFont& font)
{
    const QFontMetrics fm(levelFont(level, font));
    std::vector<int> titles;
    for (const char* t : kTitles)
        titles.push_back(fm.horizontalAdvance(sliceText(t)));
    return sliceRules::queueColumnWidths(Utils::fontScaleFactor(level), titles);
}

SliceTaskHeaderWgt::SliceTaskHeaderWgt(QWidget* parent) : QWidget(parent), m_level(UiStateMgr::instance()->m_fontSize)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(4);
    for (QLabel& l : m_labels) {
        l.setAlignment(Qt::AlignCenter);
        layout->addWidget(&l);
    }
    layout->addStretch(1);
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this,
            [this](int level, QObject*) { onFontSizeChanged(level); });
    // Sized at once, so the layout it is put into reserves its height; the
    // queued call sizes it again with the style sheet's font in place.
    onFontSizeChanged(m_level);
    QMetaObject::invokeMethod(this, "onFontSizeChanged", Qt::QueuedConnection,
                              Q_ARG(int, UiStateMgr::instance()->m_fontSize));
}

void SliceTaskHeaderWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    m_level = level;
    // Applies any pending style sheet now, because font() is read for measuring on the next line.
    ensurePolished();
    const std::vector<int> widths = columnWidths(level, font());
    for (int i = 0; i < 8; ++i)
        m_labels[size_t(i)].setFixedWidth(widths[size_t(i)]);
    setFixedHeight(int(32 * s));
    setFixedWidth(sliceRules::queueWidth(widths));
    translate();
}

void SliceTaskHeaderWgt::translate()
{
    // The font of the level, which the style sheet may give the labels only
    // after this runs.
    const QFontMetrics fm(levelFont(m_level, font()));
    for (int i = 0; i < 8; ++i) {
        QLabel& l = m_labels[size_t(i)];
        const QString title = sliceText(kTitles[i]);
        // Titles are cut to two pixels less than their label, except the last one, which is shown
        // whole. The tooltip carries the full title for the ones that were cut.
        l.setText(i == 7 ? title : fm.elidedText(title, Qt::ElideRight, l.width() - 2));
        l.setToolTip(title);
    }
}

void SliceTaskHeaderWgt::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#e8e8e8"));
    p.drawRect(rect());
}

void SliceTaskHeaderWgt::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange)
        translate();
}
