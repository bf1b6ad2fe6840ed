#include "SliceTaskHeaderWgt.h"

#include "SliceTexts.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace {
const char* const kTitles[8] = {"Select",        "Preview",           "Task Name",   "Material", "User",
                                "Consumed Time", "Slicing Parameter", "Printer Type"};
const int kWidths[8] = {38, 64, 120, 120, 120, 120, 120, 120};
}  // namespace

SliceTaskHeaderWgt::SliceTaskHeaderWgt(QWidget* parent) : QWidget(parent)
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
    QMetaObject::invokeMethod(this, "onFontSizeChanged", Qt::QueuedConnection,
                              Q_ARG(int, UiStateMgr::instance()->m_fontSize));
}

void SliceTaskHeaderWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    for (int i = 0; i < 8; ++i)
        m_labels[size_t(i)].setFixedWidth(int(kWidths[i] * s));
    setFixedHeight(int(32 * s));
    setFixedWidth(int(822 * s + 60));
    translate();
}

void SliceTaskHeaderWgt::translate()
{
    const QFontMetrics fm(font());
    for (int i = 0; i < 8; ++i) {
        QLabel& l = m_labels[size_t(i)];
        const QString title = sliceText(kTitles[i]);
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
