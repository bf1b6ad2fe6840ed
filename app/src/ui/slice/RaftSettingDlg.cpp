/*
 * Builds the raft page in one pass of the constructor: the widgets get their values, then their
 * texts, the layout and the signals, and the size for the current font level comes last. Later
 * only the font size signal comes back into the page, through onFontSizeChanged(), which resizes
 * the buttons and queues a fit of the whole dialog. The chosen values stay in the combo box and
 * the number box, where callers read them through the accessors.
 */
#include "RaftSettingDlg.h"

#include "ShadowDlg.h"
#include "SliceTexts.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>

RaftSettingDlg::RaftSettingDlg(QWidget* parent)
    : TitleDlg(parent, 5, 10, Qt::WindowCloseButtonHint), m_typeCombo("#000000", "#00a3ec")
{
    initWidget();
    translate();
    setupLayout();
    connectEvent();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

QPushButton* RaftSettingDlg::button(int i)
{
    // The order is the one callers index by and differs from the column on screen, where Delete
    // comes third. The index goes straight into the array, so i must be 0 to 5.
    QPushButton* buttons[6] = {&m_newBtn, &m_saveBtn, &m_importBtn, &m_exportBtn, &m_exportAllBtn, &m_deleteBtn};
    return buttons[i];
}

void RaftSettingDlg::initWidget()
{
    // Added without a text, because translate() names the entry by its index 0; the entry must
    // exist before translate() runs.
    m_typeCombo.addItem(QString(), 0);
    const QPixmap picture(QStringLiteral(":/solid_raft"));
    m_picture.setPixmap(picture);
    m_picture.setFixedSize(picture.size());
    m_thickness.setRange(0.1, 20);
    m_thickness.setSingleStep(1);
    m_thickness.setDecimals(1);
    m_thickness.setSuffix(QStringLiteral("mm"));
}

void RaftSettingDlg::translate()
{
    setWindowTitle(sliceText("Raft Settings"));
    m_typeLabel.setText(sliceText("Raft Type"));
    m_thicknessLabel.setText(sliceText("Raft Thickness"));
    m_typeCombo.setItemText(0, sliceText("Solid"));
    m_newBtn.setText(sliceText("New"));
    m_saveBtn.setText(sliceText("Save"));
    m_deleteBtn.setText(sliceText("Delete"));
    m_importBtn.setText(sliceText("Import"));
    m_exportBtn.setText(sliceText("Export"));
    m_exportAllBtn.setText(sliceText("Export All"));
    Utils::needAdjustSize(this);
}

void RaftSettingDlg::setupLayout()
{
    auto* left = new QVBoxLayout;
    left->setAlignment(Qt::AlignTop);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(&m_typeLabel);
    typeRow->addWidget(&m_typeCombo);
    left->addLayout(typeRow);
    auto* pictureRow = new QHBoxLayout;
    pictureRow->addSpacing(15);
    pictureRow->addWidget(&m_picture);
    pictureRow->addSpacing(15);
    auto* grid = new QGridLayout;
    grid->addWidget(&m_thicknessLabel, 0, 0);
    grid->addWidget(&m_thickness, 0, 1);
    pictureRow->addLayout(grid);
    left->addLayout(pictureRow);

    auto* right = new QVBoxLayout;
    for (QPushButton* b : {&m_newBtn, &m_saveBtn, &m_deleteBtn, &m_importBtn, &m_exportBtn, &m_exportAllBtn})
        right->addWidget(b);

    auto* row = new QHBoxLayout;
    row->setSpacing(15);
    row->addLayout(left);
    row->addLayout(right);
    mainLayout()->setContentsMargins(20, 20, 20, 20);
    mainLayout()->setSpacing(10);
    mainLayout()->addLayout(row);
}

void RaftSettingDlg::connectEvent()
{
    connect(&m_newBtn, &QPushButton::clicked, this, &RaftSettingDlg::onNewBtnClicked);
    connect(&m_saveBtn, &QPushButton::clicked, this, &RaftSettingDlg::onSaveBtnClicked);
    // The signal's second argument is dropped here. Passing this as context ends the connection
    // together with the dialog.
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this,
            [this](int level, QObject*) { onFontSizeChanged(level); });
}

void RaftSettingDlg::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    const int w = int(120 * s);
    const int h = int(32 * s);
    for (QPushButton* b : {&m_newBtn, &m_saveBtn, &m_importBtn, &m_exportBtn, &m_exportAllBtn, &m_deleteBtn}) {
        b->setFixedHeight(h);
        b->setMinimumWidth(w);
    }
    // At a scale of 1 the buttons are 120 by 32, which gives at least 360 by 292 px.
    ShadowDlg::setMinimumSize(3 * w, 6 * h + 100);
    // The slot is looked up by its name at run time, so renaming adjustSize() or moving it out of
    // the slots breaks this call without a compile error.
    QMetaObject::invokeMethod(this, "adjustSize", Qt::QueuedConnection);
}
