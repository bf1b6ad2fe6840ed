/*
 * Builds one row of the slicing queue from a SliceTaskParams and reports clicks and tick changes
 * as signals, while selection is set from outside through setSelected(). The constructor creates
 * the cells and fills the user, time and printer texts. Name, material and parameter stay blank
 * until updateFontSize() runs from the event loop, because they are cut to column widths that are
 * worked out there.
 */
#include "SliceTaskItem.h"

#include "DataMgr.h"
#include "SliceRules.h"
#include "SliceTaskHeaderWgt.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPixmap>
#include <QTemporaryDir>

#include <exception>

namespace {
QString printerName(int pid)
{
    try {
        // Pid 271 selects machine 21 and any other pid machine 20. If the lookup throws, the
        // printer cell is left empty and the row is still built.
        return DataMgr::machine(pid == 271 ? 21 : 20).name;
    } catch (const std::exception&) {
        return QString();
    }
}
}  // namespace

SliceTaskItem::SliceTaskItem(SliceTaskParams params, bool isNew, QWidget* parent)
    : QWidget(parent), m_isNew(isNew), m_params(params)
{
    setupLayout(params);
    initWidget();
    QMetaObject::invokeMethod(this, "updateFontSize", Qt::QueuedConnection,
                              Q_ARG(int, UiStateMgr::instance()->m_fontSize));
    connect(&m_check, &QCheckBox::stateChanged, this, [this](int) { emit checkboxStateChanged(); });
}

void SliceTaskItem::setupLayout(const SliceTaskParams& params)
{
    // A widget holds one layout at a time, so an earlier one must go before the new one is
    // installed. Deleting a layout leaves its widgets alone.
    delete m_layout;
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(26, 0, 14, 0);
    m_layout->setSpacing(4);
    m_thumbnail = params.image;
    m_layout->addWidget(&m_check);
    // This spacing is item 1 of the layout, which firstItemPos() looks up by index; inserting
    // anything before it shifts the click boundary.
    m_layout->addSpacing(20);
    for (QLabel* l : {&m_image, &m_name, &m_material, &m_user, &m_time, &m_param, &m_printer})
        m_layout->addWidget(l);
    m_layout->addStretch(1);
    if (!params.taskName.isEmpty())
        m_name.setToolTip(params.taskName);
    if (!params.materialName.isEmpty())
        m_material.setToolTip(params.materialName);
    if (!params.sliceParam.isEmpty())
        m_param.setToolTip(params.sliceParam);
    m_user.setText(params.userName);
    m_time.setText(params.consumeTime);
    m_printer.setText(printerName(params.macPid));
}

void SliceTaskItem::initWidget()
{
    setStyleSheet(QStringLiteral("QWidget{color:black;}"));
    for (QLabel* l : {&m_image, &m_name, &m_material, &m_user, &m_time, &m_param, &m_printer})
        l->setAlignment(Qt::AlignCenter);
}

QLabel* SliceTaskItem::cell(int i)
{
    // The index must be 0 to 6; it is not checked.
    QLabel* cells[7] = {&m_image, &m_name, &m_material, &m_user, &m_time, &m_param, &m_printer};
    return cells[i];
}

void SliceTaskItem::updateFontSize(int level)
{
    const double s = Utils::fontScaleFactor(level);
    // The thumbnail box is 64 by 36 at scale 1, so a scale of 1.5 gives 96 by 54. The image is
    // stretched to fill it.
    m_image.setFixedWidth(int(64 * s));
    m_image.setFixedHeight(int(36 * s));
    const QImage scaled = m_thumbnail.isNull()
                              ? QImage()
                              : m_thumbnail.scaled(m_image.width(), m_image.height(), Qt::IgnoreAspectRatio,
                                                   Qt::FastTransformation);
    if (!scaled.isNull()) {
        QPixmap pixmap = QPixmap::fromImage(scaled);
        if (m_isNew) {
            // A fresh thumbnail goes through a PNG file like a stored one, so
            // a new row looks exactly as it will after the next listing.
            QTemporaryDir dir;
            const QString file = dir.filePath(QStringLiteral("tmp.png"));
            if (dir.isValid() && pixmap.save(file, "PNG")) {
                // The pixmap is loaded completely before the temporary directory is deleted at the
                // end of this block. If saving or reading back fails, the pixmap in memory is
                // used.
                QPixmap back(file);
                if (!back.isNull())
                    pixmap = back;
            }
        }
        m_image.setPixmap(pixmap);
    }
    const std::vector<int> widths = SliceTaskHeaderWgt::columnWidths(level, font());
    QLabel* texts[6] = {&m_name, &m_material, &m_user, &m_time, &m_param, &m_printer};
    // Widths 0 and 1 belong to the tick box and the thumbnail, so the name starts at column 2 and
    // the printer ends at column 7.
    for (int i = 0; i < 6; ++i)
        texts[i]->setFixedWidth(widths[size_t(i + 2)]);
    setFixedWidth(sliceRules::queueWidth(widths));
    setFixedHeight(int(56 * s));
    const QFontMetrics fm(font());
    // The cut starts from the full text in m_params each time, so a wider column brings back
    // letters that a narrower one dropped.
    m_name.setText(fm.elidedText(m_params.taskName, Qt::ElideRight, m_name.width() - 2));
    m_material.setText(fm.elidedText(m_params.materialName, Qt::ElideRight, m_material.width() - 2));
    m_param.setText(fm.elidedText(m_params.sliceParam, Qt::ElideRight, m_param.width() - 2));
}

int SliceTaskItem::firstItemPos() const
{
    QLayoutItem* item = m_layout ? m_layout->itemAt(1) : nullptr;
    return item ? item->geometry().left() : 0;
}

// Goes through the tick box itself, so checkboxStateChanged() is emitted just as for a click on
// the box.
void SliceTaskItem::setChecked() { m_check.setChecked(!m_check.isChecked()); }

void SliceTaskItem::setSelected(bool selected)
{
    m_selected = selected;
    setStyleSheet(selected ? QStringLiteral("QWidget{color:white;}") : QStringLiteral("QWidget{color:black;}"));
}

void SliceTaskItem::mouseReleaseEvent(QMouseEvent* e)
{
    emit emitSelected();
    QWidget::mouseReleaseEvent(e);
}
