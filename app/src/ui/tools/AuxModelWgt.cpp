/*
 * Shows a fixed-size dialog with five tabs: two grids of models found in folders and three pages
 * with a placeholder picture. Clicking an entry that has a name and a preview loads its model and
 * hides the dialog. To fill a grid, the folder is scanned into the shared queue m_pending, which
 * the row builder then empties from the front. Both grids are rebuilt whenever the font size
 * changes or the dialog is shown.
 */
#include "AuxModelWgt.h"

#include "ConfigMgr.h"
#include "LoadDlgMgr.h"
#include "PathMgr.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

#include <algorithm>
#include <QVBoxLayout>

void Label::mousePressEvent(QMouseEvent *event)
{
    // Emitted before the base class handles the event on this same label, so a slot must not
    // delete the label directly; deleteLater is used when a grid is rebuilt.
    if (event->button() == Qt::LeftButton)
        emit leftMousePressed();
    QLabel::mousePressEvent(event);
}

AuxModelWgt::AuxModelWgt(QWidget *parent) : ShadowDlg(parent, 10, 8, Qt::WindowFlags())
{
    // The folders must be known before setupLayout, which scans them at once.
    initModelAddress();
    setupLayout();
    translate();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

void AuxModelWgt::initModelAddress()
{
    const QString root = PathMgr::instance()->m_auxModelDir;
    m_generalDir = root + "/standardAccuracyWgt";
    m_dentalDir = root + "/dentalOralCavityWgt";
}

void AuxModelWgt::setupLayout()
{
    mainLayout()->setContentsMargins(22, 22, 22, 20);
    mainLayout()->addWidget(&m_tabs);
    // The order of the pages fixes the tab indexes: 0 and 1 are the grids, 2 to 4 the placeholder
    // pages. The titles in translate() follow the same order.
    for (QWidget &p : m_pages)
        m_tabs.addTab(&p, QString());
    createTabWidget(&m_pages[0], m_generalDir);
    createTabWidget(&m_pages[1], m_dentalDir);
    for (int i = 0; i < 3; ++i)
        createPrepareWidget(&m_pages[2 + i], &m_prepare[i]);
    for (QWidget &p : m_pages)
        p.setAutoFillBackground(true);
}

void AuxModelWgt::translate()
{
    const TextId titles[5] = {330, 313, 331, 332, 333};
    for (int i = 0; i < 5; ++i)
        m_tabs.setTabText(i, TextMgr::text(titles[i]));
    // The placeholder picture differs by language, so it is reloaded along with the titles.
    setPicPix({&m_prepare[0], &m_prepare[1], &m_prepare[2]},
              float(Utils::fontScaleFactor(UiStateMgr::instance()->m_fontSize)));
}

void AuxModelWgt::showEvent(QShowEvent *event)
{
    // Sizes and grids are refreshed before the dialog appears, which picks up a font level or
    // folder content changed while it was hidden.
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
    ShadowDlg::showEvent(event);
}

void AuxModelWgt::setPicPix(const QList<QLabel *> &labels, float s)
{
    const QString path = ConfigMgr::instance()->language == "zh_CN" ? ":/auxModel-prepare" : ":/auxModel-prepare-en";
    // The proportions are fixed by the two numbers, not by the image: at a factor of 0.75 the
    // picture is 105 by 135.
    const QPixmap pix =
        QPixmap(path).scaled(int(140 * s), int(180 * s), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    for (QLabel *l : labels)
        l->setPixmap(pix);
}

void AuxModelWgt::createPrepareWidget(QWidget *page, QLabel *label)
{
    auto *column = new QVBoxLayout(page);
    auto *row = new QHBoxLayout();
    row->addWidget(label);
    column->addLayout(row);
    const double s = Utils::fontScaleFactor(UiStateMgr::instance()->m_fontSize);
    label->setPixmap(QPixmap(":/auxModel-prepare").scaled(int(140 * s), int(180 * s), Qt::IgnoreAspectRatio,
                                                          Qt::FastTransformation));
}

void AuxModelWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    setPicPix({&m_prepare[0], &m_prepare[1], &m_prepare[2]}, float(s));
    // Only the titles grow; the entries keep the window's font. At 28 points
    // five titles do not fit the fixed width, so they take the
    // user-interface size of the level.
    QFont f = m_tabs.tabBar()->font();
    // The level is clamped to the table's indexes 0 to 2, so -1 reads entry 0 and 5 reads entry 2.
    f.setPixelSize(UiStateMgr::instance()->m_fontPixelSizes[std::min(std::max(level, 0), 2)]);
    m_tabs.tabBar()->setFont(f);
    for (QLabel &l : m_prepare)
        l.setFixedSize(int(140 * s), int(180 * s));
    // The width follows the longest tab title in the current language.
    const int w = QFontMetrics(font()).boundingRect(TextMgr::text(332)).width();
    int width;
    // For short titles, level 0 gives int(684 * 0.75) + 50 = 563 and level 1 gives 684 + 30 = 714.
    if (w <= 190)
        width = int(684 * s) + (level == 0 ? 50 : level == 1 ? 30 : 0);
    else if (w <= 240)
        width = 884;
    else if (w <= 300)
        width = int(1004 * s);
    else
        width = int(984 * s);
    // The height moves around 400: a factor of 0.75 gives 379 and 1.3 gives 425.
    ShadowDlg::setFixedSize(width, int((s - 1) * 84 + 400));
    createTabWidget(&m_pages[0], m_generalDir);
    createTabWidget(&m_pages[1], m_dentalDir);
}

void AuxModelWgt::createTabWidget(QWidget *page, const QString &folder)
{
    for (QObject *child : page->children()) {
        if (auto *w = qobject_cast<QWidget *>(child)) {
            w->setParent(nullptr);
            w->deleteLater();
        }
    }
    delete page->layout();
    auto *area = new QScrollArea(page);
    auto *content = new QWidget();
    area->setWidget(content);
    area->setWidgetResizable(true);
    auto *bar = new QScrollBar(page);
    bar->setStyleSheet("QScrollBar:vertical { width: 13px; }");
    // The scroll area takes ownership of the bar, as it did of the content widget.
    area->setVerticalScrollBar(bar);
    auto *grid = new QGridLayout(content);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    grid->setAlignment(Qt::AlignTop);
    // Keyed on the same stored setting as the column count in createGridLayout, so change the two
    // together.
    switch (ConfigMgr::instance()->fontSize) {
    case 0: area->setFixedSize(510, 300); break;
    case 1: area->setFixedSize(664, 316); break;
    case 2: area->setFixedSize(837, 312); break;
    default: break;
    }
    // countFils runs first, as an argument, and fills the queue that createGridLayout consumes.
    createGridLayout(grid, countFils(folder));
    area->show();
    bar->show();
}

int AuxModelWgt::countFils(const QString &folder)
{
    // Cleared first, so entries of another folder cannot end up in this grid.
    m_pending.clear();
    for (const AuxEntry &e : scanAuxFolder(folder))
        m_pending.push_back(e);
    return int(m_pending.size());
}

void AuxModelWgt::createGridLayout(QGridLayout *grid, int n)
{
    // The column count must be above zero, since it divides the number of entries below.
    m_columns = auxColumnCount(ConfigMgr::instance()->fontSize, m_columns);
    const int c = m_columns;
    for (int row = 0; row < n / c; ++row)
        grid->addLayout(createHBoxLayout(c), row, 0);
    // Seven entries in three columns make two full rows and a third with one entry. The stretch
    // takes up the free space so that the entry stays at the left.
    if (n % c != 0) {
        QHBoxLayout *last = createHBoxLayout(n % c);
        last->addStretch(4);
        grid->addLayout(last, n / c, 0);
    }
}

QHBoxLayout *AuxModelWgt::createHBoxLayout(int k)
{
    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    for (int i = 0; i < k; ++i) {
        // Protects front() when the queue holds fewer entries than asked for.
        if (m_pending.empty())
            continue;
        const AuxEntry entry = m_pending.front();
        m_pending.pop_front();
        auto *name = new Label(truncateText(entry.name, 10));
        name->setToolTip(entry.name);
        name->setObjectName("auxName");
        auto *picture = new Label();
        picture->setObjectName("auxPicture");
        // An entry without a name or preview still takes its place in the row, but has no picture
        // and does not react to clicks.
        if (!entry.name.isEmpty() && !entry.preview.isEmpty()) {
            picture->setPixmap(QPixmap(entry.preview).scaled(144, 108, Qt::IgnoreAspectRatio, Qt::FastTransformation));
            picture->setFixedSize(144, 108);
            picture->setStyleSheet("QLabel:hover { border: 1px solid #0079D7; }");
            picture->setAlignment(Qt::AlignCenter);
            // Copied into the handlers, because entry is gone after this pass of the loop.
            const QString model = entry.model;
            connect(picture, &Label::leftMousePressed, this, [this, model] { onEntryClicked(model); });
            connect(name, &Label::leftMousePressed, this, [this, model] { onEntryClicked(model); });
        }
        name->setFixedSize(146, 20);
        // Needs the fixed width set just above. A name too wide for 146 pixels is aligned left so
        // that its beginning stays readable; centring would cut both ends.
        const bool wide = name->fontMetrics().horizontalAdvance(name->text()) > name->width();
        name->setAlignment(wide ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        auto *column = new QVBoxLayout();
        column->setSpacing(8);
        column->addWidget(picture, 2);
        column->addWidget(name, 2);
        row->addLayout(column);
    }
    return row;
}

void AuxModelWgt::onEntryClicked(const QString &model)
{
    LoadDlgMgr::instance()->loadFile(QStringList{model});
    // Hidden, not destroyed, so the dialog can be shown again.
    hide();
}
